// Second start: `bash scripts/run.sh` on a machine that is already set up, from the command to
// DOMContentLoaded of the catalogue page, against starting the built program directly. Both are
// launched through WebKitWebDriver in the same run, taking turns; median of the rounds each.
// Target ratio <= 1.2.
// Usage: bash scripts/with-display.sh node bench/run_again/run.mjs [rounds]
import { existsSync } from 'node:fs';
import { join } from 'node:path';

import { appBinary, appMissing, repoRoot, startApp } from '../../tests/e2e/lib/webdriver.mjs';

const rounds = Number(process.argv[2] || 5);
const RUN_COMMAND = join(repoRoot, 'bench/run_again/run-sh.sh');
const CATALOGUE = /velkin-fonts\/index\.html$/;

if (appMissing()) throw new Error(appMissing());
if (!existsSync(join(repoRoot, 'build/build.ninja'))) throw new Error('build/ is not set up: run bash scripts/run.sh once');

// Launch to DOMContentLoaded of the catalogue page, in ms, by the page's own clock.
async function startToCatalogue(binary) {
  const session = await startApp({ binary, args: ['--automation'] });
  try {
    const loadedAt = await session.waitFor(
      (re) => new RegExp(re).test(location.href) && performance.timing.domContentLoadedEventStart,
      { args: [CATALOGUE.source], timeout: 120_000, interval: 20 },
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

const viaRun = [];
const direct = [];
await startToCatalogue(RUN_COMMAND); // warm the disk cache, and bring the build up to date
await startToCatalogue(appBinary());
for (let i = 0; i < rounds; i++) {
  viaRun.push(await startToCatalogue(RUN_COMMAND));
  direct.push(await startToCatalogue(appBinary()));
}
const ratio = median(viaRun) / median(direct);
console.log(`scripts/run.sh  ms: ${viaRun.join(' ')}  median ${median(viaRun)}`);
console.log(`program itself  ms: ${direct.join(' ')}  median ${median(direct)}`);
console.log(`ratio ${ratio.toFixed(3)} (target <= 1.2) ${ratio <= 1.2 ? 'ok' : 'OVER'}`);
