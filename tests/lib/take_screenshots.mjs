// Screenshots for the documentation, with real faces: the preview style sheets and font files
// come from the loopback stand-in of the CSS API (tests/servers/css_api.mjs), which serves the
// popular families of the first screen and a few variable ones from pinned npm packages; any
// other family falls back as offline. Pictures of the program are of its web view; the page
// pictures come from Chromium.
// Usage: bash scripts/with-display.sh node tests/lib/take_screenshots.mjs [page] [program] [installed]
// (all three sets without arguments; the program ones need the built program, see VELKIN_APP)
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { openFamilyDialog } from '../e2e/lib/catalogue.mjs';
import { appMissing, startApp } from '../e2e/lib/webdriver.mjs';
import { launchChromium } from './chromium.mjs';
import { ROOT, startLoopbackSite } from './loopback_site.mjs';
import { waitUntil } from './waiting.mjs';

const OUT = fileURLToPath(new URL('../../docs/screenshots/', import.meta.url));
const VARIABLE = 'Roboto Flex';
// Slider positions off the defaults that show what the axes do: heavy, wide, slanted, with
// taller capitals and thinner horizontals.
const SLIDERS = { wght: 720, wdth: 128, slnt: -9, YTUC: 760, YOPQ: 50 };
const INSTALLED = 'Poppins';

const samplesInViewShown = () => [...document.querySelectorAll('.fc .smp')]
  .filter((s) => s.getBoundingClientRect().top < innerHeight)
  .every((s) => s.classList.contains('ok'));
// Fade-ins and other finite transitions have ended (endless ones, like a sparkle, do not count).
const transitionsDone = () => document.getAnimations()
  .every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().endTime === Infinity);
// Every face the page asked for (of one family, if given) has arrived or failed.
const facesSettled = (family) => document.fonts.ready.then(() => [...document.fonts]
  .filter((f) => !family || f.family.replace(/["']/g, '') === family).every((f) => f.status !== 'loading'));

// The program's web view, which fills its window, as WebDriver takes it. (Under Xvfb without a
// window manager the X server's copy of the window keeps its first frames only.)
async function windowShot(app, name, family = '') {
  await app.waitFor(`return (${facesSettled})(arguments[0]).then((ok) => ok && (${transitionsDone})());`, { timeout: 30_000, args: [family] });
  const size = await app.execute(() => [innerWidth, innerHeight]);
  if (size.join('x') !== '1440x900') throw new Error(`the web view is ${size.join('x')}, not 1440x900`);
  writeFileSync(OUT + name, Buffer.from(await app.screenshot(), 'base64'));
  console.log(OUT + name);
}

// A card's dialog: a click on the card where it is in the grid, else through the search.
async function openDialog(app, family) {
  const clicked = await app.execute((name) => {
    const card = [...document.querySelectorAll('.fc')].find((c) => c.querySelector('.nm b').textContent === name);
    card?.querySelector('.nm').click();
    return !!card;
  }, family);
  if (!clicked) await openFamilyDialog(app, family);
  await app.waitFor(() => !document.getElementById('dlg').hidden);
}

// A private data and cache home for each program run, so no earlier run's fonts or caches show.
function freshHome(prepare = () => {}) {
  const home = mkdtempSync(join(tmpdir(), 'velkin-shots-'));
  const env = { XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'), XDG_CONFIG_HOME: join(home, 'config'), MESA_SHADER_CACHE_DISABLE: 'true' };
  prepare(env);
  // The web process may still write its caches for a moment after the program has gone.
  const remove = () => waitUntil(() => {
    try {
      rmSync(home, { recursive: true, force: true });
      return true;
    } catch {
      return false;
    }
  }, { timeout: 5_000, interval: 100, what: 'the private home removed' });
  return { env, remove };
}

// The whole collection in the program window, then the dialog of a variable family with its
// sliders moved. The page comes from loopback with the stand-in's addresses in it.
async function programWindow(site) {
  const home = freshHome();
  const app = await startApp({ env: home.env, waitForUrl: /velkin-fonts\/index\.html$/ });
  try {
    await app.navigate(site.url());
    await app.waitFor(`return document.querySelectorAll('.fc .smp').length > 0 && (${samplesInViewShown})();`, { timeout: 60_000 });
    await windowShot(app, 'program-window.png');

    await openDialog(app, VARIABLE);
    await app.waitFor((name) => !document.getElementById('dAxes').hidden &&
      document.fonts.load(`16px "ax-${name}"`, 'Korvanta').then((faces) => faces.length > 0), { args: [VARIABLE], timeout: 30_000 });
    const moved = await app.execute((values) => Object.entries(values).map(([tag, v]) => {
      const r = document.getElementById('ax-' + tag);
      if (!r) return tag + ' missing';
      r.value = String(v);
      r.dispatchEvent(new Event('input', { bubbles: true }));
      return Number(r.value) === v && r.value !== r.dataset.def ? '' : tag + ' not moved';
    }).filter(Boolean), SLIDERS);
    if (moved.length) throw new Error(`sliders: ${moved.join(', ')}`);
    await windowShot(app, 'dialog-axes-1440.png');
  } finally {
    await app.quit();
    await home.remove();
  }
}

// The style tuples the page asks the CSS API for in a family's dialog.
function fullStyles(f) {
  const list = f.v
    ? [...f.w.map((w) => [0, w]), ...(f.f.some((e) => e[1] === 1) ? f.w.map((w) => [1, w]) : [])]
    : [...new Map(f.f.map((e) => [e[1] * 1000 + e[2], [e[1], e[2]]])).values()];
  return list.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
}

// The dialog of a family the program installed, in the program at its own origin, where the
// font commands answer: the family lies in the private fonts folder with the program's marker,
// as an install leaves it. That page asks the public CSS API, out of reach here; the stand-in's
// style sheets for the families in view are added to it afterwards.
async function installedDialog(site) {
  const fonts = JSON.parse(readFileSync(ROOT + 'dist/velkin-fonts/fonts.json', 'utf8')).fonts;
  const home = freshHome((env) => {
    const folder = join(env.XDG_DATA_HOME, 'fonts/velkin-fonts', INSTALLED.toLowerCase());
    mkdirSync(folder, { recursive: true });
    const pkg = join(ROOT, 'node_modules/@fontsource', INSTALLED.toLowerCase(), 'files');
    const files = fullStyles(fonts.find((f) => f.n === INSTALLED))
      .map(([ital, w]) => `${INSTALLED.toLowerCase()}-latin-${w}-${ital ? 'italic' : 'normal'}.woff2`);
    for (const file of files) copyFileSync(join(pkg, file), join(folder, file));
    writeFileSync(join(folder, '.velkin-fonts-family.json'), JSON.stringify({ family: INSTALLED, files }, null, 2) + '\n');
  });
  const app = await startApp({ env: home.env, waitForUrl: /velkin-fonts\/index\.html$/ });
  try {
    await app.waitFor(() => document.querySelectorAll('.fc .im').length > 0, { timeout: 60_000 });
    const names = await app.execute(() => [...document.querySelectorAll('.fc')]
      .filter((c) => c.getBoundingClientRect().top < innerHeight).map((c) => c.querySelector('.nm b').textContent));
    const sheets = names.map((n) => fonts.find((f) => f.n === n)).filter(Boolean).map((f) =>
      `${site.api.cssApi}?family=${encodeURIComponent(f.n).replace(/%20/g, '+')}:ital,wght@${fullStyles(f).map((s) => s.join(',')).join(';')}&display=block`);
    await app.execute((hrefs) => Promise.all(hrefs.map((href) => new Promise((done) => {
      const link = Object.assign(document.createElement('link'), { rel: 'stylesheet', href, onload: done, onerror: done });
      document.head.append(link);
    }))), sheets);
    await openDialog(app, INSTALLED);
    await app.waitFor(() => !document.getElementById('dDel').hidden);
    // Faces the page asked the public API for stay pending until it gives up: only the
    // dialog's family counts here.
    await windowShot(app, 'dialog-install-1440.png', INSTALLED);
  } finally {
    await app.quit();
    await home.remove();
  }
}

// The catalogue page as the web site shows it, in Chromium at two widths.
async function pagePictures(site) {
  const browser = await launchChromium();
  try {
    for (const [name, viewport] of [['catalogue-1440.png', { width: 1440, height: 900 }], ['catalogue-500.png', { width: 500, height: 900 }]]) {
      const page = await browser.newPage({ viewport });
      await page.route((u) => u.hostname !== '127.0.0.1', (r) => r.abort());
      await page.goto(site.url());
      await page.waitForFunction(() => document.querySelectorAll('.fc .smp').length > 0);
      await page.waitForFunction(samplesInViewShown, undefined, { timeout: 60_000 });
      await page.waitForFunction(facesSettled);
      await page.waitForFunction(transitionsDone);
      await page.screenshot({ path: OUT + name });
      await page.close();
      console.log(OUT + name);
    }
  } finally {
    await browser.close();
  }
}

const site = await startLoopbackSite();
try {
  const only = process.argv.slice(2);
  const want = (what) => !only.length || only.includes(what);
  if (want('page')) await pagePictures(site);
  if ((want('program') || want('installed')) && appMissing()) throw new Error(appMissing());
  if (want('program')) await programWindow(site);
  if (want('installed')) await installedDialog(site);
} finally {
  await site.close();
}
