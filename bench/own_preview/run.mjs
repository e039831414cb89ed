// Own preview text: from the last key in the own-text field to the first card showing the new
// text in its family's font, median and worst of the rounds, in Chromium and in the real
// application (WebDriver). Preview style sheets and font files come from a loopback CSS
// server, with the font files cached after their first use. Then the start view with the own
// text empty against the page before the own-text field, taken from git in this run: time to
// the first cards and to every sample in view shown, median ratio, target <= 1.05.
// Usage: bash scripts/with-display.sh node bench/own_preview/run.mjs [rounds]
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { fileURLToPath } from 'node:url';

import { launchChromium } from '../../tests/lib/chromium.mjs';
import { startStaticServer } from '../../tests/lib/static_server.mjs';
import { appMissing, startApp } from '../../tests/e2e/lib/webdriver.mjs';

const ROOT = fileURLToPath(new URL('../../', import.meta.url));
const PAGE = 'dist/velkin-fonts/index.html';
const rounds = Number(process.argv[2] || 20);
// A small TrueType font of the test fixtures, about the size of a real text-restricted preview.
execFileSync('python3', [ROOT + 'tests/fixtures/make_test_fonts.py'], { stdio: 'ignore' });
const FONT = readFileSync(ROOT + 'tests/fixtures/generated/font-repo/ofl/miama/Miama-Regular.ttf');

// Today's page: the last version of the page before the own-text field came in.
function pageBeforeOwnText() {
  const git = (...args) => execFileSync('git', args, { cwd: ROOT, encoding: 'utf8' });
  const added = git('log', '--reverse', '--format=%H', '-S', 'id="own"', '--', PAGE).split('\n')[0];
  const commit = added ? added + '^' : 'HEAD';
  return { commit: git('rev-parse', '--short', commit).trim(), html: git('show', `${commit}:${PAGE}`) };
}

// Style sheets answer at once; a font file is sent with a long cache lifetime, so each
// family's file is fetched once and then comes from the web view's cache.
const css = createServer((req, res) => {
  const u = new URL(req.url, 'http://x');
  res.setHeader('Access-Control-Allow-Origin', '*');
  if (u.pathname === '/css2') {
    const [name, axes] = u.searchParams.get('family').split(':');
    const faces = axes.slice('ital,wght@'.length).split(';').map((t) => t.split(',')).map(([it, w]) =>
      `@font-face{font-family:'${name}';font-style:${it === '1' ? 'italic' : 'normal'};font-weight:${w};font-display:block;` +
      `src:url(http://127.0.0.1:${css.address().port}/f/${encodeURIComponent(name)}-${it}-${w}.ttf) format('truetype');}`);
    res.writeHead(200, { 'Content-Type': 'text/css; charset=utf-8' }).end(faces.join('\n'));
  } else if (u.pathname.startsWith('/f/')) {
    res.writeHead(200, { 'Content-Type': 'font/ttf', 'Cache-Control': 'public, max-age=86400' }).end(FONT);
  } else res.writeHead(404).end();
});
await new Promise((ok) => css.listen(0, '127.0.0.1', ok));
const CSS_API = `http://127.0.0.1:${css.address().port}/css2`;

const toLoopback = (html) => {
  if (!html.includes('https://fonts.googleapis.com/css2')) throw new Error('CSS API address not found in the page');
  return html.replace('https://fonts.googleapis.com/css2', CSS_API);
};
const today = pageBeforeOwnText();
const pages = { 'now.html': toLoopback(readFileSync(ROOT + PAGE, 'utf8')), 'today.html': toLoopback(today.html) };
const routes = {};
for (const [name, html] of Object.entries(pages)) {
  routes['/velkin-fonts/' + name] = (req, res) => res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end(html);
}
const site = await startStaticServer(ROOT + 'dist', { routes });

// In the page: put `text` into the own-text field as one key would, then watch every frame
// until the first card shows it with the face delivered for that text loaded. Resolves with
// { total, shown, css }: ms from the key to that frame, to the first frame with the new text,
// and the style sheet request's own time.
function typeAndWatch(text) {
  return new Promise((done) => {
    const card = document.querySelector('.fc');
    const smp = card.querySelector('.smp');
    const family = card.querySelector('.nm b').textContent;
    const own = document.getElementById('own');
    const facesLoaded = () => [...document.fonts].filter((f) => f.family.replace(/["']/g, '') === family && f.status === 'loaded').length;
    const before = facesLoaded();
    performance.clearResourceTimings();
    let shown = 0;
    const t0 = performance.now();
    own.value = text;
    own.dispatchEvent(new Event('input', { bubbles: true }));
    const frame = (now) => {
      if (!shown && smp.textContent === text) shown = now - t0;
      if (smp.textContent === text && smp.classList.contains('ok') && facesLoaded() > before) {
        const entry = performance.getEntriesByType('resource').find((e) => e.name.includes('text=' + encodeURIComponent(text + family)));
        done({ total: now - t0, shown, css: entry ? entry.responseEnd - entry.startTime : NaN });
      } else requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
}

// In the page, from its navigation start: first cards in the grid, and every sample in view shown.
function startView() {
  return new Promise((done) => {
    let cards = 0;
    const frame = (now) => {
      const smp = [...document.querySelectorAll('.fc .smp')];
      if (!cards && smp.length) cards = now;
      const inView = smp.filter((s) => s.getBoundingClientRect().top < innerHeight);
      if (inView.length && inView.every((s) => s.classList.contains('ok'))) done({ cards, samples: now });
      else requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
}

const texts = Array.from({ length: rounds + 1 }, (_, k) => `Probe ${k} Wäldchen`);
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
// A round whose style sheet timing the web view did not record is left out of those lines.
const fmt = (all) => {
  const xs = all.filter((x) => !Number.isNaN(x));
  const missing = all.length - xs.length;
  return `median ${median(xs).toFixed(1)} ms, worst ${Math.max(...xs).toFixed(1)} ms` + (missing ? ` (${missing} rounds without timing)` : '');
};
function reportTyping(label, got) {
  const after = got.map((g) => g.total - 120);
  const rest = got.map((g) => g.total - 120 - g.css);
  console.log(`${label}: last key -> first card with the new text in its font (${got.length} rounds)`);
  console.log(`  total                             ${fmt(got.map((g) => g.total))}`);
  console.log(`  text first on screen              ${fmt(got.map((g) => g.shown))}`);
  console.log(`  after the 120 ms debounce         ${fmt(after)}`);
  console.log(`  style sheet request               ${fmt(got.map((g) => g.css))}`);
  console.log(`  rest (font from cache and frame)  ${fmt(rest)}`);
}

const browser = await launchChromium();
try {
  console.log(`page before the own-text field: ${today.commit}`);
  // Typing in Chromium. The first round warms the font cache and is not counted.
  {
    const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
    await page.route((u) => u.hostname !== '127.0.0.1', (r) => r.abort());
    await page.goto(`${site.url}/velkin-fonts/now.html`);
    await page.waitForFunction(startView);
    const got = [];
    for (const text of texts) got.push(await page.evaluate(typeAndWatch, text));
    reportTyping('Chromium', got.slice(1));
    await page.close();
  }

  // Start view, own text empty, against today's page; the two take turns, and which of them
  // goes first changes every round.
  {
    const got = { 'now.html': [], 'today.html': [] };
    for (let k = 0; k < rounds + 1; k++) {
      const order = k % 2 ? ['today.html', 'now.html'] : ['now.html', 'today.html'];
      for (const name of order) {
        const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
        await page.route((u) => u.hostname !== '127.0.0.1', (r) => r.abort());
        // Watching starts with the document, before the page's own scripts.
        await page.addInitScript(`window.__startView = (${startView})();`);
        await page.goto(`${site.url}/velkin-fonts/${name}`, { waitUntil: 'commit' });
        const r = await page.evaluate(() => window.__startView);
        if (k) got[name].push(r);
        await page.close();
      }
    }
    console.log(`Chromium start view, own text empty, ${rounds} rounds each (ms from navigation start)`);
    for (const [key, what] of [['cards', 'first cards'], ['samples', 'samples in view shown']]) {
      const now = median(got['now.html'].map((r) => r[key]));
      const before = median(got['today.html'].map((r) => r[key]));
      const ratio = now / before;
      console.log(`  ${what.padEnd(22)} now ${now.toFixed(1)}  before ${before.toFixed(1)}  ratio ${ratio.toFixed(3)} (target <= 1.05) ${ratio <= 1.05 ? 'ok' : 'OVER'}`);
    }
  }
} finally {
  await browser.close();
}

// Typing in the real application: its web view opens the same loopback page.
if (appMissing()) console.log(`real application: skipped, ${appMissing()}`);
else {
  const app = await startApp({ waitForUrl: /velkin-fonts\/index\.html$/ });
  try {
    await app.navigate(`${site.url}/velkin-fonts/now.html`);
    await app.waitFor(`return (${startView})().then(() => true);`, { timeout: 60_000 });
    const got = [];
    for (const text of texts) got.push(await app.execute(`return (${typeAndWatch})(arguments[0]);`, text));
    reportTyping('real application', got.slice(1));
  } finally {
    await app.quit();
  }
}
await site.close();
css.close();
