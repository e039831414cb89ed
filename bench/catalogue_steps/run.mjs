// The whole catalogue in the real program against Chromium, on the same loopback page in one
// run: a search keystroke to the grid painted, a category click to the grid painted, and the
// own-text keystroke to the first card showing it in its font. Medians and 90th percentiles;
// targets: search (after its 120 ms debounce) and category within one 16 ms frame at the
// median, the real program at most 1.2 times Chromium on each step. The search and category
// steps run again with every sample in one system font, which shows how much of a step is the
// engine laying out and drawing 48 different faces. Under Xvfb the engine composites through
// software GL; WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 in the environment measures its CPU renderer.
// Usage: bash scripts/with-display.sh node bench/catalogue_steps/run.mjs [rounds]
import { launchChromium } from '../../tests/lib/chromium.mjs';
import { appMissing, startApp } from '../../tests/e2e/lib/webdriver.mjs';
import { median, percentile, startLoopbackCatalogue, startView, typeAndWatch } from '../lib/loopback_catalogue.mjs';

const rounds = Number(process.argv[2] || 20);
const DEBOUNCE = 120;
const FRAME = 16;

// In the page: one search keystroke or category click, then the time to the end of the grid's
// rebuild and to the frame after it was painted (a task queued from the next animation frame
// runs once that frame is drawn). Resolves with { total, applied } in ms.
function gridStep(kind, arg) {
  return new Promise((done) => {
    const grid = document.getElementById('grid');
    let t0 = 0;
    const seen = new MutationObserver(() => {
      seen.disconnect();
      const applied = performance.now() - t0;
      requestAnimationFrame(() => setTimeout(() => done({ total: performance.now() - t0, applied }), 0));
    });
    seen.observe(grid, { childList: true });
    // Previews of the last step settle first, so each step starts from a quiet page.
    setTimeout(() => {
      t0 = performance.now();
      if (kind === 'search') {
        const q = document.getElementById('q');
        q.value = arg;
        q.dispatchEvent(new Event('input', { bubbles: true }));
      } else document.querySelector(`#cats button[data-c="${arg}"]`).click();
    }, 300);
  });
}

// Every sample in one system font, the cards otherwise unchanged.
function oneSystemFont() {
  const style = document.createElement('style');
  style.id = 'bench-one-font';
  style.textContent = '.fc .smp{font-family:"DejaVu Sans",sans-serif!important}';
  document.head.appendChild(style);
}
function ownFonts() {
  document.getElementById('bench-one-font')?.remove();
}

// Each round changes the grid: consecutive terms and categories differ.
const TERMS = ['ro', 'sans', 'serif', 'mono', 'ga', 'noto', 'display', 'li', 'ma', 'pl'];
const CATS = ['s', 'r', 'd', 'h', 'm', ''];
const plan = (list) => Array.from({ length: rounds + 1 }, (_, k) => list[k % list.length]);

// run(fn, ...args) evaluates fn in the page and returns its result.
async function measure(run) {
  const out = {};
  await run(ownFonts);
  for (const [label, steps] of [['search', plan(TERMS).map((t) => ['search', t])], ['category', plan(CATS).map((c) => ['cat', c])]]) {
    for (const font of ['own', 'one']) {
      await run(font === 'one' ? oneSystemFont : ownFonts);
      const got = [];
      for (const [kind, arg] of steps) got.push(await run(gridStep, kind, arg));
      out[`${label}/${font}`] = got.slice(1);
    }
    await run(ownFonts);
    await run(gridStep, 'search', '');
    await run(gridStep, 'cat', '');
  }
  const texts = Array.from({ length: rounds + 1 }, (_, k) => `Probe ${k} Wäldchen`);
  const typed = [];
  for (const text of texts) typed.push(await run(typeAndWatch, text));
  out['own text'] = typed.slice(1);
  return out;
}

const results = {};
const site = await startLoopbackCatalogue();
let viewport = { width: 1280, height: 800 };
try {
  if (appMissing()) console.log(`real program: skipped, ${appMissing()}`);
  else {
    const app = await startApp({ waitForUrl: /velkin-fonts\/index\.html$/ });
    try {
      await app.navigate(site.url());
      await app.waitFor(`return (${startView})().then(() => true);`, { timeout: 120_000 });
      viewport = await app.execute(() => ({ width: innerWidth, height: innerHeight }));
      results['real program'] = await measure((fn, ...args) => app.execute(`return (${fn}).apply(null, arguments);`, ...args));
    } finally {
      await app.quit();
    }
  }
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport });
    await page.route((u) => u.hostname !== '127.0.0.1', (r) => r.abort());
    await page.goto(site.url());
    await page.waitForFunction(startView, undefined, { timeout: 120_000 });
    results.Chromium = await measure((fn, ...args) => page.evaluate(`(${fn})(...${JSON.stringify(args)})`));
    await page.close();
  } finally {
    await browser.close();
  }
} finally {
  await site.close();
}

// What each step's figure is, and the part of it that the targets judge.
const STEPS = [
  ['search/own', 'search keystroke -> grid painted', (r) => r.total, DEBOUNCE],
  ['search/one', '  the same, samples in one system font', (r) => r.total, DEBOUNCE],
  ['category/own', 'category click -> grid painted', (r) => r.total, 0],
  ['category/one', '  the same, samples in one system font', (r) => r.total, 0],
  ['own text', 'own-text keystroke -> first card in its font', (r) => r.total, DEBOUNCE],
];
const fmt = (xs) => `median ${median(xs).toFixed(1).padStart(6)}  p90 ${percentile(xs, 90).toFixed(1).padStart(6)}`;
console.log(`viewport ${viewport.width}x${viewport.height}, ${rounds} rounds per step, whole catalogue from dist/`);
for (const [key, label, pick, debounce] of STEPS) {
  console.log(label);
  const med = {};
  for (const engine of Object.keys(results)) {
    const xs = results[engine][key].map(pick);
    med[engine] = median(xs);
    const after = xs.map((x) => x - debounce);
    const gridOnly = key === 'own text' ? '' : `  (grid rebuilt after ${median(results[engine][key].map((r) => r.applied)).toFixed(1)} ms)`;
    let verdict = '';
    if (debounce !== undefined && key !== 'own text' && !key.endsWith('/one')) {
      verdict = median(after) <= FRAME ? '  within a frame: ok' : '  within a frame: OVER';
    }
    console.log(`  ${engine.padEnd(13)} ${fmt(xs)}  after debounce ${fmt(after)}${gridOnly}${verdict}`);
  }
  if (med['real program'] !== undefined && med.Chromium !== undefined) {
    const ratio = med['real program'] / med.Chromium;
    const after = (med['real program'] - debounce) / (med.Chromium - debounce);
    console.log(`  ratio real/Chromium ${ratio.toFixed(2)} (after the debounce ${after.toFixed(2)}; target <= 1.2) ${ratio <= 1.2 ? 'ok' : 'OVER'}`);
  }
}
