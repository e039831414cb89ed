// Axis slider: one step of a slider in the detail dialog to the preview repainted in the new
// design, median and worst of the rounds, in Chromium and in the real application (WebDriver)
// in the same run. The family's style sheets and its real variable font files come from the
// loopback stand-in of the CSS API (Roboto Flex, thirteen axes). Each step is made at the start
// of a frame, as input is delivered, and timed to the end of that frame's rendering task.
// Targets: within one frame (16.7 ms) in Chromium; the real application <= 1.2 x Chromium.
// Usage: bash scripts/with-display.sh node bench/axis_slider/run.mjs [rounds]
import { readFileSync } from 'node:fs';

import { launchChromium } from '../../tests/lib/chromium.mjs';
import { PAGE, ROOT, startLoopbackSite } from '../../tests/lib/loopback_site.mjs';
import { appMissing, startApp } from '../../tests/e2e/lib/webdriver.mjs';

const FAMILY = 'Roboto Flex';
const rounds = Number(process.argv[2] || 200);

const site = await startLoopbackSite({ pages: { 'bench.html': readFileSync(ROOT + PAGE, 'utf8') } });

// In the page: open the family's dialog and wait until its preview is drawn in the variable face.
function openDialog(name) {
  return new Promise((done) => {
    const q = document.getElementById('q');
    q.value = name;
    q.dispatchEvent(new Event('input', { bubbles: true }));
    const sheet = () => [...document.querySelectorAll('head style')].some((s) => s.textContent.includes('ax-' + name));
    const wait = () => {
      const card = [...document.querySelectorAll('.fc')].find((c) => c.querySelector('.nm b').textContent === name);
      if (card && document.getElementById('dlg').hidden) card.click();
      if (!document.getElementById('dAxes').hidden && sheet()) {
        document.fonts.load('16px "ax-' + name + '"', 'Korvanta').then((faces) => (faces.length ? done(true) : setTimeout(wait, 20)));
      } else setTimeout(wait, 20);
    };
    wait();
  });
}

// In the page: `n` steps of the weight slider, alternating up and down. Each is made in a frame
// callback and timed to a task queued then, which runs once that frame's style, layout and paint
// are done. Resolves with the times in ms, and whether every step changed the preview's width.
// With `idle` the frames are timed the same way but nothing changes: the engine's own floor.
function steps(n, idle) {
  return new Promise((done) => {
    const r = document.getElementById('ax-wght');
    const prev = document.getElementById('axPrev');
    prev.style.display = 'inline-block';
    const times = [];
    let changed = true;
    let width = prev.getBoundingClientRect().width;
    const base = Number(r.value);
    const channel = new MessageChannel();
    let t0 = 0;
    channel.port1.onmessage = () => {
      times.push(performance.now() - t0);
      const w = prev.getBoundingClientRect().width;
      changed = changed && (idle || w !== width);
      width = w;
      if (times.length < n) requestAnimationFrame(step);
      else done({ times, changed });
    };
    const step = () => {
      t0 = performance.now();
      if (!idle) {
        // Ten units, as a drag moves in a frame: one unit of Roboto Flex's weight can move the
        // preview's width by less than WebKit's layout unit, which the width check would miss.
        r.value = String(base + (times.length % 2 ? 0 : 10));
        r.dispatchEvent(new Event('input', { bubbles: true }));
      }
      channel.port2.postMessage(0);
    };
    requestAnimationFrame(step);
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const worst = (xs) => Math.max(...xs);
const line = (label, got) =>
  `  ${label.padEnd(18)} median ${median(got.times).toFixed(2)} ms, worst ${worst(got.times).toFixed(2)} ms ` +
  `(${got.times.length} steps${got.changed ? '' : ', NOT every step changed the preview'})`;

// The page as shipped, and without the dialog's backdrop blur: in a web view that renders in
// software, redrawing the blurred page behind the dialog is most of every frame.
// A frame without any change, timed alike, is the floor each engine's frame pipeline sets here.
const NO_BLUR = '.dlg{-webkit-backdrop-filter:none!important;backdrop-filter:none!important}';
const VARIANTS = [
  ['page as shipped', '', false],
  ['without the backdrop blur', NO_BLUR, false],
  ['frame without a change, no blur', NO_BLUR, true],
];
const results = {};

const browser = await launchChromium();
try {
  for (const [variant, css, idle] of VARIANTS) {
    const tab = await browser.newPage({ viewport: { width: 1440, height: 900 } });
    await tab.route((u) => u.hostname !== '127.0.0.1', (r) => r.abort());
    await tab.goto(site.url('bench.html'));
    await tab.waitForSelector('.fc');
    await tab.evaluate(openDialog, FAMILY);
    if (css) await tab.addStyleTag({ content: css });
    await tab.evaluate(`(${steps})(20, ${idle})`); // warm-up
    results[variant] = { chromium: await tab.evaluate(`(${steps})(${rounds}, ${idle})`) };
    await tab.close();
  }
} finally {
  await browser.close();
}

if (appMissing()) console.log(`real application: skipped, ${appMissing()}`);
else {
  for (const [variant, css, idle] of VARIANTS) {
    const app = await startApp({ waitForUrl: /velkin-fonts\/index\.html$/ });
    try {
      await app.navigate(site.url('bench.html'));
      await app.waitFor(() => document.querySelector('.fc') !== null, { timeout: 60_000 });
      await app.execute(`return (${openDialog})(arguments[0]);`, FAMILY);
      if (css) await app.execute((text) => { const st = document.createElement('style'); st.textContent = text; document.head.append(st); }, css);
      await app.execute(`return (${steps})(arguments[0], arguments[1]);`, 5, idle);
      // In chunks, each well inside the driver's script timeout also on a busy machine.
      const got = { times: [], changed: true };
      for (let done = 0; done < rounds; done += 5) {
        const part = await app.execute(`return (${steps})(arguments[0], arguments[1]);`, Math.min(5, rounds - done), idle);
        got.times.push(...part.times);
        got.changed = got.changed && part.changed;
      }
      results[variant].app = got;
    } finally {
      await app.quit();
    }
  }
}

console.log(`slider step to the preview repainted, ${rounds} steps each`);
for (const [variant] of VARIANTS) {
  const r = results[variant];
  const chromium = median(r.chromium.times);
  console.log(`${variant}:`);
  console.log(line('Chromium', r.chromium) + `  one frame (16.7 ms): ${chromium <= 16.7 ? 'ok' : 'OVER'}`);
  if (r.app) {
    const ratio = median(r.app.times) / chromium;
    console.log(line('real application', r.app) + `  ratio ${ratio.toFixed(2)} (target <= 1.2) ${ratio <= 1.2 ? 'ok' : 'OVER'}`);
  }
}
await site.close();
