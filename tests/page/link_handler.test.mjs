// The open-URL service's link handler: which clicks it hands to the default program.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { launchChromium } from '../lib/chromium.mjs';
import { startStaticServer } from '../lib/static_server.mjs';

const HANDLER = await readFile(new URL('../../src/shell/open_url_link_handler.js', import.meta.url), 'utf8');

// The page: one link per case, a link inside a shadow root, and a page listener that prevents
// the default of the links marked data-page-prevents.
const PAGE = `<!doctype html><html><head><meta charset="utf-8"></head><body>
<a id="mailBlank" href="mailto:info@korvanta.example" target="_blank">mail</a>
<a id="mailPlain" href="mailto:info@korvanta.example">mail</a>
<a id="telBlank" href="tel:+49301234567" target="_blank">tel</a>
<a id="own" href="/velkin-fonts/index.html?q=1#x">own page</a>
<a id="webBlank" href="https://Fonts.Example.ORG/a b?x=ä" target="_blank">web</a>
<a id="ftpBlank" href="ftp://files.example.org/x" target="_blank">ftp</a>
<a id="jsBlank" href="javascript:void(0)" target="_blank">js</a>
<a id="noHref" target="_blank">no address</a>
<a id="nested" href="mailto:nested@korvanta.example" target="_blank"><span id="inner">inner</span></a>
<a id="prevented" href="mailto:p@korvanta.example" target="_blank" data-page-prevents>prevented</a>
<a id="download" href="/file.zip" download target="_blank">download</a>
<div id="host"></div>
<script>
  document.getElementById('host').attachShadow({ mode: 'open' }).innerHTML =
    '<a id="shadow" href="mailto:shadow@korvanta.example" target="_blank">shadow</a>';
  document.addEventListener('click', (e) => {
    if (e.target.closest && e.target.closest('[data-page-prevents]')) e.preventDefault();
  });
</script>
</body></html>`;

let browser, server;
before(async () => {
  browser = await launchChromium();
  server = await startStaticServer('.', {
    routes: {
      '/page.html': (req, res) => {
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
        res.end(PAGE);
      },
    },
  });
});
after(async () => {
  await browser?.close();
  await server?.close();
});

async function open({ bridge = true, errors } = {}) {
  const ctx = await browser.newContext();
  // Nothing leaves the machine: every request to another host is refused.
  await ctx.route(/^(?!http:\/\/127\.0\.0\.1[:/])/, (route) => route.abort());
  const page = await ctx.newPage();
  if (errors) page.on('pageerror', (e) => errors.push(e));
  // A recording stand-in for the command bridge, installed before the handler like the real one.
  if (bridge) await page.addInitScript(() => {
    window.__calls = [];
    Object.defineProperty(window, '__velkin', {
      value: Object.freeze({
        invoke(cmd, args) {
          window.__calls.push({ cmd, args });
          return Promise.reject('refused');  // the handler does not care
        },
      }),
    });
  });
  await page.addInitScript(HANDLER);
  // Runs after the handler (same target, registered later): records the outcome and keeps the
  // page where it is.
  await page.addInitScript(() => {
    window.__prevented = [];
    window.addEventListener('click', (e) => {
      window.__prevented.push(e.defaultPrevented);
      e.preventDefault();
    });
  });
  await page.goto(server.url + '/page.html');
  return { ctx, page };
}

const CASES = [
  { name: 'target _blank mailto opens', sel: '#mailBlank', url: 'mailto:info@korvanta.example' },
  { name: 'middle button is left alone', sel: '#mailBlank', button: 'middle' },
  { name: 'Alt is left alone', sel: '#mailBlank', modifiers: ['Alt'] },
  { name: 'Meta is left alone', sel: '#mailBlank', modifiers: ['Meta'] },
  { name: 'plain mailto click is left alone', sel: '#mailPlain' },
  { name: 'Ctrl on a plain mailto link opens', sel: '#mailPlain', modifiers: ['Control'], url: 'mailto:info@korvanta.example' },
  { name: 'target _blank tel opens', sel: '#telBlank', url: 'tel:+49301234567' },
  { name: 'Ctrl+click on an own-origin link opens', sel: '#own', modifiers: ['Control'], own: '/velkin-fonts/index.html?q=1#x' },
  { name: 'Shift+click on an own-origin link opens', sel: '#own', modifiers: ['Shift'], own: '/velkin-fonts/index.html?q=1#x' },
  { name: 'plain own-origin click is left alone', sel: '#own' },
  { name: 'web address is sent serialised', sel: '#webBlank', url: 'https://fonts.example.org/a%20b?x=%C3%A4' },
  { name: 'ftp is left alone', sel: '#ftpBlank' },
  { name: 'javascript: is left alone', sel: '#jsBlank' },
  { name: 'a link without address is left alone', sel: '#noHref' },
  { name: 'a click inside the link opens it', sel: '#inner', url: 'mailto:nested@korvanta.example' },
  { name: 'a link in a shadow root opens', sel: '#host >> #shadow', url: 'mailto:shadow@korvanta.example' },
  { name: 'a click the page prevented is left alone', sel: '#prevented' },
  { name: 'a download link in a new tab opens', sel: '#download', own: '/file.zip' },
];

test('link handler: which clicks reach launcher.open_url', async () => {
  const { ctx, page } = await open();
  try {
    for (const c of CASES) {
      await page.evaluate(() => {
        window.__calls.length = 0;
        window.__prevented.length = 0;
      });
      await page.click(c.sel, { button: c.button || 'left', modifiers: c.modifiers || [] });
      const { calls, prevented } = await page.evaluate(() => ({ calls: window.__calls, prevented: window.__prevented }));
      const url = c.own ? server.url + c.own : c.url;
      if (url) {
        assert.deepEqual(calls, [{ cmd: 'launcher.open_url', args: { url } }], c.name);
        assert.deepEqual(prevented, [true], c.name);
      } else {
        assert.deepEqual(calls, [], c.name);
        // The web view keeps the click: nothing prevented it (except the page itself).
        if (!c.button) assert.deepEqual(prevented, [c.sel === '#prevented'], c.name);
      }
    }
  } finally {
    await ctx.close();
  }
});

test('link handler: a page without the command bridge keeps its clicks', async () => {
  const errors = [];
  const { ctx, page } = await open({ bridge: false, errors });
  await page.click('#mailBlank');
  assert.deepEqual(await page.evaluate(() => window.__prevented), [false]);
  assert.deepEqual(errors, []);
  await ctx.close();
});
