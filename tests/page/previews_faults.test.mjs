// Previews when the CSS API misbehaves: garbage instead of a style sheet, style sheets whose
// font addresses are dead or not fonts, or no answer at all. Every sample still appears by its
// 6000 ms cap, and nothing is thrown in the page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBench, openPage, until } from '../lib/catalogue_bench.mjs';

let bench;
before(async () => { bench = await startBench(); });
after(async () => { await bench?.close(); });

const okCount = (page) => page.$$eval('.fc .smp.ok', (s) => s.length);
const face = (name, url) => `@font-face{font-family:'${name}';font-style:normal;font-weight:400;src:url(${url}) format('truetype');}`;

// What the CSS API answers for a family (a text is served with status 200 as the style sheet).
const cases = [
  { what: 'garbage text', css: () => '}}} @font-face { src: url( ;;; {{{ not a style sheet' },
  { what: 'binary garbage', css: () => '\u0000\u0001\uFFFD<html><body>Fehler</body></html>\u00ff' },
  { what: 'a font address that answers 404', css: (n) => face(n, `${bench.repo.url}/missing/${encodeURIComponent(n)}.ttf`) },
  { what: 'a font address that answers with a page', css: (n) => face(n, `${bench.site.url}/velkin-fonts/index.html`) },
  { what: 'a mix, one family never answered', css: (n) => (n === 'Roboto' ? 'hang' : n === 'Candal' ? 'fail' : `@import url(${bench.repo.url}/nothing.css);`) },
];

for (const { what, css } of cases) {
  test(`CSS API with ${what}: every sample appears within 6000 ms, nothing thrown`, async () => {
    const t = await openPage(bench, { css, clock: true });
    try {
      await until(t.page, () => document.querySelectorAll('head link[rel=stylesheet]').length === 8);
      await t.page.clock.runFor(6000);
      await until(t.page, () => document.querySelectorAll('.fc .smp.ok').length === 8);
      assert.equal(await okCount(t.page), 8);
      assert.deepEqual(t.errors, []);
    } finally {
      await t.close();
    }
  });
}
