// Own preview text and size: what the cards and the dialog show, which previews are requested
// for the text and when, escaping, the size range, and that neither setting outlives the page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBench, openPage, cardOf } from '../lib/catalogue_bench.mjs';
import { settleToShowNothingHappens, waitUntil } from '../lib/waiting.mjs';

let bench;
before(async () => { bench = await startBench(); });
after(async () => { await bench?.close(); });

const SAMPLE = 'Korvanta';
const cardTexts = (page) => page.$$eval('.fc', (cards) => cards.map((c) => [c.querySelector('.nm b').textContent, c.querySelector('.smp').textContent]));
const rowTexts = (page) => page.$$eval('#dStyles .sty > div', (rows) => rows.map((r) => r.textContent));
// The family and text of a preview request, decoded.
const asked = (url) => {
  const u = new URL(url);
  return { family: u.searchParams.get('family').split(':')[0], text: u.searchParams.get('text') };
};
// The cards within 300 px of the viewport, above or below it.
const namesInReach = (page) => page.$$eval('.fc', (cards) => cards
  .filter((c) => {
    const r = c.getBoundingClientRect();
    return r.top < innerHeight + 300 && r.bottom > -300;
  })
  .map((c) => c.querySelector('.nm b').textContent));
// Whether every one of `names` has had its preview asked for with `text`.
const askedForAll = (requests, names, text) => names.every((n) => requests.some((u) => {
  const a = asked(u);
  return a.family === n && a.text === text + n;
}));

// A short window beside the side bar: two rows of cards are within reach, the third is not.
const SHORT = { width: 1280, height: 150 };

// Puts text into the own-text field one input event per character (or all at once) without
// focusing it, so that the page does not scroll and the test decides which cards are in reach.
function typeOwn(page, text, perKey = false) {
  return page.evaluate(([text, perKey]) => {
    const el = document.getElementById('own');
    for (const v of perKey ? [...text].map((_, k) => text.slice(0, k + 1)) : [text]) {
      el.value = v;
      el.dispatchEvent(new Event('input', { bubbles: true }));
    }
  }, [text, perKey]);
}

async function setOwnText(t, text, fill = true) {
  if (fill) await t.page.fill('#own', text);
  else await typeOwn(t.page, text);
  await t.page.clock.runFor(120);
}

test('own text: requests for the cards in reach only, 120 ms after the last key, once per family and text', async () => {
  const t = await openPage(bench, { viewport: SHORT, clock: true });
  try {
    const reach = await namesInReach(t.page);
    const all = (await cardTexts(t.page)).map(([n]) => n);
    assert.ok(reach.length > 0 && reach.length < all.length, 'test needs cards in and out of reach');
    await waitUntil(() => t.cssRequests.length >= reach.length, { what: 'the sample requests' });
    const samples = t.cssRequests.length;
    const sampleTexts = (await cardTexts(t.page)).map(([, s]) => s);

    await typeOwn(t.page, 'Hallo Welt', true);
    await t.page.clock.runFor(119);
    assert.equal(t.cssRequests.length, samples, 'nothing before the pause after the last key');
    assert.deepEqual((await cardTexts(t.page)).map(([, s]) => s), sampleTexts);
    await t.page.clock.runFor(1);
    assert.deepEqual((await cardTexts(t.page)).map(([, s]) => s), all.map(() => 'Hallo Welt'), 'every card shows the text');
    await waitUntil(() => t.cssRequests.length >= samples + reach.length, { what: 'the own-text requests' });
    await settleToShowNothingHappens(300);
    const own = t.cssRequests.slice(samples);
    // The family parameter as for the sample; the text is the own text followed by the family name.
    assert.deepEqual(own.map(asked).sort((a, b) => a.family.localeCompare(b.family)),
      reach.map((n) => ({ family: n, text: 'Hallo Welt' + n })).sort((a, b) => a.family.localeCompare(b.family)));
    const sampleUrl = t.cssRequests.find((u) => asked(u).family === 'Abhaya Libre');
    assert.ok(own.includes(sampleUrl.replace('&text=KorvantaAbhaya%20Libre', '&text=Hallo%20WeltAbhaya%20Libre')), 'same address form as the sample');
    await t.page.waitForFunction((n) => document.querySelectorAll('.fc .smp.ok').length === n, reach.length);

    // A card that comes within reach now asks for the own text only.
    const last = all.at(-1);
    await cardOf(t.page, last).scrollIntoViewIfNeeded();
    await waitUntil(() => t.cssRequests.some((u) => asked(u).family === last), { what: `a request for ${last}` });
    assert.deepEqual(t.cssRequests.filter((u) => asked(u).family === last).map(asked), [{ family: last, text: 'Hallo Welt' + last }]);
    await t.page.waitForFunction((n) => document.querySelectorAll('.fc .smp.ok').length > n, reach.length);
    const reachAtEnd = await namesInReach(t.page);
    await waitUntil(() => askedForAll(t.cssRequests, reachAtEnd, 'Hallo Welt'), { what: 'the requests for the cards now in reach' });

    // Back to an earlier text asks nothing again; a new text asks anew for the cards in reach.
    const before = t.cssRequests.length;
    await setOwnText(t, 'Hallo', false);
    await waitUntil(() => askedForAll(t.cssRequests, reachAtEnd, 'Hallo'), { what: 'requests for "Hallo"' });
    const afterHallo = t.cssRequests.length;
    await setOwnText(t, 'Hallo Welt', false);
    await setOwnText(t, 'Hallo', false);
    await settleToShowNothingHappens(300);
    assert.equal(t.cssRequests.length, afterHallo);
    assert.ok(t.cssRequests.slice(before).every((u) => asked(u).text.startsWith('Hallo') && !asked(u).text.startsWith('Hallo Welt')));
    assert.deepEqual(t.errors, []);
  } finally {
    await t.close();
  }
});

test('emptying the field brings the samples back at once without requests', async () => {
  const t = await openPage(bench, { clock: true });
  try {
    await t.page.selectOption('#lang', '');
    await t.page.waitForFunction(() => [...document.querySelectorAll('.fc .smp')].every((s) => s.classList.contains('ok')));
    const samples = await cardTexts(t.page);
    assert.ok(samples.some(([, s]) => s === 'Привет, мир') && samples.some(([, s]) => s === SAMPLE));
    await setOwnText(t, 'Quiz');
    await waitUntil(() => t.cssRequests.filter((u) => asked(u).text?.startsWith('Quiz')).length === samples.length, { what: 'own-text requests' });
    const n = t.cssRequests.length;

    // No clock tick needed: the samples are back on the input itself.
    await t.page.fill('#own', '');
    assert.deepEqual(await cardTexts(t.page), samples);
    assert.equal(await t.page.$$eval('.fc .smp:not(.ok)', (s) => s.length), 0, 'loaded previews stay shown');
    // Blanks only count as empty too.
    await setOwnText(t, '   ');
    assert.deepEqual(await cardTexts(t.page), samples);
    await t.page.clock.runFor(1000);
    await settleToShowNothingHappens(300);
    assert.equal(t.cssRequests.length, n);
  } finally {
    await t.close();
  }
});

test('a family first seen with an own text gets its sample preview when the field is emptied', async () => {
  const t = await openPage(bench, { viewport: SHORT, clock: true });
  try {
    const all = (await cardTexts(t.page)).map(([n]) => n);
    const last = all.at(-1);
    await setOwnText(t, 'Quiz', false);
    await cardOf(t.page, last).scrollIntoViewIfNeeded();
    await t.page.waitForFunction((name) => [...document.querySelectorAll('.fc')].some((c) =>
      c.querySelector('.nm b').textContent === name && c.querySelector('.smp.ok')), last);
    assert.deepEqual(t.cssRequests.filter((u) => asked(u).family === last).map((u) => asked(u).text), ['Quiz' + last]);
    await typeOwn(t.page, '');
    // Its sample has never been requested: it waits, hidden, for its own preview as on arrival.
    await waitUntil(() => t.cssRequests.some((u) => asked(u).family === last && asked(u).text === SAMPLE + last), { what: 'the sample request' });
    await t.page.waitForFunction((name) => [...document.querySelectorAll('.fc')].some((c) =>
      c.querySelector('.nm b').textContent === name && c.querySelector('.smp.ok')), last);
  } finally {
    await t.close();
  }
});

test('hostile own texts are shown as text in cards and dialog and sent as the text parameter', async () => {
  const t = await openPage(bench, { clock: true });
  try {
    await t.page.waitForFunction(() => [...document.querySelectorAll('.fc .smp')].every((s) => s.classList.contains('ok')));
    const cases = [
      '<img src=x onerror="window.__pwned=1">',
      '"Zitat" & \'Apostroph\'',
      '&amp; &lt;b&gt; </div><b>fett</b>',
    ];
    for (const text of cases) {
      const n = t.cssRequests.length;
      await setOwnText(t, text);
      const cards = await cardTexts(t.page);
      assert.ok(cards.every(([, s]) => s === text), text);
      await waitUntil(() => t.cssRequests.length >= n + cards.length, { what: 'requests for ' + text });
      assert.deepEqual(t.cssRequests.slice(n).map(asked).map((a) => a.text).sort(), cards.map(([name]) => text + name).sort());
      // Cards built while the text is set (a new rendering) escape it too.
      await t.page.click('#cats button[data-c="s"]');
      await t.page.click('#cats button[data-c=""]');
      assert.ok((await cardTexts(t.page)).every(([, s]) => s === text), text);
      await cardOf(t.page, 'Roboto').locator('.nm').click();
      assert.deepEqual(new Set(await rowTexts(t.page)), new Set([text]));
      await t.page.keyboard.press('Escape');
      assert.equal(await t.page.$$eval('.fc .smp *, #dStyles .sty > div *', (e) => e.length), 0, 'no elements made from the text');
    }
    assert.equal(await t.page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(t.errors, []);
  } finally {
    await t.close();
  }
});

test('the dialog shows the own text in every row, and the samples again without it', async () => {
  const t = await openPage(bench, { clock: true });
  try {
    await t.page.selectOption('#lang', '');
    await setOwnText(t, 'Eigener Satz');
    for (const name of ['Roboto', 'Ruslan Display', 'Sunflower']) {
      await cardOf(t.page, name).locator('.nm').click();
      const rows = await rowTexts(t.page);
      assert.ok(rows.length > 0 && rows.every((r) => r === 'Eigener Satz'), name);
      await t.page.keyboard.press('Escape');
    }
    await t.page.fill('#own', '');
    await cardOf(t.page, 'Ruslan Display').locator('.nm').click();
    assert.deepEqual(await rowTexts(t.page), ['Привет, мир']);
  } finally {
    await t.close();
  }
});

test('preview size from 16 to 96 px for card samples and dialog rows, default look at 27', async () => {
  const t = await openPage(bench, { viewport: { width: 1280, height: 900 } });
  const look = () => t.page.evaluate(() => {
    const smp = [...document.querySelectorAll('.fc .smp')];
    const row = document.querySelector('#dStyles .sty > div');
    return {
      card: getComputedStyle(smp[0]).fontSize,
      heights: [...new Set(smp.map((s) => s.getBoundingClientRect().height))],
      row: row && getComputedStyle(row).fontSize,
      shown: document.getElementById('sizeOut').textContent,
      valuetext: document.getElementById('size').getAttribute('aria-valuetext'),
      rootStyle: document.documentElement.getAttribute('style') || '',
    };
  });
  try {
    await cardOf(t.page, 'Roboto').locator('.nm').click();
    const start = await look();
    await t.page.keyboard.press('Escape');
    assert.deepEqual(start, { card: '27px', heights: [68], row: '26px', shown: '27 px', valuetext: '27 px', rootStyle: '' });
    for (const [px, height] of [[16, 40], [96, 242], [27, 68]]) {
      await t.page.fill('#size', String(px));
      await cardOf(t.page, 'Roboto').locator('.nm').click();
      const l = await look();
      await t.page.keyboard.press('Escape');
      assert.equal(l.card, px + 'px');
      assert.deepEqual(l.heights, [height], `one fixed sample height at ${px} px`);
      assert.equal(l.row, px === 27 ? '26px' : px + 'px');
      assert.equal(l.shown, px + ' px');
      assert.equal(l.valuetext, px + ' px');
      if (px === 27) assert.equal(l.rootStyle, '', 'back at the default, the page carries no size of its own');
    }
    // The range from the keyboard, to both ends.
    await t.page.focus('#size');
    await t.page.keyboard.press('End');
    assert.equal((await look()).shown, '96 px');
    await t.page.keyboard.press('Home');
    assert.equal((await look()).shown, '16 px');
    await t.page.keyboard.press('ArrowRight');
    assert.equal((await look()).shown, '17 px');
  } finally {
    await t.close();
  }
});

test('at a large size the grid keeps its place while scrolling loads the previews', async () => {
  const t = await openPage(bench, { viewport: { width: 700, height: 400 } });
  const tops = () => t.page.$$eval('.fc', (cards) => cards.map((c) => c.getBoundingClientRect().top + scrollY));
  try {
    await t.page.fill('#size', '96');
    await t.page.fill('#own', 'Weit');
    const placed = await tops();
    const count = placed.length;
    for (let k = 0; k < count; k++) {
      await t.page.locator('.fc').nth(k).scrollIntoViewIfNeeded();
      await t.page.waitForFunction((i) => document.querySelectorAll('.fc .smp')[i].classList.contains('ok'), k);
      assert.deepEqual(await tops(), placed, `after card ${k}`);
    }
  } finally {
    await t.close();
  }
});

test('own text and size are kept by the reset button and forgotten by a new start', async () => {
  const t = await openPage(bench, { clock: true });
  try {
    await setOwnText(t, 'Bleibt');
    await t.page.fill('#size', '60');
    await t.page.click('#cats button[data-c="s"]');
    await t.page.click('#reset');
    assert.equal(await t.page.isHidden('#reset'), true);
    assert.equal(await t.page.inputValue('#own'), 'Bleibt');
    assert.equal(await t.page.inputValue('#size'), '60');
    const cards = await cardTexts(t.page);
    assert.ok(cards.length > 1 && cards.every(([, s]) => s === 'Bleibt'));
    assert.equal(await t.page.$eval('.fc .smp', (s) => getComputedStyle(s).fontSize), '60px');

    await t.page.reload({ waitUntil: 'domcontentloaded' });
    await waitUntil(() => t.page.evaluate(() => document.querySelector('.fc') !== null), { what: 'the cards after the reload' });
    const fresh = await t.page.evaluate(() => ({
      own: document.getElementById('own').value,
      size: document.getElementById('size').value,
      samples: [...new Set([...document.querySelectorAll('.fc .smp')].map((s) => s.textContent))],
      stored: localStorage.length + sessionStorage.length + document.cookie.length,
    }));
    assert.deepEqual(fresh, { own: '', size: '27', samples: [SAMPLE], stored: 0 });
  } finally {
    await t.close();
  }
});
