// Collections in the page: "Merken", the side bar's "Sammlungen" and their views with the other
// filters, compare rows and their order, names, delete with undo, "Zu Sammlung …", export and
// import, the collection's ZIP, "Alle installieren", the keyboard, axe-core; stored in local
// storage on the web site, or through a stand-in for the program's native store that keeps the
// revision rule (and can refuse a write, or report a broken file moved aside).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startBench, openPage, cardOf, byName, repoPath, CSS_HOST } from '../lib/catalogue_bench.mjs';
import { AXE_SOURCE, AXE_RUN, describeViolations } from '../lib/axe_audit.mjs';

let bench;
let tmp;
before(async () => {
  bench = await startBench();
  tmp = mkdtempSync(join(tmpdir(), 'velkin-coll-'));
});
after(async () => {
  await bench?.close();
  rmSync(tmp, { recursive: true, force: true });
});

const KEY = 'velkin-fonts.collections';
const WIDE = { width: 1440, height: 900 };
const doc = (starred = [], collections = []) => ({ version: 1, revision: 1, starred, collections });

// The program's native store, as the page sees it through the command bridge: the file lives in
// the tab's session storage so that it outlasts a reload. A document given in `seed` is the
// file at the first start; `moved` is a broken file's new name, told once. Tests may set
// window.__writeFails to a rejection text, and window.__install to answer font_install.
const PROGRAM = ({ seed = null, moved = null, list = { available: [], owned: [] } } = {}) => `
  window.__calls = [];
  (() => {
    const FILE = '__standInFile';
    if (!sessionStorage.getItem('__started')) {
      sessionStorage.setItem('__started', '1');
      if (${JSON.stringify(seed)}) sessionStorage.setItem(FILE, JSON.stringify(${JSON.stringify(seed)}));
      if (${JSON.stringify(moved)}) sessionStorage.setItem('__moved', ${JSON.stringify(moved)});
    }
    const file = () => JSON.parse(sessionStorage.getItem(FILE) || 'null');
    window.__velkin = {
      invoke(cmd, args) {
        window.__calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? null)) });
        if (cmd === 'font_list') return Promise.resolve(${JSON.stringify(list)});
        if (cmd === 'font_install') return window.__install ? window.__install(args.family) : Promise.resolve({ available: true, owned: true });
        if (cmd === 'collections_read') {
          const moved = sessionStorage.getItem('__moved');
          sessionStorage.removeItem('__moved');
          if (moved) sessionStorage.removeItem(FILE);
          const f = file();
          return Promise.resolve({ revision: f ? f.revision : 0, document: f, moved_aside: moved });
        }
        if (cmd === 'collections_write') {
          if (window.__writeFails) return Promise.reject(window.__writeFails);
          const now = file() ? file().revision : 0;
          if (args.revision < now) return Promise.reject('stale revision');
          const revision = Math.max(args.revision, now) + 1;
          sessionStorage.setItem(FILE, JSON.stringify({ ...args.document, revision }));
          return Promise.resolve({ revision });
        }
        return Promise.reject('Command ' + cmd + ' not found');
      },
    };
  })();`;

// The web site: local storage holds `seed` at the first start (raw text or a document).
const WEB = (seed) => seed === undefined ? '' : `
  if (!sessionStorage.getItem('__started')) {
    sessionStorage.setItem('__started', '1');
    localStorage.setItem(${JSON.stringify(KEY)}, ${JSON.stringify(typeof seed === 'string' ? seed : JSON.stringify(seed))});
  }`;

async function open(mode, { seed, moved, list, viewport = WIDE } = {}) {
  const t = await openPage(bench, { viewport, init: mode === 'program' ? PROGRAM({ seed, moved, list }) : WEB(seed) });
  await t.page.waitForFunction(() => document.querySelector('#colls button'));
  return t;
}

// The stored document: local storage, or the stand-in's file.
const stored = (page) => page.evaluate((k) => JSON.parse(
  (window.__velkin ? sessionStorage.getItem('__standInFile') : localStorage.getItem(k)) || 'null'), KEY);
const storedWhen = async (page, fn) => {
  for (const end = Date.now() + 10_000; ;) {
    const d = await stored(page);
    if (d && fn(d)) return d;
    if (Date.now() > end) throw new Error('stored document never matched; last: ' + JSON.stringify(d));
    await new Promise((ok) => setTimeout(ok, 30));
  }
};

const ui = (page) => page.evaluate(() => {
  const $ = (id) => document.getElementById(id);
  return {
    side: [...$('colls').children].map((b) => b.firstChild.textContent + ' ' + b.lastChild.textContent + (b.classList.contains('on') ? ' *' : '')),
    title: $('title').firstChild.nodeValue.trim(),
    count: $('cnt').textContent,
    cards: [...document.querySelectorAll('#grid .fc .nm b')].map((b) => b.textContent),
    rows: [...document.querySelectorAll('#grid .cr b')].map((b) => b.textContent),
    empty: $('empty').hidden ? null : $('empty').textContent,
    note: $('collNote').textContent,
    msg: $('collMsg') ? $('collMsg').textContent : null,
    toast: $('toast').hidden ? null : $('toast').textContent,
    focus: document.activeElement.getAttribute('aria-label') || document.activeElement.id || document.activeElement.textContent,
  };
});
const side = (page, name) => page.locator('#colls button', { hasText: new RegExp('^' + name + '[\\d.]+$') });
const star = (page, name) => cardOf(page, name).locator('.star');
const pressed = (loc) => loc.evaluate((b) => [b.getAttribute('aria-pressed'), b.textContent, b.getAttribute('aria-label')]);
const shown = (page, id) => page.waitForFunction((i) => document.getElementById(i) && !document.getElementById(i).hidden, id);

for (const mode of ['web', 'program']) {
  test(`Merken on the cards and in the dialog, kept over a reload (${mode})`, async () => {
    const t = await open(mode);
    const { page } = t;
    assert.deepEqual(await pressed(star(page, 'Roboto')), ['false', '☆', 'Roboto merken']);
    assert.deepEqual((await ui(page)).side, mode === 'program' ? ['Gemerkt 0', 'Installiert 0'] : ['Gemerkt 0']);
    await star(page, 'Roboto').click();
    assert.deepEqual(await pressed(star(page, 'Roboto')), ['true', '★', 'Roboto merken']);
    assert.equal(await page.isHidden('#dlg'), true, 'the star opens no dialog');
    assert.equal((await ui(page)).side[0], 'Gemerkt 1');

    await cardOf(page, 'Roboto').locator('.nm b').click();
    await shown(page, 'dlg');
    assert.deepEqual(await pressed(page.locator('#dStar')), ['true', '★', 'Roboto merken']);
    await page.click('#dStar');
    assert.deepEqual(await pressed(page.locator('#dStar')), ['false', '☆', 'Roboto merken']);
    await page.keyboard.press('Escape');
    assert.deepEqual(await pressed(star(page, 'Roboto')), ['false', '☆', 'Roboto merken']);
    await star(page, 'Buda').click();
    await star(page, 'Candal').click();
    await storedWhen(page, (d) => d.starred.join() === 'Buda,Candal');

    await page.reload();
    await page.waitForFunction(() => document.querySelector('#colls button')?.textContent === 'Gemerkt2');
    assert.deepEqual(await pressed(star(page, 'Buda')), ['true', '★', 'Buda merken']);
    assert.deepEqual(t.errors, []);
    await t.close();
  });
}

test('a page the program refuses its store keeps its collections as the web site does', async () => {
  // The bridge is there, but the access list turns the page's origin away.
  const REFUSING = `window.__velkin = { invoke: (cmd) => Promise.reject('Command ' + cmd + ' not allowed by ACL') };`;
  const t = await openPage(bench, { viewport: WIDE, init: REFUSING });
  const { page } = t;
  await page.waitForFunction(() => document.querySelector('#colls button'));
  await star(page, 'Buda').click();
  await page.waitForFunction((k) => JSON.parse(localStorage.getItem(k) || 'null')?.starred?.join() === 'Buda', KEY);
  assert.equal((await ui(page)).note, '');
  assert.equal((await ui(page)).side[0], 'Gemerkt 1');
  assert.deepEqual(t.errors, []);
  await t.close();
});

test("a collection's view narrows the grid; the other filters, counts and empty texts follow", async () => {
  const t = await open('web', { seed: doc(['Sunflower', 'Buda', 'Roboto', 'Candal'], [{ name: 'Leer', families: [] }]) });
  const { page } = t;
  const cats = () => page.$$eval('#cats button', (b) => b.map((x) => x.textContent));
  const all = (await ui(page)).cards;
  await side(page, 'Gemerkt').click();
  let s = await ui(page);
  assert.deepEqual([s.title, s.count, s.cards, s.side], ['Gemerkt', '3', ['Roboto', 'Buda', 'Candal'], ['Gemerkt 4 *', 'Leer 0']]);
  assert.deepEqual(await cats(), ['Alle3', 'Sans Serif2', 'Serif0', 'Display1', 'Handschrift0', 'Monospace0']);
  assert.equal(await page.isVisible('#reset'), true);

  const steps = [
    ['category Display', () => page.click('#cats [data-c=d]'), { title: 'Gemerkt · Display', cards: ['Buda'], empty: null }],
    ['variable only', () => page.click('#fVar'), { title: 'Gemerkt · Display', cards: [], empty: 'Keine Schrift dieser Sammlung passt zu den Filtern.' }],
    ['all languages', async () => { await page.click('#fVar'); await page.click('#cats [data-c=s]'); await page.selectOption('#lang', ''); },
      { title: 'Gemerkt · Sans Serif', cards: ['Roboto', 'Candal', 'Sunflower'], empty: null }],
    ['unstarred in the view', () => star(page, 'Candal').click(), { title: 'Gemerkt · Sans Serif', cards: ['Roboto', 'Sunflower'], empty: null }],
    ['"Alle" leaves the view', () => page.click('#cats [data-c=""]'), { title: 'Alle Schriften', cards: null, empty: null }],
    ['an empty collection', () => side(page, 'Leer').click(),
      { title: 'Leer', cards: [], empty: 'Diese Sammlung ist leer. „Zu Sammlung …“ im Fenster einer Schrift legt sie hierher.' }],
    ['chosen again, it is left', () => side(page, 'Leer').click(), { title: 'Alle Schriften', cards: null, empty: null }],
    ['the reset button leaves it too', async () => { await side(page, 'Gemerkt').click(); await page.click('#reset'); },
      { title: 'Alle Schriften', cards: all, empty: null }],
  ];
  for (const [name, step, want] of steps) {
    await step();
    s = await ui(page);
    assert.equal(s.title, want.title, name);
    if (want.cards) assert.deepEqual(s.cards, want.cards, name);
    assert.equal(s.empty, want.empty, name);
    assert.equal(s.count, String(s.cards.length), name);
  }
  assert.deepEqual(s.side, ['Gemerkt 3', 'Leer 0']);
  assert.equal(await page.isHidden('#collBar'), true);
  assert.deepEqual(t.errors, []);
  await t.close();
});

test('compare rows: stored order, moved by keyboard among the rows shown, a style per row, fonts in reach only', async () => {
  const families = ['Buda', 'Roboto', 'Miama', 'Open Sans'];
  const t = await open('web', { seed: doc([], [{ name: 'Vergleich', families }]) });
  const { page } = t;
  await side(page, 'Vergleich').click();
  await page.click('#collCompare');
  let s = await ui(page);
  assert.deepEqual([s.rows, s.cards, s.count], [families, [], '4']);
  assert.equal(await page.getAttribute('#collCompare', 'aria-pressed'), 'true');
  const disabled = () => page.$$eval('.cr [data-m]:disabled', (b) => b.map((x) => x.getAttribute('aria-label')));
  assert.deepEqual(await disabled(), ['Buda nach oben', 'Open Sans nach unten']);

  await page.focus('[aria-label="Miama nach oben"]');
  await page.keyboard.press('Enter');
  s = await ui(page);
  assert.deepEqual([s.rows, s.focus], [['Buda', 'Miama', 'Roboto', 'Open Sans'], 'Miama nach oben']);
  await page.keyboard.press('Enter');
  s = await ui(page);
  assert.deepEqual([s.rows, s.focus], [['Miama', 'Buda', 'Roboto', 'Open Sans'], 'Miama nach unten'], 'at the top the focus goes to the other button');
  // A filter hides Miama and Buda: Open Sans goes before Roboto, the rows shown.
  await page.click('#cats [data-c=s]');
  assert.deepEqual((await ui(page)).rows, ['Roboto', 'Open Sans']);
  await page.focus('[aria-label="Open Sans nach oben"]');
  await page.keyboard.press('Space');
  await storedWhen(page, (d) => d.collections[0].families.join() === 'Miama,Buda,Open Sans,Roboto');

  // The style choice and the own text.
  await page.selectOption('[aria-label="Stil von Roboto"]', '1,700');
  await page.fill('#own', 'Hamburgefonstiv');
  await page.waitForFunction(() => [...document.querySelectorAll('.crt')].every((e) => e.textContent === 'Hamburgefonstiv'));
  const roboto = page.locator('.cr', { hasText: 'Roboto' }).locator('.crt');
  assert.deepEqual(await roboto.evaluate((e) => [e.style.fontWeight, e.style.fontStyle]), ['700', 'italic']);
  assert.ok(t.cssRequests.some((u) => u.includes('family=Roboto:ital,wght@0,100;')), 'a row asks for all its styles');
  await t.close();

  // Ten rows in a short window: the last one's font is asked for once it comes near.
  const names = ['Abhaya Libre', 'Open Sans', 'Buda', 'Candal', 'Miama', 'Recursive', 'Ruslan Display', 'Sunflower', 'Ubuntu Sans', 'Roboto'];
  const u = await open('web', { seed: doc([], [{ name: 'Lang', families: names }]), viewport: { width: 1000, height: 500 } });
  await u.page.selectOption('#lang', '');
  await side(u.page, 'Lang').click();
  await u.page.click('#collCompare');
  await u.page.waitForFunction(() => document.querySelector('.cr .crt.ok'));
  const full = (n) => u.cssRequests.some((r) => r.startsWith(CSS_HOST) && r.includes('family=' + n + ':ital,wght@0,100;0,200'));
  assert.equal(full('Roboto'), false, 'the last row is out of reach');
  await u.page.locator('.cr', { hasText: 'Roboto' }).scrollIntoViewIfNeeded();
  await u.page.waitForFunction(() => document.querySelector('.cr:last-child .crt.ok'));
  assert.equal(full('Roboto'), true);
  assert.deepEqual([...t.errors, ...u.errors], []);
  await u.close();
});

test('new collection and rename check the name in place; delete comes back with "Rückgängig"', async () => {
  const t = await open('web', { seed: doc([], [{ name: 'Favoriten', families: ['Roboto', 'Buda'] }]) });
  const { page } = t;
  await page.click('#collNew');
  assert.equal(await page.getAttribute('#collNew', 'aria-expanded'), 'true');
  assert.equal((await ui(page)).focus, 'Name der neuen Sammlung');
  const bad = [
    ['', 'Bitte einen Namen eingeben.'],
    ['   ', 'Bitte einen Namen eingeben.'],
    ['x'.repeat(61), 'Der Name ist zu lang: höchstens 60 Zeichen.'],
    ['gemerkt', '„gemerkt“ gibt es schon.'],
    [' INSTALLIERT', '„INSTALLIERT“ gibt es schon.'],
    ['  FAVORITEN ', '„FAVORITEN“ gibt es schon.'],
  ];
  for (const [name, error] of bad) {
    await page.fill('#collName', name);
    await page.keyboard.press('Enter');
    assert.deepEqual(await page.evaluate(() => [document.getElementById('collErr').textContent, document.getElementById('collName').getAttribute('aria-invalid'),
      document.activeElement.id]), [error, 'true', 'collName'], JSON.stringify(name));
  }
  const long = ' ' + 'é'.repeat(60) + ' '; // 60 characters after trimming, 120 bytes
  await page.fill('#collName', long);
  await page.keyboard.press('Enter');
  let s = await ui(page);
  assert.deepEqual([s.side, s.focus], [['Gemerkt 0', 'Favoriten 2', 'é'.repeat(60) + ' 0'], 'é'.repeat(60) + '0']);
  assert.equal(await page.isHidden('#collForm'), true);

  await side(page, 'Favoriten').click();
  await page.click('#collRename');
  assert.equal(await page.inputValue('#renName'), 'Favoriten');
  await page.fill('#renName', 'GEMERKT');
  await page.keyboard.press('Enter');
  assert.equal(await page.textContent('#renErr'), '„GEMERKT“ gibt es schon.');
  await page.fill('#renName', 'favoriten alt ');
  await page.keyboard.press('Enter');
  s = await ui(page);
  assert.deepEqual([s.title, s.side[1], s.focus], ['favoriten alt', 'favoriten alt 2 *', 'collRename']);

  await page.click('#collDelete');
  s = await ui(page);
  assert.deepEqual([s.title, s.side, s.toast, s.focus], ['Alle Schriften', ['Gemerkt 0', 'é'.repeat(60) + ' 0'], '„favoriten alt“ gelöscht. Rückgängig', 'collUndo']);
  await storedWhen(page, (d) => d.collections.length === 1);
  await page.keyboard.press('Enter');
  s = await ui(page);
  assert.deepEqual([s.side, s.toast, s.focus], [['Gemerkt 0', 'favoriten alt 2', 'é'.repeat(60) + ' 0'], null, 'favoriten alt2']);
  const d = await storedWhen(page, (x) => x.collections.length === 2);
  assert.deepEqual(d.collections[0], { name: 'favoriten alt', families: ['Roboto', 'Buda'] });
  assert.deepEqual(t.errors, []);
  await t.close();
});

test('"Zu Sammlung …" in the dialog puts a family into several collections at once', async () => {
  const t = await open('web', { seed: doc([], [{ name: 'A', families: [] }, { name: 'B', families: ['Buda'] }]) });
  const { page } = t;
  await cardOf(page, 'Roboto').locator('.nm b').click();
  await shown(page, 'dlg');
  assert.equal(await page.isHidden('#dColls'), true);
  await page.click('#dAdd');
  const boxes = () => page.$$eval('#dColls label', (l) => l.map((x) => x.textContent + ':' + x.querySelector('input').checked));
  assert.deepEqual(await boxes(), ['A:false', 'B:false']);
  await page.check('#dColls [data-k="0"]');
  await page.check('#dColls [data-k="1"]');
  await page.uncheck('#dColls [data-k="0"]');
  await page.check('#dColls [data-k="0"]');
  assert.deepEqual(await boxes(), ['A:true', 'B:true']);
  const d = await storedWhen(page, (x) => x.collections[0].families.length === 1 && x.collections[1].families.length === 2);
  assert.deepEqual(d.collections.map((c) => c.families), [['Roboto'], ['Buda', 'Roboto']]);
  await page.keyboard.press('Escape');
  assert.deepEqual((await ui(page)).side, ['Gemerkt 0', 'A 1', 'B 2']);
  assert.deepEqual(t.errors, []);
  await t.close();
});

test('export and import round trip; bad files are refused and change nothing', async () => {
  const t = await open('web', { seed: doc(['Roboto', 'Buda'], [{ name: 'Fremd', families: [] }]) });
  const { page } = t;
  await side(page, 'Gemerkt').click();
  const [dl] = await Promise.all([page.waitForEvent('download'), page.click('#collExport')]);
  assert.equal(dl.suggestedFilename(), 'Gemerkt.velkin-sammlung.json');
  const file = join(tmp, 'Gemerkt.velkin-sammlung.json');
  await dl.saveAs(file);
  assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')), { version: 1, name: 'Gemerkt', families: ['Roboto', 'Buda'] });

  const importFile = async (name, body) => {
    const path = join(tmp, name);
    writeFileSync(path, body);
    await page.setInputFiles('#collFile', path);
  };
  const noteIs = (text) => page.waitForFunction((x) => document.getElementById('collNote').textContent === x, text);

  await importFile('Gemerkt.velkin-sammlung.json', readFileSync(file));
  await noteIs('„Gemerkt (2)“ importiert: 2 Schriften.');
  let s = await ui(page);
  assert.deepEqual([s.title, s.cards], ['Gemerkt (2)', ['Roboto', 'Buda']]);
  await importFile('x.json', JSON.stringify({ version: 1, name: ' fremd ', families: ['Roboto', 'Nicht Da', 'Roboto'] }));
  await noteIs('„fremd (2)“ importiert: 2 Schriften, davon 1 nicht im Katalog.');
  s = await ui(page);
  assert.deepEqual([s.title, s.cards, await page.textContent('#collMissing')], ['fremd (2)', ['Roboto'], '1 nicht im Katalog']);
  const big = Array.from({ length: 5000 }, (_, k) => 'F' + k);
  await importFile('big.json', JSON.stringify({ version: 1, name: 'Groß', families: big }));
  await noteIs('„Groß“ importiert: 5.000 Schriften, davon 5.000 nicht im Katalog.');
  const before = await storedWhen(page, (d) => d.collections.length === 4);

  const refused = [
    ['over 1 MiB', ' '.repeat(1024 * 1024 + 1), 'Die Datei ist größer als 1 MiB.'],
    ['not JSON', '{"version":1,', 'Die Datei ist kein gültiges JSON.'],
    ['another version', JSON.stringify({ version: 2, name: 'N', families: [] }), 'Die Datei hat die Version 2; gelesen wird Version 1.'],
    ['a family that is no string', JSON.stringify({ version: 1, name: 'N', families: ['Roboto', 5] }), 'Der Name und die Schriften müssen Texte sein.'],
    ['a name that is no string', JSON.stringify({ version: 1, name: ['N'], families: [] }), 'Der Name und die Schriften müssen Texte sein.'],
    ['over 5,000 members', JSON.stringify({ version: 1, name: 'N', families: [...big, 'F5000'] }), 'Die Datei hat mehr als 5.000 Schriften.'],
    ['no object', '[1]', 'Die Datei ist keine Sammlung von Velkin Fonts.'],
  ];
  for (const [what, body, text] of refused) {
    await importFile('bad.json', body);
    await noteIs('Nicht importiert: ' + text);
    assert.equal(await page.evaluate(() => document.getElementById('collNote').className), 'hint err', what);
  }
  assert.deepEqual(await stored(page), before);
  assert.deepEqual(t.errors, []);
  await t.close();
});

test('the collection as one ZIP, a folder per family; a family that fails is named, never called complete', async () => {
  const t = await open('web', { seed: doc([], [{ name: 'Paket', families: ['Open Sans', 'Buda', 'Miama', 'Nicht Da'] }]) });
  const { page } = t;
  await side(page, 'Paket').click();
  const miama = repoPath(byName('Miama'), 'Miama-Regular.ttf');
  const entries = (file) => execFileSync('unzip', ['-Z1', file], { encoding: 'utf8' }).trim().split('\n');
  const cases = [
    ['Miama fails', () => bench.repo.fail.set(miama, 500), ['Open Sans/OpenSans[wdth,wght].ttf', 'Open Sans/OpenSans-Italic[wdth,wght].ttf', 'Open Sans/OFL.txt', 'Buda/Buda-Light.ttf'],
      ['msg err', 'Unvollständig geladen: 2 von 3 Schriften. Nicht erreichbar und nicht im Archiv: „Miama“.']],
    ['all arrive', () => bench.repo.fail.delete(miama), ['Open Sans/OpenSans[wdth,wght].ttf', 'Open Sans/OpenSans-Italic[wdth,wght].ttf', 'Open Sans/OFL.txt', 'Buda/Buda-Light.ttf', 'Miama/Miama-Regular.ttf'],
      ['msg ok', '„Paket“ geladen: 3 Schriften im Archiv.']],
  ];
  try {
    for (const [what, set, names, msg] of cases) {
      set();
      const [dl] = await Promise.all([page.waitForEvent('download'), page.click('#collZip')]);
      assert.equal(dl.suggestedFilename(), 'Paket – Velkin Fonts.zip', what);
      const file = join(tmp, 'paket.zip');
      await dl.saveAs(file);
      assert.deepEqual(entries(file), names, what);
      assert.match(execFileSync('unzip', ['-t', file], { encoding: 'utf8' }), /No errors detected/);
      assert.deepEqual(execFileSync('unzip', ['-p', file, 'Buda/Buda-Light.ttf']), bench.repo.files.get(repoPath(byName('Buda'), 'Buda-Light.ttf')), what);
      await page.waitForFunction(() => !document.getElementById('collZip').disabled);
      assert.deepEqual(await page.evaluate(() => [document.getElementById('collMsg').className, document.getElementById('collMsg').textContent]), msg, what);
    }
  } finally {
    bench.repo.fail.delete(miama);
  }
  assert.deepEqual(t.errors, []);
  await t.close();
});

test('keyboard only: Merken, the view, a new collection, "Zu Sammlung …"', async () => {
  const t = await open('web');
  const { page } = t;
  const focus = async () => (await ui(page)).focus;
  await page.focus('#cats [data-c=m]');
  await page.keyboard.press('Tab');
  assert.equal(await focus(), 'Gemerkt0');
  await page.keyboard.press('Tab');
  assert.equal(await focus(), 'collNew');
  await page.keyboard.press('Enter');
  await page.keyboard.type('Tastatur');
  await page.keyboard.press('Enter');
  assert.equal(await focus(), 'Tastatur0');

  await cardOf(page, 'Roboto').focus();
  await page.keyboard.press('Tab');
  assert.equal(await focus(), 'Roboto merken');
  for (const [key, want] of [['Space', 'true'], ['Enter', 'false'], ['Enter', 'true']]) {
    await page.keyboard.press(key);
    assert.equal((await pressed(star(page, 'Roboto')))[0], want, key);
  }
  assert.equal(await page.isHidden('#dlg'), true);
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Enter');
  await shown(page, 'dlg');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focus(), 'dAdd');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Space');
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.activeElement.querySelector('.nm b')?.textContent), 'Roboto');
  assert.deepEqual((await ui(page)).side, ['Gemerkt 1', 'Tastatur 1']);

  await page.focus('#colls button');
  await page.keyboard.press('Enter');
  assert.equal((await ui(page)).title, 'Gemerkt');
  await page.focus('#collCompare');
  await page.keyboard.press('Enter');
  assert.deepEqual((await ui(page)).rows, ['Roboto']);
  assert.deepEqual(t.errors, []);
  await t.close();
});

test('program: a stale revision is read again and the change laid over it', async () => {
  const t = await open('program', { seed: doc(['Buda']) });
  const { page } = t;
  await page.waitForFunction(() => document.querySelector('#colls button').textContent === 'Gemerkt1');
  // Another window stores meanwhile.
  await page.evaluate(() => sessionStorage.setItem('__standInFile', JSON.stringify({
    version: 1, revision: 5, starred: ['Open Sans', 'Buda'], collections: [{ name: 'Andere', families: ['Miama'] }],
  })));
  await star(page, 'Roboto').click();
  const d = await storedWhen(page, (x) => x.revision === 6);
  assert.deepEqual(d, { version: 1, revision: 6, starred: ['Open Sans', 'Buda', 'Roboto'], collections: [{ name: 'Andere', families: ['Miama'] }] });
  const calls = (await page.evaluate(() => window.__calls)).filter((c) => c.cmd.startsWith('collections_'));
  assert.deepEqual(calls.map((c) => [c.cmd, c.args.revision]), [['collections_read', undefined], ['collections_write', 1], ['collections_read', undefined], ['collections_write', 5]]);
  await page.waitForFunction(() => document.getElementById('colls').textContent.includes('Andere1'));
  assert.deepEqual((await ui(page)).side, ['Gemerkt 3', 'Andere 1', 'Installiert 0']);
  assert.equal((await ui(page)).note, '');
  assert.deepEqual(t.errors, []);
  await t.close();
});

test('program and web: a broken document is moved aside and told once; an unwritable store keeps the change for the session', async () => {
  const broken = 'Die gespeicherten Sammlungen waren beschädigt und sind nun als „collections.broken-20261214-101500.json“ beiseitegelegt. Die Sammlungen beginnen leer.';
  const t = await open('program', { seed: doc(['Buda']), moved: 'collections.broken-20261214-101500.json' });
  const { page } = t;
  await page.waitForFunction(() => document.getElementById('collNote').textContent !== '');
  let s = await ui(page);
  assert.deepEqual([s.note, s.toast, s.side[0]], [broken, broken, 'Gemerkt 0']);

  await page.evaluate(() => { window.__writeFails = 'cannot write: Permission denied'; });
  await star(page, 'Roboto').click();
  const unwritable = 'Die Sammlungen konnten nicht gespeichert werden: Der Ordner ist nicht beschreibbar. Die Änderung gilt, bis das Programm geschlossen wird.';
  await page.waitForFunction((x) => document.getElementById('collNote').textContent === x, unwritable);
  s = await ui(page);
  assert.deepEqual([s.side[0], (await pressed(star(page, 'Roboto')))[0]], ['Gemerkt 1', 'true']);
  // Writable again: the next change takes the earlier one along.
  await page.evaluate(() => { window.__writeFails = null; });
  await star(page, 'Candal').click();
  await storedWhen(page, (d) => d.starred.join() === 'Roboto,Candal');
  await page.waitForFunction(() => document.getElementById('collNote').textContent === '');
  await page.reload();
  await page.waitForFunction(() => document.querySelector('#colls button')?.textContent === 'Gemerkt2');
  assert.equal((await ui(page)).note, '', 'told once');
  await t.close();

  // The web site: a broken value is kept under a key of its own.
  const w = await open('web', { seed: '{"version":1,"revision":' });
  await w.page.waitForFunction(() => document.getElementById('collNote').textContent !== '');
  const keys = await w.page.evaluate(() => Object.keys(localStorage));
  assert.equal(keys.length, 1);
  assert.match(keys[0], /^velkin-fonts\.collections\.broken-\d{8}-\d{6}$/);
  assert.equal(await w.page.evaluate((k) => localStorage.getItem(k), keys[0]), '{"version":1,"revision":');
  assert.equal((await ui(w.page)).note, `Die gespeicherten Sammlungen waren beschädigt und sind nun als „${keys[0]}“ beiseitegelegt. Die Sammlungen beginnen leer.`);
  await w.close();
});

test('web: a change in another tab shows at once and is not overwritten', async () => {
  const t = await open('web');
  const other = await t.ctx.newPage();
  await other.route((u) => !/^https?:\/\/127\.0\.0\.1[:/]/.test(u.href), (r) => r.abort('blockedbyclient'));
  await other.goto(bench.site.url + '/velkin-fonts/index.html');
  await other.waitForFunction(() => document.querySelector('.fc .star'));
  await star(other, 'Roboto').click();
  await t.page.waitForFunction(() => document.querySelector('#colls button').textContent === 'Gemerkt1');
  assert.equal((await pressed(star(t.page, 'Roboto')))[0], 'true');
  await star(t.page, 'Buda').click();
  await storedWhen(t.page, (d) => d.starred.join() === 'Roboto,Buda');
  await other.waitForFunction(() => document.querySelector('#colls button').textContent === 'Gemerkt2');
  assert.deepEqual(t.errors, []);
  await t.close();
});

test('program: "Installiert" and "Alle installieren" one after the other, failures named, stoppable', async () => {
  const pendingInstall = `window.__pending = []; window.__install = (family) => new Promise((resolve, reject) => window.__pending.push({ family, resolve, reject }));`;
  const t = await open('program', { seed: doc(['Roboto', 'Open Sans', 'Candal', 'Miama']), list: { available: ['Roboto'], owned: ['Buda'] } });
  const { page } = t;
  await page.waitForFunction(() => document.getElementById('colls').textContent.includes('Installiert2'));
  await side(page, 'Installiert').click();
  let s = await ui(page);
  assert.deepEqual([s.title, s.cards], ['Installiert', ['Roboto', 'Buda']]);
  assert.deepEqual(await page.$$eval('.fc .mine', (m) => m.map((x) => x.closest('.fc').querySelector('.nm b').textContent)), ['Buda']);

  await side(page, 'Gemerkt').click();
  await page.evaluate(pendingInstall);
  await page.click('#collInstall');
  const settle = async (how, text) => {
    await page.waitForFunction(() => window.__pending.length === 1);
    return page.evaluate(([h, x]) => { const p = window.__pending.shift(); p[h](x); return p.family; }, [how, text]);
  };
  assert.equal(await settle('resolve', { available: true, owned: true }), 'Open Sans');
  await page.waitForFunction(() => window.__pending.length === 1);
  assert.equal((await ui(page)).msg, ' Installiere 2 von 3: „Candal“ …');
  assert.equal(await settle('reject', 'Kein Platz.'), 'Candal');
  assert.equal(await settle('resolve', { available: true, owned: true }), 'Miama');
  await page.waitForFunction(() => document.getElementById('collInstall'));
  s = await ui(page);
  assert.deepEqual([s.msg, s.focus], ['Fertig: 2 installiert, 1 schon vorher. Fehlgeschlagen: „Candal“.', 'collInstall']);

  // "Anhalten" stops after the family under way.
  await page.click('#collInstall');
  assert.equal(await settle('resolve', { available: true, owned: true }), 'Candal');
  await page.waitForFunction(() => document.getElementById('collInstall'));
  assert.equal((await ui(page)).msg, 'Fertig: 1 installiert, 3 schon vorher.');
  await page.click('#cats [data-c=""]');
  await star(page, 'Recursive').click();
  await star(page, 'Ubuntu Sans').click();
  await side(page, 'Gemerkt').click();
  await page.click('#collInstall');
  await page.waitForFunction(() => window.__pending.length === 1);
  await page.click('#collStop');
  assert.equal(await settle('resolve', { available: true, owned: true }), 'Recursive');
  await page.waitForFunction(() => document.getElementById('collInstall'));
  assert.equal((await ui(page)).msg, 'Angehalten nach 1 von 2: 1 installiert, 4 schon vorher.');
  const installs = (await page.evaluate(() => window.__calls)).filter((c) => c.cmd === 'font_install').map((c) => c.args.family);
  assert.deepEqual(installs, ['Open Sans', 'Candal', 'Miama', 'Candal', 'Recursive']);
  assert.deepEqual(t.errors, []);
  await t.close();
});

test('axe-core finds no violation in the new views', async () => {
  const t = await open('program', {
    seed: doc(['Roboto', 'Buda'], [{ name: 'Leer', families: [] }, { name: 'Zwei', families: ['Open Sans', 'Nicht Da'] }]),
    list: { available: ['Roboto'], owned: ['Buda'] },
  });
  const { page } = t;
  await page.addScriptTag({ content: AXE_SOURCE });
  const audit = async () => {
    await page.waitForFunction(() => [...document.querySelectorAll('.fc .smp, .cr .crt')]
      .filter((e) => e.getBoundingClientRect().top < innerHeight).every((e) => e.classList.contains('ok')));
    await page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity).map((a) => a.finished)));
    return page.evaluate(new Function(AXE_RUN));
  };
  const states = [
    ['side bar with a notice', async () => {
      await page.evaluate(() => { window.__writeFails = 'cannot write: Permission denied'; });
      await star(page, 'Candal').click();
      await page.waitForFunction(() => document.getElementById('collNote').textContent);
      await page.evaluate(() => { window.__writeFails = null; });
    }],
    ['Gemerkt view', () => side(page, 'Gemerkt').click()],
    ['compare rows', () => page.click('#collCompare')],
    ['collection with a family not in the catalogue', () => side(page, 'Zwei').click()],
    ['empty collection', () => side(page, 'Leer').click()],
    ['rename form with an error', async () => { await page.click('#collRename'); await page.fill('#renName', ''); await page.keyboard.press('Enter'); }],
    ['new collection form with an error', async () => { await page.click('#collNew'); await page.keyboard.press('Enter'); }],
    ['Installiert view', () => side(page, 'Installiert').click()],
    ['toast with Rückgängig', async () => { await side(page, 'Leer').click(); await page.click('#collDelete'); }],
    ['dialog with "Zu Sammlung …"', async () => { await cardOf(page, 'Roboto').locator('.nm b').click(); await shown(page, 'dlg'); await page.click('#dAdd'); }],
  ];
  const found = {};
  for (const [name, reach] of states) {
    await reach();
    found[name] = await audit();
  }
  for (const [state, list] of Object.entries(found)) assert.deepEqual(list, [], `${state}:\n${describeViolations(list)}`);
  await t.close();
});
