// The loopback CSS API stand-in: the style sheets it answers, its refusals, and that Chromium
// draws text in the faces it delivers.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { launchChromium } from '../lib/chromium.mjs';
import { startCssApi } from './css_api.mjs';

let api;
before(async () => {
  api = await startCssApi();
});
after(() => api?.close());

const sheet = async (query) => {
  const res = await fetch(`${api.cssApi}?${query}`);
  return { status: res.status, type: res.headers.get('content-type'), cors: res.headers.get('access-control-allow-origin'), body: await res.text() };
};
// "@font-face { a: b; … }" blocks -> [{ comment, a: 'b', … }]
const rules = (css) => [...css.matchAll(/(?:\/\* (.+?) \*\/\n)?@font-face \{\n([^}]*)\}/g)].map(([, comment, body]) => ({
  comment,
  ...Object.fromEntries(body.trim().split('\n').map((l) => l.trim().replace(/;$/, '').split(/: (.*)/s).slice(0, 2))),
}));

test('a tuple request: one rule per style and subset, each file served as WOFF2 with CORS and a long cache life', async () => {
  const got = await sheet('family=Roboto:ital,wght@0,400;1,700&display=block');
  assert.equal(got.status, 200);
  assert.equal(got.type, 'text/css; charset=utf-8');
  assert.equal(got.cors, '*');
  const all = rules(got.body);
  const latin = all.filter((r) => r.comment === 'latin');
  assert.deepEqual(latin.map((r) => [r['font-family'], r['font-style'], r['font-weight'], r['font-stretch'], r['font-display']]),
    [["'Roboto'", 'normal', '400', '100%', 'block'], ["'Roboto'", 'italic', '700', '100%', 'block']]);
  assert.equal(all.length, 2 * 9, 'nine subsets of each style');
  assert.match(latin[0]['unicode-range'], /^U\+0000-00FF, /);
  const url = latin[1].src.match(/^url\((.+)\) format\('woff2'\)$/)[1];
  assert.equal(url, `${api.fontHost}/s/roboto/v5/roboto-latin-700-italic.woff2`);
  const font = await fetch(url);
  assert.equal(font.status, 200);
  assert.equal(font.headers.get('content-type'), 'font/woff2');
  assert.equal(font.headers.get('access-control-allow-origin'), '*');
  assert.match(font.headers.get('cache-control'), /max-age=\d{7,}/);
  assert.equal(Buffer.from(await font.arrayBuffer()).subarray(0, 4).toString(), 'wOF2');
  assert.ok(api.requests.some((r) => r.url === url));
  assert.equal((await fetch(`${api.fontHost}/s/roboto/v5/..%2F..%2Fpackage.json`)).status, 404);
});

test('a range request gets the variable file that holds every axis, with ranges as descriptors', async () => {
  const flex = rules((await sheet('family=Roboto+Flex:opsz,slnt,wdth,wght,GRAD@8..144,-10..0,25..151,100..1000,-200..150&display=block')).body);
  const latin = flex.find((r) => r.comment === 'latin');
  assert.equal(latin['font-weight'], '100 1000');
  assert.equal(latin['font-stretch'], '25% 151%');
  assert.equal(latin['font-style'], 'oblique 0deg 10deg');
  assert.match(latin.src, /\/s\/robotoflex\/v5\/roboto-flex-latin-full-normal\.woff2\)/);
  const inter = rules((await sheet('family=Inter:opsz,wght@14..32,100..900')).body);
  assert.ok(inter.every((r) => r['font-weight'] === '100 900' && /-opsz-normal\.woff2/.test(r.src) && !r['font-display']), inter[0].src);
  // A family with only a variable package answers a card's tuple request from it.
  const rec = rules((await sheet('family=Recursive:ital,wght@0,400&display=block')).body);
  assert.match(rec.find((r) => r.comment === 'latin').src, /recursive-latin-wght-normal\.woff2/);
});

test('text= gives one rule per style without unicode-range, from the file that holds the text', async () => {
  const text = encodeURIComponent('Falsches Üben von Xylophonmusik Roboto');
  const one = rules((await sheet(`family=Roboto:ital,wght@0,400&display=block&text=${text}`)).body);
  assert.equal(one.length, 1);
  assert.equal(one[0].comment, undefined);
  assert.equal(one[0]['unicode-range'], undefined);
  assert.match(one[0].src, /roboto-latin-400-normal\.woff2/);
  // Japanese text spread over several of the family's files: each keeps to its own characters.
  const jp = rules((await sheet(`family=Noto+Sans+JP:ital,wght@0,400&display=block&text=${encodeURIComponent('あいうえお 日本語 Noto Sans JP')}`)).body);
  assert.ok(jp.length > 1);
  assert.ok(jp.every((r) => r['unicode-range']));
  assert.ok(jp.some((r) => /noto-sans-jp-latin-400-normal\.woff2/.test(r.src)), 'the Latin letters from the latin file');
});

test('what the family lacks, or a request the API would refuse, is a 400 with a short text', async () => {
  const cases = [
    ['family=Nonexistent+Sans:wght@400', /not found/],
    ['family=Lato:wght@500', /not (found|available)/], // static weights only, no variable package
    ['family=Roboto:wdth,wght@75..100,100..900', /not (found|available)/], // no variable package
    ['family=Recursive:wght@200', /out of range/],
    ['family=Roboto:ital,wght@0,700;0,400', /out of order/],
    ['family=Roboto+Flex:wght,opsz@400,14', /out of order/],
    ['family=Roboto:ital,wght@0', /Invalid tuple/],
    ['display=block', /Missing/],
  ];
  for (const [query, why] of cases) {
    const got = await sheet(query);
    assert.equal(got.status, 400, query);
    assert.equal(got.cors, '*', query);
    assert.match(got.body, why, query);
  }
  // One bad family spoils the whole request, as with the API.
  assert.equal((await sheet('family=Roboto&family=Nonexistent')).status, 400);
});

test('families can be restricted; the rest fall back as offline', async () => {
  const few = await startCssApi({ families: ['Inter', 'Lato'] });
  try {
    assert.deepEqual(few.families().sort(), ['Inter', 'Lato']);
    assert.equal((await fetch(`${few.cssApi}?family=Roboto`)).status, 400);
    assert.equal((await fetch(`${few.cssApi}?family=Lato`)).status, 200);
  } finally {
    await few.close();
  }
  assert.ok(['Roboto', 'Roboto Flex', 'Inter', 'Recursive', 'Noto Sans JP'].every((n) => api.families().includes(n)));
});

test('Chromium draws text in the delivered faces, static and variable', async () => {
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    await page.route((u) => u.hostname !== '127.0.0.1', (r) => r.abort());
    await page.goto(`${api.fontHost}/none`);
    const widths = await page.evaluate(async (cssApi) => {
      for (const q of ['family=Lato:ital,wght@0,400&display=block', 'family=Roboto+Flex:opsz,slnt,wdth,wght@8..144,-10..0,25..151,100..1000',
        'family=Recursive:slnt,wght,CASL,CRSV,MONO@-15..0,300..1000,0..1,0..1,0..1']) {
        const link = Object.assign(document.createElement('link'), { rel: 'stylesheet', href: `${cssApi}?${q}` });
        await new Promise((ok, no) => document.head.append(Object.assign(link, { onload: ok, onerror: no })));
      }
      const width = (font, settings = 'normal') => {
        const s = Object.assign(document.createElement('span'), { textContent: 'Hamburgefonstiv' });
        Object.assign(s.style, { font, fontVariationSettings: settings });
        document.body.append(s);
        return s.getBoundingClientRect().width;
      };
      await Promise.all(['400 40px Lato', '400 40px "Roboto Flex"', '400 40px Recursive'].map((f) => document.fonts.load(f, 'Ham')));
      return {
        lato: width('400 40px Lato'),
        fallback: width('400 40px monospace'),
        light: width('100 40px "Roboto Flex"'),
        heavy: width('1000 40px "Roboto Flex"'),
        narrow: width('condensed 400 40px "Roboto Flex"'),
        wide: width('expanded 400 40px "Roboto Flex"'),
        mono: width('400 40px Recursive', '"MONO" 1'),
        plain: width('400 40px Recursive'),
        loaded: [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family),
      };
    }, api.cssApi);
    assert.deepEqual([...new Set(widths.loaded)].sort(), ['Lato', 'Recursive', 'Roboto Flex']);
    assert.notEqual(Math.round(widths.lato), Math.round(widths.fallback));
    assert.ok(widths.heavy > widths.light, 'the weight axis is live: ' + JSON.stringify(widths));
    assert.ok(widths.wide > widths.narrow, 'the width axis follows font-stretch');
    assert.notEqual(Math.round(widths.mono), Math.round(widths.plain), 'a custom axis is live');
  } finally {
    await browser.close();
  }
});
