// The command bridge of the real application: access list and refusals, the open-URL service
// reaching the desktop's default program, and gh_fetch with its exchange on the blocking pool.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startStaticServer } from '../lib/static_server.mjs';
import { BACKEND_PORT, backendApp, startBackend, stopBackend } from './lib/backend.mjs';
import { makeDesktop, waitForLines } from './lib/desktop.mjs';
import { appMissing, repoRoot, startApp } from './lib/webdriver.mjs';

const CATALOGUE = /velkin-fonts\/index\.html$/;

// Calls a command from the page and reports how its promise settled.
function invokeIn(app, cmd, args) {
  return app.execute(async (c, a) => {
    try {
      return { ok: await window.__velkin.invoke(c, a) };
    } catch (e) {
      return { refused: e, type: typeof e };
    }
  }, cmd, args);
}

describe('command bridge and open-URL service', { skip: appMissing(), timeout: 180_000 }, () => {
  let app, desktop, outside;
  before(async () => {
    desktop = makeDesktop('velkin-services-');
    outside = await startStaticServer(join(repoRoot, 'tests/e2e'), {
      routes: {
        '/outside.html': (req, res) => {
          res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
          res.end('<!doctype html><title>outside</title><p>outside</p>');
        },
      },
    });
    app = await startApp({ env: desktop.env, waitForUrl: CATALOGUE });
  });
  after(async () => {
    await app?.quit();
    await outside?.close();
    if (desktop) rmSync(desktop.home, { recursive: true, force: true });
  });

  test('the bridge function is fixed in place', async () => {
    const shape = await app.execute(() => {
      const d = Object.getOwnPropertyDescriptor(window, '__velkin');
      window.__velkin = null;
      return { writable: d.writable, configurable: d.configurable, invoke: typeof window.__velkin.invoke };
    });
    assert.deepEqual(shape, { writable: false, configurable: false, invoke: 'function' });
  });

  test('page scripts and frames cannot reach the native channel themselves', async () => {
    const reach = await app.execute(async () => {
      const frame = document.createElement('iframe');
      frame.srcdoc = '<p>frame</p>';
      const loaded = new Promise((ok) => (frame.onload = ok));
      document.body.append(frame);
      await loaded;
      const w = frame.contentWindow;
      const seen = {
        page: typeof window.webkit?.messageHandlers?.velkin,
        frame: typeof w.webkit?.messageHandlers?.velkin,
        frameBridge: typeof w.__velkin,
      };
      frame.remove();
      return seen;
    });
    assert.deepEqual(reach, { page: 'undefined', frame: 'undefined', frameBridge: 'undefined' });
  });

  test('refusals reach the page as plain texts', async () => {
    const cases = [
      ['window.close', {}, 'Command window.close not allowed by ACL'],
      ['window.set_size', { width: 1 }, 'Command window.set_size not allowed by ACL'],
      ['window.start_dragging', {}, 'Command window.start_dragging not allowed by ACL'],
      ['window.is_maximized', {}, 'plugin window not found'],
      ['nope', {}, 'Command nope not found'],
      ['launcher.open_url', {}, 'command open_url missing required key url'],
      ['launcher.open_url', { url: 5 }, 'invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string'],
      ['launcher.open_url', { url: 'file:///etc/passwd' }, 'Not allowed to open url file:///etc/passwd'],
      ['launcher.open_url', { url: 'javascript:alert(1)' }, 'Not allowed to open url javascript:alert(1)'],
      ['gh_fetch', { url: 'https://example.org/api/x', method: 'GET' }, 'nicht erlaubt'],
      ['gh_fetch', { method: 'GET' }, 'command gh_fetch missing required key url'],
      ['gh_fetch', { url: 'https://example.org/', method: 'GET', headers: { a: 1 } },
        'invalid args `headers` for command `gh_fetch`: invalid type: integer `1`, expected a string'],
    ];
    for (const [cmd, args, text] of cases) {
      assert.deepEqual(await invokeIn(app, cmd, args), { refused: text, type: 'string' }, cmd);
    }
    assert.deepEqual(desktop.opened(), []);
  });

  test('launcher.open_url hands the address to the default program and resolves with null', async () => {
    const url = 'https://example.org/fonts?family=Roboto%20Slab#top';
    assert.deepEqual(await invokeIn(app, 'launcher.open_url', { url }), { ok: null });
    assert.deepEqual(await waitForLines(desktop, 1), [url]);
  });

  test('the link handler opens a mail link meant for a new tab', async () => {
    const before = desktop.opened().length;
    const stay = await app.execute(() => {
      const a = document.createElement('a');
      a.href = 'mailto:info@korvanta.example?subject=Hallo';
      a.target = '_blank';
      a.textContent = 'mail';
      document.body.append(a);
      a.click();
      a.remove();
      return location.href;
    });
    const lines = await waitForLines(desktop, before + 1);
    assert.equal(lines.at(-1), 'mailto:info@korvanta.example?subject=Hallo');
    assert.match(stay, CATALOGUE);
    assert.match(await app.url(), CATALOGUE);
  });

  test('a page of another origin gets nothing, not even gh_fetch', async () => {
    await app.navigate(`${outside.url}/outside.html`);
    try {
      const opened = desktop.opened().length;
      for (const [cmd, args] of [
        ['gh_fetch', { url: 'https://example.org/api/x', method: 'GET' }],
        ['launcher.open_url', { url: 'https://example.org/' }],
        ['nope', {}],
      ]) {
        assert.deepEqual(await invokeIn(app, cmd, args), { refused: `Command ${cmd} not allowed by ACL`, type: 'string' }, cmd);
      }
      assert.equal(desktop.opened().length, opened);
    } finally {
      await app.navigate('velkin://localhost/velkin-fonts/index.html');
    }
    assert.deepEqual(await invokeIn(app, 'nope', {}), { refused: 'Command nope not found', type: 'string' });
  });
});

// gh_fetch against the loopback HTTPS backend, with the build that relays to it (lib/backend.mjs).
describe('gh_fetch against a loopback backend', { skip: appMissing(backendApp), timeout: 180_000 }, () => {
  let app, backend;
  const held = [];
  const never = [];
  const BIG = Buffer.alloc(8 << 20);
  for (let i = 0; i < BIG.length; i++) BIG[i] = (i * 7 + (i >> 11)) & 0xff;

  before(async () => {
    backend = await startBackend((req, res) => {
      const chunks = [];
      req.on('data', (c) => chunks.push(c));
      req.on('end', () => {
        const path = new URL(req.url, 'https://x').pathname;
        if (path === '/api/echo') {
          res.writeHead(201, { 'Content-Type': 'application/json', 'X-Echo': '  padded  ' });
          res.end(JSON.stringify({ method: req.method, headers: req.headers, body: Buffer.concat(chunks).toString() }));
        } else if (path === '/api/big') {
          res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
          res.end(BIG);
        } else if (path === '/api/never') {
          never.push(res);  // answered only when the server closes
        } else if (path === '/api/hold') {
          // Answers only once four calls are waiting at the same time.
          held.push(res);
          if (held.length === 4) for (const r of held.splice(0)) r.writeHead(200).end(String(held.length));
        } else {
          res.writeHead(404, { 'Content-Type': 'text/plain' }).end('nope');
        }
      });
    });
    app = await startApp({ binary: backendApp, waitForUrl: CATALOGUE });
  });
  after(async () => {
    await app?.quit();
    await stopBackend(backend);
  });

  test('relays a request and resolves with status, headers and Base64 body', async () => {
    const base = `https://127.0.0.1:${BACKEND_PORT}`;
    const r = await invokeIn(app, 'gh_fetch', {
      url: `${base}/api/echo?x=1`, method: 'POST', body: 'grüße', headers: { 'X-Page': 'yes', Host: 'evil.example' },
    });
    assert.ok(r.ok, JSON.stringify(r));
    assert.deepEqual(Object.keys(r.ok), ['status', 'headers', 'body']);
    assert.equal(r.ok.status, 201);
    assert.equal(r.ok.headers['x-echo'], 'padded');
    const echo = JSON.parse(Buffer.from(r.ok.body, 'base64').toString());
    assert.equal(echo.method, 'POST');
    assert.equal(echo.body, 'grüße');
    assert.equal(echo.headers['x-page'], 'yes');
    assert.equal(echo.headers.host, `127.0.0.1:${BACKEND_PORT}`);

    const missing = await invokeIn(app, 'gh_fetch', { url: `${base}/api/none`, method: 'GET' });
    assert.equal(missing.ok.status, 404);
    assert.equal(Buffer.from(missing.ok.body, 'base64').toString(), 'nope');
  });

  test('a large answer arrives whole', async () => {
    const digest = await app.execute(async (url) => {
      const r = await window.__velkin.invoke('gh_fetch', { url, method: 'GET' });
      const bin = atob(r.body);
      let sum = 0;
      for (let i = 0; i < bin.length; i += 4099) sum = (sum * 31 + bin.charCodeAt(i)) >>> 0;
      return { status: r.status, length: bin.length, sum };
    }, `https://127.0.0.1:${BACKEND_PORT}/api/big`);
    let sum = 0;
    for (let i = 0; i < BIG.length; i += 4099) sum = (sum * 31 + BIG[i]) >>> 0;
    assert.deepEqual(digest, { status: 200, length: BIG.length, sum });
  });

  test('calls run at the same time, and the page stays responsive meanwhile', async () => {
    const result = await app.execute(async (url) => {
      let ticks = 0;
      const timer = setInterval(() => ticks++, 10);
      const all = await Promise.all([1, 2, 3, 4].map(() => window.__velkin.invoke('gh_fetch', { url, method: 'GET' })));
      clearInterval(timer);
      return { statuses: all.map((r) => r.status), ticked: ticks > 0 };
    }, `https://127.0.0.1:${BACKEND_PORT}/api/hold`);
    assert.deepEqual(result, { statuses: [200, 200, 200, 200], ticked: true });
  });

  test('closing the window during a call ends the process with status 0', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'velkin-exit-'));
    const status = join(dir, 'status');
    const session = await startApp({
      binary: join(repoRoot, 'tests/e2e/lib/record_exit.sh'),
      args: [status, backendApp, '--automation'],
      waitForUrl: CATALOGUE,
    });
    try {
      const waiting = never.length;
      await session.execute((url) => {
        window.__velkin.invoke('gh_fetch', { url, method: 'GET' });
      }, `https://127.0.0.1:${BACKEND_PORT}/api/never`);
      for (let i = 0; i < 100 && never.length === waiting; i++) await new Promise((ok) => setTimeout(ok, 50));
      assert.equal(never.length, waiting + 1, 'the call reached the backend');
      await session.closeWindow();
      for (let i = 0; i < 100 && !existsSync(status); i++) await new Promise((ok) => setTimeout(ok, 100));
      assert.equal(readFileSync(status, 'utf8').trim().split(' ')[1], '0');
    } finally {
      await session.quit();
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
