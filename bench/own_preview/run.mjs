// Own preview text: from the last key in the own-text field to the first card showing the new
// text in its family's font, median and worst of the rounds, in Chromium and in the real
// application (WebDriver). Preview style sheets and font files come from a loopback CSS
// server, with the font files cached after their first use. Then the start view with the own
// text empty against the page before the own-text field, taken from git in this run: time to
// the first cards and to every sample in view shown, median ratio, target <= 1.05.
// Usage: bash scripts/with-display.sh node bench/own_preview/run.mjs [rounds]
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

import { launchChromium } from '../../tests/lib/chromium.mjs';
import { appMissing, startApp } from '../../tests/e2e/lib/webdriver.mjs';
import { ROOT, PAGE, median, startLoopbackCatalogue, startView, typeAndWatch } from '../lib/loopback_catalogue.mjs';

const rounds = Number(process.argv[2] || 20);

// Today's page: the last version of the page before the own-text field came in.
function pageBeforeOwnText() {
  const git = (...args) => execFileSync('git', args, { cwd: ROOT, encoding: 'utf8' });
  const added = git('log', '--reverse', '--format=%H', '-S', 'id="own"', '--', PAGE).split('\n')[0];
  const commit = added ? added + '^' : 'HEAD';
  return { commit: git('rev-parse', '--short', commit).trim(), html: git('show', `${commit}:${PAGE}`) };
}

const today = pageBeforeOwnText();
const site = await startLoopbackCatalogue({ 'now.html': readFileSync(ROOT + PAGE, 'utf8'), 'today.html': today.html });

const texts = Array.from({ length: rounds + 1 }, (_, k) => `Probe ${k} Wäldchen`);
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
    await page.goto(site.url('now.html'));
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
        await page.goto(site.url(name), { waitUntil: 'commit' });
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
    await app.navigate(site.url('now.html'));
    await app.waitFor(`return (${startView})().then(() => true);`, { timeout: 60_000 });
    const got = [];
    for (const text of texts) got.push(await app.execute(`return (${typeAndWatch})(arguments[0]);`, text));
    reportTyping('real application', got.slice(1));
  } finally {
    await app.quit();
  }
}
await site.close();
