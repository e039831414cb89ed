// Axis sliders in the dialog of a variable family: which sliders, their values reaching the
// preview, reset and keyboard, the request with the axis ranges, the offline fallback, axe.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBench, openPage, cardOf, byName, repoPath, CSS_HOST } from '../lib/catalogue_bench.mjs';
import { AXE_SOURCE, AXE_RUN, describeViolations } from '../lib/axe_audit.mjs';
import { settleToShowNothingHappens, waitUntil } from '../lib/waiting.mjs';

let bench;
before(async () => { bench = await startBench(); });
after(async () => { await bench?.close(); });

const api = (family) => `${CSS_HOST}/css2?family=${family}&display=block`;

async function open(page, name) {
  await cardOf(page, name).locator('.nm').click();
  await page.waitForFunction(() => !document.getElementById('dlg').hidden);
}
const slidersShown = (page) => page.waitForFunction(() => !document.getElementById('dAxes').hidden);

// What the user sees of the axes part: preview and one row per slider.
const axes = (page) => page.evaluate(() => {
  const box = document.getElementById('dAxes');
  const prev = document.getElementById('axPrev');
  return {
    hidden: box.hidden,
    rows: [...box.querySelectorAll('.axr')].map((r) => {
      const input = r.querySelector('input');
      return [r.querySelector('span').textContent, input.value, r.querySelector('output').textContent,
        r.querySelector('small').textContent, input.getAttribute('aria-valuetext')];
    }),
    fvs: prev && getComputedStyle(prev).fontVariationSettings,
    family: prev && getComputedStyle(prev).fontFamily,
    text: prev && prev.textContent,
  };
});

test('sliders per family: labels, values, ranges; none for a static family', async () => {
  const t = await openPage(bench);
  const asked = [];
  t.page.on('request', (r) => { if (r.url().endsWith('/axes.json')) asked.push(r.url()); });
  try {
    // A static family asks for no axes at all.
    await open(t.page, 'Abhaya Libre');
    await settleToShowNothingHappens(300);
    assert.deepEqual(await axes(t.page), { hidden: true, rows: [], fvs: null, family: null, text: null });
    assert.equal(asked.length, 0);
    await t.page.keyboard.press('Escape');

    const cases = [
      ['Open Sans', [['Stärke', '400', '400', '300 – 800', '400']], '"wght" 400'],
      ['Roboto', [['Breite', '100', '100', '75 – 100', '100'], ['Stärke', '400', '400', '100 – 900', '400']], '"wdth" 100, "wght" 400'],
      // Custom axes go by their tag; MONO has no default, so no slider.
      ['Recursive', [['Neigung', '0', '0', '-15 – 0', '0'], ['Stärke', '400', '400', '300 – 1000', '400'],
        ['CASL', '0', '0', '0 – 1', '0'], ['CRSV', '0.5', '0,5', '0 – 1', '0,5']], '"CASL" 0, "CRSV" 0.5, "slnt" 0, "wght" 400'],
    ];
    for (const [name, rows, fvs] of cases) {
      await open(t.page, name);
      await slidersShown(t.page);
      const a = await axes(t.page);
      assert.deepEqual(a.rows, rows, name);
      assert.equal(a.fvs, fvs, name);
      assert.match(a.family, new RegExp(`^"?ax-${name}"?, "?${name}"?, -apple-system, sans-serif$`), name);
      assert.equal(a.text, 'Korvanta', name);
      await t.page.keyboard.press('Escape');
    }
    // At the window's smallest size the style list below must not squeeze the sliders away.
    await t.page.setViewportSize({ width: 960, height: 600 });
    await open(t.page, 'Roboto');
    await slidersShown(t.page);
    assert.ok(await t.page.evaluate(() => {
      const box = document.getElementById('dAxes');
      return box.scrollHeight <= box.clientHeight + 1;
    }), 'every slider in view');
    await t.page.keyboard.press('Escape');
    await t.page.setViewportSize({ width: 1280, height: 2400 });
    // The asset is fetched once, when the first variable family's dialog needs it.
    assert.equal(asked.length, 1);
    assert.deepEqual(t.errors, []);
  } finally {
    await t.close();
  }
});

test('keyboard moves a slider and the preview at once; reset restores the defaults', async () => {
  const t = await openPage(bench);
  try {
    await open(t.page, 'Roboto');
    await slidersShown(t.page);
    // Tab goes from the close button to the reset button and on to the sliders.
    await t.page.keyboard.press('Tab');
    assert.equal(await t.page.evaluate(() => document.activeElement.id), 'axReset');
    await t.page.keyboard.press('Tab');
    await t.page.keyboard.press('Tab');
    assert.equal(await t.page.evaluate(() => document.activeElement.id), 'ax-wght');
    await t.page.keyboard.press('ArrowRight');
    let a = await axes(t.page);
    assert.deepEqual(a.rows[1], ['Stärke', '401', '401', '100 – 900', '401']);
    assert.equal(a.fvs, '"wdth" 100, "wght" 401');
    await t.page.keyboard.press('End');
    await t.page.keyboard.press('Shift+Tab');
    await t.page.keyboard.press('Home');
    a = await axes(t.page);
    assert.equal(a.fvs, '"wdth" 75, "wght" 900');

    await t.page.click('#axReset');
    a = await axes(t.page);
    assert.deepEqual(a.rows.map((r) => r[1]), ['100', '400']);
    assert.equal(a.fvs, '"wdth" 100, "wght" 400');

    // A new opening starts from the defaults again.
    await t.page.focus('#ax-wght');
    await t.page.keyboard.press('ArrowLeft');
    await t.page.keyboard.press('Escape');
    await open(t.page, 'Roboto');
    await slidersShown(t.page);
    assert.equal((await axes(t.page)).fvs, '"wdth" 100, "wght" 400');

    // The accessible name and value a screen reader announces.
    const node = await t.page.locator('#ax-wdth').evaluate((el) => [el.labels[0].querySelector('span').textContent, el.getAttribute('aria-valuetext')]);
    assert.deepEqual(node, ['Breite', '100']);
    const snapshot = await t.page.locator('#dAxes').ariaSnapshot();
    assert.match(snapshot, /slider "Breite": "100"/);
    assert.match(snapshot, /slider "Stärke"/);
    assert.deepEqual(t.errors, []);
  } finally {
    await t.close();
  }
});

test('own text and size reach the preview', async () => {
  const t = await openPage(bench);
  try {
    await t.page.fill('#own', 'Eigener Text');
    await t.page.fill('#size', '60');
    await t.page.waitForFunction(() => document.querySelector('.fc .smp').textContent === 'Eigener Text');
    await open(t.page, 'Open Sans');
    await slidersShown(t.page);
    assert.equal((await axes(t.page)).text, 'Eigener Text');
    assert.equal(await t.page.$eval('#axPrev', (p) => getComputedStyle(p).fontSize), '60px');
  } finally {
    await t.close();
  }
});

test('the request names every axis with its range, in the API\'s order, once per family', async () => {
  const t = await openPage(bench);
  try {
    const before = t.cssRequests.length;
    await open(t.page, 'Recursive');
    await slidersShown(t.page);
    const sheet = () => [...document.querySelectorAll('head style')].map((s) => s.textContent).find((c) => c.includes('ax-Recursive'));
    await t.page.waitForFunction(sheet);
    // Registered axes first, each group in order, MONO included although it has no slider.
    const axesRequest = api('Recursive:slnt,wght,CASL,CRSV,MONO@-15..0,300..1000,0..1,0..1,0..1');
    assert.deepEqual(t.cssRequests.slice(before).filter((u) => u.includes('..')), [axesRequest]);
    // Its faces go by the preview's own name, so the dialog's named styles never stand in.
    assert.match(await t.page.evaluate(sheet), /^@font-face\{font-family:'ax-Recursive';font-style:normal;font-weight:300 1000;/);
    // The face is loaded once the preview shows text in it.
    await t.page.waitForFunction(() => document.fonts.check('16px "ax-Recursive"', 'Korvanta') && [...document.fonts].some((f) => f.family === 'ax-Recursive' && f.status === 'loaded'));
    assert.ok(t.fontRequests.some((u) => u.endsWith('/Recursive/axes.ttf')), t.fontRequests.join('\n'));

    await t.page.keyboard.press('Escape');
    await open(t.page, 'Recursive');
    await slidersShown(t.page);
    await t.page.keyboard.press('Escape');
    await open(t.page, 'Open Sans');
    await slidersShown(t.page);
    const axesRequests = () => t.cssRequests.slice(before).filter((u) => u.includes('..'));
    await waitUntil(() => axesRequests().length >= 2, { what: 'the axes request of Open Sans' });
    assert.deepEqual(axesRequests(), [axesRequest, api('Open+Sans:wght@300..800')]);
  } finally {
    await t.close();
  }
});

test('offline: the preview comes from the variable file in the repository, and still moves', async () => {
  const t = await openPage(bench, { css: () => 'fail' });
  try {
    await open(t.page, 'Roboto');
    await slidersShown(t.page);
    await t.page.waitForFunction(() => [...document.fonts].some((f) => f.family === 'ax-Roboto' && f.status === 'loaded'));
    const faces = await t.page.evaluate(() => window.__faces.filter((f) => f.family === 'ax-Roboto'));
    assert.deepEqual(faces, [{ family: 'ax-Roboto', source: `url("${bench.repo.src}apache/roboto/Roboto%5Bwdth%2Cwght%5D.ttf")`, desc: {} }]);
    assert.ok(bench.repo.requests.includes(repoPath(byName('Roboto'), 'Roboto[wdth,wght].ttf')));
    await t.page.focus('#ax-wght');
    await t.page.keyboard.press('PageUp');
    assert.notEqual((await axes(t.page)).fvs, '"wdth" 100, "wght" 400');
    assert.deepEqual(t.errors, []);
  } finally {
    await t.close();
  }
});

test('axe-core finds no violation in the dialog with sliders', async () => {
  for (const viewport of [{ width: 1440, height: 900 }, { width: 500, height: 900 }]) {
    const t = await openPage(bench, { viewport });
    try {
      await open(t.page, 'Recursive');
      await slidersShown(t.page);
      await t.page.focus('#ax-CRSV');
      await t.page.keyboard.press('ArrowRight');
      await t.page.addScriptTag({ content: AXE_SOURCE });
      const violations = await t.page.evaluate(new Function(AXE_RUN));
      assert.deepEqual(violations, [], `${viewport.width} px:\n${describeViolations(violations)}`);
    } finally {
      await t.close();
    }
  }
});
