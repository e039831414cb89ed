// The page bridge in the real application: the catalogue page after the desktop look, and outside
// links and window.open reaching the desktop's default browser. Backend requests through the
// relay: relay.test.mjs.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { after, before, describe, test } from 'node:test';

import { settleToShowNothingHappens } from '../lib/waiting.mjs';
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
  // Time in which a load that the bridge failed to stop would begin.
  const settle = () => settleToShowNothingHappens(500);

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
