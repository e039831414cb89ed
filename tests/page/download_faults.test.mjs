// Downloads when the font repository fails part-way: a family of 17 font files and a licence,
// one of whose files answers 500, breaks off in the middle of its body, or announces more bytes
// than it sends. No archive reaches the browser, the failure texts appear, the download flag is
// cleared, and a second try succeeds once the repository is well again.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchChromium } from '../lib/chromium.mjs';
import { startStaticServer } from '../lib/static_server.mjs';
import { DIST, openPage, cardOf, TTF } from '../lib/catalogue_bench.mjs';

const FAIL = 'Download fehlgeschlagen. Bitte Internet prüfen.';
const NAME = 'Many Styles';
const WEIGHTS = [100, 200, 300, 400, 500, 600, 700, 800, 900];
// 9 upright and 8 italic static files: with OFL.txt, 18 files to fetch.
const FILES = [...WEIGHTS.map((w) => [`ManyStyles-${w}.ttf`, 0, w]), ...WEIGHTS.slice(0, 8).map((w) => [`ManyStyles-${w}Italic.ttf`, 1, w])];
const FAMILY = { n: NAME, c: 's', p: 'ofl/manystyles', f: FILES, w: WEIGHTS, v: 0, i: 1, l: ['la'], a: '2020-01-01', d: 'Test', r: 0 };
// Each file distinct, so that a swapped or shortened file shows.
const BYTES = new Map(FILES.map(([name], k) => [name, Buffer.concat([TTF.sans, Buffer.from(`#${k}`)])]));
BYTES.set('OFL.txt', Buffer.from('SIL OPEN FONT LICENSE Version 1.1\n'));

// The repository: `faults` maps a file name to 500, 'cut' (half the body, then the connection
// is destroyed) or 'short' (announces 100 bytes more than it sends, then ends the connection).
const faults = new Map();
const requests = [];
let repo;
let site;
let browser;
let tmp;
before(async () => {
  repo = createServer((req, res) => {
    const name = decodeURIComponent(req.url.split('/').pop());
    requests.push(name);
    const body = BYTES.get(name);
    const fault = faults.get(name);
    const head = (length) => `HTTP/1.1 200 OK\r\nContent-Type: font/ttf\r\nAccess-Control-Allow-Origin: *\r\nContent-Length: ${length}\r\nConnection: close\r\n\r\n`;
    if (!body) return res.writeHead(404, { 'Access-Control-Allow-Origin': '*' }).end();
    if (fault === 500) return res.writeHead(500, { 'Access-Control-Allow-Origin': '*' }).end('broken');
    if (fault === 'cut') {
      res.socket.write(head(body.length));
      res.socket.write(body.subarray(0, body.length >> 1), () => res.socket.destroy());
      return;
    }
    if (fault === 'short') {
      res.socket.end(Buffer.concat([Buffer.from(head(body.length + 100)), body]));
      return;
    }
    res.writeHead(200, { 'Content-Type': 'font/ttf', 'Access-Control-Allow-Origin': '*' }).end(body);
  });
  await new Promise((ok) => repo.listen(0, '127.0.0.1', ok));
  const src = `http://127.0.0.1:${repo.address().port}/google/fonts/rev/`;
  const catalogue = JSON.stringify({ _info: 'Testliste', src, count: 1, fonts: [FAMILY] });
  site = await startStaticServer(DIST, {
    routes: { '/velkin-fonts/fonts.json': (req, res) => res.writeHead(200, { 'Content-Type': 'application/json' }).end(catalogue) },
  });
  browser = await launchChromium();
  tmp = mkdtempSync(join(tmpdir(), 'velkin-dl-faults-'));
});
after(async () => {
  await browser?.close();
  await site?.close();
  await new Promise((ok) => (repo ? repo.close(ok) : ok()));
  rmSync(tmp, { recursive: true, force: true });
});

const ui = (page) =>
  page.evaluate(() => ({
    msg: [document.getElementById('dMsg').className, document.getElementById('dMsg').textContent],
    toast: document.getElementById('toast').hidden ? null : document.getElementById('toast').textContent,
    go: [document.getElementById('dGo').textContent, document.getElementById('dGo').disabled],
  }));

const cases = [
  { fault: 500, at: 0, what: 'the first file answers 500' },
  { fault: 'cut', at: 8, what: 'the ninth file breaks off mid-body' },
  { fault: 'short', at: 16, what: 'the last font file is shorter than announced' },
];

for (const { fault, at, what } of cases) {
  test(`download fails and a second try succeeds when ${what}`, async () => {
    const bad = FILES[at][0];
    faults.set(bad, fault);
    const t = await openPage({ browser, site }, { init: () => { window.__blobs = 0; const c = URL.createObjectURL; URL.createObjectURL = (b) => { window.__blobs++; return c(b); }; } });
    try {
      let downloads = 0;
      t.page.on('download', () => downloads++);
      await cardOf(t.page, NAME).locator('.smp').click();
      requests.length = 0;
      await t.page.click('#dGo');
      await t.page.waitForFunction(() => document.getElementById('dMsg').className === 'msg err', null, { timeout: 30_000 });
      assert.deepEqual(await ui(t.page), { msg: ['msg err', FAIL], toast: FAIL, go: ['⬇︎ Alle Stile laden (ZIP)', false] });
      // The files were fetched in order up to the bad one, and nothing after it.
      assert.deepEqual(requests, FILES.slice(0, at + 1).map(([n]) => n));
      assert.equal(await t.page.evaluate(() => window.__blobs), 0, 'no archive was made');
      assert.equal(downloads, 0);

      faults.clear();
      const dl = t.page.waitForEvent('download');
      await t.page.click('#dGo');
      const download = await dl;
      assert.equal(download.suggestedFilename(), `${NAME} – Velkin Fonts.zip`);
      await t.page.waitForFunction(() => document.getElementById('dMsg').className === 'msg ok');
      assert.deepEqual((await ui(t.page)).go, ['⬇︎ Alle Stile laden (ZIP)', false]);
      const file = join(tmp, `${at}.zip`);
      await download.saveAs(file);
      const entries = JSON.parse(execFileSync('python3', ['-c',
        'import hashlib, json, sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nprint(json.dumps([[i.filename, hashlib.sha256(z.read(i)).hexdigest()] for i in z.infolist()]))', file]).toString());
      assert.deepEqual(entries, [...FILES.map(([n]) => n), 'OFL.txt'].map((n) => [`${NAME}/${n}`, sha256(BYTES.get(n))]));
      assert.deepEqual(t.errors, []);
    } finally {
      faults.clear();
      await t.close();
    }
  });
}

function sha256(bytes) {
  return createHash('sha256').update(bytes).digest('hex');
}
