// Installing an 18-file family of about 20 MB in the real program, from the click on
// "Installieren" to "✓ Installiert", against the ZIP download of the same family from the same
// dialog in the same run (click to the archive in the downloads folder). Both fetch the same bytes from loopback servers:
// the installer from the HTTPS font repository that the build of tests/e2e/lib/backend.mjs has
// compiled in (port 47444), the page from a plain HTTP copy, to which its fetch is pointed.
// The program runs with private XDG folders; the family is removed again after each round.
// Usage: bash scripts/with-display.sh node bench/font_install/run.mjs [rounds]
// (after bash scripts/build-e2e-backend.sh)
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer as createHttp } from 'node:http';
import { createServer as createHttps } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { backendApp } from '../../tests/e2e/lib/backend.mjs';
import { appMissing, startApp } from '../../tests/e2e/lib/webdriver.mjs';

const ROOT = fileURLToPath(new URL('../../', import.meta.url));
const rounds = Number(process.argv[2] || 5);
const REV = '0123456789abcdef0123456789abcdef01234567'; // the revision in scripts/build-e2e-backend.sh
if (appMissing(backendApp)) {
  console.log(`skipped: ${appMissing(backendApp)} (run scripts/build-e2e-backend.sh)`);
  process.exit(0);
}

// The first catalogue family with 18 files; each file a real TrueType font padded to its share
// of 20 MB, sizes uneven like a real family.
const catalogue = JSON.parse(readFileSync(join(ROOT, 'dist/velkin-fonts/fonts.json'), 'utf8'));
const family = catalogue.fonts.find((f) => f.f.length === 18);
const face = readFileSync('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf');
const files = new Map();
let total = 0;
family.f.forEach(([name], k) => {
  const size = Math.round((20 << 20) / 18 * (0.8 + 0.4 * (k % 5) / 4));
  const bytes = Buffer.alloc(Math.max(size, face.length));
  face.copy(bytes);
  for (let i = face.length; i < bytes.length; i++) bytes[i] = (i * 31) & 0xff;
  files.set(`/google/fonts/${REV}/${family.p}/${name}`, bytes);
  total += bytes.length;
});
files.set(`/google/fonts/${REV}/${family.p}/OFL.txt`, Buffer.from('SIL OPEN FONT LICENSE Version 1.1\n'));

const serve = (req, res) => {
  const body = files.get(decodeURIComponent(new URL(req.url, 'http://x').pathname));
  res.setHeader('Access-Control-Allow-Origin', '*');
  if (!body) return res.writeHead(404).end('404: Not Found');
  res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length }).end(body);
};
const tls = join(ROOT, 'tests/e2e/fixtures/backend_tls');
const https = createHttps({ key: readFileSync(join(tls, 'server.key')), cert: readFileSync(join(tls, 'server.pem')) }, serve);
await new Promise((ok) => https.listen(47444, '127.0.0.1', ok));
const http = createHttp(serve);
await new Promise((ok) => http.listen(0, '127.0.0.1', ok));

const home = mkdtempSync(join(tmpdir(), 'velkin-bench-install-'));
mkdirSync(join(home, 'config'), { recursive: true });
mkdirSync(join(home, 'downloads'), { recursive: true });
writeFileSync(join(home, 'config/user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${join(home, 'downloads')}"\n`);
const env = { XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'), MESA_SHADER_CACHE_DISABLE: 'true', XDG_CONFIG_HOME: join(home, 'config') };

// Clicks a dialog button and waits until `done` (a check run here) holds. Both ways are timed
// from this side, so both pay the same WebDriver round trips.
async function timed(app, button, done) {
  const t0 = performance.now();
  await app.execute((b) => document.getElementById(b).click(), button);
  for (;;) {
    if (await done()) return performance.now() - t0;
    const failed = await app.execute(() => document.getElementById('dMsg').classList.contains('err') && document.getElementById('dMsg').textContent);
    if (failed) throw new Error(failed);
    await new Promise((ok) => setTimeout(ok, 5));
  }
}

const app = await startApp({ binary: backendApp, env, waitForUrl: /velkin-fonts\/index\.html$/ });
const times = { install: [], zip: [] };
try {
  // The page's own fetch of repository files goes to the plain HTTP copy.
  await app.execute((src, copy) => {
    const original = window.fetch;
    window.fetch = (url, init) => original(typeof url === 'string' && url.startsWith(src) ? copy + url.slice(src.length) : url, init);
  }, catalogue.src, `http://127.0.0.1:${http.address().port}/google/fonts/${REV}/`);
  await app.execute((name) => {
    const q = document.getElementById('q');
    q.value = name;
    q.dispatchEvent(new Event('input', { bubbles: true }));
  }, family.n);
  await app.waitFor((name) => [...document.querySelectorAll('.fc .nm b')].some((b) => b.textContent === name), { args: [family.n] });
  await app.execute((name) => [...document.querySelectorAll('.fc')].find((c) => c.querySelector('.nm b').textContent === name).querySelector('.nm').click(), family.n);
  await app.waitFor(() => document.getElementById('dInst') && !document.getElementById('dInst').disabled, { timeout: 30_000 });

  const page = (fn) => () => app.execute(fn);
  const install = async () => {
    times.install.push(await timed(app, 'dInst', page(() => document.getElementById('dInst').textContent === '✓ Installiert')));
    await timed(app, 'dDel', page(() => !document.getElementById('dInst').disabled));
  };
  // The archive counts as there once the web view has written it under its final name.
  const archive = join(home, 'downloads', `${family.n} – Velkin Fonts.zip`);
  const zip = async () => {
    times.zip.push(await timed(app, 'dGo', async () => existsSync(archive) && statSync(archive).size > total &&
      (await app.execute(() => document.getElementById('dMsg').classList.contains('ok')))));
    rmSync(archive);
  };
  await install(); // warm-up of both, not counted
  await zip();
  times.install.length = 0;
  times.zip.length = 0;
  for (let r = 0; r < rounds; r++) {
    if (r % 2) { await zip(); await install(); } else { await install(); await zip(); }
  }
} finally {
  await app.quit();
  https.close();
  http.close();
  // The web process may still write its caches for a moment after the program has gone.
  for (let i = 0; i < 50; i++) {
    try {
      rmSync(home, { recursive: true, force: true });
      break;
    } catch {
      await new Promise((ok) => setTimeout(ok, 100));
    }
  }
}

const median = (a) => [...a].sort((x, y) => x - y)[a.length >> 1];
const ratio = median(times.install) / median(times.zip);
console.log(`family ${family.n}: ${family.f.length} font files, ${(total / 1048576).toFixed(1)} MiB, ${rounds} rounds`);
console.log(`  install (click to "Installiert")  median ${median(times.install).toFixed(0)} ms  [${times.install.map((t) => t.toFixed(0)).join(', ')}]`);
console.log(`  ZIP download (click to archive)   median ${median(times.zip).toFixed(0)} ms  [${times.zip.map((t) => t.toFixed(0)).join(', ')}]`);
console.log(`  ratio install / ZIP ${ratio.toFixed(3)} (target <= 1.2) ${ratio <= 1.2 ? 'ok' : 'OVER'}`);
