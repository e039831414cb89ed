// Zoom indicator: installation rules, level table, texts and the hide timer.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../lib/chromium.mjs';
import { startStaticServer } from '../lib/static_server.mjs';

const DIST = fileURLToPath(new URL('../../dist/', import.meta.url));
const html = (body) => (req, res) => {
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  res.end(`<!doctype html><html><head><meta charset="utf-8"></head><body>${body}</body></html>`);
};

let browser, server;
before(async () => {
  browser = await launchChromium();
  server = await startStaticServer(DIST, {
    routes: {
      '/once.html': html('<p>x</p><script src="/assets/qx-zoomhud.js" defer></script>'),
      '/twice.html': html('<script src="/assets/qx-zoomhud.js"></script><script src="/assets/qx-zoomhud.js?2" defer></script>'),
      '/rootzoom.html': html('<style>html{zoom:2}</style><script src="/assets/qx-zoomhud.js" defer></script>'),
    },
  });
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// The zoom ratio is outer/inner width; the test drives it through window.__r (percent).
async function open(path, { width = 1200, r = 100, hasTouch = false } = {}) {
  const ctx = await browser.newContext({ viewport: { width, height: 700 }, hasTouch });
  const page = await ctx.newPage();
  await page.clock.install();
  await page.addInitScript((r0) => {
    window.__r = r0;
    Object.defineProperty(window, 'outerWidth', { configurable: true, get: () => (window.innerWidth * window.__r) / 100 });
  }, r);
  await page.goto(server.url + path);
  await page.waitForLoadState('load');
  return { ctx, page };
}

const state = (page) =>
  page.evaluate(() => {
    const all = document.querySelectorAll('.qx-zoomhud');
    const h = all[0];
    return h
      ? { n: all.length, on: h.classList.contains('on'), span: h.querySelector('span').textContent, small: h.querySelector('small').textContent, id: h.id }
      : { n: 0 };
  });
const zoomTo = (page, r) => page.evaluate((v) => { window.__r = v; window.dispatchEvent(new Event('resize')); }, r);

test('nearest level, ties and texts', async () => {
  const { ctx, page } = await open('/once.html');
  try {
    const s0 = await state(page);
    assert.deepEqual(s0, { n: 1, on: false, span: '', small: '', id: 'qx-zoomhud' });
    assert.equal(await page.$eval('.qx-zoomhud', (e) => e.getAttribute('aria-live')), 'polite');
    assert.equal(await page.$eval('.qx-zoomhud', (e) => e.parentNode === document.body && e.nextElementSibling === null), true);
    // [ratio, shown level, word]; 100 -> 100 shows nothing, so each row changes the level.
    const rows = [
      [110, '110 %', 'größer'],
      [112.5, '110 %', 'größer'], // same level: still the earlier text, no change
      [95, '100 %', 'Standard'], // tie between 90 and 100 goes to 100
      [90, '90 %', 'kleiner'],
      [64.9, '63 %', 'kleiner'], // 63 (1.9) beats 67 (2.1)
      [65, '63 %', 'kleiner'], // tie 63/67: the smaller one
      [29, '25 %', 'kleiner'], // tie 25/33: the smaller one
      [1000, '500 %', 'größer'],
      [120, '115 %', 'größer'], // tie 115/125: the smaller one
    ];
    for (const [r, span, small] of rows) {
      await zoomTo(page, r);
      const s = await state(page);
      assert.deepEqual([s.span, s.small], [span, small], `r=${r}`);
    }
  } finally {
    await ctx.close();
  }
});

test('shown on a change, hidden 1800 ms after the last change; same level shows nothing', async () => {
  const { ctx, page } = await open('/once.html');
  try {
    await zoomTo(page, 101); // still 100: nothing
    assert.equal((await state(page)).on, false);
    await zoomTo(page, 110);
    assert.equal((await state(page)).on, true);
    await page.clock.runFor(1500);
    await zoomTo(page, 125);
    await page.clock.runFor(1500); // 3000 ms after the first step, 1500 after the last
    assert.equal((await state(page)).on, true);
    await zoomTo(page, 126); // same level: does not extend the timer
    await page.clock.runFor(301);
    assert.equal((await state(page)).on, false);
    assert.equal((await state(page)).span, '125 %');
  } finally {
    await ctx.close();
  }
});

test('style rules, including print', async () => {
  const { ctx, page } = await open('/once.html');
  try {
    const cs = await page.$eval('.qx-zoomhud', (e) => {
      const c = getComputedStyle(e);
      return { pos: c.position, z: c.zIndex, right: c.right, op: c.opacity, pe: c.pointerEvents, tf: c.transform, rad: c.borderTopLeftRadius, ff: c.fontFamily };
    });
    assert.equal(cs.pos, 'fixed');
    assert.equal(cs.z, '100000');
    assert.equal(cs.right, '16px');
    assert.equal(cs.op, '0');
    assert.equal(cs.pe, 'none');
    assert.equal(cs.tf, 'matrix(1, 0, 0, 1, 0, -6)');
    assert.match(cs.ff, /^Benzin, "Helvetica Neue"/);
    const dot = await page.$eval('.qx-zoomhud i', (e) => { const c = getComputedStyle(e); return [c.width, c.height, c.backgroundColor, c.display]; });
    assert.deepEqual(dot, ['6px', '6px', 'rgb(133, 103, 171)', 'block']);
    await page.emulateMedia({ media: 'print' });
    assert.equal(await page.$eval('.qx-zoomhud', (e) => getComputedStyle(e).display), 'none');
  } finally {
    await ctx.close();
  }
});

test('one indicator when the script is loaded twice', async () => {
  const { ctx, page } = await open('/twice.html');
  try {
    assert.equal((await state(page)).n, 1);
    assert.equal(await page.$$eval('style', (s) => s.filter((x) => x.textContent.includes('.qx-zoomhud')).length), 1);
    await zoomTo(page, 110);
    assert.equal((await state(page)).span, '110 %');
  } finally {
    await ctx.close();
  }
});

test('no indicator at 900 px wide, even after widening; none for a coarse pointer', async () => {
  for (const opts of [{ width: 900 }, { width: 1200, hasTouch: true }]) {
    const { ctx, page } = await open('/once.html', opts);
    try {
      if (opts.hasTouch) assert.equal(await page.evaluate(() => matchMedia('(pointer:fine)').matches), false);
      await page.setViewportSize({ width: 1300, height: 700 });
      await zoomTo(page, 110);
      assert.equal((await state(page)).n, 0, JSON.stringify(opts));
      assert.equal(await page.$$eval('style', (s) => s.length), 0);
    } finally {
      await ctx.close();
    }
  }
  const { ctx, page } = await open('/once.html', { width: 901 });
  assert.equal((await state(page)).n, 1);
  await ctx.close();
});

test('keeps its size inside a page that zooms its root', async () => {
  const { ctx, page } = await open('/rootzoom.html');
  try {
    assert.equal(await page.$eval('.qx-zoomhud', (e) => e.style.zoom), '0.5');
  } finally {
    await ctx.close();
  }
});
