// Installing a family from the detail dialog, against a stand-in command bridge whose answers
// the test gives: the buttons' states and texts, the cards' "Installiert" mark, the texts of
// success and failure, where the focus goes, axe-core, and none of it without the bridge.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBench, openPage, cardOf } from '../lib/catalogue_bench.mjs';
import { AXE_SOURCE, AXE_RUN, describeViolations } from '../lib/axe_audit.mjs';

let bench;
before(async () => { bench = await startBench(); });
after(async () => { await bench?.close(); });

// font_list answers at once from window.__list; install and removal wait in window.__pending
// until the test settles them.
const STAND_IN = (list) => `
  window.__calls = [];
  window.__pending = [];
  window.__velkin = {
    invoke(cmd, args) {
      if (!cmd.startsWith('collections_')) window.__calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? null)) });
      if (cmd === 'font_list') return Promise.resolve(${JSON.stringify(list)});
      // The collections' store has no document yet; its calls are no part of installing.
      if (cmd.startsWith('collections_')) return Promise.resolve({ revision: 0, document: null, moved_aside: null });
      return new Promise((resolve, reject) => window.__pending.push({ cmd, args, resolve, reject }));
    },
  };`;

const settle = (page, how, value) =>
  page.evaluate(([h, v]) => window.__pending.shift()[h](v), [how, value]);

const ui = (page) => page.evaluate(() => {
  const $ = (id) => document.getElementById(id);
  const box = (b) => b && { text: b.textContent.trim(), disabled: b.disabled, hidden: b.hidden, busy: b.querySelector('.qx-busy')?.getAttribute('aria-label') ?? null };
  return {
    install: box($('dInst')),
    remove: box($('dDel')),
    go: $('dGo').textContent,
    msg: [$('dMsg').className, $('dMsg').textContent],
    toast: $('toast').hidden ? null : $('toast').textContent,
    focus: document.activeElement?.id || document.activeElement?.tagName,
    marks: [...document.querySelectorAll('.fc')].filter((c) => c.querySelector('.im')).map((c) => c.querySelector('.nm b').textContent),
  };
});

async function openWith(list) {
  const p = await openPage(bench, { init: STAND_IN(list), viewport: { width: 1440, height: 900 } });
  await p.page.waitForFunction(() => window.__calls.length > 0);
  return p;
}

async function dialog(page, name) {
  await cardOf(page, name).locator('.nm').click();
  await page.waitForFunction(() => !document.getElementById('dlg').hidden);
}

test('without the command bridge the page shows nothing of installing', async () => {
  const p = await openPage(bench, { viewport: { width: 1440, height: 900 } });
  await dialog(p.page, 'Open Sans');
  const state = await p.page.evaluate(() => ({
    install: document.getElementById('dInst'),
    marks: document.querySelectorAll('.fc .im').length,
    // The axis sliders' own reset button is no part of installing.
    // The sliders' and the web package's sections have buttons of their own, none of installing.
    dialogButtons: [...document.querySelectorAll('#dlg button')].filter((b) => !b.closest('#dAxes, #dWeb')).map((b) => b.id),
  }));
  assert.deepEqual(state, { install: null, marks: 0, dialogButtons: ['dStar', 'dAdd', 'dClose', 'dGo'] });
  assert.deepEqual(p.errors, []);
  await p.close();
});

test('the side hint names the dialog\'s "Installieren" in the program, the downloaded file on the web site', async () => {
  const cases = [
    ['web site', undefined, 'Ein Klick auf „Laden“ holt die Schrift als Datei. Doppelklick darauf, dann „Installieren“.'],
    ['program', STAND_IN({ available: [], owned: [] }),
      'Installieren mit einem Klick: Schrift öffnen, dann „Installieren“. Ein Klick auf „Laden“ holt die Schrift als Datei.'],
  ];
  for (const [where, init, hint] of cases) {
    const p = await openPage(bench, { init, viewport: { width: 1440, height: 900 } });
    await p.page.waitForSelector('.fc');
    const got = await p.page.evaluate(() => {
      const el = document.getElementById('sideHint');
      return [el.textContent, getComputedStyle(el).display !== 'none'];
    });
    assert.deepEqual(got, [hint, true], where);
    assert.deepEqual(p.errors, [], where);
    await p.close();
  }
});

test('cards and dialog show what the system has and what the program installed', async () => {
  const p = await openWith({ available: ['Roboto', 'Buda', 'Not In This Catalogue'], owned: ['Buda'] });
  const { page } = p;
  await page.waitForFunction(() => document.querySelectorAll('.fc .im').length === 2);
  const cases = [
    // installed by other means: no "Entfernen"
    ['Roboto', { text: '✓ Installiert', disabled: true, hidden: false, busy: null }, true],
    // installed by the program
    ['Buda', { text: '✓ Installiert', disabled: true, hidden: false, busy: null }, false],
    ['Open Sans', { text: 'Installieren', disabled: false, hidden: false, busy: null }, true],
  ];
  for (const [name, install, removeHidden] of cases) {
    await dialog(page, name);
    const s = await ui(page);
    assert.deepEqual(s.install, install, name);
    assert.equal(s.remove.hidden, removeHidden, name);
    assert.deepEqual(s.marks, ['Roboto', 'Buda']);
    await page.keyboard.press('Escape');
  }
  // The mark is text a screen reader reads with the card.
  assert.equal(await cardOf(page, 'Buda').locator('.im').textContent(), '✓ Installiert');
  assert.deepEqual(await page.evaluate(() => window.__calls), [{ cmd: 'font_list', args: {} }]);
  await p.close();
});

test('install and removal: busy state, texts, mark and focus', async () => {
  const p = await openWith({ available: [], owned: [] });
  const { page } = p;
  await dialog(page, 'Open Sans');
  const go = (await ui(page)).go;
  await page.focus('#dInst');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.__pending.length === 1);
  let s = await ui(page);
  assert.deepEqual(s.install, { text: 'Installieren', disabled: true, hidden: false, busy: 'Wird installiert …' });
  assert.deepEqual(s.msg, ['msg', ' Installiere Open Sans …']);
  assert.equal(s.go, go, 'the download button stays as it is');
  assert.equal(s.focus, 'dGo', 'the focus stays in the dialog');
  // A second click while it runs asks nothing more.
  await page.evaluate(() => document.getElementById('dInst').click());
  await settle(page, 'resolve', { family: 'Open Sans', available: true, owned: true });
  await page.waitForFunction(() => !document.getElementById('dDel').hidden);
  s = await ui(page);
  const done = '„Open Sans“ ist installiert und steht in anderen Programmen zur Verfügung.';
  assert.deepEqual(s.install, { text: '✓ Installiert', disabled: true, hidden: false, busy: null });
  assert.deepEqual(s.remove, { text: 'Entfernen', disabled: false, hidden: false, busy: null });
  assert.deepEqual(s.msg, ['msg ok', done]);
  assert.equal(s.toast, done);
  assert.deepEqual(s.marks, ['Open Sans']);
  assert.equal(s.focus, 'dDel');

  await page.focus('#dDel');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.__pending.length === 1);
  s = await ui(page);
  assert.deepEqual(s.remove, { text: 'Entfernen', disabled: true, hidden: false, busy: 'Wird entfernt …' });
  await settle(page, 'resolve', { family: 'Open Sans', available: false, owned: false });
  await page.waitForFunction(() => document.getElementById('dDel').hidden);
  s = await ui(page);
  assert.deepEqual(s.install, { text: 'Installieren', disabled: false, hidden: false, busy: null });
  assert.deepEqual(s.msg, ['msg ok', '„Open Sans“ wurde entfernt.']);
  assert.equal(s.focus, 'dInst');
  assert.deepEqual(s.marks, []);
  assert.deepEqual(await page.evaluate(() => window.__calls.map((c) => [c.cmd, c.args])), [
    ['font_list', {}], ['font_install', { family: 'Open Sans' }], ['font_remove', { family: 'Open Sans' }],
  ]);
  assert.deepEqual(p.errors, []);
  await p.close();
});

test('a failure shows the native text and leaves the family uninstalled', async () => {
  const p = await openWith({ available: [], owned: [] });
  const { page } = p;
  await dialog(page, 'Buda');
  await page.click('#dInst');
  await page.waitForFunction(() => window.__pending.length === 1);
  const text = '„Buda“ wurde nicht installiert. Auf dem Datenträger ist nicht genug Platz.';
  await settle(page, 'reject', text);
  await page.waitForFunction(() => document.getElementById('dMsg').classList.contains('err'));
  const s = await ui(page);
  assert.deepEqual(s.install, { text: 'Installieren', disabled: false, hidden: false, busy: null });
  assert.equal(s.remove.hidden, true);
  assert.deepEqual(s.msg, ['msg err', text]);
  assert.equal(s.focus, 'dInst');
  assert.equal(s.toast, text);
  assert.deepEqual(s.marks, []);
  await p.close();
});

test('axe-core finds no violation in the install states', async () => {
  const p = await openWith({ available: ['Roboto'], owned: [] });
  const { page } = p;
  await page.waitForFunction(() => document.querySelectorAll('.fc .im').length === 1);
  await page.addScriptTag({ content: AXE_SOURCE });
  const audit = () => page.evaluate(new Function(AXE_RUN));
  const found = {};
  await page.waitForFunction(() => [...document.querySelectorAll('.fc .smp')].every((s) => s.classList.contains('ok')));
  found.cards = await audit();
  await dialog(page, 'Open Sans');
  await page.click('#dInst');
  await page.waitForFunction(() => window.__pending.length === 1);
  found.busy = await audit();
  await settle(page, 'resolve', { family: 'Open Sans', available: true, owned: true });
  await page.waitForFunction(() => !document.getElementById('dDel').hidden);
  await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => {}))).then(() => 0));
  found.installed = await audit();
  for (const [state, list] of Object.entries(found)) assert.deepEqual(list, [], `${state}:\n${describeViolations(list)}`);
  await p.close();
});
