// The command bridge of the real application: access list and refusals, and the open-URL service
// reaching the desktop's default program. gh_fetch against a backend: relay.test.mjs.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startStaticServer } from '../lib/static_server.mjs';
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
