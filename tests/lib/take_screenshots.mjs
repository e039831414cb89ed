// Screenshots for the documentation: the real program's window with the shipped catalogue, and
// the catalogue page in Chromium at two widths. Outside hosts are out of reach, so previews fall
// back to the next fonts of each card's list.
// Usage: bash scripts/with-display.sh node tests/lib/take_screenshots.mjs
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

import { appMissing, startApp } from '../e2e/lib/webdriver.mjs';
import { startPageEnv, openCatalogue } from './catalogue_browser.mjs';
import { waitUntil } from './waiting.mjs';

const OUT = fileURLToPath(new URL('../../docs/screenshots/', import.meta.url));
const samplesInViewShown = () => [...document.querySelectorAll('.fc .smp')]
  .filter((s) => s.getBoundingClientRect().top < innerHeight)
  .every((s) => s.classList.contains('ok'));
// Fade-ins and other finite transitions have ended (endless ones, like a sparkle, do not count).
const transitionsDone = () => document.getAnimations()
  .every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().endTime === Infinity);

// The program's own top-level window (by its title), drawn by the X server as it is on screen.
async function programWindow(name) {
  if (appMissing()) throw new Error(appMissing());
  const app = await startApp({ waitForUrl: /velkin-fonts\/index\.html$/ });
  try {
    await app.waitFor(`return document.querySelectorAll('.fc .smp').length > 0 && (${samplesInViewShown})();`, { timeout: 60_000 });
    await app.waitFor(`return (${transitionsDone})();`, { timeout: 10_000 });
    const id = await waitUntil(() => {
      const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
      return tree.match(/^\s*(0x[0-9a-f]+) "Velkin Fonts"/m)?.[1];
    }, { timeout: 10_000, interval: 100, what: 'the program window' });
    execFileSync('import', ['-window', id, OUT + name]);
    console.log(OUT + name);
  } finally {
    await app.quit();
  }
}

await programWindow('program-window.png');
const env = await startPageEnv();
try {
  for (const [name, viewport] of [['catalogue-1440.png', { width: 1440, height: 900 }], ['catalogue-500.png', { width: 500, height: 900 }]]) {
    const { page, close } = await openCatalogue(env, { shipped: true, viewport });
    await page.waitForFunction(samplesInViewShown);
    await page.waitForFunction(transitionsDone);
    await page.screenshot({ path: OUT + name });
    await close();
    console.log(OUT + name);
  }
  // The detail dialog as the program shows it: a stand-in command bridge says the first card's
  // family was installed by the program and the second's is on the system from elsewhere.
  const { page, close } = await openCatalogue(env, {
    shipped: true,
    viewport: { width: 1440, height: 900 },
    init: (p) => p.addInitScript(() => {
      window.__velkin = {
        invoke: (cmd) => (cmd === 'font_list'
          ? new Promise((ok) => {
            const names = () => [...document.querySelectorAll('.fc .nm b')].map((b) => b.textContent);
            const wait = () => (names().length > 1 ? ok({ available: names().slice(0, 2), owned: names().slice(0, 1) }) : setTimeout(wait, 20));
            wait();
          })
          : Promise.reject('nicht im Bild')),
      };
    }),
  });
  await page.waitForFunction(() => document.querySelectorAll('.fc .im').length === 2);
  await page.click('.fc .nm');
  await page.waitForFunction(() => !document.getElementById('dDel')?.hidden);
  await page.waitForFunction(transitionsDone);
  await page.screenshot({ path: OUT + 'dialog-install-1440.png' });
  await close();
  console.log(OUT + 'dialog-install-1440.png');
} finally {
  await env.close();
}
