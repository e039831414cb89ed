// Axis sliders in the real application: the dialog of a variable family fetches the compiled-in
// axes asset through the app scheme, shows one slider per axis with a default, and a slider moves
// the preview.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { openFamilyDialog } from './lib/catalogue.mjs';
import { appMissing, repoRoot, startApp } from './lib/webdriver.mjs';

const FAMILY = 'Roboto';
const shipped = JSON.parse(readFileSync(resolve(repoRoot, 'dist/velkin-fonts/axes.json'), 'utf8')).axes[FAMILY];

describe('axis sliders in the real application', { skip: appMissing(), timeout: 120_000 }, () => {
  let app;
  before(async () => {
    app = await startApp({ waitForUrl: /velkin-fonts\/index\.html$/ });
    await app.waitFor(() => document.querySelector('.fc') !== null, { timeout: 30_000 });
  });
  after(() => app?.quit());

  test('the dialog of a variable family shows its sliders, and a slider moves the preview', async () => {
    await openFamilyDialog(app, FAMILY);
    await app.waitFor(() => !document.getElementById('dAxes').hidden);

    const seen = await app.execute(() => ({
      tags: [...document.querySelectorAll('#dAxes input[type=range]')].map((r) => [r.dataset.tag, r.value]),
      labels: [...document.querySelectorAll('#dAxes .axr span')].map((s) => s.textContent),
      fvs: getComputedStyle(document.getElementById('axPrev')).fontVariationSettings,
    }));
    const sliders = shipped.filter((a) => a.length > 3);
    assert.deepEqual(seen.tags, sliders.map((a) => [a[0], String(a[3])]));
    assert.ok(seen.labels.includes('Stärke'), seen.labels.join());
    assert.match(seen.fvs, /"wght" 400/);

    // A step of the weight slider, as dragging or an arrow key makes it.
    const moved = await app.execute(() => {
      const r = document.getElementById('ax-wght');
      r.value = String(Number(r.value) + 100);
      r.dispatchEvent(new Event('input', { bubbles: true }));
      return [r.nextElementSibling.textContent, r.getAttribute('aria-valuetext'), getComputedStyle(document.getElementById('axPrev')).fontVariationSettings];
    });
    assert.equal(moved[0], '500');
    assert.equal(moved[1], '500');
    assert.match(moved[2], /"wght" 500/);

    await app.execute(() => document.getElementById('axReset').click());
    assert.match(await app.execute(() => getComputedStyle(document.getElementById('axPrev')).fontVariationSettings), /"wght" 400/);
  });
});
