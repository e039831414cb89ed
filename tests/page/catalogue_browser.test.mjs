// Catalogue browser: start view, filters, orders, search boost, category counts, reset,
// loading and failure states.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startPageEnv, openCatalogue, snap, search, searchDelayPassed, doc, fam, many } from '../lib/catalogue_browser.mjs';
import { settleToShowNothingHappens } from '../lib/waiting.mjs';
import { FIXTURE, START_NAMES } from '../lib/fixture_catalogue.mjs';
import { FORMAT } from '../lib/catalogue_records.mjs';
import { readFileSync } from 'node:fs';

const shared = (name) => readFileSync(new URL(`../fixtures/catalogues/${name}`, import.meta.url), 'utf8');

let env;
before(async () => { env = await startPageEnv(); });
after(async () => { await env?.close(); });

const START_CATS = [
  ['Alle', '21', true, ''],
  ['Sans Serif', '8', false, 's'],
  ['Serif', '3', false, 'r'],
  ['Display', '4', false, 'd'],
  ['Handschrift', '4', false, 'h'],
  ['Monospace', '2', false, 'm'],
];

test('start view: heading, count, category counts, pop order, hint, no reset', async () => {
  const { page, errors, close } = await openCatalogue(env, { catalogue: doc(FIXTURE) });
  try {
    const s = await snap(page);
    assert.equal(s.heading, 'Alle Schriften ');
    assert.equal(s.cnt, '21');
    assert.deepEqual(s.cats, START_CATS);
    assert.deepEqual(s.names, START_NAMES);
    assert.equal(s.more, null);
    assert.equal(s.empty, null);
    assert.equal(s.reset, false);
    assert.equal(await page.textContent('#sideHint'),
      'Ein Klick auf „Laden“ holt die Schrift als Datei. Doppelklick darauf, dann „Installieren“.');
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('counts of a thousand or more use the German grouping', async () => {
  const { page, close } = await openCatalogue(env, { catalogue: doc(many(2028)) });
  try {
    const s = await snap(page);
    assert.equal(s.cnt, '2.028');
    assert.deepEqual(s.cats.slice(0, 2).map((c) => c[1]), ['2.028', '2.028']);
    assert.equal(s.more, 'Weitere Schriften (1.980)');
    assert.equal(s.names.length, 48);
  } finally {
    await close();
  }
});

test('cards: structure, style count, sample text and base weight', async () => {
  const { page, close } = await openCatalogue(env, { catalogue: doc(FIXTURE) });
  try {
    await page.selectOption('#lang', '');
    const cards = await page.$$eval('.fc', (els) => els.map((el) => ({
      i: el.dataset.i,
      tab: el.tabIndex,
      kids: [...el.children].map((c) => c.classList[0]).join(' '),
      name: el.querySelector('.nm b').textContent,
      ct: el.querySelector('.nm .ct').textContent,
      smp: el.querySelector('.smp').textContent,
      family: el.querySelector('.smp').style.fontFamily,
      weight: el.querySelector('.smp').style.fontWeight,
      styles: el.querySelector('.ft span').textContent,
      btn: el.querySelector('.ft button').outerHTML,
    })));
    const by = Object.fromEntries(cards.map((c) => [c.name, c]));
    assert.equal(cards.length, 24);
    for (const c of cards) {
      assert.equal(FIXTURE[Number(c.i)].n, c.name);
      assert.equal(c.tab, 0);
      assert.equal(c.kids, 'nm smp ft');
      assert.equal(c.btn, '<button class="btn sm" type="button" data-a="dl">⬇︎ Laden</button>');
    }
    const table = [
      // name, category label, sample, weight, style count
      ['Roboto', 'Sans Serif', 'Korvanta', '400', '18 Stile · variabel'],
      ['Rokkitt', 'Serif', 'Korvanta', '400', '9 Stile · variabel'],
      ['Lato', 'Sans Serif', 'Korvanta', '400', '10 Stile'],
      ['IBM Plex Sans', 'Sans Serif', 'Korvanta', '400', '4 Stile'],
      ['Miama', 'Handschrift', 'Korvanta', '400', '1 Stil'],
      ['Buda', 'Display', 'Korvanta', '300', '1 Stil'],
      ['Sunflower', 'Sans Serif', '안녕하세요 세상', '300', '3 Stile'],
      ['UnifrakturCook', 'Display', 'Korvanta', '700', '1 Stil'],
      ['Noto Kufi Arabic', 'Sans Serif', 'مرحبا بالعالم', '400', '1 Stil'],
      ['Yrsa', 'Serif', 'Привет, мир', '400', '1 Stil'],
      ['42dot Sans', 'Sans Serif', 'Korvanta', '400', '1 Stil'],
      ['Ballet', 'Handschrift', 'Korvanta', '400', '1 Stil'],
      ['Quirky Mono', 'Monospace', 'Korvanta', '400', '1 Stil'],
    ];
    for (const [name, ct, smp, weight, styles] of table) {
      assert.deepEqual([by[name].ct, by[name].smp, by[name].weight, by[name].styles], [ct, smp, weight, styles], name);
    }
    assert.equal(by['Open Sans'].family, '"Open Sans", -apple-system, sans-serif');
  } finally {
    await close();
  }
});

test('catalogue texts are escaped in the card mark-up', async () => {
  const evil = fam('A<img src=x onerror=window.__x=1>&"B');
  const { page, close } = await openCatalogue(env, { catalogue: doc([evil]) });
  try {
    assert.equal(await page.textContent('.fc .nm b'), evil.n);
    assert.equal(await page.$$eval('.fc img', (e) => e.length), 0);
    assert.equal(await page.evaluate(() => window.__x), undefined);
  } finally {
    await close();
  }
});

test('filters, each alone and combined, in pop order', async () => {
  const { page, close } = await openCatalogue(env, { catalogue: doc(FIXTURE) });
  const cases = [
    // description, actions, expected names
    ['category Serif', async () => page.click('#cats button[data-c="r"]'), ['Ibarra Real Nova', 'Rokkitt', 'Zilla Slab']],
    ['all languages', async () => page.selectOption('#lang', ''),
      ['Roboto', 'Open Sans', 'Afro Sans', 'Roboto Mono', 'Lato', 'Rock Salt', '42dot Sans', 'ABeeZee', 'Abel', 'Agu Display',
        'Aguafina Script', 'Ballet', 'Buda', 'Ibarra Real Nova', 'IBM Plex Sans', 'Miama', 'Noto Kufi Arabic', 'Quirky Mono',
        'Rokkitt', 'Rosario', 'Sunflower', 'UnifrakturCook', 'Yrsa', 'Zilla Slab']],
    // an empty language list counts as Latin only
    ['Cyrillic', async () => page.selectOption('#lang', 'cy'), ['Roboto', 'Open Sans', 'Roboto Mono', 'IBM Plex Sans', 'Yrsa']],
    ['Korean', async () => page.selectOption('#lang', 'ko'), ['42dot Sans', 'Noto Kufi Arabic', 'Sunflower']],
    ['Hebrew', async () => page.selectOption('#lang', 'he'), ['Open Sans']],
    ['Thai (none)', async () => page.selectOption('#lang', 'th'), []],
    ['several weights', async () => page.check('#fMulti'),
      ['Roboto', 'Open Sans', 'Roboto Mono', 'Lato', 'IBM Plex Sans', 'Rokkitt', 'Rosario']],
    ['italics', async () => page.check('#fItal'),
      ['Roboto', 'Open Sans', 'Roboto Mono', 'Lato', 'IBM Plex Sans', 'Miama', 'Rosario']],
    ['variable', async () => page.check('#fVar'), ['Roboto', 'Open Sans', 'Roboto Mono', 'Rokkitt', 'Rosario']],
    ['three toggles', async () => { await page.check('#fMulti'); await page.check('#fItal'); await page.check('#fVar'); },
      ['Roboto', 'Open Sans', 'Roboto Mono', 'Rosario']],
    ['designer only, with category', async () => { await page.click('#cats button[data-c="m"]'); await search(page, 'robin'); },
      ['Quirky Mono']],
  ];
  try {
    for (const [what, act, names] of cases) {
      await page.click('#reset').catch(() => {});
      await act();
      const s = await snap(page);
      assert.deepEqual(s.names, names, what);
      assert.equal(s.cnt, String(names.length), what);
      assert.equal(s.empty, names.length ? null : 'Keine Schrift gefunden. Andere Suche oder weniger Filter probieren.', what);
      assert.equal(s.reset, true, what);
    }
  } finally {
    await close();
  }
});

test('search: case, trimming, substring, no accent folding', async () => {
  const { page, close } = await openCatalogue(env, { catalogue: doc(FIXTURE) });
  try {
    const cases = [
      ['RO', ['Roboto', 'Roboto Mono', 'Rock Salt', 'Rokkitt', 'Rosario', 'Afro Sans', 'Quirky Mono']],
      ['  ro  ', ['Roboto', 'Roboto Mono', 'Rock Salt', 'Rokkitt', 'Rosario', 'Afro Sans', 'Quirky Mono']],
      ['IBM', ['IBM Plex Sans']],
      ['frédéric', ['Buda']],
      ['FRÉDÉRIC', ['Buda']],
      ['frederic', []],
      ['& f', ['Buda']],
      ['robo mono', []],
      ['o m', ['Roboto Mono']],
    ];
    for (const [term, names] of cases) {
      await search(page, term);
      assert.deepEqual((await snap(page)).names, names, JSON.stringify(term));
    }
  } finally {
    await close();
  }
});

// A locale-aware lower-casing would turn "I" into a dotless ı under a Turkish locale.
test('search with a Turkish default locale still lower-cases I to i', async () => {
  const ctx = await env.browser.newContext({ locale: 'tr-TR' });
  // Chromium keeps its start-up locale for toLocaleLowerCase(); make it Turkish as the web view's
  // could be.
  await ctx.addInitScript(() => {
    const own = String.prototype.toLocaleLowerCase;
    String.prototype.toLocaleLowerCase = function (l) { return own.call(this, l === undefined ? 'tr' : l); };
  });
  await ctx.route((url) => url.hostname !== '127.0.0.1', (r) => r.fulfill({ status: 404, body: '' }));
  await ctx.route('**/velkin-fonts/fonts.json', (r) => r.fulfill({ contentType: 'application/json', body: JSON.stringify(doc(FIXTURE)) }));
  try {
    const page = await ctx.newPage();
    await page.goto(env.server.url + '/velkin-fonts/index.html');
    await page.waitForSelector('.fc');
    await search(page, 'IBM');
    assert.deepEqual((await snap(page)).names, ['IBM Plex Sans']);
    await search(page, 'ibm');
    assert.deepEqual((await snap(page)).names, ['IBM Plex Sans']);
  } finally {
    await ctx.close();
  }
});

test('orders: pop with boost, az by German collation, new with ties by name', async () => {
  const { page, close } = await openCatalogue(env, { catalogue: doc(FIXTURE) });
  const az = ['42dot Sans', 'ABeeZee', 'Abel', 'Afro Sans', 'Agu Display', 'Aguafina Script', 'Ballet', 'Buda',
    'Ibarra Real Nova', 'IBM Plex Sans', 'Lato', 'Miama', 'Open Sans', 'Quirky Mono', 'Roboto', 'Roboto Mono',
    'Rock Salt', 'Rokkitt', 'Rosario', 'UnifrakturCook', 'Zilla Slab'];
  const neu = ['42dot Sans', 'Agu Display', 'Quirky Mono', 'Ballet', 'Afro Sans', 'Ibarra Real Nova', 'IBM Plex Sans',
    'Zilla Slab', 'Roboto Mono', 'Roboto', 'ABeeZee', 'Abel', 'Aguafina Script', 'Buda',
    'Miama', 'Open Sans', 'Rock Salt', 'Rokkitt', 'Rosario', 'Lato', 'UnifrakturCook'];
  const cases = [
    ['az', '', az],
    ['new', '', neu],
    ['pop', '', START_NAMES],
    // boost: name prefix first, each group by rank then name; the designer match is not boosted
    ['pop', 'ro', ['Roboto', 'Roboto Mono', 'Rock Salt', 'Rokkitt', 'Rosario', 'Afro Sans', 'Quirky Mono']],
    ['az', 'ro', ['Afro Sans', 'Quirky Mono', 'Roboto', 'Roboto Mono', 'Rock Salt', 'Rokkitt', 'Rosario']],
    ['new', 'ro', ['Quirky Mono', 'Afro Sans', 'Roboto Mono', 'Roboto', 'Rock Salt', 'Rokkitt', 'Rosario']],
    // a term of blanks is no term: no boost
    ['pop', '   ', START_NAMES],
  ];
  try {
    for (const [order, term, names] of cases) {
      await search(page, term);
      await page.click(`#sort button[data-v="${order}"]`);
      assert.deepEqual((await snap(page)).names, names, `${order} ${JSON.stringify(term)}`);
    }
  } finally {
    await close();
  }
});

test('category counts follow the language only; heading follows the category', async () => {
  const { page, close } = await openCatalogue(env, { catalogue: doc(FIXTURE) });
  const counts = async () => (await snap(page)).cats.map((c) => c[1]);
  try {
    const start = ['21', '8', '3', '4', '4', '2'];
    await page.click('#cats button[data-c="h"]');
    let s = await snap(page);
    assert.equal(s.heading, 'Handschrift ');
    assert.deepEqual(s.cats.map((c) => c[2]), [false, false, false, false, true, false]);
    assert.deepEqual(s.names, ['Rock Salt', 'Aguafina Script', 'Ballet', 'Miama']);
    await page.click('#cats button[data-c="h"] span');
    assert.equal((await snap(page)).heading, 'Handschrift ');
    await search(page, 'a');
    await page.check('#fItal');
    await page.click('#sort button[data-v="az"]');
    assert.deepEqual(await counts(), start);
    await page.selectOption('#lang', 'cy');
    assert.deepEqual(await counts(), ['5', '3', '1', '0', '0', '1']);
    await page.selectOption('#lang', '');
    assert.deepEqual(await counts(), ['24', '10', '4', '4', '4', '2']);
    await page.click('#cats button[data-c=""]');
    s = await snap(page);
    assert.equal(s.heading, 'Alle Schriften ');
    assert.equal(s.cats[0][2], true);
  } finally {
    await close();
  }
});

test('reset: blanks alone show it; it restores every control and the start view', async () => {
  const { page, close } = await openCatalogue(env, { catalogue: doc(FIXTURE) });
  try {
    const start = await snap(page);
    await search(page, '   ');
    const blanks = await snap(page);
    assert.deepEqual(blanks.names, start.names);
    assert.equal(blanks.reset, true);
    await page.click('#reset');
    assert.deepEqual(await snap(page), start);

    await search(page, 'ro');
    await page.click('#cats button[data-c="s"]');
    await page.selectOption('#lang', '');
    await page.click('#sort button[data-v="new"]');
    for (const id of ['#fMulti', '#fItal', '#fVar']) await page.check(id);
    assert.equal((await snap(page)).reset, true);
    await page.click('#reset');
    assert.deepEqual(await snap(page), start);
    const controls = await page.evaluate(() => ({
      q: document.getElementById('q').value,
      lang: document.getElementById('lang').value,
      sort: [...document.querySelectorAll('#sort button')].map((b) => [b.dataset.v, b.classList.contains('on'), b.getAttribute('aria-pressed')]),
      boxes: ['fMulti', 'fItal', 'fVar'].map((id) => document.getElementById(id).checked),
    }));
    assert.deepEqual(controls, {
      q: '',
      lang: 'la',
      sort: [['pop', true, 'true'], ['az', false, 'false'], ['new', false, 'false']],
      boxes: [false, false, false],
    });

    // every single change away from the start shows the button
    for (const act of [
      () => page.click('#cats button[data-c="r"]'),
      () => page.selectOption('#lang', 'cy'),
      () => page.click('#sort button[data-v="az"]'),
      () => page.check('#fMulti'),
      () => page.check('#fItal'),
      () => page.check('#fVar'),
    ]) {
      await act();
      assert.equal((await snap(page)).reset, true);
      await page.click('#reset');
      assert.equal((await snap(page)).reset, false);
    }

    // a pending search is not cancelled; it reads the emptied field
    await page.fill('#q', 'ro');
    await page.click('#reset');
    await searchDelayPassed(page);
    assert.deepEqual(await snap(page), start);
  } finally {
    await close();
  }
});

test('search runs 120 ms after the last input, with the field value of that moment', async () => {
  const { page, close } = await openCatalogue(env, {
    catalogue: doc(FIXTURE),
    init: (p) => p.clock.install(),
  });
  try {
    // Stop the clock so that only runFor moves it, however slow the machine is.
    await page.clock.pauseAt(Date.now() + 1000);
    await page.locator('#q').pressSequentially('r');
    await page.clock.runFor(100);
    assert.equal((await snap(page)).cnt, '21');
    await page.locator('#q').pressSequentially('o');
    await page.clock.runFor(100);
    assert.equal((await snap(page)).cnt, '21');
    await page.clock.runFor(25);
    assert.equal((await snap(page)).cnt, '7');
  } finally {
    await close();
  }
});

test('a control changed while loading is applied when the catalogue arrives', async () => {
  let release;
  const hold = new Promise((ok) => { release = ok; });
  const { page, close } = await openCatalogue(env, { catalogue: doc(FIXTURE), hold });
  try {
    await page.waitForSelector('#lang');
    let s = await snap(page);
    assert.deepEqual([s.heading, s.cnt, s.cats, s.names, s.empty, s.reset], ['Alle Schriften ', '', [], [], null, false]);
    await page.selectOption('#lang', 'cy');
    s = await snap(page);
    assert.equal(s.cnt, '0');
    assert.deepEqual(s.cats.map((c) => c[1]), ['0', '0', '0', '0', '0', '0']);
    assert.equal(s.empty, 'Keine Schrift gefunden. Andere Suche oder weniger Filter probieren.');
    release();
    await page.waitForFunction(() => document.querySelectorAll('.fc').length > 0);
    s = await snap(page);
    assert.deepEqual(s.names, ['Roboto', 'Open Sans', 'Roboto Mono', 'IBM Plex Sans', 'Yrsa']);
    assert.equal(s.empty, null);
    assert.equal(s.reset, true);
  } finally {
    await close();
  }
});

test('load failure shows only the failure text', async () => {
  const cases = [
    ['missing', { status: 404, body: 'not found' }],
    ['server error with a catalogue body', { status: 500, body: JSON.stringify(doc(FIXTURE)) }],
    ['not JSON', { body: '{"fonts":[' }],
    ['no fonts', { body: JSON.stringify({ src: 'https://example.invalid/' }) }],
    ['fonts not an array', { body: JSON.stringify({ src: 'x', fonts: { n: 'A' } }) }],
    ['first apply fails', { body: JSON.stringify({ src: 'x', fonts: [null] }) }],
    ['shared: not-json.json', { body: shared('not-json.json') }],
    ['shared: no-fonts.json', { body: shared('no-fonts.json') }],
    ['shared: fonts-not-array.json', { body: shared('fonts-not-array.json') }],
  ];
  for (const [what, opts] of cases) {
    const { page, close } = await openCatalogue(env, opts);
    try {
      const s = await snap(page);
      assert.equal(s.empty, 'Schriftenliste konnte nicht geladen werden.', what);
      assert.deepEqual([s.names, s.more, s.reset, s.heading], [[], null, false, 'Alle Schriften '], what);
      assert.equal(await page.isHidden('#toast'), true, what);
      // controls keep working and find nothing; the failure text stays
      await page.selectOption('#lang', 'cy');
      const t = await snap(page);
      assert.deepEqual([t.names, t.empty], [[], 'Schriftenliste konnte nicht geladen werden.'], what);
    } finally {
      await close();
    }
  }
});

test('card clicks and keys: the download button downloads, anything else and Enter on the card open the dialog', async () => {
  const { page, close } = await openCatalogue(env, { catalogue: doc(FIXTURE) });
  const dialog = () => page.evaluate(() => (document.getElementById('dlg').hidden ? null : document.getElementById('dName').textContent));
  try {
    const card = (name) => page.locator('.fc', { has: page.locator('.nm b', { hasText: new RegExp(`^${name}$`) }) });
    await card('Lato').locator('.smp').click();
    assert.equal(await dialog(), 'Lato');
    await page.keyboard.press('Escape');
    assert.equal(await dialog(), null);
    await card('Abel').locator('.ft span').click();
    assert.equal(await dialog(), 'Abel');
    await page.keyboard.press('Escape');

    // the download button: no dialog; the (stubbed, failing) download reports in the toast
    await card('Rokkitt').locator('button[data-a="dl"]').click();
    await page.waitForSelector('#toast:not([hidden])');
    assert.equal(await dialog(), null);
    await page.waitForFunction(() => !document.querySelector('.fc button[data-a="dl"]:disabled'));

    // Enter on the card opens the dialog and it stays open; no download
    const dialogOpens = (name) => page.waitForFunction((n) => !document.getElementById('dlg').hidden &&
      document.getElementById('dName').textContent === n, name);
    const hideToast = () => page.evaluate(() => document.getElementById('toast').setAttribute('hidden', ''));
    await hideToast();
    await card('Miama').focus();
    await page.keyboard.press('Enter');
    await dialogOpens('Miama');
    // a download the key started would fail at once (outside hosts answer 404) and show the toast
    await settleToShowNothingHappens(300);
    assert.equal(await page.isHidden('#toast'), true);
    await page.keyboard.press('Escape');
    // Enter on the card's button presses the button: a download, no dialog
    await hideToast();
    await card('Buda').locator('button[data-a="dl"]').focus();
    await page.keyboard.press('Enter');
    await page.waitForSelector('#toast:not([hidden])');
    assert.equal(await dialog(), null);
  } finally {
    await close();
  }
});

test('the shared test catalogue: start view and category counts', async () => {
  const cat = JSON.parse(shared('test-catalogue.json'));
  const { page, close } = await openCatalogue(env, { catalogue: cat });
  try {
    const s = await snap(page);
    const la = cat.fonts.filter((f) => f.l.length === 0 || f.l.includes('la'));
    assert.equal(s.cnt, String(la.length));
    assert.deepEqual(s.names.slice(0, 3), ['Roboto', 'Open Sans', 'Montserrat']);
    assert.deepEqual(s.cats.map((c) => c[1]),
      [la.length, ...['s', 'r', 'd', 'h', 'm'].map((c) => la.filter((f) => f.c === c).length)].map(String));
    await search(page, 'Koovit');
    assert.deepEqual((await snap(page)).names, ['Arvo']);
  } finally {
    await close();
  }
});

// The expected figures come from the shipped file itself, so the test holds after every
// regeneration of the catalogue.
const shipped = JSON.parse(readFileSync(new URL('../../dist/velkin-fonts/fonts.json', import.meta.url), 'utf8'));
const germanCount = (n) => String(n).replace(/\B(?=(\d{3})+$)/g, '.');
test('the shipped catalogue: start view, counts and the "ro" boost', async () => {
  const la = shipped.fonts.filter((f) => f.l.length === 0 || f.l.includes('la'));
  const ranked = la.filter((f) => f.r !== FORMAT.unranked).sort((a, b) => a.r - b.r);
  const boosted = ranked.filter((f) => f.n.toLowerCase().startsWith('ro')).slice(0, 5);
  assert.equal(boosted.length, 5, 'five ranked families whose names begin with "ro"');
  const { page, close } = await openCatalogue(env, { shipped: true });
  try {
    let s = await snap(page);
    assert.equal(s.cnt, germanCount(la.length));
    assert.deepEqual(s.names.slice(0, 3), ranked.slice(0, 3).map((f) => f.n));
    assert.deepEqual(s.cats.map((c) => c[3]).sort(), ['', ...FORMAT.categories.map((c) => c.code)].sort());
    assert.deepEqual(s.cats.map((c) => c[1]),
      s.cats.map((c) => germanCount(c[3] === '' ? la.length : la.filter((f) => f.c === c[3]).length)));
    assert.equal(s.more, `Weitere Schriften (${germanCount(la.length - 48)})`);
    await search(page, 'ro');
    s = await snap(page);
    assert.deepEqual(s.names.slice(0, 5), boosted.map((f) => f.n));
  } finally {
    await close();
  }
});
