// The app scheme of the real application under load: 1,000 fetches from the page at once, over
// every asset the page folder holds, each answered complete and byte for byte as in dist/.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { appMissing, repoRoot, startApp } from './lib/webdriver.mjs';

const skip = appMissing();
const DIST = join(repoRoot, 'dist');
const FETCHES = 1000;

function filesBelow(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? filesBelow(path) : [path];
  });
}

// CRC-32 (reflected 0xEDB88320) with its length: the same function on both sides.
const CRC_SOURCE = `(bytes) => {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) {
    c ^= bytes[i];
    for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return ((c ^ 0xffffffff) >>> 0) + ':' + bytes.length;
}`;
// eslint-disable-next-line no-eval
const crcOf = eval(CRC_SOURCE);

describe('the app scheme under load', { skip, timeout: 300_000 }, () => {
  let app;
  before(async () => {
    app = await startApp({ waitForUrl: /velkin-fonts\/index\.html$/ });
  });
  after(() => app?.quit());

  test('1,000 concurrent fetches of every asset are each answered complete and byte-exact', async () => {
    const assets = filesBelow(DIST).map((file) => '/' + relative(DIST, file).split('\\').join('/'));
    const expected = Object.fromEntries(assets.map((a) => [a, crcOf(readFileSync(join(DIST, a)))]));
    // All requests are made at once; the results are collected by polling, so no script
    // time-out of the driver bounds the run.
    await app.execute((list, count, crcSource) => {
      // eslint-disable-next-line no-new-func
      const crc = new Function(`return ${crcSource}`)();
      window.__load = null;
      const one = (i) => {
        const asset = list[i % list.length];
        return fetch(asset + '?n=' + i)
          .then(async (r) => [asset, r.status, crc(new Uint8Array(await r.arrayBuffer()))])
          .catch((e) => [asset, 0, String(e)]);
      };
      Promise.all(Array.from({ length: count }, (_, i) => one(i))).then((r) => (window.__load = r));
    }, assets, FETCHES, CRC_SOURCE);
    await app.waitFor(() => window.__load !== null, { timeout: 240_000, interval: 250 });
    const answers = await app.execute(() => window.__load);
    assert.equal(answers.length, FETCHES);
    const wrong = answers.filter(([asset, status, sum]) => status !== 200 || sum !== expected[asset]);
    assert.deepEqual(wrong.slice(0, 5), [], `${wrong.length} of ${FETCHES} answers were not the asset`);
    // Every asset was asked for many times over.
    assert.equal(new Set(answers.map(([asset]) => asset)).size, assets.length);
  });
});
