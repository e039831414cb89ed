// Page side of the command bridge, with a stand-in for its native channel script: calls made
// before the channel is ready, how answers settle the promises, and arguments that cannot be sent.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { launchChromium } from '../lib/chromium.mjs';
import { startStaticServer } from '../lib/static_server.mjs';
import { settleToShowNothingHappens } from '../lib/waiting.mjs';

const BRIDGE = await readFile(new URL('../../src/platform/gtk/command_bridge.js', import.meta.url), 'utf8');

// Answers like the native side: "<JSON>" for a result, "!<text>" for a refusal. Records what it
// was sent. Installed only when the test says so, to play a channel that starts late.
function channelStandIn() {
  window.__sent = [];
  window.__startChannel = () => {
    const answer = (id, text) => window.dispatchEvent(new CustomEvent('velkin-bridge-reply', { detail: `${id}:${text}` }));
    window.addEventListener('velkin-bridge-call', (e) => {
      const colon = e.detail.indexOf(':');
      const id = e.detail.slice(0, colon);
      const msg = JSON.parse(e.detail.slice(colon + 1));
      window.__sent.push(msg);
      setTimeout(() => {
        if (msg.cmd === 'echo') answer(id, JSON.stringify(msg.args));
        else if (msg.cmd === 'broken') answer(id, '{not json');
        else answer(id, `!Command ${msg.cmd} not found`);
      }, 0);
    });
    window.addEventListener('velkin-bridge-hello', () => window.dispatchEvent(new CustomEvent('velkin-bridge-ready')));
    window.dispatchEvent(new CustomEvent('velkin-bridge-ready'));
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

async function open() {
  const ctx = await browser.newContext();
  await ctx.route(/^(?!http:\/\/127\.0\.0\.1[:/])/, (route) => route.abort());
  const page = await ctx.newPage();
  await page.addInitScript(channelStandIn);
  await page.addInitScript(BRIDGE);
  await page.goto(server.url + '/p.html');
  return { ctx, page };
}

const settle = (p) => p.then((ok) => ({ ok }), (refused) => ({ refused, type: typeof refused }));

test('command bridge: calls wait for the channel, then settle with results and refusal texts', async () => {
  const { ctx, page } = await open();
  try {
    // Made before the channel exists: they must wait, not get lost and not go out early.
    await page.evaluate((settleSrc) => {
      const settle = eval(settleSrc);
      window.__early = [settle(window.__velkin.invoke('echo', { a: [1, 'ü'] })), settle(window.__velkin.invoke('nope'))];
    }, settle.toString());
    await settleToShowNothingHappens(20);
    const out = await page.evaluate(async (settleSrc) => {
      const settle = eval(settleSrc);
      const early = window.__early;
      const sentBefore = window.__sent.length;
      window.__startChannel();
      const late = [
        settle(window.__velkin.invoke('echo', { n: null })),
        settle(window.__velkin.invoke('broken', {})),
        settle(window.__velkin.invoke('echo', { big: 1n })),
        settle(window.__velkin.invoke('echo')),
      ];
      return { sentBefore, results: await Promise.all([...early, ...late]), sent: window.__sent };
    }, settle.toString());
    assert.equal(out.sentBefore, 0);
    assert.deepEqual(out.results, [
      { ok: { a: [1, 'ü'] } },
      { refused: 'Command nope not found', type: 'string' },
      { ok: { n: null } },
      { refused: 'invalid reply of the command bridge', type: 'string' },
      { refused: 'Do not know how to serialize a BigInt', type: 'string' },
      { ok: {} },
    ]);
    // In the order they were made; the one that could not be serialised never left the page.
    assert.deepEqual(out.sent.map((m) => m.cmd), ['echo', 'nope', 'echo', 'broken', 'echo']);
  } finally {
    await ctx.close();
  }
});

test('command bridge: the page cannot replace the bridge or answer a call twice', async () => {
  const { ctx, page } = await open();
  try {
    const out = await page.evaluate(async () => {
      window.__startChannel();
      const original = window.__velkin;
      try { window.__velkin = { invoke: () => 'fake' }; } catch {}
      try { delete window.__velkin; } catch {}
      try { window.__velkin.invoke = () => 'fake'; } catch {}
      const first = await window.__velkin.invoke('echo', { x: 1 });
      // A stray answer for a call that is already settled changes nothing.
      window.dispatchEvent(new CustomEvent('velkin-bridge-reply', { detail: '1:{"x":2}' }));
      return { same: window.__velkin === original, first, frozen: Object.isFrozen(window.__velkin) };
    });
    assert.deepEqual(out, { same: true, first: { x: 1 }, frozen: true });
  } finally {
    await ctx.close();
  }
});
