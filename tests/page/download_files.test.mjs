// Downloads: single file, stored ZIP archive (checked byte by byte and by standard readers),
// licence by folder, failures, hand-off and exclusivity.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startBench, openPage, cardOf, byName, repoPath } from '../lib/catalogue_bench.mjs';
import { settleToShowNothingHappens } from '../lib/waiting.mjs';

let bench;
let tmp;
before(async () => {
  bench = await startBench();
  tmp = mkdtempSync(join(tmpdir(), 'velkin-dl-'));
});
after(async () => {
  await bench?.close();
  rmSync(tmp, { recursive: true, force: true });
});

// Records every object URL with its blob's type, and every revocation.
const spyUrls = () => {
  window.__urls = [];
  window.__revoked = [];
  const create = URL.createObjectURL;
  const revoke = URL.revokeObjectURL;
  URL.createObjectURL = (b) => {
    const u = create(b);
    window.__urls.push({ u, type: b.type, size: b.size });
    return u;
  };
  URL.revokeObjectURL = (u) => {
    window.__revoked.push(u);
    return revoke(u);
  };
};

const FAIL = 'Download fehlgeschlagen. Bitte Internet prüfen.';
const okToast = (n) => `„${n}“ geladen. Doppelklick auf die Datei, dann „Installieren“.`;
const ui = (page) =>
  page.evaluate(() => ({
    msg: [document.getElementById('dMsg').className, document.getElementById('dMsg').innerHTML],
    toast: document.getElementById('toast').hidden ? null : document.getElementById('toast').innerHTML,
    go: [document.getElementById('dGo').textContent, document.getElementById('dGo').disabled],
  }));
const cardButton = (page, n) => cardOf(page, n).locator('button[data-a="dl"]');
const bytesOf = async (download) => readFileSync(await download.path());
const filePath = (n, file) => repoPath(byName(n), file);

// Reads a stored archive the long way: local entries, central directory, end record.
function parseZip(buf) {
  const eocd = buf.length - 22;
  const end = {
    sig: buf.readUInt32LE(eocd), disk: buf.readUInt16LE(eocd + 4), cdDisk: buf.readUInt16LE(eocd + 6),
    here: buf.readUInt16LE(eocd + 8), total: buf.readUInt16LE(eocd + 10), cdSize: buf.readUInt32LE(eocd + 12),
    cdOff: buf.readUInt32LE(eocd + 16), comment: buf.readUInt16LE(eocd + 20),
  };
  const local = [];
  let o = 0;
  while (buf.readUInt32LE(o) === 0x04034b50) {
    const h = {
      off: o, ver: buf.readUInt16LE(o + 4), flags: buf.readUInt16LE(o + 6), method: buf.readUInt16LE(o + 8),
      time: buf.readUInt16LE(o + 10), date: buf.readUInt16LE(o + 12), crc: buf.readUInt32LE(o + 14),
      csize: buf.readUInt32LE(o + 18), size: buf.readUInt32LE(o + 22), nlen: buf.readUInt16LE(o + 26), xlen: buf.readUInt16LE(o + 28),
    };
    h.name = buf.subarray(o + 30, o + 30 + h.nlen).toString('utf8');
    h.data = buf.subarray(o + 30 + h.nlen, o + 30 + h.nlen + h.size);
    local.push(h);
    o += 30 + h.nlen + h.size;
  }
  const central = [];
  const cdStart = o;
  while (buf.readUInt32LE(o) === 0x02014b50) {
    const c = {
      made: buf.readUInt16LE(o + 4), ver: buf.readUInt16LE(o + 6), flags: buf.readUInt16LE(o + 8), method: buf.readUInt16LE(o + 10),
      time: buf.readUInt16LE(o + 12), date: buf.readUInt16LE(o + 14), crc: buf.readUInt32LE(o + 16), csize: buf.readUInt32LE(o + 20),
      size: buf.readUInt32LE(o + 24), nlen: buf.readUInt16LE(o + 28), xlen: buf.readUInt16LE(o + 30), clen: buf.readUInt16LE(o + 32),
      disk: buf.readUInt16LE(o + 34), iattr: buf.readUInt16LE(o + 36), eattr: buf.readUInt32LE(o + 38), off: buf.readUInt32LE(o + 42),
    };
    c.name = buf.subarray(o + 46, o + 46 + c.nlen).toString('utf8');
    central.push(c);
    o += 46 + c.nlen;
  }
  return { local, central, end, cdStart, cdLen: o - cdStart, tail: eocd - o };
}

// Independent reference: zlib's CRC-32 through Python.
const pyZipInfo = (file) =>
  JSON.parse(execFileSync('python3', ['-c', `
import json, sys, zipfile, zlib
z = zipfile.ZipFile(sys.argv[1])
bad = z.testzip()
print(json.dumps({"bad": bad, "entries": [dict(name=i.filename, method=i.compress_type, utf8=bool(i.flag_bits & 0x800),
  date=list(i.date_time), crc=i.CRC, crcData=zlib.crc32(z.read(i)) & 0xffffffff, size=i.file_size) for i in z.infolist()]}))
`, file], { encoding: 'utf8' }));

test('one-file family: the repository file under its own name, type font/ttf, no licence', async () => {
  const t = await openPage(bench, { init: spyUrls });
  try {
    const before = bench.repo.requests.length;
    const [dl] = await Promise.all([t.page.waitForEvent('download'), cardButton(t.page, 'Candal').click()]);
    assert.equal(dl.suggestedFilename(), 'Candal.ttf');
    assert.ok((await bytesOf(dl)).equals(bench.repo.files.get(filePath('Candal', 'Candal.ttf'))));
    assert.deepEqual(bench.repo.requests.slice(before), [filePath('Candal', 'Candal.ttf')]);
    await t.page.waitForFunction(() => !document.getElementById('toast').hidden);
    const u = await ui(t.page);
    assert.equal(u.toast, okToast('Candal'));
    assert.deepEqual(u.msg, ['msg', '']); // no dialog open: nothing written
    assert.deepEqual((await t.page.evaluate(() => window.__urls)).map((x) => x.type), ['font/ttf']);
    assert.equal(await cardButton(t.page, 'Candal').textContent(), '⬇︎ Laden');
    assert.equal(await cardButton(t.page, 'Candal').isEnabled(), true);
    // The hand-off link is gone again.
    assert.equal(await t.page.$$eval('body > a[download]', (a) => a.length), 0);
  } finally {
    await t.close();
  }
});

test('two-file family from the dialog: stored ZIP with folder, licence last, one time stamp', async () => {
  // 2026-03-07 13:45:27.5 UTC, an odd second: the archive stores 13:45:26.
  const at = Date.UTC(2026, 2, 7, 13, 45, 27, 500);
  const second = filePath('Open Sans', 'OpenSans-Italic[wdth,wght].ttf');
  bench.repo.hold.add(second);
  const t = await openPage(bench, { init: spyUrls, clock: at, timezoneId: 'UTC' });
  try {
    await cardOf(t.page, 'Open Sans').locator('.smp').click();
    const dlP = t.page.waitForEvent('download');
    await t.page.click('#dGo');
    await bench.repo.waitHeld(second);
    // While it runs: progress in the message line, the button disabled with its label kept.
    const running = await ui(t.page);
    assert.deepEqual(running.msg, ['msg', '<span class="qx-busy"></span> Lade Open Sans …']);
    assert.deepEqual(running.go, ['⬇︎ Alle Stile laden (ZIP)', true]);
    bench.repo.release(second);
    const dl = await dlP;
    assert.equal(dl.suggestedFilename(), 'Open Sans – Velkin Fonts.zip');
    const buf = await bytesOf(dl);
    const files = [
      ['OpenSans[wdth,wght].ttf', bench.repo.files.get(filePath('Open Sans', 'OpenSans[wdth,wght].ttf'))],
      ['OpenSans-Italic[wdth,wght].ttf', bench.repo.files.get(second)],
      ['OFL.txt', bench.repo.files.get(filePath('Open Sans', 'OFL.txt'))],
    ];
    const z = parseZip(buf);
    const TIME = 13 * 2048 + 45 * 32 + 13;
    const DATE = (2026 - 1980) * 512 + 3 * 32 + 7;
    assert.equal(z.local.length, 3);
    assert.equal(z.central.length, 3);
    let off = 0;
    for (const [k, [name, data]] of files.entries()) {
      const full = 'Open Sans/' + name;
      const l = z.local[k];
      const c = z.central[k];
      assert.deepEqual(
        [l.off, l.ver, l.flags, l.method, l.time, l.date, l.csize, l.size, l.nlen, l.xlen, l.name],
        [off, 20, 0x0800, 0, TIME, DATE, data.length, data.length, Buffer.byteLength(full), 0, full]);
      assert.ok(l.data.equals(data), name);
      assert.deepEqual(
        [c.made, c.ver, c.flags, c.method, c.time, c.date, c.crc, c.csize, c.size, c.nlen, c.xlen, c.clen, c.disk, c.iattr, c.eattr, c.off, c.name],
        [20, 20, 0x0800, 0, TIME, DATE, l.crc, data.length, data.length, Buffer.byteLength(full), 0, 0, 0, 0, 0, off, full]);
      off += 30 + Buffer.byteLength(full) + data.length;
    }
    assert.equal(z.cdStart, off);
    assert.deepEqual(z.end, { sig: 0x06054b50, disk: 0, cdDisk: 0, here: 3, total: 3, cdSize: z.cdLen, cdOff: off, comment: 0 });
    assert.equal(z.tail, 0);
    assert.equal(buf.length, off + z.cdLen + 22);

    // Standard readers agree: entries, order, stored, UTF-8 names, CRCs, one time stamp.
    const file = join(tmp, 'open-sans.zip');
    writeFileSync(file, buf);
    const info = pyZipInfo(file);
    assert.equal(info.bad, null);
    assert.deepEqual(info.entries.map((e) => e.name), files.map(([n]) => 'Open Sans/' + n));
    for (const e of info.entries) {
      assert.equal(e.method, 0);
      assert.equal(e.utf8, true);
      assert.equal(e.crc, e.crcData);
      assert.deepEqual(e.date, [2026, 3, 7, 13, 45, 26]);
    }
    assert.match(execFileSync('unzip', ['-t', file], { encoding: 'utf8' }), /No errors detected/);

    const done = await ui(t.page);
    assert.deepEqual(done.msg, ['msg ok', 'Geladen. Datei doppelklicken und „Installieren“ wählen.']);
    assert.equal(done.toast, okToast('Open Sans'));
    assert.deepEqual(done.go, ['⬇︎ Alle Stile laden (ZIP)', false]);
    // Blob handed over as a ZIP; its object URL is revoked 30 s later.
    const urls = await t.page.evaluate(() => window.__urls);
    assert.deepEqual(urls.map((x) => [x.type, x.size]), [['application/zip', buf.length]]);
    await t.page.clock.runFor(29_000);
    assert.deepEqual(await t.page.evaluate(() => window.__revoked), []);
    await t.page.clock.runFor(1_500);
    assert.deepEqual(await t.page.evaluate(() => window.__revoked), [urls[0].u]);
  } finally {
    bench.repo.hold.clear();
    await t.close();
  }
});

test('licence file chosen by folder; a missing licence leaves it out', async () => {
  const t = await openPage(bench);
  try {
    const cases = [
      // [family, expected entries after the fonts, licence asked for]
      ['Roboto', ['LICENSE.txt'], 'LICENSE.txt'],
      ['Ubuntu Sans', [], 'UFL.txt'], // answers 404
    ];
    for (const [n, extra, lic] of cases) {
      const before = bench.repo.requests.length;
      const [dl] = await Promise.all([t.page.waitForEvent('download'), cardButton(t.page, n).click()]);
      const file = join(tmp, n + '.zip');
      writeFileSync(file, await bytesOf(dl));
      const names = pyZipInfo(file).entries.map((e) => e.name);
      assert.deepEqual(names, [...byName(n).f.map((e) => `${n}/${e[0]}`), ...extra.map((x) => `${n}/${x}`)]);
      assert.equal(bench.repo.requests.slice(before).at(-1), filePath(n, lic));
      await t.page.waitForFunction((n) => document.getElementById('toast').textContent.startsWith('„' + n), n);
    }
  } finally {
    await t.close();
  }
});

test('a font that cannot be fetched: failure texts, no download, button restored', async () => {
  const missing = filePath('Open Sans', 'OpenSans-Italic[wdth,wght].ttf');
  bench.repo.fail.set(missing, 404);
  const t = await openPage(bench, { init: spyUrls });
  const start = bench.repo.requests.length;
  try {
    let downloads = 0;
    t.page.on('download', () => downloads++);
    // From the card, dialog closed.
    await cardButton(t.page, 'Open Sans').click();
    await t.page.waitForFunction(() => !document.getElementById('toast').hidden);
    assert.equal((await ui(t.page)).toast, FAIL);
    await t.page.waitForFunction(() => !document.querySelector('.fc button[data-a="dl"]:disabled'));
    assert.equal(await cardButton(t.page, 'Open Sans').innerHTML(), '⬇︎ Laden');
    // From the dialog: the message line in the error colour.
    await cardOf(t.page, 'Open Sans').locator('.smp').click();
    await t.page.click('#dGo');
    await t.page.waitForFunction(() => document.getElementById('dMsg').className === 'msg err');
    const u = await ui(t.page);
    assert.deepEqual(u.msg, ['msg err', FAIL]);
    assert.deepEqual(u.go, ['⬇︎ Alle Stile laden (ZIP)', false]);
    // Nothing was handed over, and no licence was asked for.
    assert.deepEqual(await t.page.evaluate(() => window.__urls), []);
    assert.equal(downloads, 0);
    assert.ok(!bench.repo.requests.slice(start).some((p) => p.endsWith('/OFL.txt')));
  } finally {
    bench.repo.fail.clear();
    await t.close();
  }
});

test('one download at a time: others are ignored while it runs', async () => {
  const first = filePath('Abhaya Libre', 'AbhayaLibre-Regular.ttf');
  bench.repo.hold.add(first);
  const t = await openPage(bench);
  const start = bench.repo.requests.length;
  try {
    const dlP = t.page.waitForEvent('download');
    // A failed check below closes the page; its own error is the one to report.
    dlP.catch(() => {});
    await cardButton(t.page, 'Abhaya Libre').click();
    await bench.repo.waitHeld(first);
    // Only the spinner, which carries the busy button's name for assistive technology.
    assert.equal(await cardButton(t.page, 'Abhaya Libre').innerHTML(), '<span class="qx-busy" role="img" aria-label="Lädt …"></span>');
    assert.equal(await cardButton(t.page, 'Abhaya Libre').isDisabled(), true);
    const before = bench.repo.requests.length;
    await cardButton(t.page, 'Candal').click();
    // A dialog opened meanwhile shows its primary button disabled, label kept; clicking does nothing.
    await cardOf(t.page, 'Candal').locator('.smp').click();
    assert.deepEqual((await ui(t.page)).go, ['⬇︎ Schrift laden', true]);
    // Even if the button were enabled, a click while busy does nothing.
    await t.page.evaluate(() => {
      const b = document.getElementById('dGo');
      b.disabled = false;
      b.click();
    });
    await settleToShowNothingHappens(200);
    assert.equal(bench.repo.requests.length, before);
    assert.equal(await t.page.$eval('#toast', (e) => e.hidden), true);

    bench.repo.release(first);
    const dl = await dlP;
    assert.equal(dl.suggestedFilename(), 'Abhaya Libre – Velkin Fonts.zip');
    // The outcome goes to the dialog that is open now.
    await t.page.waitForFunction(() => document.getElementById('dMsg').className === 'msg ok');
    assert.deepEqual((await ui(t.page)).go, ['⬇︎ Schrift laden', false]);
    assert.equal(await cardButton(t.page, 'Abhaya Libre').innerHTML(), '⬇︎ Laden');
    assert.equal(await cardButton(t.page, 'Abhaya Libre').isEnabled(), true);
    assert.ok(!bench.repo.requests.slice(start).includes(filePath('Candal', 'Candal.ttf')));
  } finally {
    bench.repo.hold.clear();
    await t.close();
  }
});
