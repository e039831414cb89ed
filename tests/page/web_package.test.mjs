// The dialog's "Für Webseiten" section against the loopback stand-in of the CSS API and its font
// host: the embed code for the choices, the web package's round trip into a page that has no
// network but the unpacked folder, the answers it refuses, axe and the keyboard.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { AXE_SOURCE, AXE_RUN, describeViolations } from '../lib/axe_audit.mjs';
import { repoPath } from '../lib/catalogue_bench.mjs';
import { launchChromium } from '../lib/chromium.mjs';
import { startStaticServer } from '../lib/static_server.mjs';
import { settleToShowNothingHappens } from '../lib/waiting.mjs';
import { WEB_FONTS, startWebPackageSite } from '../lib/web_package_site.mjs';

let site;
let browser;
let tmp;
before(async () => {
  // A file that says nothing of its length and goes on past 10 MB, piece by piece.
  const endless = (req, res) => {
    res.writeHead(200, { 'Content-Type': 'font/woff2' });
    const piece = Buffer.alloc(1024 * 1024, 1);
    piece.write('wOF2');
    let sent = 0;
    const more = () => {
      while (sent < 12 && res.write(piece)) sent++;
      if (sent < 12) res.once('drain', more);
      else res.end();
    };
    res.on('close', () => res.off('drain', more));
    more();
  };
  [site, browser] = await Promise.all([startWebPackageSite({ fontRoutes: { '/endless.woff2': endless } }), launchChromium()]);
  tmp = mkdtempSync(join(tmpdir(), 'velkin-web-package-'));
});
after(async () => {
  await browser?.close();
  await site?.close();
  if (tmp) rmSync(tmp, { recursive: true, force: true });
});

// The catalogue page in a fresh context. Only loopback is reached. Every fetch the page makes
// is counted, with the most that ran at once for the font host.
async function openPage({ permissions = [] } = {}) {
  const ctx = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 1000 }, permissions });
  const page = await ctx.newPage();
  await page.route((u) => !/^http:\/\/127\.0\.0\.1[:/]/.test(u.href), (r) => r.abort('blockedbyclient'));
  await page.addInitScript((host) => {
    const plain = window.fetch;
    window.__fetches = [];
    window.__mostAtOnce = 0;
    let running = 0;
    window.fetch = function (input, init) {
      const url = String(input instanceof Request ? input.url : input);
      window.__fetches.push(url);
      if (!url.startsWith(host + '/')) return plain.call(this, input, init);
      window.__mostAtOnce = Math.max(window.__mostAtOnce, ++running);
      const p = plain.call(this, input, init);
      p.then((r) => r.clone().arrayBuffer().catch(() => {}), () => {}).finally(() => running--);
      return p;
    };
  }, site.api.fontHost);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(site.url);
  await page.waitForSelector('.fc');
  return { ctx, page, errors, close: () => ctx.close() };
}

async function openSection(page, name) {
  await page.locator('.fc', { has: page.locator(`.nm b:text-is("${name}")`) }).locator('.nm').click();
  await page.waitForFunction(() => !document.getElementById('dlg').hidden);
  await page.click('#wfToggle');
}

const subsetsShown = (page) => page.waitForSelector('#wfSubsets input');

// What the section shows: ticked styles, axes mode, subsets (ticked marked "*"), the code.
const section = (page) => page.evaluate(() => ({
  styles: [...document.querySelectorAll('#wfBody [data-style]:checked')].map((i) => i.dataset.style),
  mode: document.querySelector('[name=wfMode]:checked')?.value ?? null,
  subsets: [...document.querySelectorAll('#wfSubsets label')].map((l) => l.textContent.trim() + (l.querySelector('input').checked ? '*' : '')),
  link: document.getElementById('wfLink').textContent,
  rule: document.getElementById('wfRule').textContent,
  zip: !document.getElementById('wfZip').disabled,
}));

const linkFor = (family) => `<link rel="stylesheet" href="${site.api.cssApi}?family=${family}&display=swap">`;
const message = (page) => page.$eval('#dMsg', (m) => [m.className, m.textContent]);

async function pack(page, name) {
  const [dl] = await Promise.all([page.waitForEvent('download'), page.click('#wfZip')]);
  assert.equal(dl.suggestedFilename(), `${name} – Web – Velkin Fonts.zip`);
  const file = join(tmp, dl.suggestedFilename());
  await dl.saveAs(file);
  await page.waitForFunction(() => document.getElementById('dMsg').classList.contains('ok'));
  return file;
}

function unpack(file) {
  const dir = mkdtempSync(join(tmp, 'unpacked-'));
  execFileSync('unzip', ['-q', file, '-d', dir]);
  return dir;
}

test('the choices make the link and the rule; Kopieren puts them on the clipboard', async () => {
  const t = await openPage({ permissions: ['clipboard-read', 'clipboard-write'] });
  try {
    // A family with axes: the whole range by default, Regular ticked.
    await openSection(t.page, 'Roboto Flex');
    await subsetsShown(t.page);
    await t.page.waitForSelector('[name=wfMode]');
    assert.deepEqual(await section(t.page), {
      styles: ['0,400'],
      mode: 'range',
      subsets: ['cyrillic-ext', 'cyrillic', 'greek', 'vietnamese', 'latin-ext*', 'latin*'],
      link: linkFor('Roboto+Flex:wdth,wght@25..151,100..1000'),
      rule: 'font-family: "Roboto Flex", sans-serif;',
      zip: true,
    });
    // As the sliders stand, following them as they move.
    await t.page.check('[name=wfMode][value=sliders]');
    await t.page.$eval('#ax-wght', (r) => {
      r.value = '650';
      r.dispatchEvent(new Event('input', { bubbles: true }));
    });
    let s = await section(t.page);
    assert.equal(s.link, linkFor('Roboto+Flex:wdth,wght@100,650'));
    assert.equal(s.rule, 'font-family: "Roboto Flex", sans-serif;\nfont-variation-settings: "wdth" 100, "wght" 650;');
    // The named styles alone.
    await t.page.check('[name=wfMode][value=static]');
    await t.page.check('[data-style="0,700"]');
    assert.equal((await section(t.page)).link, linkFor('Roboto+Flex:ital,wght@0,400;0,700'));

    await t.page.click('#wfCopyLink');
    assert.equal(await t.page.evaluate(() => navigator.clipboard.readText()), linkFor('Roboto+Flex:ital,wght@0,400;0,700'));
    assert.deepEqual(await message(t.page), ['msg ok', 'Kopiert.']);
    await t.page.click('#wfCopyRule');
    assert.equal(await t.page.evaluate(() => navigator.clipboard.readText()), 'font-family: "Roboto Flex", sans-serif;');
    await t.page.keyboard.press('Escape');

    // A family without axes: styles only; the rule's fallback follows the category.
    await openSection(t.page, 'Lato');
    await subsetsShown(t.page);
    assert.equal(await t.page.$eval('#wfAxes', (f) => f.hidden), true);
    await t.page.check('[data-style="1,700"]');
    s = await section(t.page);
    assert.equal(s.link, linkFor('Lato:ital,wght@0,400;1,700'));
    // Nothing ticked: no code to copy and no package.
    for (const k of ['0,400', '1,700']) await t.page.uncheck(`[data-style="${k}"]`);
    s = await section(t.page);
    assert.deepEqual([s.link, s.zip, await t.page.$eval('#wfCopyLink', (b) => b.disabled)], ['–', false, true]);
    await t.page.check('[data-style="0,400"]');
    for (const k of ['latin', 'latin-ext']) await t.page.locator('#wfSubsets label', { hasText: new RegExp(`^ ?${k}$`) }).locator('input').uncheck();
    assert.equal((await section(t.page)).zip, false);
    assert.deepEqual(t.errors, []);
  } finally {
    await t.close();
  }
});

test('the package round trip: unpacked, its fonts.css loads and applies the faces with no other host', async () => {
  const t = await openPage();
  try {
    await openSection(t.page, 'Roboto');
    await t.page.check('[name=wfMode][value=static]');
    await subsetsShown(t.page);
    for (const k of ['0,700', '1,400']) await t.page.check(`[data-style="${k}"]`);
    const file = await pack(t.page, 'Roboto');
    const kb = Math.round(statSync(file).size / 1024);
    assert.deepEqual(await message(t.page), ['msg ok', `Web-Paket geladen: 3 Schnitte, 2 Zeichensätze, ${kb} KB.`]);

    // Each file fetched once, from the font host, at most 6 at a time.
    const fetched = await t.page.evaluate((host) => window.__fetches.filter((u) => u.startsWith(host)), site.api.fontHost);
    assert.equal(fetched.length, 6);
    assert.equal(new Set(fetched).size, 6);
    assert.ok(await t.page.evaluate(() => window.__mostAtOnce) <= 6);

    const dir = unpack(file);
    const names = ['latin', 'latin-ext'].flatMap((s) => ['400-normal', '700-normal', '400-italic'].map((w) => `roboto-${s}-${w}.woff2`));
    assert.deepEqual(readdirSync(join(dir, 'Roboto/fonts')).sort(), names.sort());
    assert.deepEqual(readdirSync(join(dir, 'Roboto')).sort(), ['LICENSE.txt', 'LIESMICH.txt', 'fonts', 'fonts.css']);
    const css = readFileSync(join(dir, 'Roboto/fonts.css'), 'utf8');
    assert.doesNotMatch(css, /\/\/|https?:/, 'no absolute address');
    assert.equal(css.match(/@font-face/g).length, 6);
    assert.equal(css.match(/font-display: swap;/g).length, 6);
    for (const n of names) assert.ok(css.includes(`src: url(fonts/${n}) format("woff2");`), n);
    const readme = readFileSync(join(dir, 'Roboto/LIESMICH.txt'), 'utf8').trimEnd().split(/\r\n/);
    assert.equal(readme.length, 3);
    assert.match(readme[0], /<link rel="stylesheet" href="fonts\.css">/);
    assert.match(readme[1], /font-family: "Roboto", sans-serif;/);
    assert.match(readme[2], /Apache License 2\.0.*LICENSE\.txt/);
    assert.equal(readFileSync(join(dir, 'Roboto/LICENSE.txt'), 'utf8'), 'Roboto: licence text\n');

    // A page with no network but the unpacked folder.
    writeFileSync(join(dir, 'index.html'), '<!doctype html><meta charset="utf-8"><link rel="stylesheet" href="Roboto/fonts.css">' +
      '<p id="bold" style="font:700 40px Roboto, monospace">Grüße ő</p><p id="italic" style="font:italic 400 40px Roboto, monospace">Kursiv</p>');
    const local = await startStaticServer(dir);
    const ctx = await browser.newContext();
    try {
      const page = await ctx.newPage();
      const asked = [];
      await page.route('**/*', (r) => {
        asked.push(r.request().url());
        return r.request().url().startsWith(local.url + '/') ? r.continue() : r.abort('blockedbyclient');
      });
      await page.goto(local.url + '/index.html');
      const loaded = await page.evaluate(async () => {
        await document.fonts.ready;
        return [...document.fonts].filter((f) => f.status === 'loaded').map((f) => `${f.weight} ${f.style} ${f.unicodeRange.startsWith('U+0-FF') ? 'latin' : 'latin-ext'}`).sort();
      });
      assert.deepEqual(loaded, ['400 italic latin', '700 normal latin', '700 normal latin-ext']);
      // The text is set in the packed faces, not in the fallback.
      const cdp = await ctx.newCDPSession(page);
      await cdp.send('DOM.enable');
      await cdp.send('CSS.enable');
      const { root } = await cdp.send('DOM.getDocument');
      for (const id of ['bold', 'italic']) {
        const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#' + id });
        const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
        assert.deepEqual(fonts.map((f) => [f.familyName, f.isCustomFont]), [['Roboto', true]], id);
      }
      assert.ok(asked.every((u) => u.startsWith(local.url + '/')), asked.join('\n'));
    } finally {
      await ctx.close();
      await local.close();
    }

    // A variable face keeps its ranges, and its file name says so.
    await t.page.keyboard.press('Escape');
    await openSection(t.page, 'Roboto Flex');
    await subsetsShown(t.page);
    const flex = unpack(await pack(t.page, 'Roboto Flex'));
    assert.deepEqual(readdirSync(join(flex, 'Roboto Flex/fonts')).sort(),
      ['roboto-flex-latin-100-1000-normal.woff2', 'roboto-flex-latin-ext-100-1000-normal.woff2']);
    const flexCss = readFileSync(join(flex, 'Roboto Flex/fonts.css'), 'utf8');
    assert.match(flexCss, /font-weight: 100 1000;\n {2}font-stretch: 25% 151%;/);
    assert.deepEqual(await message(t.page), ['msg ok', `Web-Paket geladen: 1 Schnitt, 2 Zeichensätze, ${Math.round(statSync(join(tmp, 'Roboto Flex – Web – Velkin Fonts.zip')).size / 1024)} KB.`]);
    assert.deepEqual(t.errors, []);
  } finally {
    await t.close();
  }
});

test('answers it refuses: a text in the message line and no archive', async () => {
  const host = site.api.fontHost;
  const lato = WEB_FONTS.find((f) => f.n === 'Lato');
  const rule = (url, format = 'woff2', family = 'Lato') => `/* latin */\n@font-face {\n  font-family: '${family}';\n  src: url(${url}) format('${format}');\n}\n`;
  const css = (body, type = 'text/css; charset=utf-8') => (r) => r.fulfill({ status: 200, contentType: type, headers: { 'Access-Control-Allow-Origin': '*' }, body });
  const file = (status, body) => (r) => r.fulfill({ status, contentType: 'font/woff2', headers: { 'Access-Control-Allow-Origin': '*' }, body });
  const big = Buffer.alloc(10 * 1024 * 1024 + 1, 1);
  big.write('wOF2');
  const cases = [
    ['the style sheet cannot be had', { css: (r) => r.abort('internetdisconnected') }, 'Web-Paket nicht geladen: Die Schriften sind nicht erreichbar. Bitte Internet prüfen.'],
    ['an answer that is no CSS', { css: css(rule(`${host}/a.woff2`), 'text/html') }, 'Web-Paket nicht geladen: Die Antwort des Schriftdienstes ist kein Stylesheet.'],
    ['a rule without a WOFF2 source', { css: css(rule(`${host}/a.ttf`, 'truetype')) }, 'Web-Paket nicht geladen: Eine Schrift gibt es nicht als WOFF2.'],
    ['an address on another host that begins like the font host', { css: css(rule(`${host}@localhost:9/a.woff2`)) },
      'Web-Paket nicht geladen: Eine Schriftdatei liegt auf einem fremden Server.'],
    ['more than 500 faces', { css: css(Array.from({ length: 501 }, (_, k) => rule(`${host}/f${k}.woff2`)).join('')) },
      'Web-Paket nicht geladen: Mehr als 500 Schnitte – bitte weniger Stile oder Zeichensätze wählen.'],
    ['a file over 10 MB', { font: file(200, big) }, 'Web-Paket nicht geladen: Eine Schriftdatei ist größer als 10 MB.'],
    ['a file over 10 MB that does not say its length', { css: css(rule(`${host}/endless.woff2`)) }, 'Web-Paket nicht geladen: Eine Schriftdatei ist größer als 10 MB.'],
    ['a file that is no WOFF2', { font: file(200, '<html>error</html>') }, 'Web-Paket nicht geladen: Eine Schriftdatei ist beschädigt.'],
    ['a file that fails', { font: file(503, 'busy') }, 'Web-Paket nicht geladen: Die Schriften sind nicht erreichbar. Bitte Internet prüfen.'],
    ['no licence file', { licence: true }, 'Web-Paket nicht geladen: Die Lizenzdatei ist nicht erreichbar.'],
  ];
  const t = await openPage();
  let downloads = 0;
  t.page.on('download', () => downloads++);
  try {
    for (const [what, how, text] of cases) {
      await t.page.unroute(`${site.api.cssApi}?**`).catch(() => {});
      await t.page.unroute(`${host}/**`).catch(() => {});
      // Only the package's own requests (display=swap); the previews keep the stand-in.
      if (how.css) await t.page.route((u) => u.href.startsWith(site.api.cssApi) && u.href.endsWith('&display=swap'), how.css);
      if (how.font) await t.page.route((u) => u.href.startsWith(host + '/'), how.font);
      if (how.licence) site.repo.fail.set(repoPath(lato, 'OFL.txt'), 404);
      try {
        await openSection(t.page, 'Lato');
        await t.page.click('#wfZip');
        await t.page.waitForFunction(() => document.getElementById('dMsg').classList.contains('err'), null, { timeout: 60_000 });
        assert.deepEqual(await message(t.page), ['msg err', text], what);
        assert.equal(await t.page.$eval('#wfZip', (b) => b.disabled), false, `${what}: the button is back`);
      } finally {
        site.repo.fail.clear();
        await t.page.unrouteAll({ behavior: 'ignoreErrors' });
        await t.page.route((u) => !/^http:\/\/127\.0\.0\.1[:/]/.test(u.href), (r) => r.abort('blockedbyclient'));
        await t.page.keyboard.press('Escape');
      }
    }
    await settleToShowNothingHappens(300);
    assert.equal(downloads, 0);
    assert.equal(await t.page.$$eval('body > a[download]', (a) => a.length), 0);
    // Nothing from another host was asked for.
    assert.ok(!(await t.page.evaluate(() => window.__fetches)).some((u) => u.includes('localhost:9')));
  } finally {
    await t.close();
  }
});

test('keyboard only, and axe finds nothing in the open section', async () => {
  const t = await openPage();
  try {
    // From the card to the section with keys alone.
    await t.page.locator('.fc', { has: t.page.locator('.nm b:text-is("Lato")') }).focus();
    await t.page.keyboard.press('Enter');
    await t.page.waitForFunction(() => !document.getElementById('dlg').hidden);
    const focused = () => t.page.evaluate(() => document.activeElement.id || document.activeElement.dataset.style || document.activeElement.dataset.subset || document.activeElement.tagName);
    const tabTo = async (id) => {
      for (let k = 0; k < 40 && (await focused()) !== id; k++) await t.page.keyboard.press('Tab');
      assert.equal(await focused(), id);
    };
    await tabTo('wfToggle');
    assert.equal(await t.page.$eval('#wfToggle', (b) => b.getAttribute('aria-expanded')), 'false');
    await t.page.keyboard.press('Enter');
    assert.equal(await t.page.$eval('#wfToggle', (b) => b.getAttribute('aria-expanded')), 'true');
    await subsetsShown(t.page);
    await t.page.keyboard.press('Tab');
    assert.equal(await focused(), '0,100');
    await t.page.keyboard.press('Space');
    assert.equal((await section(t.page)).link, linkFor('Lato:ital,wght@0,100;0,400'));

    const violations = await t.page.evaluate(AXE_SOURCE).then(() => t.page.evaluate(new Function(AXE_RUN)));
    assert.deepEqual(violations, [], describeViolations(violations));
    const snapshot = await t.page.locator('#dWeb').ariaSnapshot();
    assert.match(snapshot, /button "Für Webseiten" \[expanded\]/);
    assert.match(snapshot, /group "Stile"/);
    assert.match(snapshot, /group "Zeichensätze"/);
    assert.match(snapshot, /checkbox "latin-ext" \[checked\]/);

    await tabTo('wfZip');
    const [dl] = await Promise.all([t.page.waitForEvent('download'), t.page.keyboard.press('Enter')]);
    assert.equal(dl.suggestedFilename(), 'Lato – Web – Velkin Fonts.zip');
    await t.page.waitForFunction(() => document.getElementById('dMsg').classList.contains('ok'));
    assert.match((await message(t.page))[1], /^Web-Paket geladen: 2 Schnitte, 2 Zeichensätze, \d+ KB\.$/);
    // The focus stays where it was, and Shift+Tab walks back.
    assert.equal(await focused(), 'wfZip');
    await t.page.keyboard.press('Shift+Tab');
    assert.equal(await focused(), 'wfCopyRule');
    assert.deepEqual(t.errors, []);
  } finally {
    await t.close();
  }
});
