// Outside links and window.open calls go to the open-URL service; everything else stays
// with the web view.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { html, startBridgeEnv } from '../lib/bridge_page.mjs';
import { settleToShowNothingHappens } from '../lib/waiting.mjs';

let env;
before(async () => { env = await startBridgeEnv(); });
after(async () => { await env?.close(); });

// Records, after every listener of the document, whether the click's default action was
// prevented, then prevents it so that no test navigates away.
const RECORDER = `<script>
  window.__clicks = [];
  window.addEventListener('click', (e) => {
    const a = e.target.closest('a');
    window.__clicks.push({ id: a && a.id, prevented: e.defaultPrevented });
    e.preventDefault();
  });
</script>`;

function linkPage(links) {
  const items = links.map(([href, attrs], i) =>
    `<p><a id="l${i}" href="${href.replace(/"/g, '&quot;')}" ${attrs}>link ${i}</a></p>`);
  return html(items.join('\n') + RECORDER);
}

async function clickAll(page, opens, links) {
  const seen = [];
  for (let i = 0; i < links.length; i++) {
    const before = (await opens()).length;
    await page.click(`#l${i}`);
    const after = await opens();
    const clicks = await page.evaluate(() => window.__clicks);
    seen.push({
      href: links[i][0],
      opened: after.length > before ? after.slice(before) : null,
      prevented: clicks.at(-1).prevented,
    });
  }
  return seen;
}

describe('link rule', () => {
  test('only http(s) links to hosts outside localhost open outside', async () => {
    const outside = env.outsideOrigin;
    // [href as written, extra attributes, address handed to the open-URL service or null]
    const LINKS = [
      ['https://example.com', '', 'https://example.com/'],
      ['HTTP://Example.COM:80/a b?x=1#top', '', 'http://example.com/a%20b?x=1#top'],
      ['//cdn.example.org/x', '', 'http://cdn.example.org/x'],
      [`${outside}/page.html`, '', `${outside}/page.html`],
      ['https://localhost.example.com/', '', 'https://localhost.example.com/'],
      ['http://localhost:9/x', '', null],
      ['https://localhost/x', '', null],
      ['http://app.localhost/x', '', null],
      ['http://a.b.LOCALHOST:8/', '', null],
      ['mailto:info@example.com', '', null],
      ['tel:+4930123456', '', null],
      ['ftp://example.com/file', '', null],
      ['other.html', '', null],
      ['../up/page.html?q=1#f', '', null],
      ['#anchor', '', null],
      ['http://[::1', '', null],
      ['https://example.com/font.zip', 'download', null],
      ['https://example.com/a.ttf', 'download="a.ttf"', null],
    ];
    env.pages['/dir/links.html'] = linkPage(LINKS);
    const { page, opens, context, errors } = await env.newPage();
    await page.goto(`${env.appOrigin}/dir/links.html`);
    const seen = await clickAll(page, opens, LINKS);
    assert.deepEqual(seen, LINKS.map(([href, , url]) => ({
      href, opened: url ? [url] : null, prevented: !!url,
    })));
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('relative links resolve against the page address', async () => {
    const LINKS = [
      ['next.html', '', null],
      ['/top.html?a=1', '', null],
      ['http://app.localhost/x', '', null],
    ];
    env.pages['/dir/rel.html'] = linkPage(LINKS);
    const { page, opens, context } = await env.newPage();

    await page.goto(`${env.appOrigin}/dir/rel.html`);
    let seen = await clickAll(page, opens, LINKS);
    assert.deepEqual(seen.map((s) => s.opened), [null, null, null]);

    // The same links on a page outside .localhost are outside addresses themselves.
    await page.goto(`${env.outsideOrigin}/dir/rel.html`);
    seen = await clickAll(page, opens, LINKS);
    assert.deepEqual(seen.map((s) => s.opened), [
      [`${env.outsideOrigin}/dir/next.html`],
      [`${env.outsideOrigin}/top.html?a=1`],
      null,
    ]);
    await context.close();
  });

  test('clicks inside a link count, the event goes on, links without href are ignored', async () => {
    env.pages['/nested.html'] = html(`
      <a id="out" href="https://example.com/n"><span><b id="inner">deep</b></span></a>
      <a id="plain">no address</a>
      <script>
        window.__own = 0;
        document.getElementById('out').addEventListener('click', () => window.__own++);
      </script>` + RECORDER);
    const { page, opens, context } = await env.newPage();
    await page.goto(`${env.appOrigin}/nested.html`);
    await page.click('#inner');
    await page.click('#plain');
    assert.deepEqual(await opens(), ['https://example.com/n']);
    assert.equal(await page.evaluate(() => window.__own), 1);
    assert.deepEqual(await page.evaluate(() => window.__clicks.map((c) => c.prevented)), [true, false]);
    await context.close();
  });

  test('a failing or missing open-URL service is not reported to the page', async () => {
    env.pages['/fail.html'] = html(`<a id="out" href="https://example.com/f">x</a>
      <script>
        window.__rejections = 0;
        window.addEventListener('unhandledrejection', () => window.__rejections++);
      </script>` + RECORDER);
    for (const setup of [
      { before: `window.__velkinReply = () => Promise.reject('Not allowed to open url x');` },
      { before: `window.__velkinReply = () => { throw new Error('bridge broke'); };` },
      { standIn: false },
    ]) {
      const { page, context, errors } = await env.newPage(setup);
      await page.goto(`${env.appOrigin}/fail.html`);
      await page.click('#out');
      assert.equal(await page.evaluate(() => window.open('https://example.com/w')), null);
      // an unhandled rejection would be reported in this time
      await settleToShowNothingHappens(50);
      assert.equal(await page.evaluate(() => window.__rejections), 0);
      assert.deepEqual(errors, []);
      assert.equal(page.url(), `${env.appOrigin}/fail.html`);
      await context.close();
    }
  });
});

describe('window.open', () => {
  test('outside addresses open outside and give null', async () => {
    env.pages['/open.html'] = html('<p>open</p>');
    const { page, opens, context } = await env.newPage();
    let popups = 0;
    context.on('page', () => popups++);
    await page.goto(`${env.appOrigin}/open.html`);
    const results = await page.evaluate(() => [
      window.open('https://example.com/w', '_blank', 'noopener'),
      window.open('//example.org'),
      window.open(new URL('https://example.net/u')),
    ]);
    assert.deepEqual(results, [null, null, null]);
    assert.deepEqual(await opens(), ['https://example.com/w', 'http://example.org/', 'https://example.net/u']);
    assert.equal(popups, 0);
    await context.close();
  });

  test('inside addresses go to the web view with all arguments', async () => {
    env.pages['/open.html'] = html('<p>open</p>');
    env.pages['/inner.html'] = html('<p>inner</p>');
    const { page, opens, context } = await env.newPage();
    await page.goto(`${env.appOrigin}/open.html`);
    const [popup, result] = await Promise.all([
      context.waitForEvent('page'),
      page.evaluate(() => {
        const w = window.open('/inner.html', 'named', 'popup');
        return { isWindow: w !== null && w.name === 'named' };
      }),
    ]);
    await popup.waitForLoadState();
    assert.equal(popup.url(), `${env.appOrigin}/inner.html`);
    assert.deepEqual(result, { isWindow: true });
    // No arguments at all: the engine's own about:blank window.
    assert.equal(await page.evaluate(() => window.open() !== null), true);
    assert.deepEqual(await opens(), []);
    await context.close();
  });

  test('on an outside page a relative address is outside too', async () => {
    env.pages['/open.html'] = html('<p>open</p>');
    const { page, opens, context } = await env.newPage();
    await page.goto(`${env.outsideOrigin}/open.html`);
    assert.equal(await page.evaluate(() => window.open('x.html')), null);
    assert.deepEqual(await opens(), [`${env.outsideOrigin}/x.html`]);
    await context.close();
  });
});

test('a second run of the script in the same document changes nothing', async () => {
  env.pages['/twice.html'] = html(`<a id="l0" href="https://example.com/t">x</a>
    <p class="chip b">Webversion · 1.0</p>` + RECORDER);
  const { page, opens, relays, context } = await env.newPage({ bridgeTwice: true });
  await page.goto(`${env.appOrigin}/twice.html`);
  await page.click('#l0');
  await page.evaluate(() => fetch('/api/x'));
  assert.deepEqual(await opens(), ['https://example.com/t']);
  assert.equal((await relays()).length, 1);
  assert.equal(await page.evaluate(() => document.head.querySelectorAll('style').length), 1);
  assert.equal(await page.evaluate(() => window.__velkinWin), 1);
  await context.close();
});
