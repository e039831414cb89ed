// Accessibility of the catalogue page: axe-core finds no fault in the main states, every
// control is reached by Tab in visual order and shows a focus ring, the dialog keeps the focus
// and gives it back, and the keyboard reaches what the mouse does.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBench, openPage, cardOf, byName, repoPath } from '../lib/catalogue_bench.mjs';
import { AXE_SOURCE, AXE_RUN, describeViolations } from '../lib/axe_audit.mjs';

let bench;
before(async () => { bench = await startBench(); });
after(async () => { await bench?.close(); });

const WIDE = { width: 1440, height: 900 };
const shown = (page, id) => page.waitForFunction((i) => !document.getElementById(i).hidden, id);

async function audit(page) {
  // Previews in view have faded in and nothing moves, so colours are read at rest.
  await page.waitForFunction(() => [...document.querySelectorAll('.fc .smp')]
    .filter((s) => s.getBoundingClientRect().top < innerHeight)
    .every((s) => s.classList.contains('ok')));
  await page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity).map((a) => a.finished)));
  await page.addScriptTag({ content: AXE_SOURCE });
  return page.evaluate(new Function(AXE_RUN));
}

// A download that stays under way: its first file is held by the repository.
async function holdDownload(name) {
  const path = repoPath(byName(name), byName(name).f[0][0]);
  bench.repo.hold.add(path);
  return { path, started: () => bench.repo.waitHeld(path), release: () => bench.repo.release(path) };
}

test('axe-core finds no violation in the main states and at the narrow widths', async () => {
  const states = [
    ['start view', WIDE, async () => {}],
    ['search with results', WIDE, async (page) => {
      await page.fill('#q', 'o');
      await shown(page, 'reset');
    }],
    ['empty state', WIDE, async (page) => {
      await page.fill('#q', 'xyzzy');
      await shown(page, 'empty');
    }],
    ['open dialog', WIDE, async (page) => {
      await cardOf(page, 'Roboto').locator('.nm').click();
      await shown(page, 'dlg');
    }],
    ['download from a card under way', WIDE, async (page) => {
      const held = await holdDownload('Roboto');
      await cardOf(page, 'Roboto').locator('[data-a=dl]').click();
      await held.started();
      return held.release;
    }],
    ['download from the dialog under way', WIDE, async (page) => {
      const held = await holdDownload('Open Sans');
      await cardOf(page, 'Open Sans').locator('.nm').click();
      await page.click('#dGo');
      await held.started();
      return held.release;
    }],
    ['toast after a download', WIDE, async (page) => {
      await cardOf(page, 'Candal').locator('[data-a=dl]').click();
      await shown(page, 'toast');
    }],
    ['own text and size', WIDE, async (page) => {
      await page.fill('#own', 'Eigener Text');
      await page.fill('#size', '72');
      await page.waitForFunction(() => document.querySelector('.fc .smp').textContent === 'Eigener Text');
    }],
    ['start view at 800 px', { width: 800, height: 900 }, async () => {}],
    ['start view at 500 px', { width: 500, height: 900 }, async () => {}],
    ['open dialog at 500 px', { width: 500, height: 900 }, async (page) => {
      await page.selectOption('#lang', '');
      await cardOf(page, 'Sunflower').locator('.nm').click();
      await shown(page, 'dlg');
    }],
  ];
  for (const [name, viewport, reach] of states) {
    const t = await openPage(bench, { viewport });
    try {
      const release = await reach(t.page);
      const found = await audit(t.page);
      release?.();
      assert.deepEqual(found, [], `${name}:\n${describeViolations(found)}`);
    } finally {
      await t.close();
    }
  }
});

// What the focused element is, in words, and whether it shows a ring.
const focused = (page) => page.evaluate(() => {
  const el = document.activeElement;
  const card = el.classList.contains('fc') ? el : el.closest('.fc');
  const name = card ? (el === card ? 'card ' : 'button ') + card.querySelector('.nm b').textContent
    : el.id || el.getAttribute('aria-label') || el.textContent.trim().replace(/\d[\d.]*$/, '').trim();
  const cs = getComputedStyle(el);
  const ring = (cs.outlineStyle !== 'none' && parseFloat(cs.outlineWidth) >= 2 && cs.outlineColor === 'rgb(180, 138, 247)') ||
    (cs.borderColor === 'rgb(180, 138, 247)' && cs.boxShadow.includes('rgba(180, 138, 247, 0.2)'));
  const r = el.getBoundingClientRect();
  return { name, ring, top: r.top + scrollY, left: r.left };
});

async function tabThrough(page, count, shift = false) {
  const seen = [];
  for (let k = 0; k < count; k++) {
    await page.keyboard.press(shift ? 'Shift+Tab' : 'Tab');
    seen.push(await focused(page));
  }
  return seen;
}

test('Tab reaches every control in visual order, each with a visible focus ring', async () => {
  const t = await openPage(bench, { viewport: WIDE });
  try {
    const cards = (await t.page.$$eval('.fc .nm b', (b) => b.map((x) => x.textContent)));
    const side = ['← grottenhof', 'logo', 'q', 'own', 'size',
      'Alle', 'Sans Serif', 'Serif', 'Display', 'Handschrift', 'Monospace', 'Gemerkt', 'collNew', 'collImport', 'lang',
      'Beliebt', 'A–Z', 'Neu', 'fMulti', 'fItal', 'fVar'];
    // Each card: itself, its "Merken" star, its download button.
    const grid = cards.flatMap((n) => ['card ' + n, 'button ' + n, 'button ' + n]);
    const stops = await tabThrough(t.page, side.length + grid.length);
    assert.deepEqual(stops.map((s) => s.name), [...side, ...grid]);
    assert.deepEqual(stops.filter((s) => !s.ring).map((s) => s.name), [], 'stops without a focus ring');
    // The side bar from top to bottom, then the cards row by row, left to right.
    const sideTops = stops.slice(2, side.length).map((s) => s.top);
    assert.ok(sideTops.every((y, k) => k === 0 || y >= sideTops[k - 1]), 'side bar top to bottom');
    const cardStops = stops.filter((s) => s.name.startsWith('card '));
    assert.ok(cardStops.every((s, k) => k === 0 || s.top > cardStops[k - 1].top + 1 ||
      (Math.abs(s.top - cardStops[k - 1].top) <= 1 && s.left > cardStops[k - 1].left)), 'cards row by row');

    // Shown by a filter, the reset button sits between the side bar and the cards.
    await t.page.click('#fItal');
    await shown(t.page, 'reset');
    await t.page.focus('#fVar');
    const next = await tabThrough(t.page, 2);
    assert.deepEqual(next.map((s) => [s.name, s.ring]), [['reset', true], ['card ' + (await t.page.$eval('.fc .nm b', (b) => b.textContent)), true]]);
  } finally {
    await t.close();
  }
});

test('the dialog keeps the focus inside and gives it back to its opener', async () => {
  const t = await openPage(bench, { viewport: WIDE });
  const active = () => t.page.evaluate(() => {
    const el = document.activeElement;
    return el.classList.contains('fc') ? 'card ' + el.querySelector('.nm b').textContent : el.id;
  });
  try {
    // Opened from the keyboard: Tab and Shift+Tab go round; Escape returns to the card.
    await cardOf(t.page, 'Roboto').focus();
    await t.page.keyboard.press('Enter');
    await shown(t.page, 'dlg');
    assert.equal(await active(), 'dClose');
    // A variable family's axis sliders come in above the styles.
    await shown(t.page, 'dAxes');
    assert.deepEqual((await tabThrough(t.page, 10)).map((s) => [s.name, s.ring]),
      [['axReset', true], ['ax-wdth', true], ['ax-wght', true], ['dStyles', true], ['wfToggle', true], ['dGo', true], ['dStar', true], ['dAdd', true], ['dClose', true], ['axReset', true]]);
    assert.deepEqual((await tabThrough(t.page, 6, true)).map((s) => s.name), ['dClose', 'dAdd', 'dStar', 'dGo', 'wfToggle', 'dStyles']);
    // Nothing behind the dialog takes the focus, not even through the "/" key.
    await t.page.keyboard.press('/');
    assert.equal(await active(), 'dStyles');
    assert.equal(await t.page.evaluate(() => document.querySelector('main').inert), true);
    await t.page.keyboard.press('Escape');
    assert.equal(await active(), 'card Roboto');
    assert.equal(await t.page.evaluate(() => document.querySelector('main').inert), false);

    // Closed by its button, by the backdrop, or by the key: the focus returns to the opener.
    const closers = [
      ['close button', () => t.page.click('#dClose')],
      ['backdrop', () => t.page.mouse.click(5, 5)],
      ['Escape', () => t.page.keyboard.press('Escape')],
    ];
    for (const [how, close] of closers) {
      await cardOf(t.page, 'Buda').locator('.smp').click();
      await shown(t.page, 'dlg');
      await close();
      assert.equal(await active(), 'card Buda', how);
    }

    // While a download runs the primary button is disabled and left out of the round.
    const held = await holdDownload('Abhaya Libre');
    await cardOf(t.page, 'Abhaya Libre').locator('.nm').click();
    await t.page.click('#dGo');
    await held.started();
    assert.deepEqual((await tabThrough(t.page, 6)).map((s) => s.name), ['dStar', 'dAdd', 'dClose', 'dStyles', 'wfToggle', 'dStar']);
    held.release();
    await t.page.waitForFunction(() => !document.getElementById('dGo').disabled);
    await t.page.keyboard.press('Escape');
    assert.equal(await active(), 'card Abhaya Libre');
  } finally {
    await t.close();
  }
});

test("the card's download button works from the keyboard without opening the dialog", async () => {
  const t = await openPage(bench, { viewport: WIDE });
  try {
    for (const [name, key, file] of [['Candal', 'Enter', 'Candal.ttf'], ['Buda', 'Space', 'Buda-Light.ttf']]) {
      await cardOf(t.page, name).locator('[data-a=dl]').focus();
      const download = t.page.waitForEvent('download');
      await t.page.keyboard.press(key);
      assert.equal((await download).suggestedFilename(), file, key);
      assert.equal(await t.page.isHidden('#dlg'), true, key);
      await t.page.waitForFunction(() => !document.querySelector('.fc [data-a=dl]:disabled'));
    }
  } finally {
    await t.close();
  }
});

test('"/" focuses the search field unless the focus is in a text field', async () => {
  const t = await openPage(bench, { viewport: WIDE });
  try {
    const cases = [
      // [where the focus is, what "/" leaves focused, the search and own-text values after it]
      ['body', 'q', ['', '']],
      ['.fc', 'q', ['', '']],
      ['#fMulti', 'q', ['', '']],
      ['#size', 'q', ['', '']],
      ['#lang', 'q', ['', '']],
      ['#q', 'q', ['/', '']],
      ['#own', 'own', ['', '/']],
    ];
    for (const [where, target, values] of cases) {
      await t.page.evaluate(() => {
        document.getElementById('q').value = '';
        document.getElementById('own').value = '';
        document.activeElement?.blur();
      });
      if (where !== 'body') await t.page.focus(where);
      await t.page.keyboard.press('/');
      const after = await t.page.evaluate(() => [document.activeElement.id, [document.getElementById('q').value, document.getElementById('own').value]]);
      assert.deepEqual(after, [target, values], where);
    }
  } finally {
    await t.close();
  }
});

test('a short or zoomed window keeps every side bar control in reach', async () => {
  // 1440 × 560 CSS px is a 1440 × 900 window at about 160 %; 720 × 450 one at 200 %.
  for (const viewport of [{ width: 1440, height: 560 }, { width: 720, height: 450 }]) {
    const t = await openPage(bench, { viewport });
    try {
      await t.page.evaluate(() => scrollTo(0, document.documentElement.scrollHeight));
      for (const id of ['q', 'own', 'size', 'lang', 'fVar']) {
        await t.page.focus('#' + id);
        const box = await t.page.$eval('#' + id, (el) => {
          const r = el.getBoundingClientRect();
          return { top: r.top, bottom: r.bottom, right: r.right };
        });
        assert.ok(box.top > -1 && box.bottom < viewport.height + 1 && box.right <= viewport.width, `${id} at ${viewport.width} × ${viewport.height}: ${JSON.stringify(box)}`);
      }
      assert.equal(await t.page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), true, 'no sideways scrolling');
    } finally {
      await t.close();
    }
  }
});
