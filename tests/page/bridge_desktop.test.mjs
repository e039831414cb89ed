// The desktop look: style sheet, window controls, logo wrapper and logo click, one medium at
// a time, the opt-out, and the catalogue page itself.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { DIST, SITE, html, startBridgeEnv } from '../lib/bridge_page.mjs';
import { settleToShowNothingHappens } from '../lib/waiting.mjs';

let env;
before(async () => { env = await startBridgeEnv(); });
after(async () => { await env?.close(); });

const GIF = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';

// Silent 16-bit mono WAV of `seconds` length.
function wav(seconds) {
  const rate = 8000;
  const data = rate * seconds * 2;
  const b = Buffer.alloc(44 + data);
  b.write('RIFF', 0); b.writeUInt32LE(36 + data, 4); b.write('WAVE', 8);
  b.write('fmt ', 12); b.writeUInt32LE(16, 16); b.writeUInt16LE(1, 20); b.writeUInt16LE(1, 22);
  b.writeUInt32LE(rate, 24); b.writeUInt32LE(rate * 2, 28); b.writeUInt16LE(2, 32); b.writeUInt16LE(16, 34);
  b.write('data', 36); b.writeUInt32LE(data, 40);
  return b;
}

// Fake time that stands still until the test moves it.
async function pausedClock(page) {
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000);
}

describe('style sheet', () => {
  test('appended last to the head, with its rules and keyframes in force', async () => {
    env.pages['/look.html'] = html(`
      <div class="back" id="back"><a href="../index.html">← zurück</a></div>
      <div class="qx-back" id="qxback">x</div><div class="qx-wa" id="wa">x</div>
      <main class="win" id="win"><div class="tb"><div class="l" id="dots"><i></i><i></i><i></i></div></div>
        <div class="body" id="wbody">Inhalt</div></main>`,
    `<style id="own">body{padding:16px;background:#123 linear-gradient(red,blue);display:flex}
      .win{width:min(1180px,100%);max-width:600px;border-radius:12px;box-shadow:0 0 4px #000;display:grid}</style>`);
    const { page, context } = await env.newPage();
    await page.goto(`${env.appOrigin}/look.html`);
    const out = await page.evaluate(() => {
      const cs = (id) => getComputedStyle(document.getElementById(id));
      const last = document.head.lastElementChild;
      const frames = [...last.sheet.cssRules].filter((r) => r instanceof CSSKeyframesRule).map((r) => r.name);
      const body = getComputedStyle(document.body);
      const win = document.getElementById('win');
      return {
        lastIsBridge: last.tagName === 'STYLE' && last.id !== 'own',
        hidden: ['back', 'qxback', 'wa', 'dots'].map((id) => cs(id).display),
        body: [body.paddingTop, body.backgroundColor, body.backgroundImage, body.display],
        win: [win.getBoundingClientRect().width === innerWidth, cs('win').borderTopLeftRadius, cs('win').boxShadow,
          cs('win').display, cs('win').flexDirection, win.getBoundingClientRect().height >= innerHeight],
        grows: cs('wbody').flexGrow,
        frames,
      };
    });
    assert.deepEqual(out, {
      lastIsBridge: true,
      hidden: ['none', 'none', 'none', 'none'],
      body: ['0px', 'rgb(28, 28, 30)', 'none', 'block'],
      win: [true, '0px', 'none', 'flex', 'column', true],
      grows: '1',
      frames: ['qxspin', 'qxspinBack', 'qxhideA', 'qxshowA', 'qxhideB', 'qxshowB'],
    });
    await context.close();
  });
});

describe('window controls', () => {
  const PAGE = html(`
    <div class="frame" id="frame"><div class="inner" id="inner">
      <div class="bar" id="bar"><i class="dot r"></i><i class="dot y"></i><i class="dot g"></i></div>
    </div></div>
    <div class="bar" id="crowd"><i class="dot r"></i><i></i><i></i><i></i><i></i></div>
    <div class="big" id="big"></div>
    <div class="narrow" id="narrow"><div id="nbar"><i class="dot r"></i></div></div>
    <script>
      setTimeout(() => document.body.insertAdjacentHTML('beforeend',
        '<div class="frame" id="late"><div id="lbar"><i class="dot r"></i></div></div>'), 300);
    </script>`, `<style>
      body { padding: 30px; margin: 8px; }
      .frame { width: 800px; max-width: 900px; margin: 20px auto; border-radius: 10px; box-shadow: 0 0 10px #000; }
      .inner { width: 700px; }
      .bar { display: flex; gap: 6px; }
      .dot { display: block; width: 12px; height: 12px; border-radius: 50%; }
      .r { background: #ff5f57; } .y { background: #febc2e; } .g { background: #28c840; }
      .big { width: 100px; height: 20px; background: #ff5f57; }
      .narrow { width: 400px; border-radius: 8px; }
    </style>`);

  test('imitated title bars lose their dots and frame, at once and 600 ms later', async () => {
    env.pages['/controls.html'] = PAGE;
    const { page, context } = await env.newPage();
    await pausedClock(page);
    await page.goto(`${env.appOrigin}/controls.html`);
    const state = () => page.evaluate(() => {
      const s = (id) => document.getElementById(id)?.getAttribute('style') ?? null;
      return {
        bar: s('bar'), frame: s('frame'), inner: s('inner'), crowd: s('crowd'), big: s('big'),
        narrow: s('narrow'), nbar: s('nbar'), late: s('late'), lbar: s('lbar'),
        bodyStyle: document.body.getAttribute('style'),
      };
    });
    const FRAME = 'border-radius: 0px !important; box-shadow: none !important; max-width: none !important; width: 100% !important; margin: 0px !important;';
    const first = await state();
    assert.deepEqual(first, {
      bar: 'display: none !important;', frame: FRAME, inner: null, crowd: null, big: null,
      narrow: null, nbar: 'display: none !important;', late: null, lbar: null,
      bodyStyle: 'padding: 0px !important; margin: 0px !important;',
    });
    await page.clock.runFor(300);
    assert.equal((await state()).lbar, null);
    await page.clock.runFor(300);
    const second = await state();
    assert.equal(second.lbar, 'display: none !important;');
    assert.equal(second.late, FRAME);
    await context.close();
  });
});

describe('logo wrapper', () => {
  // [case, body, expected mark source or null when no wrapper is built]
  const CASES = [
    ['word mark after images that do not count', `
      <div class="f"><img src="/x/logo-word-white.png" style="display:block;height:11px;width:55px"></div>
      <footer><img src="/x/logo-word-white.png" style="display:block;height:11px;width:55px"></footer>
      <img src="/x/logo-word-white.png" style="display:block;height:0;width:55px">
      <header><a href="/"><img id="logo" src="/x/logo-word-white.png?v=logo-word-white" style="display:block;height:20px;width:99px"></a></header>`,
    '/x/logo-mark-white.png?v=logo-word-white'],
    ['wide data image', `<img id="logo" src="${GIF}" style="display:block;height:20px;width:100px">`,
      '/assets/logo-mark-white.png'],
    ['narrow data image', `<img id="logo" src="${GIF}" style="display:block;height:20px;width:60px">`, null],
    ['other image', `<img id="logo" src="/x/logo.png" style="display:block;height:20px;width:100px">`, null],
    ['too far down', `<div style="height:140px"></div>
      <img id="logo" src="/x/logo-word-white.png" style="display:block;height:20px;width:99px">`, null],
    ['a logo that flips already', `<span class="qxl"><span class="flip"></span></span>
      <img id="logo" src="/x/logo-word-white.png" style="display:block;height:20px;width:99px">`, null],
  ];

  test('which image gets the wrapper, and how it is built', async () => {
    const results = [];
    for (const [name, body, mark] of CASES) {
      env.pages['/logo.html'] = html(body, '<style>body{margin:0}</style>');
      const { page, context } = await env.newPage();
      await page.goto(`${env.appOrigin}/logo.html`);
      results.push([name, await page.evaluate(() => {
        const logo = document.getElementById('logo');
        const wrap = logo.closest('.qxl');
        if (!wrap) return null;
        const flip = wrap.firstElementChild;
        const [word, markImg] = flip.children;
        return {
          parent: wrap.parentElement.tagName,
          shape: [wrap.tagName, wrap.className, flip.tagName, flip.className, flip.children.length],
          word: [word === logo, word.className, word.style.height],
          mark: [markImg.tagName, markImg.className, markImg.alt, markImg.style.height, markImg.getAttribute('src')],
        };
      })]);
      await context.close();
    }
    assert.deepEqual(results, CASES.map(([name, , mark]) => [name, mark === null ? null : {
      parent: name.startsWith('word') ? 'A' : 'BODY',
      shape: ['SPAN', 'qxl', 'SPAN', 'flip', 2],
      word: [true, 'face word', '20px'],
      mark: ['IMG', 'face mark', '', '14.4px', mark],
    }]));
  });

  test('pointer over and off the wrapper turns it forth and back', async () => {
    env.pages['/logo.html'] = html(`<img id="logo" src="/x/logo-word-white.png" style="display:block;height:20px;width:99px">`,
      '<style>body{margin:0}</style>');
    const { page, context } = await env.newPage();
    await page.goto(`${env.appOrigin}/logo.html`);
    const cls = () => page.evaluate(() => document.querySelector('.qxl').className);
    await page.mouse.move(600, 600);
    await page.hover('.qxl');
    assert.equal(await cls(), 'qxl qx-spin');
    await page.mouse.move(600, 600);
    assert.equal(await cls(), 'qxl qx-unspin');
    await page.hover('.qxl');
    assert.equal(await cls(), 'qxl qx-spin');
    await context.close();
  });

  test('runs at 0, 800 and 2500 ms, then 300 ms after each click', async () => {
    env.pages['/late.html'] = html('<p id="p">Seite</p>', '<style>body{margin:0}</style>');
    const { page, context } = await env.newPage();
    await pausedClock(page);
    await page.goto(`${env.appOrigin}/late.html`);
    const addLogo = () => page.evaluate(() => document.body.insertAdjacentHTML('afterbegin',
      '<img id="logo" src="/x/logo-word-white.png" style="display:block;height:20px;width:99px">'));
    const wrapped = () => page.evaluate(() => !!document.querySelector('.qxl'));

    await page.clock.runFor(700);
    await addLogo();
    await page.clock.runFor(99);
    assert.equal(await wrapped(), false);
    await page.clock.runFor(1);
    assert.equal(await wrapped(), true, 'built at 800 ms');

    // A logo that shows up after 2500 ms waits for the next click.
    await page.evaluate(() => document.querySelector('.qxl').remove());
    await page.clock.runFor(5000);
    await addLogo();
    await page.clock.runFor(1000);
    assert.equal(await wrapped(), false);
    await page.click('#p');
    await page.clock.runFor(299);
    assert.equal(await wrapped(), false);
    await page.clock.runFor(1);
    assert.equal(await wrapped(), true, 'built 300 ms after the click');
    await context.close();
  });
});

describe('logo click', () => {
  const LOGO_LINK = `<a id="logo" class="qx-logo qxl" href="https://maker.example.test/" target="_blank" rel="noopener">
      <span class="flip"><img id="word" class="face word" src="/x/logo-word-white.png" style="height:14px;width:70px"></span></a>
    <a id="ext" href="https://example.com/e">extern</a>
    <script>
      window.__bubbled = 0;
      window.addEventListener('click', (e) => { window.__bubbled++; e.preventDefault(); });
    </script>`;

  test('a logo that is a link opens the maker\'s site once', async () => {
    env.pages['/logo-link.html'] = html(LOGO_LINK);
    const { page, opens, context } = await env.newPage({ bridge: { site: 'https://maker.example.test/start' } });
    await page.goto(`${env.appOrigin}/logo-link.html`);
    await page.click('#word');
    assert.deepEqual(await opens(), ['https://maker.example.test/start']);
    assert.equal(await page.evaluate(() => window.__bubbled), 0, 'propagation stopped');
    // Other outside links are still the link rule's.
    await page.click('#ext');
    assert.deepEqual(await opens(), ['https://maker.example.test/start', 'https://example.com/e']);
    assert.equal(page.url(), `${env.appOrigin}/logo-link.html`);
    await context.close();
  });

  test('a built wrapper opens the maker\'s site', async () => {
    env.pages['/logo.html'] = html(`<img id="logo" src="/x/logo-word-white.png" style="display:block;height:20px;width:99px">`);
    const { page, opens, context } = await env.newPage();
    await page.goto(`${env.appOrigin}/logo.html`);
    await page.click('.qxl');
    assert.deepEqual(await opens(), [SITE]);
    await context.close();
  });
});

test('one medium plays at a time', async () => {
  const sound = wav(5);
  env.pages['/s.wav'] = (req, res) => res.writeHead(200, { 'Content-Type': 'audio/wav', 'Content-Length': sound.length }).end(sound);
  env.pages['/media.html'] = html(`<audio id="a" src="/s.wav" preload="auto"></audio>
    <audio id="b" src="/s.wav" preload="auto"></audio><video id="c" src="/s.wav" preload="auto"></video>`);
  const { page, context } = await env.newPage();
  await page.goto(`${env.appOrigin}/media.html`);
  const paused = () => page.evaluate(() => ['a', 'b', 'c'].map((id) => document.getElementById(id).paused));
  const play = async (id) => {
    // The element's own play listener runs after the document's capture listener.
    await page.evaluate((i) => new Promise((resolve) => {
      const el = document.getElementById(i);
      el.addEventListener('play', () => resolve(), { once: true });
      el.play().catch(() => {});
    }), id);
  };
  await play('a');
  assert.deepEqual(await paused(), [false, true, true]);
  await play('b');
  assert.deepEqual(await paused(), [true, false, true]);
  await play('c');
  assert.deepEqual(await paused(), [true, true, false]);
  await context.close();
});

test('a page that opts out keeps its look, but links and backend requests are handled', async () => {
  env.pages['/canvas.html'] = html(`
    <div class="back" id="back"><a href="../">zurück</a></div>
    <span id="chip" class="chip b">Webversion · 1.0</span>
    <p id="t">Läuft im Browser</p>
    <a id="logo" class="qxl" href="https://maker.example.test/logo"><img id="word" src="/x/logo-word-white.png" style="height:14px;width:70px"></a>
    <a id="ext" href="https://example.com/c">extern</a>
    <script>window.addEventListener('click', (e) => e.preventDefault());</script>`,
  '<script>window.__velkinCanvasApp = true;</script>');
  const { page, opens, relays, context } = await env.newPage();
  await page.goto(`${env.appOrigin}/canvas.html`);
  // a look the bridge put on after the load would show up in this time
  await settleToShowNothingHappens(100);
  const look = await page.evaluate(() => ({
    styles: document.querySelectorAll('style').length,
    back: getComputedStyle(document.getElementById('back')).display,
    chip: document.getElementById('chip').textContent,
    t: document.getElementById('t').textContent,
  }));
  assert.deepEqual(look, { styles: 0, back: 'block', chip: 'Webversion · 1.0', t: 'Läuft im Browser' });
  await page.click('#ext');
  await page.click('#word');
  assert.deepEqual(await opens(), ['https://example.com/c', 'https://maker.example.test/logo']);
  await page.evaluate(() => fetch('/api/c'));
  assert.equal((await relays()).length, 1);
  await context.close();
});

const CATALOGUE = join(DIST, 'velkin-fonts', 'index.html');

test('the catalogue page after the desktop look', { skip: !existsSync(CATALOGUE) && 'catalogue page not present' }, async () => {
  const { page, opens, context } = await env.newPage();
  await page.goto(`${env.appOrigin}/velkin-fonts/index.html`);
  await page.waitForLoadState('load');
  const out = await page.evaluate(() => {
    const win = document.querySelector('.win').getBoundingClientRect();
    return {
      footer: document.querySelector('.f span').textContent,
      chip: document.getElementById('ver').textContent,
      back: getComputedStyle(document.querySelector('.back')).display,
      dots: getComputedStyle(document.querySelector('.tb .l')).display,
      frame: [win.left, win.top, win.width === innerWidth, win.height >= innerHeight,
        getComputedStyle(document.querySelector('.win')).borderTopLeftRadius],
      wrappers: document.querySelectorAll('.qxl').length,
    };
  });
  assert.deepEqual(out, {
    footer: 'Version 1.0.0 · Linux · Schriften: Google Fonts, frei auch für kommerzielle Projekte',
    chip: 'Linux · 1.0.0',
    back: 'none',
    dots: 'none',
    frame: [0, 0, true, true, '0px'],
    wrappers: 1,
  });
  await page.click('#logo');
  // a second open or a popup would show up in this time
  await settleToShowNothingHappens(50);
  assert.deepEqual(await opens(), [SITE]);
  assert.equal(context.pages().length, 1);
  await context.close();
});
