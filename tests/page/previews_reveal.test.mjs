// When a card's sample is revealed: after its font, after the fallback face, or at 6000 ms.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBench, openPage, sampleOk, byName, repoPath, until } from '../lib/catalogue_bench.mjs';
import { framesRendered, waitUntil } from '../lib/waiting.mjs';

let bench;
before(async () => { bench = await startBench(); });
after(async () => { await bench?.close(); });

const okCount = (page) => page.$$eval('.fc .smp.ok', (s) => s.length);

test('the sample appears once its font has loaded', async () => {
  const t = await openPage(bench, { holdFonts: true });
  try {
    await t.page.waitForFunction(() => document.querySelectorAll('head link[rel=stylesheet]').length === 8);
    // The style sheets have been read and their fonts asked for; the fonts are held back.
    await waitUntil(() => t.fontRequests.length > 0, { what: 'a font file request' });
    await framesRendered(t.page);
    assert.equal(await okCount(t.page), 0);
    t.releaseFonts();
    await t.page.waitForFunction(() => document.querySelectorAll('.fc .smp.ok').length === 8);
    // The style sheet worked, so no family fell back to the repository.
    assert.equal(await t.page.evaluate(() => window.__faces.length), 0);
  } finally {
    await t.close();
  }
});

test('style sheet refused: fallback face from the repository, with its weight descriptor', async () => {
  const roboto = repoPath(byName('Roboto'), 'Roboto[wdth,wght].ttf');
  const candal = repoPath(byName('Candal'), 'Candal.ttf');
  bench.repo.hold.add(roboto);
  bench.repo.fail.set(candal, 404);
  // The clock stands still, so the 6000 ms reveal cannot stand in for a slow machine's loads.
  const t = await openPage(bench, { css: () => 'fail', clock: true });
  try {
    await bench.repo.waitHeld(roboto);
    await until(t.page, () => document.querySelectorAll('.fc .smp.ok').length === 7);
    // Candal's face failed as well and is shown anyway; Roboto still waits for its file.
    assert.equal(await sampleOk(t.page, 'Candal'), true);
    assert.equal(await sampleOk(t.page, 'Roboto'), false);
    bench.repo.release(roboto);
    await until(t.page, () => document.querySelectorAll('.fc .smp.ok').length === 8);

    const faces = Object.fromEntries((await t.page.evaluate(() => window.__faces)).map((f) => [f.family, f]));
    const src = (p) => `url("${bench.repo.url}${p}")`;
    const rows = [
      // [family, file, weight descriptor]
      ['Roboto', 'Roboto[wdth,wght].ttf', '100 900'],
      ['Recursive', 'Recursive[CASL,CRSV,MONO,slnt,wght].ttf', '100 900'],
      ['Miama', 'Miama-Regular.ttf', '400'], // italic-only: its italic file, no style descriptor
      ['Buda', 'Buda-Light.ttf', '300'],
      ['Abhaya Libre', 'AbhayaLibre-Regular.ttf', '400'],
    ];
    for (const [n, file, weight] of rows) {
      assert.equal(faces[n].source, src(repoPath(byName(n), file)), n);
      assert.deepEqual(faces[n].desc, { weight }, n);
    }
    assert.match(faces.Roboto.source, /Roboto%5Bwdth%2Cwght%5D\.ttf/);
    // Loaded faces join the document's font set.
    assert.equal(await t.page.evaluate(() => document.fonts.check('300 30px "Buda"', 'Korvanta')), true);
  } finally {
    bench.repo.hold.clear();
    bench.repo.fail.clear();
    await t.close();
  }
});

test('nothing answers: every sample appears 6000 ms after its request', async () => {
  const t = await openPage(bench, {
    css: () => 'hang',
    clock: true,
  });
  try {
    await until(t.page, () => document.querySelectorAll('head link[rel=stylesheet]').length === 8);
    assert.equal(await okCount(t.page), 0);
    // Timers started around the same fake moment; a little less than 6000 ms shows nothing.
    await t.page.clock.runFor(5000);
    assert.equal(await okCount(t.page), 0);
    await t.page.clock.runFor(1500);
    assert.equal(await okCount(t.page), 8);
  } finally {
    await t.close();
  }
});
