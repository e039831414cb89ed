// Same-origin requests under /api/ and /.netlify/ go through gh_fetch; every other request,
// and every one the bridge cannot prepare, goes to the engine's own fetch.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { GH, html, startBridgeEnv } from '../lib/bridge_page.mjs';

let env;
before(async () => {
  env = await startBridgeEnv();
  env.pages['/app/page.html'] = html('<p>fetch</p>');
  // What the engine's own fetch reaches on either server.
  const echo = (req, res) => res.writeHead(200, { 'Content-Type': 'text/plain' }).end(`server ${req.method} ${req.url}`);
  for (const p of ['/apix', '/api', '/API/x', '/data.json', '/api/y', '/api/direct']) env.pages[p] = echo;
  env.pages['/api/x'] = (req, res) => res.writeHead(200, {
    'Content-Type': 'text/plain', 'Access-Control-Allow-Origin': '*',
  }).end('server');
});
after(async () => { await env?.close(); });

async function openApp(options) {
  const ctx = await env.newPage(options);
  await ctx.page.goto(`${env.appOrigin}/app/page.html`);
  return ctx;
}

describe('fetch relay', () => {
  test('what is relayed and with which arguments', async () => {
    const { page, relays, context } = await openApp();
    // [label, code building fetch's arguments in the page, expected relay request]
    const CASES = [
      ['path, query kept, fragment dropped', `['/api/x?a=1&b=%20#frag']`,
        { url: `${GH}/api/x?a=1&b=%20`, method: 'GET', body: null, headers: {} }],
      ['absolute same-origin .netlify path', `[location.origin + '/.netlify/functions/f']`,
        { url: `${GH}/.netlify/functions/f`, method: 'GET', body: null, headers: {} }],
      ['relative to the page', `['../api/rel?x']`,
        { url: `${GH}/api/rel?x`, method: 'GET', body: null, headers: {} }],
      ['URL object', `[new URL('/api/u#h', location.href)]`,
        { url: `${GH}/api/u`, method: 'GET', body: null, headers: {} }],
      ['string body, method upper-cased, headers lower-cased and joined', `['/api/p', {
          method: 'post', body: '{"a":1}',
          headers: [['X-Foo', 'one'], ['x-foo', 'two'], ['Content-Type', 'application/json']] }]`,
        { url: `${GH}/api/p`, method: 'POST', body: '{"a":1}',
          headers: { 'x-foo': 'one, two', 'content-type': 'application/json' } }],
      ['header object and Headers instance', `['/api/h', { headers: new Headers({ 'X-Token': 'abc' }) }]`,
        { url: `${GH}/api/h`, method: 'GET', body: null, headers: { 'x-token': 'abc' } }],
      ['empty string body is a body', `['/api/e', { method: 'PUT', body: '' }]`,
        { url: `${GH}/api/e`, method: 'PUT', body: '', headers: {} }],
      ['form-data body is not relayed', `['/api/f', { method: 'POST', body: (() => { const f = new FormData(); f.append('a', 'b'); return f; })() }]`,
        { url: `${GH}/api/f`, method: 'POST', body: null, headers: {} }],
      ['binary body is not relayed', `['/api/b', { method: 'POST', body: new Uint8Array([1, 2, 3]) }]`,
        { url: `${GH}/api/b`, method: 'POST', body: null, headers: {} }],
      ['search-params body is not relayed', `['/api/s', { method: 'POST', body: new URLSearchParams('a=1') }]`,
        { url: `${GH}/api/s`, method: 'POST', body: null, headers: {} }],
      ['request object keeps its method, loses body and headers', `[new Request('/api/r?q=1', {
          method: 'PATCH', body: 'secret', headers: { 'X-A': '1' } })]`,
        { url: `${GH}/api/r?q=1`, method: 'PATCH', body: null, headers: {} }],
      ['init method wins over the request object', `[new Request('/api/r2', { method: 'DELETE' }), { method: 'put' }]`,
        { url: `${GH}/api/r2`, method: 'PUT', body: null, headers: {} }],
      ['a header list that cannot be built stays empty', `['/api/bad', { headers: { 'bad name': 'x' } }]`,
        { url: `${GH}/api/bad`, method: 'GET', body: null, headers: {} }],
      ['null init', `['/api/n', null]`,
        { url: `${GH}/api/n`, method: 'GET', body: null, headers: {} }],
    ];
    const got = [];
    for (const [label, args] of CASES) {
      const before = (await relays()).length;
      await page.evaluate(`fetch(...${args}).then((r) => r.status)`);
      const after = await relays();
      got.push([label, after.slice(before)]);
    }
    assert.deepEqual(got, CASES.map(([label, , want]) => [label, [want]]));
    await context.close();
  });

  test('other addresses go to the engine\'s own fetch', async () => {
    const { page, relays, context } = await openApp();
    const CASES = [
      ['/apix', `app /apix`],
      ['/api', `app /api`],
      ['/API/x', `app /API/x`],
      ['/data.json?api/', `app /data.json`],
      [`${env.outsideOrigin}/api/x`, `outside /api/x`],
    ];
    for (const [addr, hit] of CASES) {
      env.hits.length = 0;
      const text = await page.evaluate((a) => fetch(a).then((r) => r.text()), addr);
      assert.ok(text.startsWith('server'), `${addr}: ${text}`);
      assert.ok(env.hits.includes(hit), `${addr} reached ${hit}`);
    }
    assert.deepEqual(await relays(), []);
    await context.close();
  });

  test('requests the bridge cannot prepare go to the engine\'s own fetch unchanged', async () => {
    // Without a command bridge the call throws before it is made.
    {
      const { page, context } = await openApp({ standIn: false });
      env.hits.length = 0;
      assert.equal(await page.evaluate(() => fetch('/api/direct', { method: 'POST', body: 'b' }).then((r) => r.text())),
        'server POST /api/direct');
      await context.close();
    }
    // An address whose url getter throws: the engine then reads it as it likes.
    {
      const { page, relays, context } = await openApp();
      const text = await page.evaluate(() => fetch({
        get url() { throw new Error('no'); },
        toString() { return '/api/y'; },
      }).then((r) => r.text()));
      assert.equal(text, 'server GET /api/y');
      assert.deepEqual(await relays(), []);
      await context.close();
    }
  });

  test('replies become responses with their status, headers and bytes', async () => {
    const { page, context } = await openApp({
      before: `window.__velkinReply = (cmd, a) => {
        const bytes = new Uint8Array(256).map((_, i) => i);
        const b64 = btoa(String.fromCharCode(...bytes));
        const replies = {
          '/api/404': { status: 404, headers: { 'content-type': 'application/json', 'x-a': 'b' }, body: btoa('{"error":"weg"}') },
          '/api/bin': { status: 200, headers: { 'content-type': 'application/octet-stream' }, body: b64 },
          '/api/500': { status: 500, headers: {}, body: btoa('kaputt') },
          '/api/empty': { status: 200, headers: {}, body: '' },
        };
        return Promise.resolve(replies[new URL(a.url).pathname]);
      };`,
    });
    const out = await page.evaluate(async () => {
      const r404 = await fetch('/api/404');
      const bin = new Uint8Array(await (await fetch('/api/bin')).arrayBuffer());
      const r500 = await fetch('/api/500');
      const empty = await fetch('/api/empty');
      return {
        s404: r404.status, ok404: r404.ok, type: r404.headers.get('content-type'), xa: r404.headers.get('x-a'),
        json: await r404.json(),
        binOk: bin.length === 256 && bin.every((v, i) => v === i),
        s500: r500.status, t500: await r500.text(),
        empty: await empty.text(),
      };
    });
    assert.deepEqual(out, {
      s404: 404, ok404: false, type: 'application/json', xa: 'b', json: { error: 'weg' },
      binOk: true, s500: 500, t500: 'kaputt', empty: '',
    });
    await context.close();
  });

  test('statuses that cannot carry a body, or cannot make a response at all', async () => {
    const { page, context } = await openApp({
      before: `window.__velkinReply = (cmd, a) => Promise.resolve({
        status: Number(new URL(a.url).pathname.slice(5)), headers: { 'x-s': 'y' }, body: '' });`,
    });
    const out = await page.evaluate(async () => {
      const res = {};
      for (const s of [200, 204, 205, 304, 599, 101, 199, 600]) {
        try {
          const r = await fetch(`/api/${s}`);
          res[s] = { status: r.status, body: r.body === null ? null : await r.text(), h: r.headers.get('x-s') };
        } catch (e) {
          res[s] = { rejected: typeof e === 'string' ? e : `not a string: ${e}` };
        }
      }
      return res;
    });
    assert.deepEqual(out, {
      200: { status: 200, body: '', h: 'y' },
      204: { status: 204, body: null, h: 'y' },
      205: { status: 205, body: null, h: 'y' },
      304: { status: 304, body: null, h: 'y' },
      599: { status: 599, body: '', h: 'y' },
      101: { rejected: 'ungültige Antwort: Status 101' },
      199: { rejected: 'ungültige Antwort: Status 199' },
      600: { rejected: 'ungültige Antwort: Status 600' },
    });
    await context.close();
  });

  test('a rejected relay call rejects the fetch with its text', async () => {
    const { page, context } = await openApp({
      before: `window.__velkinReply = () => Promise.reject('nicht erlaubt');`,
    });
    const out = await page.evaluate(() => fetch('/api/x').then(() => 'resolved', (e) => e));
    assert.equal(out, 'nicht erlaubt');
    await context.close();
  });

  test('answers come back in the order they finish, each to its own request', async () => {
    const { page, context } = await openApp({
      before: `window.__pending = {};
        window.__velkinReply = (cmd, a) => new Promise((ok) => { window.__pending[new URL(a.url).pathname] = ok; });`,
    });
    const out = await page.evaluate(async () => {
      const order = [];
      const one = fetch('/api/one').then((r) => r.text()).then((t) => { order.push(t); return t; });
      const two = fetch('/api/two').then((r) => r.text()).then((t) => { order.push(t); return t; });
      window.__pending['/api/two']({ status: 200, headers: {}, body: btoa('zwei') });
      await two;
      window.__pending['/api/one']({ status: 200, headers: {}, body: btoa('eins') });
      return [await one, await two, order];
    });
    assert.deepEqual(out, ['eins', 'zwei', ['zwei', 'eins']]);
    await context.close();
  });

  test('on another origin its own /api/ requests are relayed', async () => {
    const ctx = await env.newPage();
    await ctx.page.goto(`${env.outsideOrigin}/app/page.html`);
    await ctx.page.evaluate(() => fetch('/api/z?k=v'));
    assert.deepEqual((await ctx.relays()).map((r) => r.url), [`${GH}/api/z?k=v`]);
    await ctx.context.close();
  });
});
