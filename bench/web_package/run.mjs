// The web package of a 9-style family in 2 subsets (Roboto, Thin to Black upright, latin and
// latin-ext: 18 WOFF2 files) against fetching the same 18 files with plain fetch, in Chromium,
// from the same loopback stand-ins in one run. Each round uses two fresh browser contexts (so no
// cache is shared) that have both opened the dialog and its section the same way; the package
// is timed from the click to its message, the plain fetches until every body has arrived.
// Usage: node bench/web_package/run.mjs [rounds]   (target: package / fetch <= 1.1)
import { launchChromium } from '../../tests/lib/chromium.mjs';
import { startWebPackageSite } from '../../tests/lib/web_package_site.mjs';

const rounds = Number(process.argv[2] || 5);
const WEIGHTS = [100, 200, 300, 400, 500, 600, 700, 800, 900];

const site = await startWebPackageSite();
const browser = await launchChromium();

// The page with Roboto's dialog and section open, the nine styles and the static files chosen,
// its style sheet read and the previews' own requests settled.
async function prepared() {
  const ctx = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 900 } });
  const page = await ctx.newPage();
  await page.route((u) => !/^http:\/\/127\.0\.0\.1[:/]/.test(u.href), (r) => r.abort('blockedbyclient'));
  await page.goto(site.url);
  await page.waitForSelector('.fc');
  await page.locator('.fc', { has: page.locator('.nm b:text-is("Roboto")') }).locator('.nm').click();
  await page.click('#wfToggle');
  await page.waitForSelector('[name=wfMode]');
  await page.check('[name=wfMode][value=static]');
  for (const w of WEIGHTS) await page.check(`[data-style="0,${w}"]`);
  await page.waitForSelector('#wfSubsets input');
  // The section asks for the chosen styles' sheet while the user chooses; a user takes longer
  // to reach the button than that request takes, so the round waits for it and a moment more.
  const sheet = `${site.api.cssApi}?family=Roboto:ital,wght@${WEIGHTS.map((w) => '0,' + w).join(';')}&display=swap`;
  while (!site.api.requests.some((r) => r.url === sheet)) await new Promise((ok) => setTimeout(ok, 20));
  await page.evaluate(() => document.fonts.ready);
  await new Promise((ok) => setTimeout(ok, 300));
  return { ctx, page };
}

const times = { pack: [], fetch: [] };
let summary = '';
try {
  for (let r = 0; r < rounds; r++) {
    const a = await prepared();
    const [dl, ms] = await Promise.all([
      a.page.waitForEvent('download'),
      a.page.evaluate(() => new Promise((done) => {
        const m = document.getElementById('dMsg');
        const t0 = performance.now();
        new MutationObserver(() => {
          if (m.classList.contains('ok') || m.classList.contains('err')) done([performance.now() - t0, m.textContent]);
        }).observe(m, { attributes: true, childList: true, subtree: true });
        document.getElementById('wfZip').click();
      })),
    ]);
    if (!/^Web-Paket geladen: 9 Schnitte, 2 Zeichensätze/.test(ms[1])) throw new Error('package failed: ' + ms[1]);
    summary = ms[1];
    await dl.delete();
    times.pack.push(ms[0]);
    await a.ctx.close();

    const b = await prepared();
    const t = await b.page.evaluate(async ([cssUrl, host]) => {
      const text = await (await fetch(cssUrl)).text();
      const read = window.velkinWebCss.read(text, { base: cssUrl, fontHost: host, family: 'Roboto' });
      const urls = [...new Set(read.faces.filter((f) => f.subset === 'latin' || f.subset === 'latin-ext').map((f) => f.url))];
      const t0 = performance.now();
      const bodies = await Promise.all(urls.map((u) => fetch(u).then((res) => res.arrayBuffer())));
      return [performance.now() - t0, bodies.length];
    }, [site.api.cssApi + '?family=Roboto:ital,wght@' + WEIGHTS.map((w) => '0,' + w).join(';') + '&display=swap', site.api.fontHost]);
    if (t[1] !== 18) throw new Error(`expected 18 files, fetched ${t[1]}`);
    times.fetch.push(t[0]);
    await b.ctx.close();
  }
} finally {
  await browser.close();
  await site.close();
}
const median = (xs) => [...xs].sort((x, y) => x - y)[xs.length >> 1];
const [p, f] = [median(times.pack), median(times.fetch)];
// The two of a round ran back to back, so their ratio is the least touched by a busy machine.
const paired = median(times.pack.map((x, k) => x / times.fetch[k]));
console.log(`${summary} (18 files); ${rounds} rounds`);
console.log(`web package, click to message: median ${p.toFixed(1)} ms, best ${Math.min(...times.pack).toFixed(1)} ms  [${times.pack.map((x) => x.toFixed(0)).join(', ')}]`);
console.log(`plain fetch of the same files: median ${f.toFixed(1)} ms, best ${Math.min(...times.fetch).toFixed(1)} ms  [${times.fetch.map((x) => x.toFixed(0)).join(', ')}]`);
console.log(`ratio package / fetch: ${paired.toFixed(2)} (median of the rounds' ratios; medians ${(p / f).toFixed(2)}, best ${(Math.min(...times.pack) / Math.min(...times.fetch)).toFixed(2)}; target <= 1.1)`);
