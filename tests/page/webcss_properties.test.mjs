// The web package's style-sheet reading and writing (dist/velkin-fonts/webcss.js) over hostile
// input (fast-check): comments, quotes and escapes in addresses, descriptors in any order, noise,
// huge and deeply nested text. Whatever comes in, reading never throws, never yields a file on
// another host, and fonts.css never holds an absolute address.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fc from 'fast-check';

await import('../../dist/velkin-fonts/webcss.js');
const W = globalThis.velkinWebCss;

const HOST = 'https://fonts.gstatic.com';
const BASE = 'https://fonts.googleapis.com/css2?family=Roboto';
const FAMILY = 'Roboto';
const opts = { base: BASE, fontHost: HOST, family: FAMILY };
const ERRORS = ['notcss', 'toolarge', 'family', 'descriptor', 'nowoff2', 'foreignhost', 'empty'];

// fonts.css may name files in fonts/ only, and nothing that could reach a host.
function assertRelativeOnly(text) {
  for (const m of text.matchAll(/url\(([^)]*)\)/g)) assert.match(m[1], /^fonts\/[a-z0-9-]+\.woff2$/, m[0]);
  assert.doesNotMatch(text, /\/\/|@import|\\/, 'no address, import or escape');
}

// Reads, checks the result's form and the host of every face, writes, checks fonts.css, and
// reads that back as a site would serve it.
function readAndWrite(css) {
  const r = W.read(css, opts);
  if (r.error) {
    assert.ok(ERRORS.includes(r.error), r.error);
    return r;
  }
  assert.ok(Array.isArray(r.faces) && r.faces.length > 0);
  for (const face of r.faces) assert.equal(new URL(face.url).origin, HOST, face.url);
  const names = W.fileNames(r.faces, FAMILY);
  assert.equal(new Set(names.values()).size, names.size, 'one name per address');
  const out = W.write(r.faces, names, FAMILY);
  assertRelativeOnly(out);
  const back = W.read(out, { base: 'https://site.test/css/fonts.css', fontHost: 'https://site.test', family: FAMILY });
  assert.equal(back.faces?.length, r.faces.length, 'fonts.css reads back face for face');
  for (const [k, face] of back.faces.entries()) {
    assert.equal(face.url, 'https://site.test/css/fonts/' + names.get(r.faces[k].url));
    for (const key of ['subset', 'style', 'weight', 'stretch', 'range']) assert.equal(face[key], r.faces[k][key], key);
  }
  return r;
}

// ---- generators ----
const noise = fc.string({ unit: fc.constantFrom('{', '}', '(', ')', ';', ':', ',', '"', "'", '\\', '/', '*', '@', ' ', '\n', 'u', 'r', 'l', 'a', '0', 'U', '+', '-', '%', '\0', 'é'), maxLength: 12 });
const comment = fc.string({ maxLength: 10 }).map((s) => '/*' + s.replace(/\*\//g, '') + '*/');
const ws = fc.constantFrom('', ' ', '\n  ', '\t', ' /* x */ ');
// Addresses on the host, spelled in many ways, and look-alikes on other hosts.
const address = fc.oneof(
  fc.constantFrom(
    `${HOST}/s/roboto/v5/a.woff2`, 'HTTPS://FONTS.GSTATIC.COM/s/b.woff2', `${HOST}:443/s/c.woff2?x=1#frag`,
    `${HOST}.evil.test/s/d.woff2`, 'https://fonts.gstatic.com@evil.test/e.woff2', '//evil.test/f.woff2',
    '/s/relative.woff2', 'http://fonts.gstatic.com/s/g.woff2', 'javascript:alert(1)//.woff2',
    'data:font/woff2;base64,d09GMg==', 'https://user:pw@fonts.gstatic.com/h.woff2', 'https://evil.test/i.woff2',
  ),
  fc.string({ maxLength: 12 }).map((s) => `${HOST}/s/${s}.woff2`),
);
// The same address as CSS writes it: bare, quoted, escaped.
const escapeSome = (s, mask) => [...s].map((c, k) => ((mask >> (k % 31)) & 1 && /[a-z:/.]/.test(c) ? '\\' + c.codePointAt(0).toString(16) + ' ' : c)).join('');
const urlText = fc.tuple(address, fc.integer({ min: 0, max: 2 ** 30 }), fc.constantFrom('bare', 'dq', 'sq', 'esc', 'escdq')).map(([a, mask, how]) =>
  how === 'bare' ? `url(${a})` : how === 'dq' ? `url("${a.replace(/"/g, '\\"')}")` : how === 'sq' ? `url('${a}')`
    : how === 'esc' ? `url(${escapeSome(a, mask).replace(/ /g, '')})` : `url("${escapeSome(a, mask)}")`);
const source = fc.tuple(urlText, fc.constantFrom(" format('woff2')", ' format("woff2")', ' format(woff2)', " format('truetype')", '', " format('woff')"))
  .map(([u, f]) => u + f);
const src = fc.array(fc.oneof(source, fc.constant("local('Roboto')")), { minLength: 1, maxLength: 3 }).map((l) => 'src: ' + l.join(', '));
// Mostly what the API writes, now and then something hostile: every rule gets a family and a
// source, the other descriptors come in any order and number.
const mostly = (good, bad) => fc.oneof({ weight: 5, arbitrary: fc.constantFrom(...good) }, { weight: 1, arbitrary: fc.constantFrom(...bad) });
const family = mostly(["font-family: 'Roboto'", 'font-family: "Roboto"', 'font-family: Roboto', 'FONT-FAMILY: "Rob\\6f to"'], ["font-family: 'Evil'", 'font-family: url(x)']);
const descriptor = fc.oneof(
  mostly(['font-style: normal', 'font-style: italic', 'font-style: oblique -10deg 0deg'], ['font-style: url(x)']),
  mostly(['font-weight: 400', 'font-weight: 100 900', 'font-weight: bold'], ['font-weight: 9999', 'font-weight: 400 !important']),
  mostly(['font-stretch: 100%', 'font-stretch: 75% 100%', 'font-stretch: condensed'], ['font-stretch: 5px']),
  mostly(['unicode-range: U+0000-00FF, U+0131', 'unicode-range: u+4??', 'unicode-range: U+0-7F,U+0100-024F'], ['unicode-range: url(x)']),
  fc.constantFrom('font-display: block', 'size-adjust: 90%', 'font-feature-settings: "liga" 0', 'x: url(https://evil.test/a.woff2)'),
  src,
);
const hostSource = fc.tuple(fc.constantFrom(`${HOST}/s/roboto/v5/a.woff2`, 'HTTPS://FONTS.GSTATIC.COM/s/b.woff2', `${HOST}/s/c.woff2?x=1#frag`), fc.integer({ min: 0, max: 2 ** 30 }))
  .map(([a, mask]) => `src: url("${escapeSome(a, mask)}") format('woff2')`);
const rule = fc.tuple(fc.option(comment), family, fc.oneof({ weight: 3, arbitrary: hostSource }, { weight: 1, arbitrary: src }),
  fc.array(fc.tuple(descriptor, ws), { maxLength: 6 }), fc.option(noise, { freq: 8 }), fc.boolean())
  .chain(([c, fam, source, decls, junk, semi]) => fc.shuffledSubarray([fam, source, ...decls.map(([d, w]) => w + d)], { minLength: 2 + decls.length })
    .map((list) => (c ?? '') + '\n@font-face {' + list.join(';') + (junk ?? '') + (semi ? ';' : '') + '}'));
const sheet = fc.array(fc.oneof({ weight: 8, arbitrary: rule }, { weight: 1, arbitrary: noise }, { weight: 1, arbitrary: fc.constant('@media print { @font-face { src: url(https://evil.test/x.woff2) } }') }), { maxLength: 5 })
  .map((parts) => parts.join('\n'));

test('hostile style sheets: reading never throws, every face is on the font host, fonts.css has only relative addresses', () => {
  let faces = 0;
  fc.assert(fc.property(sheet, (css) => {
    faces += readAndWrite(css).faces?.length ?? 0;
  }), { numRuns: 1500 });
  assert.ok(faces > 100, `the generator reaches readable faces (${faces})`);
  // Any text at all, and text that is no string.
  fc.assert(fc.property(fc.string({ unit: 'binary', maxLength: 200 }), (css) => { readAndWrite(css); }), { numRuns: 500 });
  for (const v of [undefined, null, 42, {}, ['@font-face{}']]) assert.equal(W.read(v, opts).error, 'notcss');
});

test('cases: what the reader takes, and what it refuses', () => {
  const face = (decls, comment = '/* latin */') => `${comment}\n@font-face {\n${decls}\n}`;
  const good = `font-family: 'Roboto'; font-style: normal; font-weight: 400; src: url(${HOST}/s/roboto/v5/a.woff2) format('woff2'); unicode-range: U+0000-00FF;`;
  const cases = [
    ['the API\'s own form', face(good), { subset: 'latin', url: `${HOST}/s/roboto/v5/a.woff2`, weight: '400', style: 'normal' }],
    ['descriptors in odd order, comments and case',
      face(`SRC: /* c */ url( "${HOST}/s/a\\2e woff2" ) FORMAT("WOFF2") ; unicode-range:u+0-ff;font-weight:100  900;font-family:Roboto;font-style:ITALIC`),
      { subset: 'latin', url: `${HOST}/s/a.woff2`, weight: '100 900', style: 'italic', range: 'U+0-FF' }],
    ['a later declaration wins, as in CSS', face(`${good} src: url(${HOST}/s/b.woff2) format('woff2');`), { url: `${HOST}/s/b.woff2` }],
    ['the WOFF2 source after a local one', face(`font-family: Roboto; src: local('Roboto'), url(${HOST}/x.ttf) format('truetype'), url(${HOST}/x.woff2)`), { url: `${HOST}/x.woff2` }],
    ['escaped characters in a bare address', face(`font-family: Roboto; src: url(${HOST}/s/a\\)b\\ c.woff2) format(woff2)`), { url: `${HOST}/s/a)b%20c.woff2` }],
    ['a subset comment that is no subset name', face(good, '/* la{tin} */'), { subset: '' }],
    ['a host behind escapes', face(`font-family: Roboto; src: url(https\\3a \\2f \\2f evil.test/a.woff2) format('woff2')`), 'foreignhost'],
    ['a host name that only begins like the font host', face(`font-family: Roboto; src: url(${HOST}.evil.test/a.woff2) format('woff2')`), 'foreignhost'],
    ['user info before another host', face(`font-family: Roboto; src: url('${HOST}@evil.test/a.woff2') format('woff2')`), 'foreignhost'],
    ['a protocol-relative address', face("font-family: Roboto; src: url(//evil.test/a.woff2) format('woff2')"), 'foreignhost'],
    ['a relative address (the API host, not the font host)', face("font-family: Roboto; src: url(/s/a.woff2) format('woff2')"), 'foreignhost'],
    ['plain http for an https font host', face("font-family: Roboto; src: url(http://fonts.gstatic.com/a.woff2) format('woff2')"), 'foreignhost'],
    ['no WOFF2 source', face(`font-family: Roboto; src: url(${HOST}/a.ttf) format('truetype')`), 'nowoff2'],
    ['no source at all', face('font-family: Roboto; font-weight: 400'), 'nowoff2'],
    ['a quote left open in the address', face(`font-family: Roboto; src: url(${HOST}/a".woff2) format('woff2')`), 'nowoff2'],
    ['another family', face(`font-family: 'Evil'; src: url(${HOST}/a.woff2) format('woff2')`), 'family'],
    ['a value that could carry an address', face(`font-family: Roboto; font-weight: url(//evil.test); src: url(${HOST}/a.woff2)`), 'descriptor'],
    ['a unicode-range that is not one', face(`font-family: Roboto; unicode-range: U+00-FF}; src: url(${HOST}/a.woff2)`), 'nowoff2'],
    ['faces hidden in other rules', `@media all { ${face(good)} } @import url(${HOST}/x.css); a { b: c }`, 'empty'],
    ['nothing', '', 'empty'],
    ['deep nesting', '{'.repeat(200_000) + face(good), 'empty'],
  ];
  for (const [what, css, want] of cases) {
    const r = readAndWrite(css);
    if (typeof want === 'string') assert.equal(r.error, want, what);
    else {
      assert.equal(r.error, undefined, what);
      for (const [k, v] of Object.entries(want)) assert.equal(r.faces[0][k], v, `${what}: ${k}`);
    }
  }
});

test('huge answers: refused above the limit, read in linear time below it', () => {
  const one = `/* latin */\n@font-face { font-family: 'Roboto'; src: url(${HOST}/s/a.woff2) format('woff2'); }\n`;
  assert.equal(W.read(one.repeat(60_000), opts).error, 'toolarge', 'over 4 MB');
  const r = W.read(one.repeat(1000), opts);
  assert.equal(r.faces.length, 1000);
  // One address for all of them: one file.
  assert.equal(W.fileNames(r.faces, FAMILY).size, 1);
  assert.equal(W.read(one.repeat(5001), opts).error, 'toolarge', 'more rules than any answer has');
  assert.equal(W.read('/*' + 'x'.repeat(3_000_000), opts).error, 'empty', 'an endless comment');
  assert.equal(W.read('url(' + '\\'.repeat(1_000_001), opts).error, 'empty', 'an endless escape run');
});

test('file names: readable, unique, safe for any subset, weight and style', () => {
  const faces = [
    { subset: 'latin', weight: '400', style: 'normal', url: 'a' },
    { subset: 'latin-ext', weight: '100 1000', style: 'normal', url: 'b' },
    { subset: '[12]', weight: '700', style: 'oblique -10deg 0deg', url: 'c' },
    { subset: '', weight: '400', style: 'italic', url: 'd' },
    { subset: 'latin', weight: '400', style: 'normal', url: 'e' }, // same descriptors, other file
    { subset: 'latin', weight: '400', style: 'normal', url: 'a' }, // same file again
  ];
  assert.deepEqual([...W.fileNames(faces, 'Roboto Flex').values()], [
    'roboto-flex-latin-400-normal.woff2', 'roboto-flex-latin-ext-100-1000-normal.woff2',
    'roboto-flex-12-700-oblique-10deg-0deg.woff2', 'roboto-flex-all-400-italic.woff2', 'roboto-flex-latin-400-normal-2.woff2',
  ]);
  assert.deepEqual([...W.fileNames([{ subset: 'latin', weight: '400', style: 'normal', url: 'a' }], 'Ünïcödé Sans').values()],
    ['unicode-sans-latin-400-normal.woff2']);
  const anyFace = fc.record({ subset: fc.string({ maxLength: 20 }), weight: fc.string({ maxLength: 10 }), style: fc.string({ maxLength: 20 }), url: fc.string({ maxLength: 3 }) });
  fc.assert(fc.property(fc.array(anyFace, { maxLength: 30 }), fc.string({ maxLength: 30 }), (list, family) => {
    const names = W.fileNames(list, family);
    assert.equal(new Set(names.values()).size, names.size);
    assert.equal(names.size, new Set(list.map((f) => f.url)).size);
    for (const n of names.values()) assert.match(n, /^[a-z0-9][a-z0-9-]*\.woff2$/);
  }));
});

test('the family value of a request: named styles as tuples, axes at their ranges or values', () => {
  const cases = [
    [{ styles: [[0, 700], [1, 400], [0, 400]], axes: null }, 'Roboto:ital,wght@0,400;0,700;1,400'],
    [{ styles: [[1, 400]], axes: null }, 'Roboto:ital,wght@1,400'],
    [{ styles: [[0, 400], [0, 700]], axes: [{ tag: 'wght', min: 100, max: 900 }, { tag: 'wdth', min: 75, max: 100 }] }, 'Roboto:wdth,wght@75..100,100..900'],
    [{ styles: [[1, 400], [0, 400]], axes: [{ tag: 'wght', min: 100, max: 900 }] }, 'Roboto:ital,wght@0,100..900;1,100..900'],
    [{ styles: [[0, 400]], axes: [{ tag: 'CASL', value: 0.5 }, { tag: 'wght', value: 401 }, { tag: 'slnt', value: -7.25 }] }, 'Roboto:slnt,wght,CASL@-7.25,401,0.5'],
  ];
  for (const [choice, want] of cases) assert.equal(W.familyParam('Roboto', choice), want);
});
