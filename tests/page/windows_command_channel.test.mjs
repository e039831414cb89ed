// The Windows channel of the command bridge (src/platform/win/command_bridge_channel.js) under
// the shared page side, with a stand-in for the web view's chrome.webview message channel that
// answers like the native side: "<id>:<JSON result>" or "<id>:!<refusal>".
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { launchChromium } from '../lib/chromium.mjs';
import { startStaticServer } from '../lib/static_server.mjs';
import { settleToShowNothingHappens } from '../lib/waiting.mjs';

const read = (path) => readFile(new URL(path, import.meta.url), 'utf8');
const BRIDGE = await read('../../src/platform/gtk/command_bridge.js');
const CHANNEL = await read('../../src/platform/win/command_bridge_channel.js');

function webviewStandIn() {
  const target = new EventTarget();
  const emit = (data) => target.dispatchEvent(new MessageEvent('message', { data }));
  window.__posted = [];
  window.__emit = emit;
  window.chrome = {
    webview: {
      postMessage(text) {
        window.__posted.push(text);
        const colon = text.indexOf(':');
        const id = text.slice(0, colon);
        const call = JSON.parse(text.slice(colon + 1));
        // Noise first: answers the page must ignore without losing the real one.
        emit({ not: 'a string' });
        emit('no id here');
        emit(`9999:${JSON.stringify({ stray: true })}`);
        setTimeout(() => {
          if (call.cmd === 'echo') emit(`${id}:${JSON.stringify(call.args)}`);
          else emit(`${id}:!Command ${call.cmd} not found`);
        }, 0);
      },
      addEventListener: (type, listener) => target.addEventListener(type, listener),
      removeEventListener: (type, listener) => target.removeEventListener(type, listener),
    },
  };
}

let browser, server;
before(async () => {
  browser = await launchChromium();
  server = await startStaticServer('.', {
    routes: {
      '/p.html': (req, res) => {
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
        res.end('<!doctype html><p>page</p>');
      },
    },
  });
});
after(async () => {
  await browser?.close();
  await server?.close();
});

async function open({ withWebview }) {
  const ctx = await browser.newContext();
  await ctx.route(/^(?!http:\/\/127\.0\.0\.1[:/])/, (route) => route.abort());
  const page = await ctx.newPage();
  if (withWebview) await page.addInitScript(webviewStandIn);
  await page.addInitScript(BRIDGE);
  await page.addInitScript(CHANNEL);
  await page.goto(server.url + '/p.html');
  return { ctx, page };
}

test('windows channel: calls go out as "<id>:<call>" and their answers settle the promises', async () => {
  const { ctx, page } = await open({ withWebview: true });
  try {
    const out = await page.evaluate(async () => {
      const settle = (p) => p.then((ok) => ({ ok }), (refused) => ({ refused }));
      const results = await Promise.all([
        settle(window.__velkin.invoke('echo', { url: 'https://example.org/ü' })),
        settle(window.__velkin.invoke('launcher.open_url', { url: 'file:///c:/x' })),
        settle(window.__velkin.invoke('echo')),
      ]);
      return { results, posted: window.__posted };
    });
    assert.deepEqual(out.results, [
      { ok: { url: 'https://example.org/ü' } },
      { refused: 'Command launcher.open_url not found' },
      { ok: {} },
    ]);
    const calls = out.posted.map((text) => {
      const match = /^(\d+):(.*)$/s.exec(text);
      assert.ok(match, `no id in ${text}`);
      return [match[1], JSON.parse(match[2])];
    });
    assert.equal(new Set(calls.map(([id]) => id)).size, 3, 'every call has its own id');
    assert.deepEqual(calls.map(([, call]) => call.cmd), ['echo', 'launcher.open_url', 'echo']);
  } finally {
    await ctx.close();
  }
});

test('windows channel: outside the web view it stays silent and calls wait', async () => {
  const { ctx, page } = await open({ withWebview: false });
  try {
    await page.evaluate(() => {
      window.__settled = false;
      const done = () => (window.__settled = true);
      window.__velkin.invoke('echo', { a: 1 }).then(done, done);
    });
    await settleToShowNothingHappens(20);
    const out = await page.evaluate(() => ({
      settled: window.__settled,
      hasWebview: Boolean(window.chrome && window.chrome.webview),
    }));
    assert.deepEqual(out, { settled: false, hasWebview: false });
  } finally {
    await ctx.close();
  }
});
