// The whole catalogue's steps in the real program against Chromium, both with a window on the
// same X display, the same window size, page and loopback servers, fonts warmed up, and neither
// with flags that lift its throttling. Headless Chromium (as the older step benchmarks run it)
// is measured beside them for continuity. Steps: search keystroke, category click, own-text
// keystroke, axis-slider step, dialog open, one screen of scrolling, and a step where nothing
// changes (the floor of the measurement).
//
// Per step and engine, over the rounds, medians and 90th percentiles of
//  (a) CPU time of all the engine's processes (the program with its network and web
//      processes; Chromium's browser, renderer, GPU and utility processes), from the input to
//      `QUIET` ms after the result is shown: per round from each thread's schedstat, and the
//      rounds' total from /proc/<pid>/stat divided by the rounds;
//  (b) time from the input to the frame that shows the result, in ms and in display frames
//      (60 Hz): see frameStep in ../lib/frame_step.mjs.
// The X server's CPU time is shown apart: both windowed engines hand it their frames.
// Targets: the real program <= 1.2 x windowed Chromium in CPU time per step, and its result on
// screen at most one display frame after Chromium's.
//
// Usage: bash scripts/with-display.sh node bench/steps_windowed/run.mjs [rounds] [--candidates]
//   --candidates  runs the program three times: as it chooses, and with each of WebKit's other
//                 ways to render (its default; its CPU painting, WEBKIT_SKIA_ENABLE_CPU_RENDERING),
//                 both with the page's software-mode look, so the choice can be made from the table
//   VELKIN_BENCH_APP_ENV='NAME=value ...' adds environment to the program's runs
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { chromium } from 'playwright-core';

import { CHROMIUM_PATH, launchChromium } from '../../tests/lib/chromium.mjs';
import { appBinary, appMissing, startApp } from '../../tests/e2e/lib/webdriver.mjs';
import { CATEGORIES, SEARCH_TERMS, closeDialog, frameStep, openFamily, resetView } from '../lib/frame_step.mjs';
import { median, percentile, startLoopbackCatalogue, startView } from '../lib/loopback_catalogue.mjs';
import { cpuTicks, descendants, findChild, runMsBetween, threadRuns } from '../lib/proc_tree.mjs';

const rounds = Number(process.argv.slice(2).find((a) => /^\d+$/.test(a)) || 20);
const candidates = process.argv.includes('--candidates');
// --only=program,cpu,default,window,headless measures only those (the figures of each engine
// are also written, as they come, to the JSON file named by VELKIN_BENCH_JSON).
const only = (process.argv.find((a) => a.startsWith('--only=')) || '').slice('--only='.length).split(',').filter(Boolean);
const wanted = (key) => (only.length ? only.includes(key) : key !== 'cpu' && key !== 'default') || (candidates && !only.length);
const QUIET = 400;
const FRAME = 1000 / 60;
const AXIS_FAMILY = 'Roboto Flex';

// Chromium's window: Playwright's defaults, less those that keep a hidden or busy page at full
// speed (they change nothing for a visible window, but the comparison should not depend on it).
const UNTHROTTLING = ['--disable-background-timer-throttling', '--disable-backgrounding-occluded-windows',
  '--disable-renderer-backgrounding', '--disable-ipc-flooding-protection', '--allow-pre-commit-input'];
const OFFLINE = ['--no-sandbox', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage', '--window-position=0,0'];

// The X server of this display, if it runs here.
function xServerPids() {
  const display = process.env.DISPLAY || '';
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const args = readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0');
      if (/Xvfb|Xorg/.test(args[0]) && args.includes(display)) return [Number(name)];
    } catch {
      // ended meanwhile
    }
  }
  return [];
}

// Each step: its page kind, the argument of round k, and what comes before its rounds.
const STEPS = [
  { key: 'search', label: 'search keystroke -> grid', arg: (k) => SEARCH_TERMS[k % SEARCH_TERMS.length], warm: SEARCH_TERMS.length },
  { key: 'category', label: 'category click -> grid', arg: (k) => CATEGORIES[k % CATEGORIES.length], warm: CATEGORIES.length },
  { key: 'own', label: 'own-text keystroke -> card in its face', arg: (k) => `Probe ${k} Wäldchen`, warm: 2 },
  { key: 'scroll', label: 'one screen of scrolling', arg: () => 1, warm: 0, before: async (run) => {
    // Down once over the rounds' stretch (pages of cards come in, their faces load), back up.
    for (let k = 0; k < rounds; k++) await run(frameStep, 'scroll', 1, 100);
    await run(resetView);
  } },
  { key: 'dialog', label: 'dialog open (click on a card)', arg: (k) => k % 8, warm: 8, between: (run) => run(closeDialog) },
  { key: 'slider', label: 'axis-slider step', arg: (k) => k, warm: 4, before: (run) => run(openFamily, AXIS_FAMILY) },
  { key: 'idle', label: 'no change (floor)', arg: () => 0, warm: 1 },
];

// Runs every step on one engine. `run(fn, ...args)` evaluates fn in the page; `pids()` gives
// the engine's processes now.
async function measure(name, run, pids) {
  const xPids = xServerPids();
  const out = {};
  for (const step of STEPS) {
    await run(resetView);
    if (step.before) await step.before(run);
    for (let k = 0; k < step.warm; k++) {
      if (step.between) await step.between(run);
      await run(frameStep, step.key, step.arg(k), 100);
    }
    const engine = pids();
    const got = [];
    for (let k = 0; k < rounds; k++) {
      if (step.between) await step.between(run);
      const runs0 = threadRuns(engine);
      const ticks0 = cpuTicks(engine);
      const x0 = cpuTicks(xPids);
      const r = await run(frameStep, step.key, step.arg(k + step.warm), QUIET);
      got.push({ ...r, cpu: runMsBetween(runs0, threadRuns(engine)), ticks: cpuTicks(engine) - ticks0, x: cpuTicks(xPids) - x0 });
    }
    out[step.key] = got;
    process.stderr.write(`${name}: ${step.key} done\n`);
    if (process.env.VELKIN_BENCH_JSON) writeFileSync(process.env.VELKIN_BENCH_JSON, JSON.stringify({ ...results, [name]: { steps: out } }));
  }
  await run(resetView);
  return out;
}

const inPage = (exec) => (fn, ...args) => exec(`return (${fn}).apply(null, arguments);`, ...args);

async function measureApp(label, env, scrim = false) {
  const app = await startApp({ waitForUrl: /velkin-fonts\/index\.html$/, env });
  try {
    const root = findChild(process.pid, (exe) => exe === appBinary());
    if (!root) throw new Error('the program\'s process was not found');
    await app.navigate(site.url());
    await app.waitFor(`return (${startView})().then(() => true);`, { timeout: 120_000 });
    if (scrim) await app.execute(() => document.documentElement.classList.add('software-rendering'));
    const view = await app.execute(() => ({ width: innerWidth, height: innerHeight, scale: devicePixelRatio }));
    const rendering = app.output().split('\n').find((l) => l.startsWith('velkin-fonts: rendering')) || '';
    results[label] = { view, rendering, steps: await measure(label, inPage((...a) => app.execute(...a)), () => descendants(root)) };
  } finally {
    await app.quit();
  }
}

async function measureChromium(label, headless, view) {
  const browser = headless
    ? await launchChromium()
    : await chromium.launch({ executablePath: CHROMIUM_PATH, headless: false, args: OFFLINE, ignoreDefaultArgs: UNTHROTTLING });
  try {
    const root = findChild(process.pid, (exe) => exe.startsWith('/usr/lib/chromium/'));
    const context = await browser.newContext({ viewport: headless ? { width: view.width, height: view.height } : null });
    const page = await context.newPage();
    await page.route((u) => u.hostname !== '127.0.0.1', (r) => r.abort());
    if (!headless) {
      // The window's outer size such that the page gets the program's viewport.
      const cdp = await context.newCDPSession(page);
      const { windowId } = await cdp.send('Browser.getWindowForTarget');
      for (let k = 0; k < 3; k++) {
        const now = await page.evaluate(() => ({ w: outerWidth - innerWidth, h: outerHeight - innerHeight }));
        await cdp.send('Browser.setWindowBounds', { windowId, bounds: { left: 0, top: 0, width: view.width + now.w, height: view.height + now.h } });
        await page.waitForTimeout(300);
      }
    }
    await page.goto(site.url());
    await page.waitForFunction(startView, undefined, { timeout: 120_000 });
    const got = await page.evaluate(() => ({ width: innerWidth, height: innerHeight, scale: devicePixelRatio }));
    const gpuArgs = headless ? '' : descendants(root).map((p) => {
      try {
        return readFileSync(`/proc/${p}/cmdline`, 'utf8').split('\0').filter((a) => /--type=gpu|--use-gl|--use-angle/.test(a)).join(' ');
      } catch {
        return '';
      }
    }).filter(Boolean).join(' ');
    results[label] = { view: got, rendering: gpuArgs, steps: await measure(label, (fn, ...args) => page.evaluate(`(${fn})(...${JSON.stringify(args)})`), () => descendants(root)) };
  } finally {
    await browser.close();
  }
}

// --report=a.json,b.json prints the table of figures written by earlier runs instead.
const reports = (process.argv.find((a) => a.startsWith('--report=')) || '').slice('--report='.length).split(',').filter(Boolean);
const results = Object.assign({}, ...reports.map((f) => JSON.parse(readFileSync(f, 'utf8'))));
const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
const loadBefore = load();
let faces = 'figures of earlier runs';
// Without the program in the run, Chromium's viewport: VELKIN_BENCH_VIEW=<width>x<height>.
const [viewW, viewH] = (process.env.VELKIN_BENCH_VIEW || '1440x900').split('x').map(Number);
let view = { width: viewW, height: viewH, scale: 1 };
let site;
if (!reports.length) {
site = await startLoopbackCatalogue();
faces = `real faces of ${site.api.families().length} families from the loopback CSS API stand-in`;
try {
  const extra = Object.fromEntries((process.env.VELKIN_BENCH_APP_ENV || '').split(/\s+/).filter(Boolean).map((kv) => kv.split('=')));
  if (appMissing()) console.log(`real program: skipped, ${appMissing()}`);
  else {
    if (wanted('program')) await measureApp('program', extra);
    view = results.program?.view || view;
    // The other two ways, each with the page's software-mode look (the scrim) as well.
    if (wanted('cpu')) await measureApp('program, CPU painting', { ...extra, VELKIN_RENDERING: 'gpu', WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' }, true);
    if (wanted('default')) await measureApp('program, WebKit default', { ...extra, VELKIN_RENDERING: 'gpu' }, true);
  }
  if (wanted('window')) await measureChromium('Chromium window', false, view);
  if (wanted('headless')) await measureChromium('Chromium headless', true, view);
} finally {
  await site.close();
}
if (process.env.VELKIN_BENCH_JSON) writeFileSync(process.env.VELKIN_BENCH_JSON, JSON.stringify(results));
}

// Report.
const f1 = (x) => x.toFixed(1).padStart(6);
const stat = (xs) => `${f1(median(xs))} ${f1(percentile(xs, 90))}`;
console.log(`${rounds} rounds per step, whole catalogue from dist/, ${faces}; load average ${loadBefore} before, ${load()} after`);
for (const [label, r] of Object.entries(results)) {
  if (r.view) console.log(`${label}: viewport ${r.view.width}x${r.view.height} at scale ${r.view.scale}${r.rendering ? '; ' + r.rendering : ''}`);
}
console.log('per step: CPU ms (median p90 per round; stat total / rounds), input to result on screen ms (median p90) and in 60 Hz frames, X server CPU ms / round');
const reference = 'Chromium window';
for (const step of STEPS) {
  console.log(step.label);
  for (const [label, r] of Object.entries(results)) {
    const got = r.steps[step.key];
    if (!got) continue;
    const cpu = got.map((g) => g.cpu);
    const shown = got.map((g) => g.shown);
    const ticksPerRound = got.reduce((s, g) => s + g.ticks, 0) / got.length;
    const x = got.reduce((s, g) => s + g.x, 0) / got.length;
    let verdict = '';
    if (label.startsWith('program') && results[reference]) {
      const ref = results[reference].steps[step.key];
      if (!ref) continue;
      const ratio = median(cpu) / median(ref.map((g) => g.cpu));
      const later = (median(shown) - median(ref.map((g) => g.shown))) / FRAME;
      verdict = `  CPU x${ratio.toFixed(2)} ${ratio <= 1.2 ? 'ok' : 'OVER'}, ${later >= 0 ? '+' : ''}${later.toFixed(1)} frames ${later <= 1 ? 'ok' : 'OVER'}`;
    }
    console.log(`  ${label.padEnd(26)} CPU ${stat(cpu)}; ${f1(ticksPerRound)}  shown ${stat(shown)} = ${(median(shown) / FRAME).toFixed(1)} frames  X ${f1(x)}${verdict}`);
  }
}
