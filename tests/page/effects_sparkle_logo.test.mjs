// Sparkle effect behind the dialog's primary button, and the logo flip; both off under reduced motion.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBench, openPage, cardOf } from '../lib/catalogue_bench.mjs';

let bench;
before(async () => { bench = await startBench(); });
after(async () => { await bench?.close(); });

// Every clearRect starts a frame; every arc is one spark drawn in it.
const spyCanvas = () => {
  window.__frames = [];
  const P = CanvasRenderingContext2D.prototype;
  const clear = P.clearRect;
  const arc = P.arc;
  P.clearRect = function (...a) {
    window.__frames.push(0);
    return clear.apply(this, a);
  };
  P.arc = function (...a) {
    window.__frames[window.__frames.length - 1]++;
    return arc.apply(this, a);
  };
};
const frames = (page) => page.evaluate(() => window.__frames.slice());
const burst = (page) => page.evaluate(() => document.getElementById('dGoWrap').click());

test('sparks while the dialog is open, bursts on click, the loop ends after closing', async () => {
  const t = await openPage(bench, { init: spyCanvas, clock: true, viewport: { width: 1280, height: 800 } });
  try {
    const canvas = await t.page.$eval('#dGoWrap', (w) => w.firstElementChild.tagName);
    assert.equal(canvas, 'CANVAS');
    await t.page.clock.runFor(1000);
    assert.deepEqual(await frames(t.page), []); // closed dialog: no frames at all

    await cardOf(t.page, 'Abhaya Libre').locator('.smp').click();
    await t.page.clock.runFor(3000);
    let f = await frames(t.page);
    assert.ok(f.length > 100, `frames ${f.length}`);
    assert.ok(f.some((n) => n > 0));
    assert.ok(Math.max(...f) <= 26);
    // Canvas sized to the button plus 60 × 80 px, at the device pixel ratio (1 here).
    const size = await t.page.$eval('#dGoWrap', (w) => {
      const c = w.firstElementChild;
      const b = w.querySelector('button').getBoundingClientRect();
      const r = c.getBoundingClientRect();
      return [c.width, c.height, Math.floor(r.width), Math.floor(r.height), r.width - b.width, r.height - b.height];
    });
    assert.deepEqual(size, [size[2], size[3], size[2], size[3], 60, 80]);

    // Two quick clicks: 80 burst sparks on top of the ambient ones.
    const n0 = f.length;
    await burst(t.page);
    await burst(t.page);
    await t.page.clock.runFor(20);
    f = await frames(t.page);
    const first = f[n0];
    assert.ok(first >= 80 && first <= 106, `burst frame ${first}`);

    // Closed: no new sparks; the live ones fade, then the loop stops.
    await t.page.keyboard.press('Escape');
    await t.page.clock.runFor(100);
    const atClose = (await frames(t.page)).length;
    await t.page.clock.runFor(4000);
    f = await frames(t.page);
    const after = f.slice(atClose);
    for (let k = 1; k < after.length; k++) assert.ok(after[k] <= after[k - 1], 'no spark spawned after closing');
    assert.equal(f.at(-1), 0);
    await t.page.clock.runFor(2000);
    assert.equal((await frames(t.page)).length, f.length, 'loop stopped');

    // A burst with the dialog closed still plays, and stops by itself.
    await burst(t.page);
    await t.page.clock.runFor(3000);
    const g = await frames(t.page);
    assert.ok(g.length > f.length && g[f.length] === 40);
    assert.equal(g.at(-1), 0);
    assert.deepEqual(t.errors, []);
  } finally {
    await t.close();
  }
});

test('ambient sparks: where they start, and fewer while the button is disabled', async () => {
  // U fixed at 0.2: spawning happens at the normal rate (0.2 < 0.3) but not when disabled (0.2 >= 0.12).
  const init = () => {
    Math.random = () => 0.2;
    window.__arcs = [];
    const arc = CanvasRenderingContext2D.prototype.arc;
    CanvasRenderingContext2D.prototype.arc = function (...a) {
      window.__arcs.push(a.slice(0, 3));
      return arc.apply(this, a);
    };
  };
  const t = await openPage(bench, { init, clock: true, viewport: { width: 1280, height: 800 } });
  try {
    await cardOf(t.page, 'Abhaya Libre').locator('.smp').click();
    await t.page.clock.runFor(17);
    const [W, H] = await t.page.$eval('#dGoWrap canvas', (c) => [c.getBoundingClientRect().width, c.getBoundingClientRect().height]);
    const [x, y, r] = (await t.page.evaluate(() => window.__arcs))[0];
    // Spawned at x = 30 + U(W - 60), y = H - 44, then moved once by vx = -0.075, vy = -0.36.
    assert.ok(Math.abs(x - (30 + 0.2 * (W - 60) - 0.075)) < 1e-9, `x ${x}`);
    assert.ok(Math.abs(y - (H - 44 - 0.36)) < 1e-9, `y ${y}`);
    assert.ok(Math.abs(r - 0.84) < 1e-9);

    await t.page.$eval('#dGo', (b) => { b.disabled = true; });
    // Life 1 at a decay of 0.008 a frame: after 3 s every spark is gone and none came back.
    await t.page.clock.runFor(3000);
    await t.page.evaluate(() => { window.__arcs = []; });
    await t.page.clock.runFor(500);
    assert.equal((await t.page.evaluate(() => window.__arcs)).length, 0);
    await t.page.$eval('#dGo', (b) => { b.disabled = false; });
    await t.page.clock.runFor(500);
    assert.ok((await t.page.evaluate(() => window.__arcs)).length > 0);
  } finally {
    await t.close();
  }
});

test('logo turns to the symbol on enter and back on leave', async () => {
  const t = await openPage(bench, { viewport: { width: 1280, height: 800 } });
  try {
    const anim = () =>
      t.page.evaluate(() => {
        const l = document.getElementById('logo');
        const name = (s) => getComputedStyle(l.querySelector(s)).animationName;
        return [l.className, name('.flip'), name('.word'), name('.mark')];
      });
    // Leaving without a turn changes nothing.
    await t.page.hover('.tb b');
    await t.page.dispatchEvent('#logo', 'pointerleave');
    assert.deepEqual(await anim(), ['qx-logo qxl', 'none', 'none', 'none']);
    await t.page.hover('#logo');
    assert.deepEqual(await anim(), ['qx-logo qxl spin', 'qxspin', 'qxhideA', 'qxshowA']);
    await t.page.evaluate(() => Promise.all(document.getElementById('logo').getAnimations({ subtree: true }).map((a) => a.finished)));
    // Rests on the symbol.
    assert.deepEqual(await t.page.evaluate(() => ['.word', '.mark'].map((s) => getComputedStyle(document.querySelector('#logo ' + s)).opacity)), ['0', '1']);
    await t.page.hover('.tb b');
    assert.deepEqual(await anim(), ['qx-logo qxl unspin', 'qxspinBack', 'qxshowB', 'qxhideB']);
    const kf = await t.page.evaluate(() => {
      const out = {};
      const own = [...document.styleSheets].filter((sh) => !sh.href); // the CSS API's sheets are not readable
      for (const sh of own) for (const r of sh.cssRules) if (r instanceof CSSKeyframesRule) out[r.name] = [...r.cssRules].map((k) => k.keyText + ' ' + k.style.cssText).join(' | ');
      return out;
    });
    assert.equal(kf.qxspin, '0% transform: rotateY(0deg); | 100% transform: rotateY(360deg);');
    assert.equal(kf.qxhideA, '0%, 24.9% opacity: 1; | 25%, 100% opacity: 0;');
    assert.equal(kf.qxshowB, '0%, 74.9% opacity: 0; | 75%, 100% opacity: 1;');
  } finally {
    await t.close();
  }
});

test('reduced motion: no sparks and no turn', async () => {
  const t = await openPage(bench, { init: spyCanvas, clock: true, reducedMotion: 'reduce', viewport: { width: 1280, height: 800 } });
  try {
    await cardOf(t.page, 'Abhaya Libre').locator('.smp').click();
    await burst(t.page);
    await t.page.clock.runFor(2000);
    assert.deepEqual(await frames(t.page), []);
    await t.page.keyboard.press('Escape');
    await t.page.hover('#logo');
    assert.equal(await t.page.$eval('#logo', (l) => l.className), 'qx-logo qxl');
    // The style sheet also stops the turn itself.
    const names = await t.page.$eval('#logo', (l) => {
      l.classList.add('spin');
      return getComputedStyle(l.querySelector('.flip')).animationName;
    });
    assert.equal(names, 'none');
  } finally {
    await t.close();
  }
});
