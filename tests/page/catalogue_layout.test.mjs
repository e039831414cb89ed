// Catalogue page as served: head, manifest, element tree, the hidden attribute, the segmented
// control, the breakpoints, and the file address rule.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startPageEnv, openCatalogue, doc, many, DIST, SRC } from '../lib/catalogue_browser.mjs';
import { FIXTURE } from '../lib/fixture_catalogue.mjs';

let env;
before(async () => { env = await startPageEnv(); });
after(async () => { await env?.close(); });

// What installing the page as an app relies on: the linked manifest loads, its start address and
// scope cover the catalogue page, its icons load at the sizes it names, and it agrees with the
// page's own name and theme colour.
test('the linked manifest: start address, scope and icons resolve, names and colours agree', async () => {
  const { page, close } = await openCatalogue(env, { catalogue: doc(FIXTURE) });
  try {
    const got = await page.evaluate(async () => {
      const href = document.querySelector('link[rel="manifest"]').href;
      const res = await fetch(href);
      const m = await res.json();
      const meta = (name) => document.querySelector(`meta[name="${name}"]`).content;
      const icons = [];
      for (const icon of m.icons) {
        const r = await fetch(new URL(icon.src, href));
        const image = await createImageBitmap(await r.blob());
        icons.push({ status: r.status, sizes: icon.sizes, loaded: `${image.width}x${image.height}`, type: icon.type });
      }
      const folder = new URL('./', location.href).href;
      return {
        status: res.status,
        start: new URL(m.start_url, href).href === folder,
        inScope: location.href.startsWith(new URL(m.scope, href).href),
        standalone: m.display === 'standalone',
        lang: m.lang === document.documentElement.lang,
        name: m.name === meta('application-name'),
        theme: m.theme_color.toLowerCase() === meta('theme-color').toLowerCase(),
        icons,
      };
    });
    assert.deepEqual({ ...got, icons: undefined }, {
      status: 200, start: true, inScope: true, standalone: true, lang: true, name: true, theme: true, icons: undefined,
    });
    assert.ok(got.icons.length > 0);
    for (const icon of got.icons) {
      assert.deepEqual(icon, { ...icon, status: 200, loaded: icon.sizes, type: 'image/png' });
    }
  } finally {
    await close();
  }
});

test('head and element tree as served', async () => {
  const { page, close } = await openCatalogue(env, { catalogue: doc(FIXTURE) });
  try {
    const head = await page.evaluate(() => {
      const h = document.head;
      return {
        lang: document.documentElement.lang,
        charset: document.characterSet,
        metas: Object.fromEntries([...h.querySelectorAll('meta[name]')].map((m) => [m.name, m.content])),
        links: [...h.querySelectorAll('link')].map((l) => [l.rel, l.getAttribute('href'), l.hasAttribute('crossorigin')]),
        title: document.title,
        scheme: getComputedStyle(document.documentElement).colorScheme,
      };
    });
    assert.equal(head.lang, 'de');
    assert.equal(head.charset, 'UTF-8');
    assert.equal(head.title, 'Velkin Fonts – Korvanta');
    assert.equal(head.scheme, 'dark');
    assert.deepEqual(head.links.slice(0, 3), [
      ['manifest', 'manifest.webmanifest', false],
      ['apple-touch-icon', '../assets/appicons/velkin-fonts-180.png', false],
      ['icon', '../assets/appicons/velkin-fonts-180.png', false],
    ]);
    assert.deepEqual(head.links.filter((l) => l[0] === 'preconnect'), [
      ['preconnect', 'https://fonts.googleapis.com', false],
      ['preconnect', 'https://fonts.gstatic.com', true],
    ]);
    assert.deepEqual(head.metas, {
      'apple-mobile-web-app-title': 'Velkin Fonts',
      'application-name': 'Velkin Fonts',
      'apple-mobile-web-app-capable': 'yes',
      'theme-color': '#1C1C1E',
      viewport: 'width=device-width,initial-scale=1,viewport-fit=cover',
      robots: 'noindex, nofollow',
    });

    // [selector, expected attributes/text]; `hidden` true means present at load
    const tree = [
      ['.back > a[href="../index.html#apps"]', { text: '← grottenhof' }],
      ['main.win > .tb > .l[aria-hidden="true"]', { html: '<i></i><i></i><i></i>' }],
      ['.tb > a#logo.qx-logo.qxl[target="_blank"][rel="noopener"][aria-label="Korvanta – zur Website"][title]', {}],
      ['#logo > .flip > img.face.word[src="../assets/logo-word-white.png"][alt="Korvanta"]', {}],
      ['#logo > .flip > img.face.mark[src="../assets/logo-mark-white.png"][alt=""]', {}],
      ['.tb > .sep[aria-hidden="true"]', {}],
      ['.tb > b', { html: '<span class="tw">Velkin</span> Fonts' }],
      ['.tb > #ver.chip.b', { text: 'Webversion · 1.0' }],
      ['.body > aside.card.side > label.srch > input#q[type="search"][placeholder="Schrift oder Designer"][autocomplete="off"][spellcheck="false"]', {}],
      ['.srch > svg[width="14"][height="14"]', {}],
      ['label.srch + .lab + input#own[type="text"][placeholder="Leer: Beispieltext je Schrift"][autocomplete="off"]', { value: '' }],
      ['#own + .sz > input#size[type="range"][min="16"][max="96"]', { value: '27' }],
      ['#size + output#sizeOut', { text: '27 px' }],
      ['aside > #cats.cats', {}],
      ['aside > select#lang', { value: 'la' }],
      ['aside > #sort.seg[role="group"][aria-label="Sortierung"]', { text: 'BeliebtA–ZNeu' }],
      ['#sort > button.on[type="button"][data-v="pop"][aria-pressed="true"]', {}],
      ['#sort > button[type="button"][data-v="az"][aria-pressed="false"]', {}],
      ['#sort > button[type="button"][data-v="new"][aria-pressed="false"]', {}],
      ['aside > .tgs > label.tg > input#fMulti[type="checkbox"]', { checked: false }],
      ['aside > .tgs > label.tg > input#fItal[type="checkbox"]', { checked: false }],
      ['aside > .tgs > label.tg > input#fVar[type="checkbox"]', { checked: false }],
      ['aside > p#sideHint.hint', { style: 'margin-top:16px' }],
      ['.body > section > .head > h2#title > span#cnt', {}],
      ['.head > button#reset.btn.sm[type="button"]', { hidden: true, text: 'Filter zurücksetzen' }],
      ['section > #grid.grid', {}],
      ['section > #empty.empty', { hidden: true, text: 'Keine Schrift gefunden. Andere Suche oder weniger Filter probieren.' }],
      ['section > #more.more', {}],
      ['main.win > .f > img[src="../assets/logo-word-white.png"][alt=""]', {}],
      ['main.win > .f > span', { text: 'Version 1.0.0 · Web · macOS · Schriften: Google Fonts, frei auch für kommerzielle Projekte' }],
      ['body > #dlg.dlg[role="dialog"][aria-modal="true"][aria-labelledby="dName"]', { hidden: true }],
      ['#dlg > .dw > .dh > .tt > h3#dName + p#dMeta', {}],
      ['#dlg > .dw > .dh > button#dClose.x[type="button"][aria-label="Schließen"]', { text: '✕' }],
      ['#dlg > .dw > #dStyles.db', {}],
      ['#dlg > .dw > .df > span#dMsg.msg + span#dGoWrap.mg > button#dGo.btn.p[type="button"]', {}],
      ['body > #toast', { hidden: true }],
    ];
    for (const [sel, want] of tree) {
      const got = await page.evaluate(([s, keys]) => {
        const e = document.querySelector(s);
        if (!e) return null;
        const out = {};
        for (const k of keys) {
          if (k === 'text') out.text = e.textContent;
          else if (k === 'html') out.html = e.innerHTML;
          else if (k === 'hidden') out.hidden = e.hidden;
          else if (k === 'style') out.style = e.getAttribute('style');
          else out[k] = e[k];
        }
        return out;
      }, [sel, Object.keys(want)]);
      assert.deepEqual(got, want, sel);
    }
    const langs = await page.$$eval('#lang option', (os) => os.map((o) => [o.value, o.textContent]));
    assert.deepEqual(langs, [['', 'Alle Sprachen'], ['la', 'Deutsch & Latein'], ['cy', 'Kyrillisch'], ['gr', 'Griechisch'],
      ['ar', 'Arabisch'], ['he', 'Hebräisch'], ['hi', 'Hindi (Devanagari)'], ['th', 'Thai'], ['ja', 'Japanisch'],
      ['ko', 'Koreanisch'], ['zh', 'Chinesisch']]);
    const labs = await page.$$eval('aside .lab', (ls) => ls.map((l) => l.textContent));
    assert.deepEqual(labs, ['Suche', 'Eigener Text', 'Kategorie', 'Sammlungen', 'Sprache', 'Sortierung', 'Filter']);
    const tgs = await page.$$eval('.tg span', (ls) => ls.map((l) => l.textContent));
    assert.deepEqual(tgs, ['Mehrere Stärken', 'Mit Kursiv', 'Variable Schrift']);
    const scripts = await page.$$eval('body > script', (ss) => ss.map((s) => [s.getAttribute('src'), s.defer]));
    // Add-on scripts (files beside the page) load, undeferred, right before the page script
    // that takes their registrations.
    const addOn = (src) => /^[a-z_]+\.js$/.test(src || '');
    assert.deepEqual(scripts.filter(([src]) => !addOn(src)), [[null, false], [null, false], ['../assets/qx-zoomhud.js', true]]);
    const first = scripts.findIndex(([src]) => addOn(src));
    const addOns = scripts.filter(([src]) => addOn(src));
    assert.ok(addOns.length >= 2 && first === 1, 'add-ons follow the first inline script');
    assert.deepEqual(scripts.slice(first, first + addOns.length), addOns.map(([src]) => [src, false]));
  } finally {
    await close();
  }
});

test('the hidden attribute wins over every display value', async () => {
  const { page, close } = await openCatalogue(env, { catalogue: doc(FIXTURE) });
  try {
    const rows = await page.evaluate(() => ['dlg', 'toast', 'reset', 'empty'].map((id) => {
      const e = document.getElementById(id);
      const hidden = getComputedStyle(e).display;
      e.hidden = false;
      const shown = getComputedStyle(e).display;
      e.hidden = true;
      return [id, hidden, shown];
    }));
    assert.deepEqual(rows, [['dlg', 'none', 'grid'], ['toast', 'none', 'flex'], ['reset', 'none', 'flex'], ['empty', 'none', 'block']]);
  } finally {
    await close();
  }
});

test('segmented control: change on every button click, also the active one, none between buttons', async () => {
  const { page, close } = await openCatalogue(env, { catalogue: doc(FIXTURE) });
  try {
    await page.evaluate(() => {
      window.__ev = [];
      document.getElementById('sort').addEventListener('change', (e) => window.__ev.push([e.detail, e.bubbles]));
      document.body.addEventListener('change', (e) => { if (e.target.id === 'sort') window.__ev.push(['bubbled']); });
    });
    const state = () => page.evaluate(() => ({
      ev: window.__ev.splice(0),
      on: [...document.querySelectorAll('#sort button')].map((b) => `${b.dataset.v}:${b.classList.contains('on')}:${b.getAttribute('aria-pressed')}`),
    }));
    await page.click('#sort button[data-v="az"]');
    assert.deepEqual(await state(), { ev: [['az', false]], on: ['pop:false:false', 'az:true:true', 'new:false:false'] });
    await page.click('#sort button[data-v="az"]');
    assert.deepEqual(await state(), { ev: [['az', false]], on: ['pop:false:false', 'az:true:true', 'new:false:false'] });
    // the 3 px gap between the first two buttons, and the control's own padding
    const gap = await page.evaluate(() => {
      const [a, b] = document.querySelectorAll('#sort button');
      const ra = a.getBoundingClientRect();
      const rb = b.getBoundingClientRect();
      return { x: (ra.right + rb.left) / 2, y: ra.top + ra.height / 2 };
    });
    assert.equal(await page.evaluate(({ x, y }) => document.elementFromPoint(x, y).id, gap), 'sort');
    await page.mouse.click(gap.x, gap.y);
    const box = await page.$eval('#sort', (e) => { const r = e.getBoundingClientRect(); return { x: r.left + 2, y: r.top + 2 }; });
    await page.mouse.click(box.x, box.y);
    assert.deepEqual(await state(), { ev: [], on: ['pop:false:false', 'az:true:true', 'new:false:false'] });
    await page.click('#sort button[data-v="new"]');
    assert.deepEqual(await state(), { ev: [['new', false]], on: ['pop:false:false', 'az:false:false', 'new:true:true'] });
  } finally {
    await close();
  }
});

test('breakpoints at 860 and 520 px, and nothing sticks out sideways down to 320 px', async () => {
  const measure = (page) => page.evaluate(() => {
    const cs = (s) => getComputedStyle(document.querySelector(s));
    return {
      bodyCols: cs('.body').gridTemplateColumns.split(' ').length,
      sidePos: cs('.side').position,
      cats: cs('.cats').display,
      catsScroll: cs('.cats').overflowX,
      hint: cs('#sideHint').display,
      tgs: cs('.side .tgs').display === 'grid' ? cs('.side .tgs').gridTemplateColumns.split(' ').length : 0,
      chip: cs('#ver').display,
      gridCols: cs('.grid').gridTemplateColumns.split(' ').length,
      fitsSideways: document.documentElement.scrollWidth <= innerWidth,
      sideAbove: document.querySelector('.side').getBoundingClientRect().bottom <= document.querySelector('#grid').getBoundingClientRect().top,
    };
  });
  const wide = { bodyCols: 2, sidePos: 'sticky', cats: 'grid', catsScroll: 'visible', hint: 'block', tgs: 0, chip: 'block', fitsSideways: true, sideAbove: false };
  const narrow = { ...wide, bodyCols: 1, sidePos: 'static', cats: 'flex', catsScroll: 'auto', hint: 'none', tgs: 2, sideAbove: true };
  const cases = [
    [1440, { ...wide, gridCols: 3 }],
    [861, { ...wide, gridCols: 1 }],
    [860, { ...narrow, gridCols: 2 }],
    [521, { ...narrow, gridCols: 1 }],
    [520, { ...narrow, chip: 'none', gridCols: 1 }],
    [480, { ...narrow, chip: 'none', gridCols: 1 }],
    [320, { ...narrow, chip: 'none', gridCols: 1 }],
  ];
  const { page, close } = await openCatalogue(env, { catalogue: doc(FIXTURE) });
  try {
    for (const [width, want] of cases) {
      await page.setViewportSize({ width, height: 900 });
      assert.deepEqual(await measure(page), want, `${width} px`);
    }
  } finally {
    await close();
  }
});

test('the side bar sticks while the grid scrolls in a wide window', async () => {
  const { page, close } = await openCatalogue(env, { catalogue: doc(many(48)) });
  try {
    await page.evaluate(() => window.scrollTo(0, 1500));
    await page.waitForFunction(() => window.scrollY > 1000);
    assert.equal(await page.$eval('.side', (e) => Math.round(e.getBoundingClientRect().top)), 12);
  } finally {
    await close();
  }
});

// The page's own fileUrl, taken from the page source and run with a chosen base address.
function pageFileUrl(src) {
  const html = readFileSync(join(DIST, 'velkin-fonts/index.html'), 'utf8');
  const m = html.match(/\n(\s*)function fileUrl\([\s\S]*?\n\1\}/);
  assert.ok(m, 'fileUrl in the page');
  return new Function('SRC', `${m[0]}\nreturn fileUrl;`)(src);
}

test('file addresses: segments and file name percent-encoded, base in front', () => {
  const S = SRC;
  const fileUrl = pageFileUrl(S);
  const cases = [
    ['ufl/ubuntusans', 'UbuntuSans[wdth,wght].ttf', 'ufl/ubuntusans/UbuntuSans%5Bwdth%2Cwght%5D.ttf'],
    ['ofl/abeezee', 'ABeeZee-Regular.ttf', 'ofl/abeezee/ABeeZee-Regular.ttf'],
    ['ofl/notosansnko_todelist', 'NotoSansNKoUnjoined[wght].ttf', 'ofl/notosansnko_todelist/NotoSansNKoUnjoined%5Bwght%5D.ttf'],
    ['apache/roboto', 'Roboto-Italic[wdth,wght].ttf', 'apache/roboto/Roboto-Italic%5Bwdth%2Cwght%5D.ttf'],
    ['ofl/ptsans', 'PT_Sans-Web-Bold.ttf', 'ofl/ptsans/PT_Sans-Web-Bold.ttf'],
    ['ofl/a', "x-_.!~*'().ttf", "ofl/a/x-_.!~*'().ttf"],
    ['ofl/a', 'a b/c#?.ttf', 'ofl/a/a%20b%2Fc%23%3F.ttf'],
    ['ofl/ä', 'é.ttf', 'ofl/%C3%A4/%C3%A9.ttf'],
  ];
  for (const [p, name, tail] of cases) assert.equal(fileUrl({ p }, name), S + tail, name);
});
