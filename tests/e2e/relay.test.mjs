// The relay in the real application, against the loopback HTTPS backend: page requests under
// the backend paths and gh_fetch calls. The program build used here (lib/backend.mjs) has that
// backend compiled in as its only relay target, so a relayed request can reach nothing else.
// The backend's port is fixed by that build, so this file is the only one that starts it.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { waitUntil } from '../lib/waiting.mjs';
import { BACKEND_PORT, backendApp, startBackend, stopBackend } from './lib/backend.mjs';
import { appMissing, repoRoot, startApp } from './lib/webdriver.mjs';

const CATALOGUE = /velkin-fonts\/index\.html$/;

// Every request the backend received, in order.
const seen = [];
// /api/hold answers once four calls wait at the same time; /api/never only when the server closes.
const held = [];
const never = [];
const BYTES = Buffer.from(Array.from({ length: 256 }, (_, i) => i));
const BIG = Buffer.alloc(8 << 20);
for (let i = 0; i < BIG.length; i++) BIG[i] = (i * 7 + (i >> 11)) & 0xff;

function answer(req, res) {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const got = { method: req.method, url: req.url, headers: req.headers, body: Buffer.concat(chunks).toString() };
    seen.push(got);
    const path = new URL(req.url, 'https://x').pathname;
    if (path === '/api/echo' || path === '/.netlify/functions/echo') {
      res.writeHead(201, { 'Content-Type': 'application/json', 'X-Echo': '  padded  ' });
      res.end(JSON.stringify(got));
    } else if (path === '/api/bytes') {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream' }).end(BYTES);
    } else if (path === '/api/big') {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream' }).end(BIG);
    } else if (path === '/api/empty') {
      res.writeHead(204).end();
    } else if (path === '/api/reset') {
      req.socket.destroy();
    } else if (path === '/api/never') {
      never.push(res);
    } else if (path === '/api/hold') {
      held.push(res);
      if (held.length === 4) for (const r of held.splice(0)) r.writeHead(200).end(String(held.length));
    } else {
      res.writeHead(404, { 'Content-Type': 'text/plain' }).end('nope');
    }
  });
}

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

describe('the relay against a loopback backend', { skip: appMissing(backendApp), timeout: 360_000 }, () => {
  let backend;
  before(async () => {
    backend = await startBackend(answer);
  });
  after(() => stopBackend(backend));

  describe('backend requests of the page go through the relay', () => {
    let app;
    before(async () => {
      app = await startApp({ binary: backendApp, waitForUrl: CATALOGUE });
    });
    after(() => app?.quit());

    test('a page fetch under /api/ or /.netlify/ reaches the backend and answers as a response', async () => {
      const from = seen.length;
      const answers = await app.execute(async () => {
        const show = async (r) => ({
          status: r.status,
          type: r.headers.get('content-type'),
          echo: r.headers.get('x-echo'),
          body: Array.from(new Uint8Array(await r.arrayBuffer())),
        });
        return {
          post: await show(await fetch('/api/echo?x=1#frag', { method: 'post', body: 'hi', headers: { 'X-Test': '1' } })),
          url: await show(await fetch(new URL('/.netlify/functions/echo?y=%C3%A4', location.href))),
          bytes: await show(await fetch('/api/bytes')),
          empty: await show(await fetch('/api/empty', { method: 'DELETE' })),
          missing: await show(await fetch('/api/missing')),
        };
      });
      const text = (a) => Buffer.from(a.body).toString();
      const requests = seen.slice(from);
      assert.deepEqual(requests.map((r) => [r.method, r.url]), [
        ['POST', '/api/echo?x=1'],
        ['GET', '/.netlify/functions/echo?y=%C3%A4'],
        ['GET', '/api/bytes'],
        ['DELETE', '/api/empty'],
        ['GET', '/api/missing'],
      ]);
      assert.equal(requests[0].body, 'hi');
      assert.equal(requests[0].headers['x-test'], '1');
      for (const r of requests) assert.equal(r.headers.host, `127.0.0.1:${BACKEND_PORT}`);

      assert.deepEqual({ ...answers.post, body: JSON.parse(text(answers.post)) },
        { status: 201, type: 'application/json', echo: 'padded', body: requests[0] });
      assert.equal(answers.url.status, 201);
      assert.equal(JSON.parse(text(answers.url)).url, '/.netlify/functions/echo?y=%C3%A4');
      assert.deepEqual(answers.bytes, { status: 200, type: 'application/octet-stream', echo: null, body: [...BYTES] });
      assert.deepEqual(answers.empty, { status: 204, type: null, echo: null, body: [] });
      assert.deepEqual({ ...answers.missing, body: text(answers.missing) },
        { status: 404, type: 'text/plain', echo: null, body: 'nope' });
    });

    test('a failed relay call rejects the page fetch with the relay text', async () => {
      const outcome = await app.execute(() =>
        fetch('/api/reset').then((r) => ({ resolved: r.status }), (e) => ({ type: typeof e, text: String(e) })));
      assert.equal(outcome.type, 'string', JSON.stringify(outcome));
      assert.ok(outcome.text.length > 0);
    });

    test('other paths are not relayed: they go to the app scheme and get the start page', async () => {
      const from = seen.length;
      const answers = await app.execute(async () => {
        const start = await (await fetch('/index.html')).text();
        const out = [];
        for (const path of ['/apix/echo?x=1', '/api', '/API/echo', '/x/api/echo', '/netlify/echo']) {
          const r = await fetch(path, { method: 'POST', body: 'hi' });
          out.push({ path, status: r.status, type: r.headers.get('content-type'), start: (await r.text()) === start });
        }
        return out;
      });
      for (const a of answers) {
        assert.equal(a.status, 200, a.path);
        assert.match(a.type, /^text\/html/, a.path);
        assert.equal(a.start, true, a.path);
      }
      assert.deepEqual(seen.slice(from), []);
    });
  });

  describe('gh_fetch against a loopback backend', () => {
    let app;
    before(async () => {
      app = await startApp({ binary: backendApp, waitForUrl: CATALOGUE });
    });
    after(() => app?.quit());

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
        await waitUntil(() => never.length > waiting, { what: 'the call reaching the backend' });
        await session.closeWindow();
        await waitUntil(() => existsSync(status), { what: 'the exit status file' });
        assert.equal(readFileSync(status, 'utf8').trim().split(' ')[1], '0');
      } finally {
        await session.quit();
        rmSync(dir, { recursive: true, force: true });
      }
    });
  });
});
