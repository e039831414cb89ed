// Cold start: from the launch of the program to DOMContentLoaded of the catalogue page, against
// the WebKitGTK MiniBrowser opening the same pages from files, both launched through
// WebKitWebDriver in the same run. Median of the rounds each; target ratio <= 1.15.
// Usage: bash scripts/with-display.sh node bench/cold_start/run.mjs [rounds]
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { appBinary, appMissing, repoRoot, startApp } from '../../tests/e2e/lib/webdriver.mjs';

const rounds = Number(process.argv[2] || 5);
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser';
const CATALOGUE = /velkin-fonts\/index\.html$/;

if (appMissing()) throw new Error(appMissing());
if (!existsSync(MINIBROWSER)) throw new Error(`${MINIBROWSER} is missing`);

// Launch to DOMContentLoaded of the catalogue page, in ms. The page's own timing gives the
// moment; both clocks are the wall clock of this machine.
async function coldStart(binary, startUrl) {
  const session = await startApp({ binary, args: ['--automation'] });
  try {
    if (startUrl) await session.navigate(startUrl);
    const loadedAt = await session.waitFor(
      (re) => new RegExp(re).test(location.href) && performance.timing.domContentLoadedEventStart,
      { args: [CATALOGUE.source], timeout: 60_000, interval: 20 },
    );
    return loadedAt - session.launchedAt;
  } finally {
    await session.quit();
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// The start page forwards to the catalogue page in both cases.
const startFile = pathToFileURL(join(repoRoot, 'dist/index.html')).href;
const app = [];
const reference = [];
await coldStart(appBinary()); // warm the disk cache for both programs alike
await coldStart(MINIBROWSER, startFile);
for (let i = 0; i < rounds; i++) {
  app.push(await coldStart(appBinary()));
  reference.push(await coldStart(MINIBROWSER, startFile));
}
const ratio = median(app) / median(reference);
console.log(`velkin-fonts  ms: ${app.join(' ')}  median ${median(app)}`);
console.log(`MiniBrowser   ms: ${reference.join(' ')}  median ${median(reference)}`);
console.log(`ratio ${ratio.toFixed(3)} (target <= 1.15) ${ratio <= 1.15 ? 'ok' : 'OVER'}`);
