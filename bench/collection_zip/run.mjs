// The ZIP of a 10-family collection against the 10 families' own downloads one after the other,
// from the same loopback font repository in the same run, in Chromium: from the click to the
// archive (or file) handed to the browser. Rounds alternate; medians are compared (target ≤ 1.1).
// Usage: node bench/collection_zip/run.mjs [rounds]
import { startBench, openPage, FONTS } from '../../tests/lib/catalogue_bench.mjs';

const rounds = Number(process.argv[2] || 9);
const names = FONTS.map((f) => f.n);
const seed = { version: 1, revision: 1, starred: [], collections: [{ name: 'Zehn', families: names }] };

const bench = await startBench();
const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];
try {
  const t = await openPage(bench, {
    viewport: { width: 1440, height: 900 },
    init: `localStorage.setItem('velkin-fonts.collections', ${JSON.stringify(JSON.stringify(seed))});
      // Every hand-off is timed and goes no further than the page.
      window.__handed = [];
      HTMLAnchorElement.prototype.click = function () { if (this.download) window.__handed.push(performance.now()); };`,
  });
  const { page } = t;
  // The collection's view: its ten cards and its ZIP button side by side.
  await page.selectOption('#lang', '');
  await page.locator('#colls button', { hasText: 'Zehn' }).click();
  await page.waitForFunction((n) => document.querySelectorAll('.fc').length === n, names.length);
  const files = FONTS.reduce((n, f) => n + f.f.length, 0);
  const bytes = [...bench.repo.files.values()].reduce((n, b) => n + b.length, 0);
  const res = { one: [], each: [] };
  for (let r = 0; r < rounds; r++) {
    res.each.push(await page.evaluate(async (list) => {
      const handed = (k) => new Promise((ok) => { const w = () => (window.__handed.length > k ? ok() : setTimeout(w, 0)); w(); });
      const t0 = performance.now();
      for (const name of list) {
        const card = [...document.querySelectorAll('.fc')].find((c) => c.querySelector('.nm b').textContent === name);
        const k = window.__handed.length;
        card.querySelector('[data-a=dl]').click();
        await handed(k);
        // The button comes back once the download has ended.
        while (card.querySelector('[data-a=dl]').disabled) await new Promise((ok) => setTimeout(ok, 0));
      }
      return performance.now() - t0;
    }, names));
    res.one.push(await page.evaluate(async () => {
      const k = window.__handed.length;
      const t0 = performance.now();
      document.getElementById('collZip').click();
      while (window.__handed.length === k) await new Promise((ok) => setTimeout(ok, 0));
      const t = performance.now() - t0;
      while (document.getElementById('collZip').disabled) await new Promise((ok) => setTimeout(ok, 0));
      return t;
    }));
  }
  const msg = await page.textContent('#collMsg');
  if (!msg.includes('10 Schriften im Archiv')) throw new Error('the collection ZIP did not complete: ' + msg);
  console.log(`10 families, ${files} files, ${(bytes / 1048576).toFixed(1)} MB from loopback; ${rounds} rounds`);
  console.log(`collection ZIP: median ${median(res.one).toFixed(0)} ms; the 10 own downloads one after the other: median ${median(res.each).toFixed(0)} ms`);
  console.log(`ratio ${(median(res.one) / median(res.each)).toFixed(2)} (target <= 1.1)`);
  if (t.errors.length) throw new Error(t.errors.join('\n'));
  await t.close();
} finally {
  await bench.close();
}
