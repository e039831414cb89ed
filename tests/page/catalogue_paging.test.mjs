// Paging by 48: the more button, its remaining count, clicks, and the paging observer.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startPageEnv, openCatalogue, snap, doc, many } from '../lib/catalogue_browser.mjs';
import { framesRendered } from '../lib/waiting.mjs';

let env;
before(async () => { env = await startPageEnv(); });
after(async () => { await env?.close(); });

// A click without scrolling, so that the paging observer stays out of it.
const clickMore = (page) => page.$eval('#mb', (b) => b.click());
const cards = (page) => page.$$eval('#grid .fc', (els) => els.map((e) => Number(e.dataset.i)));
const cardCount = (page) => page.$$eval('#grid .fc', (els) => els.length);

// Waits until a rendering with its observer round adds no more cards, and returns the count.
async function pagingAtRest(page) {
  for (let before = -1; ;) {
    const now = await cardCount(page);
    if (now === before) return now;
    before = now;
    await framesRendered(page);
  }
}

test('exactly 48 results: one page, no more button', async () => {
  const { page, close } = await openCatalogue(env, { catalogue: doc(many(48)) });
  try {
    const s = await snap(page);
    assert.equal(s.names.length, 48);
    assert.equal(s.more, null);
    assert.equal(await page.$eval('#more', (e) => e.childNodes.length), 0);
  } finally {
    await close();
  }
});

test('49 results: the 49th card comes by click, then the button goes', async () => {
  const { page, close } = await openCatalogue(env, { catalogue: doc(many(49)) });
  try {
    assert.equal((await snap(page)).names.length, 48);
    const btn = await page.$eval('#more', (e) => e.innerHTML);
    assert.equal(btn, '<button type="button" class="btn" id="mb">Weitere Schriften (1)</button>');
    await clickMore(page);
    const s = await snap(page);
    assert.equal(s.names.length, 49);
    assert.equal(s.names[48], 'F0048');
    assert.equal(s.more, null);
    assert.deepEqual(await cards(page), [...Array(49).keys()]);
  } finally {
    await close();
  }
});

test('49 results: scrolling near the end loads the 49th card without a click', async () => {
  const { page, close } = await openCatalogue(env, { catalogue: doc(many(49)) });
  try {
    // the button lies far below a 900 px window and is not loaded by itself
    assert.equal(await pagingAtRest(page), 48);
    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    await page.waitForFunction(() => document.querySelectorAll('#grid .fc').length === 49);
    assert.equal((await snap(page)).more, null);
  } finally {
    await close();
  }
});

test('a tall window fills itself until the button is more than 600 px below it', async () => {
  const { page, close } = await openCatalogue(env, { catalogue: doc(many(200)), viewport: { width: 1440, height: 3600 } });
  try {
    await page.waitForFunction(() => document.querySelectorAll('#grid .fc').length >= 96);
    await pagingAtRest(page);
    const s = await snap(page);
    const top = await page.$eval('#mb', (b) => b.getBoundingClientRect().top);
    assert.ok(top > 3600 + 600, `button at ${top}`);
    // every loaded page moved the button further down; the last load stopped in time
    assert.equal(s.names.length % 48, 0);
    assert.equal(s.more, `Weitere Schriften (${200 - s.names.length})`);
    assert.deepEqual(await cards(page), [...Array(s.names.length).keys()]);
  } finally {
    await close();
  }
});

test('a new filter starts again from the first page and drops the old cards', async () => {
  const fonts = [...many(60), ...many(100, { c: 'r' }).map((f) => ({ ...f, n: 'S' + f.n, p: 'ofl/s' + f.p.slice(4) }))];
  const { page, close } = await openCatalogue(env, { catalogue: doc(fonts) });
  try {
    await clickMore(page);
    assert.equal((await snap(page)).names.length, 96);
    await page.click('#cats button[data-c="s"]');
    let s = await snap(page);
    assert.equal(s.names.length, 48);
    assert.equal(s.more, 'Weitere Schriften (12)');
    await clickMore(page);
    s = await snap(page);
    assert.equal(s.names.length, 60);
    assert.equal(s.more, null);
    await page.click('#cats button[data-c="r"]');
    s = await snap(page);
    assert.equal(s.names.length, 48);
    assert.equal(s.names[0], 'SF0000');
    assert.equal(s.more, 'Weitere Schriften (52)');
  } finally {
    await close();
  }
});
