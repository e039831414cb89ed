// Time of the catalogue page's apply() in Chromium, with the synthetic 2,036-family catalogue
// and with the shipped one: a one-letter search under "pop", a switch to "az" and a category
// change, each including the render of the first 48 cards. The reference, measured in the same
// run and alternating round by block, is the same page with localeCompare inside the sort
// comparators.
// Usage: node bench/page_apply/run.mjs [rounds]
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../../tests/lib/chromium.mjs';
import { startStaticServer } from '../../tests/lib/static_server.mjs';

const ROOT = fileURLToPath(new URL('../../', import.meta.url));
const rounds = Number(process.argv[2] || 31);

const catalogues = [
  ['synthetic, seed 1', execFileSync('python3', [ROOT + 'tests/fixtures/make_synthetic_catalogue.py', '--seed', '1'], { encoding: 'utf8' })],
  ['shipped dist/velkin-fonts/fonts.json', readFileSync(ROOT + 'dist/velkin-fonts/fonts.json', 'utf8')],
];

// The reference page: every order sorts by localeCompare in its comparator instead of the
// collation ranks that the page computes once.
const html = readFileSync(ROOT + 'dist/velkin-fonts/index.html', 'utf8');
const swaps = [
  ['v.sort((a, b) => rd[a] - rd[b]);', "v.sort((a, b) => ALL[a].n.localeCompare(ALL[b].n, 'de'));"],
  ['v.sort((a, b) => ra[b] - ra[a] || rn[a] - rn[b]);', 'v.sort((a, b) => ALL[b].a.localeCompare(ALL[a].a) || ALL[a].n.localeCompare(ALL[b].n));'],
  ['v.sort((a, b) => boost[b] - boost[a] || ALL[a].r - ALL[b].r || rn[a] - rn[b]);', 'v.sort((a, b) => boost[b] - boost[a] || ALL[a].r - ALL[b].r || ALL[a].n.localeCompare(ALL[b].n));'],
  ['v.sort((a, b) => ALL[a].r - ALL[b].r || rn[a] - rn[b]);', 'v.sort((a, b) => ALL[a].r - ALL[b].r || ALL[a].n.localeCompare(ALL[b].n));'],
];
let refHtml = html;
for (const [from, to] of swaps) {
  if (!refHtml.includes(from)) throw new Error('sort not found in the page: ' + from);
  refHtml = refHtml.replace(from, to);
}

const server = await startStaticServer(ROOT + 'dist', {
  routes: {
    '/velkin-fonts/ref.html': (req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      res.end(refHtml);
    },
  },
});
const browser = await launchChromium({ args: ['--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'] });

// One measuring round inside a page: [script ms, script + style and layout ms] per action.
function installRound() {
  const real = window.setTimeout;
  // The search runs from a 120 ms timer; keep its callback so that the round can run it itself.
  window.__search = null;
  window.setTimeout = function (fn, ms, ...rest) {
    if (ms === 120) { window.__search = fn; return 0; }
    return real.call(window, fn, ms, ...rest);
  };
  window.__round = async (k) => {
    const $ = (id) => document.getElementById(id);
    const grid = $('grid');
    const q = $('q');
    const runSearch = (text) => { q.value = text; q.dispatchEvent(new Event('input')); window.__search(); };
    const time = (fn) => {
      const t0 = performance.now();
      fn();
      const t1 = performance.now();
      void grid.offsetHeight;
      return [t1 - t0, performance.now() - t0];
    };
    // Let the previous render's own follow-up work (preview requests, style sheets) finish first.
    const settle = () => new Promise((ok) => requestAnimationFrame(() => real.call(window, ok, 80)));
    const sortBtn = (v) => $('sort').querySelector(`[data-v="${v}"]`);
    const catBtn = (c) => $('cats').querySelector(`[data-c="${c}"]`);
    const out = {};
    runSearch('');
    await settle();
    out.search = time(() => runSearch('reasontil'[k % 9]));
    runSearch('');
    await settle();
    out.az = time(() => sortBtn('az').click());
    sortBtn('pop').click();
    await settle();
    out.cat = time(() => catBtn(k % 2 ? 'r' : 's').click());
    catBtn('').click();
    await settle();
    return out;
  };
}

// Both pages over one catalogue: per page, the rounds' [script, +layout] ms per action.
async function measure(catalogue) {
  const ctx = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  await ctx.route((url) => url.hostname !== '127.0.0.1', (r) => r.fulfill({ status: 404, body: '' }));
  await ctx.route('**/velkin-fonts/fonts.json', (r) => r.fulfill({ contentType: 'application/json', body: catalogue }));
  await ctx.addInitScript(installRound);
  // One page at a time, so that the other renderer's work does not land in the timings; the
  // two pages take turns in blocks of rounds.
  const got = { page: [], ref: [] };
  const block = Math.max(1, Math.ceil(rounds / 4));
  for (let done = 0; done < rounds; done += block) {
    for (const [key, path] of [['page', 'index.html'], ['ref', 'ref.html']]) {
      const page = await ctx.newPage();
      await page.goto(`${server.url}/velkin-fonts/${path}`);
      await page.waitForFunction(() => document.querySelectorAll('#grid .fc').length === 48);
      await page.waitForTimeout(300);
      for (let k = done; k < Math.min(rounds, done + block); k++) got[key].push(await page.evaluate((n) => window.__round(n), k));
      await page.close();
    }
  }
  await ctx.close();
  return got;
}

function report(label, count, got) {
  const median = (a) => { const s = [...a].sort((x, y) => x - y); return s[s.length >> 1]; };
  const med = (key, action, i) => median(got[key].map((r) => r[action][i]));
  const min = (key, action, i) => Math.min(...got[key].map((r) => r[action][i]));
  const f = (x) => x.toFixed(2).padStart(7);
  console.log(`\ncatalogue: ${count} families (${label}); ${rounds} rounds, medians in ms`);
  console.log('action                      script  +layout   localeCompare page: script  +layout   script ratio');
  for (const [name, action] of [['one-letter search, "pop"', 'search'], ['switch to "az"', 'az'], ['category change', 'cat']]) {
    const p = [med('page', action, 0), med('page', action, 1)];
    const r = [med('ref', action, 0), med('ref', action, 1)];
    const ok = p[0] < 8 ? 'ok' : 'MISSED';
    console.log(`${name.padEnd(26)} ${f(p[0])} ${f(p[1])}                    ${f(r[0])} ${f(r[1])}   ${(p[0] / r[0]).toFixed(2).padStart(6)}   < 8 ms: ${ok}`);
  }
  // On a busy machine the median carries waits for the processor; the minimum shows the work.
  console.log('minimum script ms (page / localeCompare page):',
    ['search', 'az', 'cat'].map((a) => `${a} ${min('page', a, 0).toFixed(2)} / ${min('ref', a, 0).toFixed(2)}`).join(', '));
}

try {
  console.log('(script: apply() with the first 48 cards built; +layout: including their style and layout)');
  for (const [label, catalogue] of catalogues) report(label, JSON.parse(catalogue).fonts.length, await measure(catalogue));
} finally {
  await browser.close();
  await server.close();
}
