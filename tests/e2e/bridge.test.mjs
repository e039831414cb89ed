// The page bridge in the real application: the catalogue page after the desktop look, outside
// links and window.open reaching the desktop's default browser, and backend requests going
// through the relay.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { after, before, describe, test } from 'node:test';

import { BACKEND_PORT, backendApp, startBackend, stopBackend } from './lib/backend.mjs';
import { makeDesktop, waitForLines } from './lib/desktop.mjs';
import { appMissing, startApp } from './lib/webdriver.mjs';

const skip = appMissing();
const CATALOGUE = 'velkin://localhost/velkin-fonts/index.html';

describe('the desktop look of the catalogue page', { skip, timeout: 180_000 }, () => {
  let app;
  before(async () => {
    app = await startApp({ waitForUrl: /velkin-fonts\/index\.html$/ });
    await app.waitFor(() => document.readyState === 'complete' && !!document.querySelector('.win'),
      { timeout: 30_000 });
  });
  after(() => app?.quit());

  test('footer and version chip name the platform', async () => {
    const texts = await app.execute(() => ({
      footer: document.querySelector('.f span').textContent,
      chip: document.getElementById('ver').textContent,
    }));
    assert.deepEqual(texts, {
      footer: 'Version 1.0.0 · Linux · Schriften: Google Fonts, frei auch für kommerzielle Projekte',
      chip: 'Linux · 1.0.0',
    });
  });

  test('back link and window dots are hidden, the frame fills the window', async () => {
    const look = await app.execute(() => {
      const win = document.querySelector('.win');
      const r = win.getBoundingClientRect();
      const cs = getComputedStyle(win);
      return {
        back: getComputedStyle(document.querySelector('.back')).display,
        dots: getComputedStyle(document.querySelector('.tb .l')).display,
        frame: {
          left: r.left,
          top: r.top,
          fullWidth: Math.abs(r.width - document.documentElement.clientWidth) < 1,
          fullHeight: r.height >= innerHeight - 1,
          radius: cs.borderTopLeftRadius,
          shadow: cs.boxShadow,
        },
        body: getComputedStyle(document.body).backgroundColor,
      };
    });
    assert.deepEqual(look, {
      back: 'none',
      dots: 'none',
      frame: { left: 0, top: 0, fullWidth: true, fullHeight: true, radius: '0px', shadow: 'none' },
      body: 'rgb(28, 28, 30)',
    });
  });
});

// The driver cannot send input to this web view, so links are clicked from the page: the click
// is not trusted, but a link still follows it unless its default action is prevented.
function click(app, selector) {
  return app.execute((s) => document.querySelector(s).click(), selector);
}

async function windowCount(app) {
  return (await app.request('GET', '/window/handles')).length;
}

describe('outside addresses go to the default browser', { skip, timeout: 180_000 }, () => {
  // Stands for an outside site: on loopback, and it counts every request, so an address the
  // web view itself loaded instead of handing it on shows up here.
  const hits = [];
  let app, desktop, outside, site;
  before(async () => {
    desktop = makeDesktop('velkin-bridge-');
    outside = createServer((req, res) => {
      hits.push(req.url);
      res.writeHead(200, { 'Content-Type': 'text/html' }).end('<!doctype html><title>outside</title>');
    });
    await new Promise((ok) => outside.listen(0, '127.0.0.1', ok));
    site = `http://127.0.0.1:${outside.address().port}`;
    app = await startApp({ env: desktop.env, waitForUrl: /velkin-fonts\/index\.html$/ });
    await app.waitFor(() => document.readyState === 'complete' && !!document.querySelector('#logo.qxl'),
      { timeout: 30_000 });
  });
  after(async () => {
    await app?.quit();
    outside?.closeAllConnections();
    await new Promise((ok) => (outside ? outside.close(ok) : ok()));
    if (desktop) rmSync(desktop.home, { recursive: true, force: true });
  });

  const where = () => app.execute(() => ({ url: location.href, history: history.length }));
  // Each test starts on the catalogue page, even after one that let the page go elsewhere.
  const home = async () => {
    if ((await app.url()) !== CATALOGUE) await app.navigate(CATALOGUE);
  };
  // Time for a load that the bridge failed to stop to begin.
  const settle = () => new Promise((ok) => setTimeout(ok, 500));

  test('a clicked outside link opens outside and the page stays where it is', async () => {
    await home();
    const before = await where();
    assert.equal(before.url, CATALOGUE);
    const opened = desktop.opened().length;
    const contacted = hits.length;

    // The catalogue's own logo link leads to the maker's site.
    await click(app, '#logo');
    await settle();
    assert.deepEqual(await where(), before, 'after a click on the logo');
    // Links put into the page: the rule finds the link from a child, tests the address as
    // written, and leaves the event to the page's own listeners.
    const links = [
      [`${site}/outside.html?q=1#part`, '_blank', `${site}/outside.html?q=1#part`],
      [site, '', `${site}/`],
    ];
    await app.execute(() => {
      window.__seen = [];
      document.addEventListener('click', (e) => window.__seen.push(e.defaultPrevented));
    });
    for (const [href, target] of links) {
      await app.execute((h, t) => {
        const a = document.createElement('a');
        a.id = 'outsideLink';
        a.href = h;
        if (t) a.target = t;
        a.innerHTML = '<span>outside</span>';
        document.body.prepend(a);
      }, href, target);
      await click(app, '#outsideLink span');
      await settle();
      assert.deepEqual(await where(), before, `after a click on ${href}`);
      await app.execute(() => document.getElementById('outsideLink').remove());
    }

    await waitForLines(desktop, opened + 1 + links.length);
    await settle();
    // Each address starts its own program, so they may arrive in any order.
    assert.deepEqual(desktop.opened().slice(opened).sort(),
      ['https://korvanta.de/', ...links.map((l) => l[2])].sort());
    assert.deepEqual(await app.execute(() => window.__seen), [true, true]);
    assert.equal(await windowCount(app), 1);
    assert.deepEqual(hits.slice(contacted), []);
  });

  // The program makes no second window, so even a missed window.open loads nothing.
  test('window.open with an outside address opens outside, returns null and makes no window', async () => {
    await home();
    const before = await where();
    const opened = desktop.opened().length;
    const contacted = hits.length;
    const results = await app.execute((s) => [
      window.open('https://example.org/x'),
      window.open(`${s}/popup?n=1`, '_blank', 'noopener'),
    ], site);
    assert.deepEqual(results, [null, null]);
    await waitForLines(desktop, opened + 2);
    await settle();
    assert.deepEqual(desktop.opened().slice(opened).sort(), [`${site}/popup?n=1`, 'https://example.org/x']);
    assert.equal(await windowCount(app), 1);
    assert.deepEqual(await where(), before);
    assert.deepEqual(hits.slice(contacted), []);
  });
});

// The build used here has the loopback backend compiled in as its only relay target, so a relayed
// request can reach nothing else.
describe('backend requests of the page go through the relay', { skip: appMissing(backendApp), timeout: 180_000 }, () => {
  // Every request the loopback backend received, in order.
  const seen = [];
  const BYTES = Buffer.from(Array.from({ length: 256 }, (_, i) => i));
  let app, backend;
  before(async () => {
    backend = await startBackend((req, res) => {
      const chunks = [];
      req.on('data', (c) => chunks.push(c));
      req.on('end', () => {
        const got = { method: req.method, url: req.url, headers: req.headers, body: Buffer.concat(chunks).toString() };
        seen.push(got);
        const path = new URL(req.url, 'https://x').pathname;
        if (path === '/api/echo' || path === '/.netlify/functions/echo') {
          res.writeHead(201, { 'Content-Type': 'application/json', 'X-Echo': 'yes' });
          res.end(JSON.stringify(got));
        } else if (path === '/api/bytes') {
          res.writeHead(200, { 'Content-Type': 'application/octet-stream' }).end(BYTES);
        } else if (path === '/api/empty') {
          res.writeHead(204).end();
        } else if (path === '/api/reset') {
          req.socket.destroy();
        } else {
          res.writeHead(404, { 'Content-Type': 'text/plain' }).end('nope');
        }
      });
    });
    app = await startApp({ binary: backendApp, waitForUrl: /velkin-fonts\/index\.html$/ });
  });
  after(async () => {
    await app?.quit();
    await stopBackend(backend);
  });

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
      { status: 201, type: 'application/json', echo: 'yes', body: requests[0] });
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
