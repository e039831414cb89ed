// Screenshots of the catalogue page with the shipped catalogue, for the documentation.
// Outside hosts are stubbed, so previews fall back to the next fonts of each card's list.
// Usage: node tests/lib/take_screenshots.mjs
import { fileURLToPath } from 'node:url';
import { startPageEnv, openCatalogue } from './catalogue_browser.mjs';

const OUT = fileURLToPath(new URL('../../docs/screenshots/', import.meta.url));
const env = await startPageEnv();
try {
  for (const [name, viewport] of [['catalogue-1440.png', { width: 1440, height: 900 }], ['catalogue-500.png', { width: 500, height: 900 }]]) {
    const { page, close } = await openCatalogue(env, { shipped: true, viewport });
    await page.waitForFunction(() => [...document.querySelectorAll('.fc .smp')]
      .filter((s) => s.getBoundingClientRect().top < innerHeight)
      .every((s) => s.classList.contains('ok')));
    await page.waitForTimeout(500);
    await page.screenshot({ path: OUT + name });
    await close();
    console.log(OUT + name);
  }
} finally {
  await env.close();
}
