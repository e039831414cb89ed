// The loopback font repository: what the page tests rely on when they point a catalogue at it.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { launchChromium } from '../lib/chromium.mjs';
import { startStaticServer } from '../lib/static_server.mjs';
import { settleToShowNothingHappens } from '../lib/waiting.mjs';
import { startFontRepo, testCatalogue } from './font_repo.mjs';

const LICENCE = { ofl: 'OFL.txt', apache: 'LICENSE.txt', ufl: 'UFL.txt' };
const fileUrl = (src, p, name) => src + [...p.split('/'), name].map(encodeURIComponent).join('/');

let repo;
before(async () => {
  repo = await startFontRepo();
});
after(() => repo?.close());

test('every file of the test catalogue answers by its encoded address, readable from any origin', async () => {
  const catalogue = await testCatalogue(repo.src);
  assert.equal(catalogue.src, repo.src);
  assert.match(repo.src, /^http:\/\/127\.0\.0\.1:\d+\/google\/fonts\/[0-9a-f]{40}\/$/);
  for (const family of catalogue.fonts) {
    for (const [name] of family.f) {
      const res = await fetch(fileUrl(repo.src, family.p, name));
      assert.equal(res.status, 200, `${family.p}/${name}`);
      assert.equal(res.headers.get('access-control-allow-origin'), '*');
      assert.equal(res.headers.get('content-type'), 'font/ttf');
      const bytes = new Uint8Array(await res.arrayBuffer());
      assert.deepEqual([...bytes.slice(0, 4)], [0, 1, 0, 0], `${name} is a TrueType file`);
    }
    const licence = await fetch(fileUrl(repo.src, family.p, LICENCE[family.p.split('/')[0]]));
    assert.equal(licence.status, family.p === 'ofl/sunflower' ? 404 : 200, family.p);
  }
  const encoded = repo.requests.find((r) => r.path === 'apache/roboto/Roboto[wdth,wght].ttf');
  assert.equal(encoded.url, new URL(repo.src).pathname + 'apache/roboto/Roboto%5Bwdth%2Cwght%5D.ttf');
});

test('chosen paths fail with 404 or never answer until the server closes', async () => {
  const other = await startFontRepo();
  try {
    other.failPaths.add('ofl/arvo/Arvo-Bold.ttf');
    other.hangPaths.add('ofl/arvo/Arvo-Italic.ttf');
    const failed = await fetch(other.src + 'ofl/arvo/Arvo-Bold.ttf');
    assert.equal(failed.status, 404);
    assert.equal(failed.headers.get('access-control-allow-origin'), '*');
    assert.equal((await fetch(other.src + 'ofl/arvo/Arvo-Regular.ttf')).status, 200);
    assert.equal((await fetch(other.src + 'ofl/../../etc/passwd')).status, 404);
    assert.equal((await fetch(`${other.url}/ofl/arvo/Arvo-Regular.ttf`)).status, 404, 'outside src');

    const hanging = fetch(other.src + 'ofl/arvo/Arvo-Italic.ttf').then(() => 'answered', () => 'cut off');
    const first = await Promise.race([hanging, settleToShowNothingHappens(300).then(() => 'waiting')]);
    assert.equal(first, 'waiting');
    await other.close();
    assert.equal(await hanging, 'cut off');
  } finally {
    await other.close();
  }
});

test('a page of another origin reads the fonts and can set text in them', async () => {
  const pageServer = await startStaticServer(new URL('.', import.meta.url).pathname, {
    routes: { '/': (req, res) => res.writeHead(200, { 'Content-Type': 'text/html' }).end('<p>x</p>') },
  });
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    await page.goto(pageServer.url + '/');
    const result = await page.evaluate(async (url) => {
      const bytes = (await (await fetch(url)).arrayBuffer()).byteLength;
      const face = new FontFace('Repo Test', `url("${url}")`);
      document.fonts.add(await face.load());
      const ctx = document.createElement('canvas').getContext('2d');
      ctx.font = '20px monospace';
      const fallback = ctx.measureText('Hallo').width;
      ctx.font = '20px "Repo Test", monospace';
      return { bytes, fallback, own: ctx.measureText('Hallo').width };
    }, fileUrl(repo.src, 'ofl/intelonemono', 'IntelOneMono[wght].ttf'));
    assert.ok(result.bytes > 0);
    assert.equal(Math.round(result.own), 100, 'five glyphs one em wide each at 20 px');
    assert.ok(result.fallback < 70, `fallback width ${result.fallback}`);
  } finally {
    await browser.close();
    await pageServer.close();
  }
});
