// "Merken" on a card to the side bar's count updated, in Chromium, with the shipped catalogue:
// the click's own work (handler to count changed, the count is set inside the click) and the
// click to the frame after the one that draws it, against the least change that needs a paint (one text in the
// side bar) and a frame with no change at all, in one run. Measured with no collections stored and with a large document (50 collections and
// 5,000 members in "Gemerkt"), in local storage as on the web site.
// Usage: node bench/collections_star/run.mjs [rounds]
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../../tests/lib/chromium.mjs';
import { startStaticServer } from '../../tests/lib/static_server.mjs';

const ROOT = fileURLToPath(new URL('../../', import.meta.url));
const rounds = Number(process.argv[2] || 60);

const big = {
  version: 1,
  revision: 1,
  starred: Array.from({ length: 4999 }, (_, k) => 'Stern ' + k),
  collections: Array.from({ length: 50 }, (_, c) => ({ name: 'Sammlung ' + c, families: Array.from({ length: 99 }, (_, k) => 'Familie ' + c + '-' + k) })),
};

const server = await startStaticServer(ROOT + 'dist');
const browser = await launchChromium();
const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];
try {
  for (const [label, seed] of [['no collections', null], ['50 collections, 5,000 starred', big]]) {
    const ctx = await browser.newContext({ viewport: { width: 1440, height: 900 } });
    // Only the loopback page server answers; preview style sheets are refused.
    await ctx.route((u) => !u.href.startsWith(server.url), (r) => r.abort());
    if (seed) await ctx.addInitScript(`localStorage.setItem('velkin-fonts.collections', ${JSON.stringify(JSON.stringify(seed))})`);
    const page = await ctx.newPage();
    await page.goto(server.url + '/velkin-fonts/index.html');
    await page.waitForFunction(() => document.querySelectorAll('.fc .star').length >= 48 && document.querySelector('#colls button'));
    const res = await page.evaluate(async (n) => {
      const frame = () => new Promise((ok) => requestAnimationFrame(() => ok(performance.now())));
      // One star on and off again: the large document stays within its 5,000 members.
      const star = document.querySelector('.fc .star');
      const out = { work: [], painted: [], floor: [], text: [] };
      // The change is drawn by the next frame; the frame after that begins once it is done, so
      // its animation-frame callback marks the change as painted.
      const paintedAfter = async (t0) => {
        await frame();
        return (await frame()) - t0;
      };
      const other = document.getElementById('sizeOut');
      for (let k = 0; k < n; k++) {
        await frame();
        await frame();
        // The floor: two frames with nothing changed.
        let t0 = performance.now();
        out.floor.push(await paintedAfter(t0));
        await frame();
        const before = document.querySelector('#colls button span').textContent;
        t0 = performance.now();
        star.click();
        const t = performance.now();
        if (document.querySelector('#colls button span').textContent === before) throw new Error('count not updated in the click');
        out.work.push(t - t0);
        out.painted.push(await paintedAfter(t0));
        // The least change that needs a paint: one short text in the side bar.
        await frame();
        t0 = performance.now();
        other.textContent = (k % 2 ? 27 : 28) + ' px';
        out.text.push(await paintedAfter(t0));
      }
      return out;
    }, rounds);
    const m = (k) => median(res[k]);
    console.log(`${label}: click work (handler to count changed) ${m('work').toFixed(2)} ms; click to the frame after the one that draws it ${m('painted').toFixed(1)} ms; ` +
      `the same for one side-bar text ${m('text').toFixed(1)} ms (ratio ${(m('painted') / m('text')).toFixed(2)}); the same with no change ${m('floor').toFixed(1)} ms`);
    await ctx.close();
  }
} finally {
  await browser.close();
  await server.close();
}
