// Preview requests to the CSS API: exact addresses, one per family and mode, font set calls.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBench, openPage, cardOf, sampleOk, CSS_HOST } from '../lib/catalogue_bench.mjs';
import { framesRendered, waitUntil } from '../lib/waiting.mjs';

let bench;
before(async () => { bench = await startBench(); });
after(async () => { await bench?.close(); });

const api = (family, text) =>
  `${CSS_HOST}/css2?family=${family}&display=block` + (text === undefined ? '' : `&text=${text}`);
const waitAllOk = (page) => page.waitForFunction(() => [...document.querySelectorAll('.fc .smp')].every((s) => s.classList.contains('ok')));

test('card requests: base style, italic-only, lightest upright weight, text encoding', async () => {
  const t = await openPage(bench);
  try {
    // All languages, so that the Cyrillic and Korean families are on the page too.
    await t.page.selectOption('#lang', '');
    await t.page.waitForFunction(() => document.querySelectorAll('.fc').length === 10);
    await waitAllOk(t.page);
    const expected = [
      api('Abhaya+Libre:ital,wght@0,400', 'KorvantaAbhaya%20Libre'),
      api('Roboto:ital,wght@0,400', 'KorvantaRoboto'),
      api('Open+Sans:ital,wght@0,400', 'KorvantaOpen%20Sans'),
      api('Buda:ital,wght@0,300', 'KorvantaBuda'),
      api('Candal:ital,wght@0,400', 'KorvantaCandal'),
      api('Miama:ital,wght@1,400', 'KorvantaMiama'),
      api('Recursive:ital,wght@0,400', 'KorvantaRecursive'),
      // Cyrillic and Korean samples: UTF-8 escapes, blanks as %20 (never "+") in the text.
      api('Ruslan+Display:ital,wght@0,400', encodeURIComponent('Привет, мир') + 'Ruslan%20Display'),
      api('Sunflower:ital,wght@0,300', '%EC%95%88%EB%85%95%ED%95%98%EC%84%B8%EC%9A%94%20%EC%84%B8%EC%83%81Sunflower'),
      api('Ubuntu+Sans:ital,wght@0,400', 'KorvantaUbuntu%20Sans'),
    ];
    assert.deepEqual([...t.cssRequests].sort(), [...expected].sort());
    // The font set is asked for the base weight of each family, for the card's text.
    const loads = await t.page.evaluate(() => window.__fontLoads);
    const byFont = Object.fromEntries(loads);
    assert.equal(byFont['300 30px "Buda"'], 'KorvantaBuda');
    assert.equal(byFont['400 30px "Miama"'], 'KorvantaMiama');
    assert.equal(byFont['300 30px "Sunflower"'], '안녕하세요 세상Sunflower');
    assert.equal(byFont['400 30px "Abhaya Libre"'], 'KorvantaAbhaya Libre');
    // One style sheet link per request, left in the head.
    assert.equal(await t.page.$$eval('head link[rel=stylesheet]', (l) => l.length), expected.length);
    assert.deepEqual(t.errors, []);
  } finally {
    await t.close();
  }
});

test('one request per family and mode; a re-rendered card shows its sample at once', async () => {
  const t = await openPage(bench);
  try {
    await waitAllOk(t.page);
    const n = t.cssRequests.length;
    // A new rendering builds new cards of the same families.
    await t.page.click('#cats button[data-c="s"]');
    await t.page.waitForSelector('.fc');
    assert.equal(await sampleOk(t.page, 'Roboto'), true);
    await t.page.click('#cats button[data-c=""]');
    await t.page.waitForSelector('.fc');
    await waitAllOk(t.page);
    assert.equal(t.cssRequests.length, n);

    // Dialog: every style tuple in style-list order, no text; a second opening asks nothing.
    await cardOf(t.page, 'Roboto').locator('.smp').click();
    const tuples = [...[100, 200, 300, 400, 500, 600, 700, 800, 900].map((w) => `0,${w}`), ...[100, 200, 300, 400, 500, 600, 700, 800, 900].map((w) => `1,${w}`)];
    // The axis sliders' own request (axis ranges, "..") is tested with them.
    const styleRequests = () => t.cssRequests.filter((u) => !u.includes('..'));
    // Requests reach the test's route handler on their own time, after the click has returned.
    await waitUntil(() => styleRequests().length > n, { what: 'the dialog\'s style request' });
    assert.equal(styleRequests().length, n + 1);
    assert.equal(styleRequests().at(-1), api('Roboto:ital,wght@' + tuples.join(';')));
    for (const name of ['Roboto', 'Abhaya Libre', 'Miama']) {
      await t.page.keyboard.press('Escape');
      await cardOf(t.page, name).locator('.nm').click();
    }
    await waitUntil(() => styleRequests().length >= n + 3, { what: 'the style requests of two more dialogs' });
    assert.deepEqual(styleRequests().slice(n + 1), [
      api('Abhaya+Libre:ital,wght@0,400;0,500;0,600;0,700;0,800'),
      api('Miama:ital,wght@1,400'),
    ]);
    // The dialog asks the font set for the base weight with "Aa", once its style sheet is in.
    await t.page.waitForFunction(() => window.__fontLoads.filter((l) => l[1] === 'Aa').length >= 3);
    const loads = await t.page.evaluate(() => window.__fontLoads.filter((l) => l[1] === 'Aa').map((l) => l[0]));
    // The style sheets may finish in any order.
    assert.deepEqual(loads.sort(), ['400 30px "Abhaya Libre"', '400 30px "Miama"', '400 30px "Roboto"']);
  } finally {
    await t.close();
  }
});

test('a card out of range asks nothing until it comes within 300 px', async () => {
  // A short window: only the first rows are within reach.
  const t = await openPage(bench, { viewport: { width: 700, height: 300 } });
  try {
    const top = await t.page.$$eval('.fc', (cards) => cards.filter((c) => c.getBoundingClientRect().top < 300 + 300).length);
    const all = await t.page.$$eval('.fc', (c) => c.length);
    assert.ok(top < all, 'test needs cards out of range');
    // Every card in reach asks; once the reach observer has had its rounds, no other card has.
    await waitUntil(() => t.cssRequests.length >= top, { what: `${top} style sheet requests` });
    await framesRendered(t.page);
    assert.equal(await t.page.$$eval('head link[rel=stylesheet]', (l) => l.length), top);
    assert.equal(t.cssRequests.length, top);
    assert.equal(await sampleOk(t.page, 'Ubuntu Sans'), false);
    await cardOf(t.page, 'Ubuntu Sans').scrollIntoViewIfNeeded();
    await t.page.waitForFunction((n) => document.querySelectorAll('.fc .smp.ok').length === n, all);
    assert.equal(t.cssRequests.length, all);
  } finally {
    await t.close();
  }
});
