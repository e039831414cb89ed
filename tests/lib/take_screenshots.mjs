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
  await page.waitForTimeout(800);
  await page.screenshot({ path: OUT + 'dialog-install-1440.png' });
  await close();
  console.log(OUT + 'dialog-install-1440.png');
} finally {
  await env.close();
}
