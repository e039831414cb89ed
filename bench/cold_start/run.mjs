// Cold start and memory: the program against WebKitGTK's MiniBrowser on the same catalogue page
// (the program's compiled-in page; MiniBrowser the same dist/ from a loopback server), both
// launched through WebKitWebDriver in the same run, taking turns. Per launch:
//   - to DOMContentLoaded of the catalogue page (the page's own timing);
//   - to the first painted grid: the first look that finds cards in the grid (polled every
//     10 ms, the same for both) and the animation frame after it;
//   - memory after the first screen (every sample in view shown or given up on, then 1 s):
//     PSS of the whole process tree (the launched program, its network process, sandbox and
//     web processes) from /proc/<pid>/smaps_rollup.
// Medians of the rounds; target ratio <= 1.0 for the grid and for memory.
// Usage: bash scripts/with-display.sh node bench/cold_start/run.mjs [rounds]
import { existsSync } from 'node:fs';

import { startStaticServer } from '../../tests/lib/static_server.mjs';
import { appBinary, appMissing, repoRoot, startApp } from '../../tests/e2e/lib/webdriver.mjs';
import { descendants, findChild, pssKiB } from '../lib/proc_tree.mjs';

const rounds = Number(process.argv[2] || 5);
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser';
const CATALOGUE = /velkin-fonts\/index\.html$/;

if (appMissing()) throw new Error(appMissing());
if (!existsSync(MINIBROWSER)) throw new Error(`${MINIBROWSER} is missing (package libwebkitgtk-6.0-4)`);

// In the page: once cards are in the grid, the wall-clock time of the next animation frame.
function gridPainted(re) {
  if (!new RegExp(re).test(location.href) || !document.querySelector('#grid .fc')) return 0;
  return new Promise((done) => requestAnimationFrame(() => done(performance.timeOrigin + performance.now())));
}

// In the page: every sample in view shown (in its face or the fallback).
function firstScreenSettled() {
  const smp = [...document.querySelectorAll('.fc .smp')].filter((s) => s.getBoundingClientRect().top < innerHeight);
  return smp.length > 0 && smp.every((s) => s.classList.contains('ok'));
}

async function coldStart(binary, startUrl) {
  const session = await startApp({ binary, args: ['--automation'] });
  try {
    const root = findChild(process.pid, (exe) => exe === binary);
    if (startUrl) await session.navigate(startUrl);
    const grid = await session.waitFor(gridPainted, { args: [CATALOGUE.source], timeout: 60_000, interval: 10 });
    const loaded = await session.execute(() => performance.timing.domContentLoadedEventStart);
    try {
      await session.waitFor(firstScreenSettled, { timeout: 15_000, interval: 100 });
    } catch {
      // previews that never answer: measured as they stand
    }
    await new Promise((ok) => setTimeout(ok, 1000));
    const pss = pssKiB(descendants(root));
    return { loaded: loaded - session.launchedAt, grid: Math.round(grid - session.launchedAt), pss };
  } finally {
    await session.quit();
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// MiniBrowser gets the site's start page, which forwards to the catalogue page like the program's.
const site = await startStaticServer(repoRoot + '/dist');
const startUrl = `${site.url}/index.html`;
const app = [];
const reference = [];
try {
  await coldStart(appBinary()); // warm the disk cache for both programs alike
  await coldStart(MINIBROWSER, startUrl);
  for (let i = 0; i < rounds; i++) {
    const order = i % 2 ? [[reference, MINIBROWSER, startUrl], [app, appBinary()]] : [[app, appBinary()], [reference, MINIBROWSER, startUrl]];
    for (const [into, binary, url] of order) into.push(await coldStart(binary, url));
  }
} finally {
  await site.close();
}

const line = (label, got, key, unit) => `${label.padEnd(13)} ${got.map((g) => g[key]).join(' ')}  median ${median(got.map((g) => g[key]))} ${unit}`;
const TARGET = { loaded: 1.15, grid: 1.0, pss: 1.0 };
for (const [key, what, unit] of [['loaded', 'start to DOMContentLoaded', 'ms'], ['grid', 'start to the first painted grid', 'ms'], ['pss', 'PSS of the process tree after the first screen', 'KiB']]) {
  const ratio = median(app.map((g) => g[key])) / median(reference.map((g) => g[key]));
  console.log(what);
  console.log('  ' + line('velkin-fonts', app, key, unit));
  console.log('  ' + line('MiniBrowser', reference, key, unit));
  console.log(`  ratio ${ratio.toFixed(3)} (target <= ${TARGET[key]}) ${ratio <= TARGET[key] ? 'ok' : 'OVER'}`);
}
