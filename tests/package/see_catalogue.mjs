// Starts an installed program in automation mode through WebKitWebDriver, waits for the catalogue
// page to show its family cards, closes the window and reports what it saw as one JSON line.
//   node tests/package/see_catalogue.mjs /usr/bin/velkin-fonts
// WebKitWebDriver is looked up on PATH, so a wrapper there can run it in another root.
import { startApp } from '../e2e/lib/webdriver.mjs';

const binary = process.argv[2];
if (!binary) {
  console.error('usage: node tests/package/see_catalogue.mjs PROGRAM');
  process.exit(2);
}

let app;
try {
  app = await startApp({ binary, waitForUrl: /velkin-fonts\/index\.html$/ });
  // Cards are drawn from the compiled-in catalogue; previews may still be loading.
  const seen = await app.waitFor(
    () => {
      const cards = document.querySelectorAll('#grid .fc').length;
      const count = document.getElementById('cnt')?.textContent ?? '';
      return cards > 0 && /\d/.test(count) ? { url: location.href, title: document.title, cards, count } : null;
    },
    { timeout: 60_000 },
  );
  await app.closeWindow();
  console.log(JSON.stringify(seen));
} catch (e) {
  console.error(`see_catalogue: ${e.message}`);
  if (app) console.error(app.output().split('\n').slice(-20).join('\n'));
  process.exitCode = 1;
} finally {
  await app?.quit();
}
