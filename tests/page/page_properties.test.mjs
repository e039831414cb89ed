// Properties of the catalogue page's pure helpers over arbitrary input (fast-check): mark-up
// escaping read back by Chromium's HTML parser, file addresses that decode back and stay under
// the repository, CRC-32 against independent references, and stored ZIP archives read back
// byte-exact by Python's zipfile and by unzip -t.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import fc from 'fast-check';
import { launchChromium } from '../lib/chromium.mjs';
import { pageFunctions } from '../lib/page_functions.mjs';
import { REVISION } from '../lib/catalogue_records.mjs';

const SRC = `https://raw.example/google/fonts/${REVISION}/`;
const { esc, fileUrl, crc32, zip } = pageFunctions(SRC);

// Any text, with lone surrogates made U+FFFD: they cannot cross to the browser or into UTF-8.
const wellFormed = (s) => s.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD');
const anyText = fc.oneof(
  fc.string({ unit: 'binary', maxLength: 60 }),
  // Dense in the characters that matter to mark-up, entities included.
  fc.string({ unit: fc.constantFrom('<', '>', '&', '"', "'", ';', '#', 'a', 'm', 'p', 'l', 't', 'g', 'q', 'u', 'o', '\r', '\n', '\0', ' '), maxLength: 40 }),
).map(wellFormed);

let browser;
let tmp;
before(async () => {
  browser = await launchChromium();
  tmp = mkdtempSync(join(tmpdir(), 'velkin-props-'));
});
after(async () => {
  await browser?.close();
  rmSync(tmp, { recursive: true, force: true });
});

test('esc leaves no mark-up character and no bare ampersand, and the HTML parser reads the input back', async () => {
  const page = await browser.newPage();
  try {
    await page.setContent('<!DOCTYPE html><div id="host"></div>');
    await fc.assert(
      // NUL is left out: what the parser makes of it differs by context (dropped, U+FFFD or
      // kept after a character reference) and has nothing to do with the escaping.
      fc.asyncProperty(anyText.map((t) => t.replace(/\0/g, '')), async (s) => {
        const out = esc(s);
        // The single quote passes: the page puts escaped text only into element content and
        // double-quoted attribute values.
        assert.doesNotMatch(out, /[<>"]/);
        assert.doesNotMatch(out, /&(?!(?:lt|gt|amp|quot);)/);
        const read = await page.evaluate((html) => {
          const host = document.getElementById('host');
          host.innerHTML = html.text;
          const text = host.textContent;
          host.innerHTML = html.attribute;
          return { text, attribute: host.firstChild.getAttribute('title') };
        }, { text: out, attribute: `<i title="${out}"></i>` });
        // What the parser itself does to any input: line ends become "\n".
        const lines = s.replace(/\r\n?/g, '\n');
        assert.equal(read.text, lines);
        assert.equal(read.attribute, lines);
      }),
      { numRuns: 400 },
    );
  } finally {
    await page.close();
  }
});

test('fileUrl: every segment decodes back to the folder and file name, and the address stays under the repository', () => {
  // "." and ".." are the two segments that a URL parser takes as a move; the catalogue format
  // allows neither as a folder (lower-case letters, digits, "_") nor as a file name (".ttf").
  const segment = anyText.filter((s) => s !== '.' && s !== '..');
  const base = new URL(SRC);
  fc.assert(
    fc.property(fc.array(segment.filter((s) => !s.includes('/')), { minLength: 1, maxLength: 3 }), segment, (folder, name) => {
      const url = fileUrl({ p: folder.join('/') }, name);
      assert.ok(url.startsWith(SRC));
      const parts = url.slice(SRC.length).split('/');
      assert.deepEqual(parts.map(decodeURIComponent), [...folder, name]);
      const parsed = new URL(url);
      assert.equal(parsed.origin, base.origin);
      assert.ok(parsed.pathname.startsWith(base.pathname), `${parsed.pathname} left ${base.pathname}`);
      assert.equal(parsed.pathname.slice(base.pathname.length).split('/').length, folder.length + 1);
      assert.equal(parsed.search + parsed.hash, '');
    }),
    { numRuns: 2000 },
  );
});

// Bit by bit, no table: the reflected polynomial 0xEDB88320, register starting at all ones.
function crc32Bitwise(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) {
    c ^= b;
    for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return (c ^ 0xffffffff) >>> 0;
}

test('crc32 agrees with a bitwise reference and with Python zlib on arbitrary bytes', () => {
  fc.assert(fc.property(fc.uint8Array({ maxLength: 4096 }), (bytes) => crc32(bytes) === crc32Bitwise(bytes)), { numRuns: 1000 });
  const samples = fc.sample(fc.uint8Array({ maxLength: 70_000 }), { numRuns: 150, seed: 11 });
  samples.push(new Uint8Array(0), new Uint8Array(1 << 20).fill(0xff));
  const python = execFileSync('python3', ['-c', 'import sys, zlib\nfor line in sys.stdin: print(zlib.crc32(bytes.fromhex(line.strip())))'], {
    input: samples.map((b) => Buffer.from(b).toString('hex')).join('\n') + '\n',
    maxBuffer: 1 << 26,
  }).toString().trim().split('\n').map(Number);
  assert.deepEqual(samples.map(crc32), python);
});

// Reads an archive with Python's zipfile: per entry, name, sizes, method, UTF-8 flag and the
// SHA-256 of the bytes read back; and whether every CRC checks out.
const READ_ZIP = `
import hashlib, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    entries = [dict(name=i.filename, size=i.file_size, csize=i.compress_size, method=i.compress_type,
                    utf8=bool(i.flag_bits & 0x800), sha=hashlib.sha256(z.open(i).read()).hexdigest())
               for i in z.infolist()]
    print(json.dumps(dict(bad=z.testzip(), entries=entries)))
`;

test('zip: any file set is read back byte-exact by Python zipfile and passes unzip -t', async () => {
  // File names: any text that a file system could hold below the family folder.
  const fileName = anyText.filter((s) => s.length > 0 && s !== '.' && s !== '..' && !/[/\\\0-\x1f\x7f]/.test(s));
  const family = fc.stringMatching(/^[A-Za-z0-9]{1,12}( [A-Za-z0-9]{1,12}){0,2}$/);
  // The page packs two files or more (one file goes out as it is).
  const files = fc.array(fc.tuple(fileName, fc.uint8Array({ maxLength: 3000 })), { minLength: 1, maxLength: 8 });
  // The licence appended after font files, one of which already bears its name.
  const clash = [['OFL.txt', new Uint8Array([1, 2, 3])], ['Fam-Regular.ttf', new Uint8Array(0)], ['OFL.txt', new TextEncoder().encode('SIL OPEN FONT LICENSE „Test“')]];
  const big = [['Grö ße[wght].ttf', Uint8Array.from({ length: 3 << 20 }, (_, i) => (i * 2654435761) >>> 24)], ['empty.ttf', new Uint8Array(0)]];
  let run = 0;
  await fc.assert(
    fc.asyncProperty(family, files, async (folder, list) => {
      const blob = zip(list, folder);
      const bytes = Buffer.from(await blob.arrayBuffer());
      assert.equal(blob.type, 'application/zip');
      const file = join(tmp, `archive-${run++}.zip`);
      writeFileSync(file, bytes);
      const read = JSON.parse(execFileSync('python3', ['-c', READ_ZIP, file], { maxBuffer: 1 << 26 }).toString());
      assert.equal(read.bad, null);
      assert.deepEqual(read.entries, list.map(([name, data]) => ({
        name: `${folder}/${name}`, size: data.length, csize: data.length, method: 0, utf8: true,
        sha: createHash('sha256').update(data).digest('hex'),
      })));
      assert.match(execFileSync('unzip', ['-t', file]).toString(), /No errors detected/);
      rmSync(file);
    }),
    { numRuns: 30, examples: [['Fam', clash], ['Big Family', big]] },
  );
});
