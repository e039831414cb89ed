// Packing throughput of the page's ZIP packer in Chromium: an 18-file family of 20 MB,
// zip (with CRC-32) against a plain copy of the same bytes into one buffer, in one run.
// Usage: node bench/zip_pack/run.mjs [rounds]
import { readFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../../tests/lib/chromium.mjs';

const PAGE = fileURLToPath(new URL('../../dist/velkin-fonts/index.html', import.meta.url));
const rounds = Number(process.argv[2] || 7);

// The packer is taken from the page itself, between its section markers.
const html = await readFile(PAGE, 'utf8');
const m = html.match(/\/\* ==== download[^*]*\*\/([\s\S]*?)\/\* ==== end download ==== \*\//);
if (!m) throw new Error('download section not found in the page');
const section = m[1];

// gc() between rounds, so that earlier archives' Blob storage is freed before the next one.
const browser = await launchChromium({ args: ['--js-flags=--expose-gc'] });
try {
  const page = await browser.newPage();
  await page.route('**/*', (r) => r.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><title>bench</title>' }));
  await page.goto('http://bench.localhost/');
  const res = await page.evaluate(
    ({ section, rounds }) => {
      // Stand-ins for the page helpers the section refers to but the packer never calls.
      const api = new Function(
        'esc', 'toast', 'msg', 'dlgButtons', 'fileUrl',
        `let cur = null;\n${section}\nreturn { zip, crc32 };`,
      )(String, () => {}, () => {}, () => {}, () => '');
      // 18 files, 20 MB together, sizes uneven like a real family.
      const TOTAL = 20 * 1024 * 1024;
      const weights = Array.from({ length: 18 }, (_, k) => 1 + (k % 5));
      const sum = weights.reduce((a, b) => a + b, 0);
      let seed = 12345;
      const files = weights.map((w, k) => {
        const n = k === 17 ? 0 : Math.floor((TOTAL * w) / sum);
        return [`Family-${k}[wght].ttf`, n];
      });
      files[17][1] = TOTAL - files.slice(0, 17).reduce((a, f) => a + f[1], 0);
      for (const f of files) {
        const b = new Uint8Array(f[1]);
        for (let i = 0; i < b.length; i += 4) { seed = (seed * 1664525 + 1013904223) >>> 0; b[i] = seed; b[i + 1] = seed >> 8; b[i + 2] = seed >> 16; b[i + 3] = seed >> 24; }
        f[1] = b;
      }
      const copy = () => {
        const out = new Uint8Array(TOTAL);
        let o = 0;
        for (const [, b] of files) { out.set(b, o); o += b.length; }
        return out;
      };
      // The four measurements take turns in every round, so that a busy machine weighs on all
      // of them alike; each keeps its best round.
      const runs = {
        zip: () => api.zip(files, 'Bench Family'),
        copy,
        // Where the packing time goes: the checksum pass, and the Blob taking the pieces.
        crc: () => { for (const [, b] of files) api.crc32(b); },
        blob: () => new Blob(files.map((f) => f[1])),
      };
      const t = { zip: Infinity, copy: Infinity, crc: Infinity, blob: Infinity };
      for (const fn of Object.values(runs)) fn(); // warm-up
      for (let r = 0; r < rounds; r++) {
        for (const [k, fn] of Object.entries(runs)) {
          window.gc?.();
          const t0 = performance.now();
          fn();
          t[k] = Math.min(t[k], performance.now() - t0);
        }
      }
      const { zip: tZip, copy: tCopy, crc: tCrc, blob: tBlob } = t;
      return { tZip, tCopy, tCrc, tBlob, mb: TOTAL / 1048576 };
    },
    { section, rounds },
  );
  const mbps = res.mb / (res.tZip / 1000);
  console.log(`data: 18 files, ${res.mb.toFixed(1)} MB; best of ${rounds} rounds`);
  console.log(`zip incl. crc32: ${res.tZip.toFixed(1)} ms  = ${mbps.toFixed(0)} MB/s (target >= 250 MB/s)`);
  console.log(`plain copy:      ${res.tCopy.toFixed(1)} ms  = ${(res.mb / (res.tCopy / 1000)).toFixed(0)} MB/s`);
  console.log(`ratio zip/copy time: ${(res.tZip / res.tCopy).toFixed(2)}x`);
  console.log(`  of which crc32 alone: ${res.tCrc.toFixed(1)} ms = ${(res.mb / (res.tCrc / 1000)).toFixed(0)} MB/s;` +
    ` Blob of the bytes alone: ${res.tBlob.toFixed(1)} ms = ${(res.mb / (res.tBlob / 1000)).toFixed(0)} MB/s`);
} finally {
  await browser.close();
}
