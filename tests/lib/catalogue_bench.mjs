// Test bench for the catalogue page's previews, dialog, downloads and effects: the page served
// from dist/ with a small catalogue, a loopback font repository whose answers a test can hold,
// fail or release, and stand-ins for the CSS API and its font host. Nothing leaves the machine.
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { launchChromium } from './chromium.mjs';
import { startStaticServer } from './static_server.mjs';
import { waitUntil } from './waiting.mjs';
import { fam, REVISION as REV } from './catalogue_records.mjs';

export const DIST = fileURLToPath(new URL('../../dist/', import.meta.url));
export const CSS_HOST = 'https://fonts.googleapis.com';
export const FONT_HOST = 'https://fonts.gstatic.com';

const FACES = '/usr/share/fonts/truetype/dejavu/';
export const TTF = {
  sans: readFileSync(FACES + 'DejaVuSans.ttf'),
  bold: readFileSync(FACES + 'DejaVuSans-Bold.ttf'),
  oblique: readFileSync(FACES + 'DejaVuSans-Oblique.ttf'),
  light: readFileSync(FACES + 'DejaVuSans-ExtraLight.ttf'),
  mono: readFileSync(FACES + 'DejaVuSansMono.ttf'),
};

const rec = (n, c, p, f, w, v, i, l, a, d, r) => fam(n, { c, p, f, w, v, i, l, a, d, r });
// Popularity order puts them on the page in this order.
export const FONTS = [
  rec('Abhaya Libre', 'r', 'ofl/abhayalibre', [['AbhayaLibre-Regular.ttf', 0, 400], ['AbhayaLibre-Medium.ttf', 0, 500], ['AbhayaLibre-SemiBold.ttf', 0, 600], ['AbhayaLibre-Bold.ttf', 0, 700], ['AbhayaLibre-ExtraBold.ttf', 0, 800]], [400, 500, 600, 700, 800], 0, 0, ['la'], '2016-06-20', 'Mooniak', 0),
  rec('Roboto', 's', 'apache/roboto', [['Roboto[wdth,wght].ttf', 0, 400], ['Roboto-Italic[wdth,wght].ttf', 1, 400]], [100, 200, 300, 400, 500, 600, 700, 800, 900], 1, 1, ['cy', 'gr', 'la'], '2013-01-09', 'Christian Robertson', 1),
  rec('Open Sans', 's', 'ofl/opensans', [['OpenSans[wdth,wght].ttf', 0, 400], ['OpenSans-Italic[wdth,wght].ttf', 1, 400]], [300, 400, 500, 600, 700, 800], 1, 1, ['cy', 'gr', 'la'], '2011-07-25', 'Steve Matteson', 2),
  rec('Buda', 'd', 'ofl/buda', [['Buda-Light.ttf', 0, 300]], [300], 0, 0, ['la'], '2011-07-25', '', 9999),
  rec('Candal', 's', 'ofl/candal', [['Candal.ttf', 0, 400]], [400], 0, 0, [], '2011-03-02', 'Vernon Adams', 9999),
  rec('Miama', 'h', 'ofl/miama', [['Miama-Regular.ttf', 1, 400]], [400], 0, 1, ['la'], '2011-11-30', 'Linus Romer', 9999),
  rec('Recursive', 'm', 'ofl/recursive', [['Recursive[CASL,CRSV,MONO,slnt,wght].ttf', 0, 400]], [300, 400, 500, 600, 700, 800, 900], 1, 0, ['la', 'vi'], '2019-11-19', 'Arrow Type, Stephen Nixon', 9999),
  rec('Ruslan Display', 'd', 'ofl/ruslandisplay', [['RuslanDisplay.ttf', 0, 400]], [400], 0, 0, ['cy'], '2011-09-21', 'Oleg Pospelov', 9999),
  rec('Sunflower', 's', 'ofl/sunflower', [['Sunflower-Light.ttf', 0, 300], ['Sunflower-Medium.ttf', 0, 500], ['Sunflower-Bold.ttf', 0, 700]], [300, 500, 700], 0, 0, ['ko'], '2018-02-28', 'JIKJI SOFT', 9999),
  rec('Ubuntu Sans', 's', 'ufl/ubuntusans', [['UbuntuSans[wdth,wght].ttf', 0, 400], ['UbuntuSans-Italic[wdth,wght].ttf', 1, 400]], [100, 200, 300, 400, 500, 600, 700, 800], 1, 1, ['cy', 'gr', 'la'], '2024-01-29', 'Dalton Maag', 9999),
];
export const byName = (n) => FONTS.find((f) => f.n === n);

// Repository path of a family's file, as the page must encode it.
export const repoPath = (f, file) => `/google/fonts/${REV}/${f.p}/${encodeURIComponent(file)}`;

// Bytes of every file the repository holds: distinct real TTFs, and licence texts for some folders.
export function repoFiles() {
  const files = new Map();
  const pool = [TTF.sans, TTF.bold, TTF.oblique, TTF.light, TTF.mono];
  let k = 0;
  for (const f of FONTS) for (const [name] of f.f) files.set(repoPath(f, name), pool[k++ % pool.length]);
  files.set(`/google/fonts/${REV}/ofl/opensans/OFL.txt`, Buffer.from('Copyright 2020 The Open Sans Project Authors\nSIL OPEN FONT LICENSE Version 1.1 – „Test“\n'));
  files.set(`/google/fonts/${REV}/apache/roboto/LICENSE.txt`, Buffer.from('Apache License\nVersion 2.0, January 2004\n'));
  // ufl/ubuntusans has no licence file: its archive goes without one.
  return files;
}

// Loopback font repository: any origin may read. `fail` answers a path with a status,
// `hold` keeps it waiting until `release(path)`.
export async function startRepo() {
  const files = repoFiles();
  const fail = new Map();
  const held = new Map();
  const hold = new Set();
  const requests = [];
  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    requests.push(path);
    const answer = () => {
      res.setHeader('Access-Control-Allow-Origin', '*');
      if (fail.has(path)) return res.writeHead(fail.get(path)).end('no');
      const body = files.get(path);
      if (!body) return res.writeHead(404).end('not found');
      res.writeHead(200, { 'Content-Type': path.endsWith('.txt') ? 'text/plain; charset=utf-8' : 'font/ttf' }).end(body);
    };
    if (hold.has(path)) held.set(path, answer);
    else answer();
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const url = `http://127.0.0.1:${server.address().port}`;
  return {
    url,
    src: `${url}/google/fonts/${REV}/`,
    files,
    fail,
    hold,
    requests,
    waitHeld: (path) => waitUntil(() => held.has(path), { interval: 10, timeout: 20_000, what: `a held request for ${path}` }),
    release(path) {
      hold.delete(path);
      held.get(path)?.();
      held.delete(path);
    },
    close: () => new Promise((ok) => { for (const a of held.values()) a(); server.closeAllConnections?.(); server.close(ok); }),
  };
}

// Starts the browser, the page server and the repository once per test file.
export async function startBench() {
  const browser = await launchChromium();
  const repo = await startRepo();
  const catalogue = JSON.stringify({ _info: 'Testliste', src: repo.src, count: FONTS.length, fonts: FONTS });
  const site = await startStaticServer(DIST, {
    routes: {
      '/velkin-fonts/fonts.json': (req, res) => {
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(catalogue);
      },
    },
  });
  return {
    browser,
    repo,
    site,
    close: async () => { await browser.close(); await repo.close(); await site.close(); },
  };
}

// Parses the CSS API request and answers: mode(fam) gives 'ok' (face rules pointing at the
// font host), 'fail' (400) or 'hang' (no answer until the test ends).
function cssAnswer(url, mode) {
  const u = new URL(url);
  const family = u.searchParams.get('family');
  const [name, axes] = family.split(':');
  const tuples = axes.slice('ital,wght@'.length).split(';').map((t) => t.split(',').map(Number));
  const m = mode(name);
  if (m !== 'ok') return m;
  const css = tuples.map(([it, w]) =>
    `@font-face{font-family:'${name}';font-style:${it ? 'italic' : 'normal'};font-weight:${w};font-display:block;` +
    `src:url(${FONT_HOST}/s/${encodeURIComponent(name)}/${it}-${w}.ttf) format('truetype');}`).join('\n');
  return css;
}

// Opens the catalogue page in a fresh context. Options: css(name) → 'ok' | 'fail' | 'hang';
// holdFonts: font host answers wait until releaseFonts(); reducedMotion; clock (a fake clock,
// standing still at the given time or a fixed one, before the page runs); timezoneId; init (an extra init script); viewport.
export async function openPage(bench, opts = {}) {
  const ctx = await bench.browser.newContext({
    viewport: opts.viewport || { width: 1280, height: 2400 },
    reducedMotion: opts.reducedMotion || 'no-preference',
    timezoneId: opts.timezoneId,
    acceptDownloads: true,
  });
  const page = await ctx.newPage();
  const cssRequests = [];
  const fontRequests = [];
  const heldFonts = [];
  let holdFonts = !!opts.holdFonts;
  const pending = [];
  // Everything that is not loopback is refused, then the two font hosts are answered here.
  await page.route((u) => !/^https?:\/\/(127\.0\.0\.1|[^/]*\.?localhost)[:/]/.test(u.href), (r) => r.abort('blockedbyclient'));
  await page.route(`${CSS_HOST}/**`, (route) => {
    const url = route.request().url();
    cssRequests.push(url);
    const a = cssAnswer(url, opts.css || (() => 'ok'));
    if (a === 'hang') return pending.push(route);
    if (a === 'fail') return route.fulfill({ status: 400, contentType: 'text/html', body: 'bad family' });
    return route.fulfill({ status: 200, contentType: 'text/css; charset=utf-8', headers: { 'Access-Control-Allow-Origin': '*' }, body: a });
  });
  await page.route(`${FONT_HOST}/**`, (route) => {
    fontRequests.push(route.request().url());
    const answer = () => route.fulfill({ status: 200, contentType: 'font/ttf', headers: { 'Access-Control-Allow-Origin': '*' }, body: TTF.sans }).catch(() => {});
    if (holdFonts) heldFonts.push(answer);
    else answer();
  });
  // Records what the page asks of the font set and which fallback faces it builds.
  await page.addInitScript(() => {
    window.__fontLoads = [];
    window.__faces = [];
    // Older Chromium has no global FontFaceSet; the font set's own prototype is there in all.
    const fontSet = Object.getPrototypeOf(document.fonts);
    const load = fontSet.load;
    fontSet.load = function (font, text) {
      window.__fontLoads.push([font, text]);
      return load.call(this, font, text);
    };
    const FF = window.FontFace;
    window.FontFace = function (family, source, desc) {
      window.__faces.push({ family, source, desc: { ...desc } });
      return new FF(family, source, desc);
    };
    window.FontFace.prototype = FF.prototype;
  });
  if (opts.init) await page.addInitScript(opts.init);
  // The fake clock stands still from the start; tests move it with runFor.
  if (opts.clock) {
    const at = typeof opts.clock === 'number' ? opts.clock : 1_800_000_001_000;
    await page.clock.install({ time: at - 1000 });
    await page.clock.pauseAt(at);
  }
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  // Font files a test holds back may delay the load event, so only the document is awaited.
  await page.goto(bench.site.url + '/velkin-fonts/index.html', { waitUntil: 'domcontentloaded' });
  await until(page, () => document.querySelector('.fc') !== null);
  return {
    ctx,
    page,
    cssRequests,
    fontRequests,
    errors,
    releaseFonts() {
      holdFonts = false;
      for (const a of heldFonts.splice(0)) a();
    },
    async close() {
      for (const r of pending) await r.abort().catch(() => {});
      await ctx.close();
    },
  };
}

// Polls from the test side: the page's own waiting relies on animation frames and timers,
// which stand still under a paused fake clock.
export async function until(page, fn, arg, timeout = 20000) {
  const end = Date.now() + timeout;
  while (!(await page.evaluate(fn, arg))) {
    if (Date.now() > end) throw new Error('condition not met: ' + fn);
    await new Promise((r) => setTimeout(r, 50));
  }
}

export const cardOf = (page, name) => page.locator('.fc', { has: page.locator(`.nm b:text-is("${name}")`) });
export const sampleOk = (page, name) => cardOf(page, name).locator('.smp').evaluate((e) => e.classList.contains('ok'));
