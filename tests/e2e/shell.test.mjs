// The real application under WebDriver: start-up address, the bridge script's timing, the app
// scheme as the pages see it, the window's background and size, and how the process ends.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { waitUntil } from '../lib/waiting.mjs';
import { decodePng } from './lib/png.mjs';
import { appBinary, appMissing, repoRoot, startApp } from './lib/webdriver.mjs';

const skip = appMissing();
const CATALOGUE = 'velkin://localhost/velkin-fonts/index.html';
const BACKGROUND = [0x1c, 0x1c, 0x1e, 255];

describe('the running application', { skip, timeout: 180_000 }, () => {
  let app;
  before(async () => {
    app = await startApp({ waitForUrl: /velkin-fonts\/index\.html$/ });
  });
  after(() => app?.quit());

  test('opens the catalogue page through the start page, which leaves no history entry', async () => {
    assert.equal(await app.url(), CATALOGUE);
    const page = await app.execute(() => ({ origin: location.origin, history: history.length }));
    assert.deepEqual(page, { origin: 'velkin://localhost', history: 1 });
  });

  test('the page bridge script runs in the catalogue page', async () => {
    assert.equal(await app.execute(() => window.__velkinWin), 1);
  });

  test('the app scheme answers relative and encoded addresses with content types', async () => {
    const answers = await app.executeAsync((done) => {
      const get = (url) =>
        fetch(url).then(async (r) => ({
          url,
          status: r.status,
          type: r.headers.get('content-type'),
          allowOrigin: r.headers.get('access-control-allow-origin'),
          csp: r.headers.get('content-security-policy'),
          body: await r.text(),
        }));
      Promise.all(['index.html', '/velkin%2Dfonts/index.html', '/no/such/asset', '/index.html', 'fonts.json'].map(get))
        .then(done, (e) => done(String(e)));
    });
    assert.ok(Array.isArray(answers), String(answers));
    const [relative, encoded, missing, start, catalogue] = answers;
    for (const a of [relative, encoded, missing, start]) {
      assert.equal(a.status, 200, a.url);
      assert.match(a.type, /^text\/html/, a.url);
      assert.equal(a.allowOrigin, 'velkin://localhost', a.url);
      assert.equal(a.csp, null, a.url);
    }
    assert.equal(encoded.body, relative.body, 'percent-decoded path gives the catalogue page');
    assert.equal(missing.body, start.body, 'an address without an asset gets the start page');
    assert.notEqual(start.body, relative.body);
    if (existsSync(join(repoRoot, 'dist/velkin-fonts/fonts.json'))) {
      assert.equal(catalogue.status, 200);
      assert.match(catalogue.type, /^application\/json/);
      assert.doesNotThrow(() => JSON.parse(catalogue.body));
    }
  });

  test('user scripts run in every new top-level document before its scripts, not in frames', async () => {
    // A fresh document whose inline script records what it finds while it is parsed.
    await app.navigate(
      'data:text/html,<script>window.__seenWhileParsing = window.__velkinWin</script>' +
        '<iframe srcdoc="<p>frame</p>"></iframe>',
    );
    const seen = await app.waitFor(() => {
      const frame = document.querySelector('iframe').contentWindow;
      return frame.document.readyState === 'complete' && frame.document.body?.textContent === 'frame'
        ? { top: window.__seenWhileParsing, frame: frame.__velkinWin ?? null }
        : null;
    });
    assert.deepEqual(seen, { top: 1, frame: null });
  });

  test('the web view shows #1C1C1E where a document paints nothing', async () => {
    // WebDriver's screenshot of these documents fails while accelerated compositing is off (the
    // rendering chosen for software GL, as under Xvfb), so this program composites as on a GPU.
    const shooter = await startApp({ env: { VELKIN_RENDERING: 'gpu' }, waitForUrl: /velkin-fonts\/index\.html$/ });
    try {
      // __velkinCanvasApp keeps the bridge script from styling these documents. A red one first,
      // so a screenshot that still shows an older document cannot pass.
      const nextFrame = (done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
      const centre = async () => {
        await shooter.executeAsync(nextFrame);
        const shot = decodePng(await shooter.screenshot());
        return [5, 5, Math.floor(shot.width / 2), Math.floor(shot.height / 2), shot.width - 5, shot.height - 5]
          .reduce((points, v, i, all) => (i % 2 ? points : [...points, shot.pixel(v, all[i + 1])]), []);
      };
      await shooter.navigate('data:text/html,<script>window.__velkinCanvasApp = true</script><body style="background:red">');
      assert.deepEqual((await centre())[1], [255, 0, 0, 255]);
      await shooter.navigate('data:text/html,<script>window.__velkinCanvasApp = true</script>');
      assert.equal(await shooter.execute(() => getComputedStyle(document.body).backgroundColor), 'rgba(0, 0, 0, 0)');
      assert.deepEqual(await centre(), [BACKGROUND, BACKGROUND, BACKGROUND]);
    } finally {
      await shooter.quit();
    }
  });

  test('the page gets 1440 x 900 when the window is not maximized', async () => {
    const size = await app.execute(() => [innerWidth, innerHeight, screen.availWidth, screen.availHeight]);
    const [w, h, screenW, screenH] = size;
    // Without a window manager (Xvfb) the maximize request has no effect.
    assert.ok((w === 1440 && h === 900) || (w >= screenW - 1 && h >= screenH - 80), `inner size ${w}x${h}`);
  });
});

function runApp(env) {
  return new Promise((resolve) => {
    const child = spawn(appBinary(), [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => (stderr += d));
    child.on('exit', (code, signal) => resolve({ code, signal, stderr }));
  });
}

function hasX11Utils() {
  try {
    execFileSync('xprop', ['-version'], { stdio: 'ignore' });
    execFileSync('xwininfo', ['-version'], { stdio: 'ignore' });
    return Boolean(process.env.DISPLAY);
  } catch {
    return false;
  }
}

// The top-level X window of process `pid` named `title`, or nothing yet.
function windowOf(pid, title) {
  const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
  for (const [, id, name] of tree.matchAll(/^\s*(0x[0-9a-f]+) "([^"]*)"/gm)) {
    if (name !== title) continue;
    let owner;
    try {
      owner = execFileSync('xprop', ['-id', id, '_NET_WM_PID'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
    } catch {
      continue; // the window went away between the two calls
    }
    if (owner.trim().endsWith(` ${pid}`)) return id;
  }
  return null;
}

describe('the main window as the desktop sees it', { skip: skip || (!hasX11Utils() && 'needs an X display with xprop and xwininfo'), timeout: 120_000 }, () => {
  test('title, class, icon, maximized state, size and minimum size', async () => {
    const child = spawn(appBinary(), [], { stdio: 'ignore' });
    try {
      const id = await waitUntil(() => windowOf(child.pid, 'Velkin Fonts'),
        { timeout: 30_000, interval: 100, what: 'the window' });
      // The size hints follow the window's first layout.
      const read = () =>
        execFileSync('xprop', ['-id', id, 'WM_CLASS', '_NET_WM_NAME', '_NET_WM_STATE', 'WM_NORMAL_HINTS'], { encoding: 'utf8' });
      const props = await waitUntil(() => {
        const p = read();
        return p.includes('minimum size') && p;
      }, { interval: 100, what: 'the size hints' });
      assert.match(props, /WM_CLASS\(STRING\) = "velkin-fonts", "velkin-fonts"/);
      assert.match(props, /_NET_WM_NAME\(UTF8_STRING\) = "Velkin Fonts"/);
      assert.match(props, /_NET_WM_STATE\(ATOM\) = .*_NET_WM_STATE_MAXIMIZED_VERT/);
      assert.match(props, /_NET_WM_STATE\(ATOM\) = .*_NET_WM_STATE_MAXIMIZED_HORZ/);
      // The window manager keeps the window from getting smaller than this.
      assert.match(props, /minimum size: 960 by 600/);
      const icon = execFileSync('xprop', ['-id', id, '-notype', '_NET_WM_ICON'], { encoding: 'latin1' });
      assert.match(icon, /Icon \(\d+ x \d+\)/, 'the window carries the application icon');
      // Xvfb has no window manager, so the window keeps the size it has when not maximized.
      const geometry = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' });
      assert.match(geometry, /Width: 1440\n/);
      assert.match(geometry, /Height: 900\n/);
    } finally {
      child.kill('SIGTERM');
    }
  });
});

describe('the process', { skip, timeout: 180_000 }, () => {
  test('without a display it reports the start-up failure and ends with a failure status', async () => {
    const env = { ...process.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const { code, stderr } = await runApp(env);
    assert.notEqual(code, 0);
    assert.match(stderr, /^Velkin App konnte nicht gestartet werden: \S/m);
  });

  test('two starts run as two processes, each ending with status 0 when its window closes', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'velkin-exit-'));
    const wrapper = join(repoRoot, 'tests/e2e/lib/record_exit.sh');
    const start = (name) =>
      startApp({
        binary: wrapper,
        args: [join(dir, name), appBinary(), '--automation'],
        waitForUrl: /velkin-fonts\/index\.html$/,
      });
    const sessions = [];
    try {
      sessions.push(await start('first'));
      sessions.push(await start('second'));
      for (const s of sessions) assert.equal(await s.url(), CATALOGUE);
      for (const s of sessions) await s.closeWindow();
      const ended = [];
      for (const name of ['first', 'second']) {
        const file = join(dir, name);
        await waitUntil(() => existsSync(file), { interval: 100, what: `the ${name} program's exit status` });
        ended.push(readFileSync(file, 'utf8').trim().split(' ').map(Number));
      }
      assert.notEqual(ended[0][0], ended[1][0], 'two process ids');
      assert.deepEqual(
        ended.map(([, status]) => status),
        [0, 0],
      );
    } finally {
      for (const s of sessions) await s.quit();
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe('downloads', { skip, timeout: 180_000 }, () => {
  test('land in the download folder under their names and never replace an existing file', async () => {
    const home = mkdtempSync(join(tmpdir(), 'velkin-home-'));
    const downloads = join(home, 'Downloads');
    mkdirSync(downloads);
    mkdirSync(join(home, '.config'));
    writeFileSync(join(home, '.config/user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
    const name = 'Test – Velkin Fonts.zip';
    writeFileSync(join(downloads, name), 'kept');
    const zips = () => readdirSync(downloads).filter((f) => f.endsWith('.zip'));
    const app = await startApp({
      env: { HOME: home, XDG_CONFIG_HOME: join(home, '.config') },
      waitForUrl: /velkin-fonts\/index\.html$/,
    });
    try {
      for (const body of ['first', 'second']) {
        await app.execute(
          (text, file) => {
            const a = document.createElement('a');
            a.href = URL.createObjectURL(new Blob([text]));
            a.download = file;
            document.body.append(a);
            a.click();
            a.remove();
          },
          body,
          name,
        );
        const expected = body === 'first' ? 2 : 3;
        await waitUntil(() => zips().length >= expected, { interval: 100, what: `${expected} files in the download folder` });
      }
      // A file may show up before its bytes are written: wait until none is empty.
      await waitUntil(() => zips().every((f) => statSync(join(downloads, f)).size > 0),
        { interval: 100, what: 'the downloaded bytes' });
      const files = Object.fromEntries(
        readdirSync(downloads)
          .filter((f) => f.endsWith('.zip'))
          .map((f) => [f, readFileSync(join(downloads, f), 'utf8')]),
      );
      assert.deepEqual(files, {
        [name]: 'kept',
        'Test – Velkin Fonts (1).zip': 'first',
        'Test – Velkin Fonts (2).zip': 'second',
      });
    } finally {
      await app.quit();
      rmSync(home, { recursive: true, force: true });
    }
  });
});
