// Detail dialog: meta line, style rows, samples, button label, focus and the closing rules.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBench, openPage, cardOf, byName, repoPath } from '../lib/catalogue_bench.mjs';

let bench;
before(async () => { bench = await startBench(); });
after(async () => { await bench?.close(); });

const LONG = 'Zwölf Boxkämpfer jagen Viktor quer über den großen Sylter Deich.';
const dialog = (page) =>
  page.evaluate(() => ({
    hidden: document.getElementById('dlg').hidden,
    name: document.getElementById('dName').textContent,
    meta: document.getElementById('dMeta').textContent,
    rows: [...document.querySelectorAll('#dStyles > .sty')].map((r) => ({
      small: r.querySelector('small').innerHTML,
      text: r.querySelector('div').textContent,
      style: r.querySelector('div').getAttribute('style'),
    })),
    go: document.getElementById('dGo').textContent,
    goClass: document.getElementById('dGo').className,
    goDisabled: document.getElementById('dGo').disabled,
    msg: [document.getElementById('dMsg').className, document.getElementById('dMsg').innerHTML],
    focus: document.activeElement?.id,
  }));

test('content of the dialog for different families', async () => {
  const t = await openPage(bench);
  try {
    await t.page.selectOption('#lang', '');
    await t.page.waitForFunction(() => document.querySelectorAll('.fc').length === 10);
    const cases = [
      // [family, meta line, number of rows, first row, last row, sample, button]
      ['Abhaya Libre', 'Serif · 5 Stile · von Mooniak', 5, '<b>Regular</b>400', '<b>ExtraBold</b>800', LONG, '⬇︎ Alle Stile laden (ZIP)'],
      ['Roboto', 'Sans Serif · 18 Stile · variabel · von Christian Robertson', 18, '<b>Thin</b>100', '<b>Black Italic</b>900', LONG, '⬇︎ Alle Stile laden (ZIP)'],
      ['Buda', 'Display · 1 Stil', 1, '<b>Light</b>300', '<b>Light</b>300', LONG, '⬇︎ Schrift laden'],
      // A variable family in one file offers the single file, whatever its style count.
      ['Recursive', 'Monospace · 7 Stile · variabel · von Arrow Type, Stephen Nixon', 7, '<b>Light</b>300', '<b>Black</b>900', LONG, '⬇︎ Schrift laden'],
      ['Candal', 'Sans Serif · 1 Stil · von Vernon Adams', 1, '<b>Regular</b>400', '<b>Regular</b>400', LONG, '⬇︎ Schrift laden'],
      ['Miama', 'Handschrift · 1 Stil · von Linus Romer', 1, '<b>Regular Italic</b>400', '<b>Regular Italic</b>400', LONG, '⬇︎ Schrift laden'],
      ['Ruslan Display', 'Display · 1 Stil · von Oleg Pospelov', 1, '<b>Regular</b>400', '<b>Regular</b>400', 'Привет, мир', '⬇︎ Schrift laden'],
      ['Sunflower', 'Sans Serif · 3 Stile · von JIKJI SOFT', 3, '<b>Light</b>300', '<b>Bold</b>700', '안녕하세요 세상', '⬇︎ Alle Stile laden (ZIP)'],
    ];
    for (const [n, meta, count, first, last, sample, go] of cases) {
      await cardOf(t.page, n).locator('.smp').click();
      const d = await dialog(t.page);
      assert.equal(d.hidden, false, n);
      assert.equal(d.name, n);
      assert.equal(d.meta, meta);
      assert.equal(d.rows.length, count, n);
      assert.equal(d.rows[0].small, first, n);
      assert.equal(d.rows.at(-1).small, last, n);
      assert.ok(d.rows.every((r) => r.text === sample), n);
      assert.equal(d.go, go, n);
      assert.equal(d.goClass, 'btn p');
      assert.equal(d.goDisabled, false);
      assert.equal(d.focus, 'dClose');
      await t.page.keyboard.press('Escape');
    }
    // Row styles follow the style list: upright first, then italics, each by weight.
    await cardOf(t.page, 'Roboto').locator('.smp').click();
    const rows = (await dialog(t.page)).rows;
    assert.equal(rows[0].style, "font-family:'Roboto',-apple-system,sans-serif;font-weight:100;font-style:normal");
    assert.equal(rows[9].small, '<b>Thin Italic</b>100');
    assert.equal(rows[9].style, "font-family:'Roboto',-apple-system,sans-serif;font-weight:100;font-style:italic");
    // Opening another family while open replaces the content.
    await t.page.evaluate(() => document.querySelector('.fc[data-i="3"]').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    assert.equal((await dialog(t.page)).name, 'Buda');
    assert.deepEqual(t.errors, []);
  } finally {
    await t.close();
  }
});

test('closing: close button, backdrop only, Escape only while open', async () => {
  const t = await openPage(bench, { viewport: { width: 1280, height: 800 } });
  try {
    const open = async () => {
      await cardOf(t.page, 'Abhaya Libre').locator('.smp').click();
      assert.equal((await dialog(t.page)).hidden, false);
    };
    await open();
    await t.page.click('#dClose');
    assert.equal((await dialog(t.page)).hidden, true);

    await open();
    // Inside the window: stays open, also on the rows, the heading and the message line.
    for (const sel of ['#dStyles', '#dName', '.dh', '.df']) await t.page.click(sel, { position: { x: 30, y: 12 } });
    assert.equal((await dialog(t.page)).hidden, false);
    // The dimmed area around the window closes it.
    await t.page.mouse.click(5, 5);
    assert.equal((await dialog(t.page)).hidden, true);

    await open();
    await t.page.keyboard.press('Escape');
    assert.equal((await dialog(t.page)).hidden, true);
    // Escape with the dialog closed changes nothing; the primary button does nothing without a family.
    await t.page.keyboard.press('Escape');
    await t.page.evaluate(() => document.getElementById('dGo').click());
    assert.equal(bench.repo.requests.length, 0);
    assert.equal(await t.page.$eval('#toast', (e) => e.hidden), true);
    assert.deepEqual(t.errors, []);
  } finally {
    await t.close();
  }
});

test('a message from an earlier opening is gone on the next one', async () => {
  const path = repoPath(byName('Candal'), 'Candal.ttf');
  bench.repo.fail.set(path, 404);
  const t = await openPage(bench);
  try {
    await cardOf(t.page, 'Candal').locator('.smp').click();
    await t.page.click('#dGo');
    await t.page.waitForFunction(() => document.getElementById('dMsg').className === 'msg err');
    await t.page.keyboard.press('Escape');
    await cardOf(t.page, 'Candal').locator('.smp').click();
    assert.deepEqual((await dialog(t.page)).msg, ['msg', '']);
  } finally {
    bench.repo.fail.clear();
    await t.close();
  }
});
