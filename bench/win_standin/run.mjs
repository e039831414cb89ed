// The Windows program under Wine with the stand-in engine against the Linux program on its real
// engine (WebKitGTK through WebKitWebDriver), in the same run, median of the rounds each:
//   start: launch to the first Navigate. Windows: from starting Wine and from the Windows
//     process's creation to the stand-in's Navigate; Linux: from launch to navigationStart of
//     the catalogue page (the start page before it forwards at once, served from memory).
//   round trip of a command (one refused at once, no I/O). Windows: message handed to the
//     program to reply posted, both inside the engine; Linux: invoke() in the page to the
//     settled promise, which also crosses the engine both ways.
// Usage: bash scripts/with-display.sh node bench/win_standin/run.mjs [rounds]
//   after scripts/build-windows.sh and scripts/build.sh (or VELKIN_APP=<Linux program>,
//   WINDOWS_BUILD_DIR=<Windows build folder>).
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { appBinary, appMissing, repoRoot, startApp } from '../../tests/e2e/lib/webdriver.mjs';

const rounds = Number(process.argv[2] || 5);
const windowsBuild = join(repoRoot, process.env.WINDOWS_BUILD_DIR || 'build-windows');
const CATALOGUE = /velkin-fonts\/index\.html$/;
const CALLS = 20;

if (appMissing()) throw new Error(appMissing());

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const us = (line, key) => Number(new RegExp(`${key}=(\\d+)`).exec(line)[1]);

const work = mkdtempSync(join(tmpdir(), 'velkin-bench-'));
const scenario = join(work, 'bench.scenario');
const messages = [];
for (let i = 1; i <= CALLS; i++) {
  messages.push(`message http://velkin.localhost/index.html ${i}:{"cmd":"nope","args":{}}`);
}
writeFileSync(scenario, [...messages, 'close-window', ''].join('\n'));

function windowsRound() {
  const run = spawnSync('bash', [join(repoRoot, 'tests/windows/standin/run_scenario.sh'), windowsBuild, scenario], {
    env: { ...process.env, VELKIN_STANDIN_PREFIX: join(work, 'prefix') },
    encoding: 'utf8',
  });
  const lines = run.stdout.split('\n').map((l) => l.replace(/^\d+ /, ''));
  const launched = lines.find((l) => l.startsWith('launched '));
  const navigate = lines.find((l) => l.startsWith('navigate '));
  if (!launched || !navigate) throw new Error(`no Navigate in the stand-in's log:\n${run.stdout}`);
  const sent = lines.filter((l) => l.startsWith('message '));
  const posted = lines.filter((l) => l.startsWith('posted '));
  if (posted.length !== CALLS) throw new Error(`${posted.length} of ${CALLS} replies:\n${run.stdout}`);
  const trips = posted.map((p, i) => (us(p, 'wall_us') - us(sent[i], 'wall_us')) / 1000);
  return {
    launch: (us(navigate, 'wall_us') - us(launched, 'wall_us')) / 1000,
    process: us(navigate, 'since_start_us') / 1000,
    trip: median(trips),
  };
}

async function linuxRound() {
  const session = await startApp({ binary: appBinary(), args: ['--automation'] });
  try {
    const started = await session.waitFor(
      (re) => new RegExp(re).test(location.href) && performance.timing.navigationStart,
      { args: [CATALOGUE.source], timeout: 60_000, interval: 20 },
    );
    const trips = await session.executeAsync((calls, done) => {
      const times = [];
      const one = () => {
        const t0 = performance.now();
        window.__velkin.invoke('nope', {}).catch(() => {}).then(() => {
          times.push(performance.now() - t0);
          if (times.length < calls) one();
          else done(times);
        });
      };
      one();
    }, CALLS);
    return { launch: started - session.launchedAt, trip: median(trips) };
  } finally {
    await session.quit();
  }
}

try {
  windowsRound(); // makes the Wine prefix and warms the disk cache
  await linuxRound();
  const win = [];
  const linux = [];
  for (let i = 0; i < rounds; i++) {
    win.push(windowsRound());
    linux.push(await linuxRound());
  }
  const fmt = (xs) => xs.map((x) => x.toFixed(1)).join(' ');
  const show = (label, xs) => console.log(`${label.padEnd(44)} ms: ${fmt(xs)}  median ${median(xs).toFixed(2)}`);
  show('Windows, stand-in: Wine launch to Navigate', win.map((r) => r.launch));
  show('Windows, stand-in: process creation to Navigate', win.map((r) => r.process));
  show('Linux, WebKitGTK: launch to first navigation', linux.map((r) => r.launch));
  show('Windows, stand-in: command round trip', win.map((r) => r.trip));
  show('Linux, WebKitGTK: command round trip', linux.map((r) => r.trip));
  const ratio = (a, b) => (median(a) / median(b)).toFixed(3);
  console.log(`start ratio (Wine launch / Linux launch)      ${ratio(win.map((r) => r.launch), linux.map((r) => r.launch))}`);
  console.log(`start ratio (process creation / Linux launch) ${ratio(win.map((r) => r.process), linux.map((r) => r.launch))}`);
  console.log(`round-trip ratio (Windows / Linux)           ${ratio(win.map((r) => r.trip), linux.map((r) => r.trip))}`);
} finally {
  spawnSync('/usr/lib/wine/wineserver', ['-k'], { env: { ...process.env, WINEPREFIX: join(work, 'prefix') } });
  rmSync(work, { recursive: true, force: true });
}
