// "Für Webseiten" in the detail dialog: the embed code for the CSS API and the web package, a
// ZIP with the family's WOFF2 files, a fonts.css with relative addresses only, the licence and
// a LIESMICH.txt, so that a site serves the family itself. An add-on of the catalogue page (see
// the add-on interface in index.html); the style sheets are read and written by webcss.js.
// Offers other add-ons `choice()` (the styles and axes as chosen) and `pack()` (resolves with
// true once the package was handed over, false when it failed).
(window.velkinAddOns = window.velkinAddOns || []).push((page) => {
  'use strict';
  const { $, esc, num, save } = page;
  const css = window.velkinWebCss;
  if (!css) throw new Error('webcss.js is missing');

  const LIMIT = 10 * 1024 * 1024; // bytes per file
  const MAX_FACES = 500;
  const PARALLEL = 6;
  const WN = { 100: 'Thin', 200: 'ExtraLight', 300: 'Light', 400: 'Regular', 500: 'Medium', 600: 'SemiBold', 700: 'Bold', 800: 'ExtraBold', 900: 'Black' };
  const FALLBACK = { s: 'sans-serif', r: 'serif', d: 'sans-serif', h: 'cursive', m: 'monospace' };
  const LICENCE = { apache: ['LICENSE.txt', 'Apache License 2.0'], ufl: ['UFL.txt', 'Ubuntu Font Licence 1.0'], ofl: ['OFL.txt', 'SIL Open Font License 1.1'] };
  const FAIL = {
    offline: 'Web-Paket nicht geladen: Die Schriften sind nicht erreichbar. Bitte Internet prüfen.',
    notcss: 'Web-Paket nicht geladen: Die Antwort des Schriftdienstes ist kein Stylesheet.',
    toolarge: 'Web-Paket nicht geladen: Die Antwort des Schriftdienstes ist zu groß.',
    family: 'Web-Paket nicht geladen: Das Stylesheet nennt eine andere Schrift.',
    descriptor: 'Web-Paket nicht geladen: Das Stylesheet ist nicht lesbar.',
    nowoff2: 'Web-Paket nicht geladen: Eine Schrift gibt es nicht als WOFF2.',
    foreignhost: 'Web-Paket nicht geladen: Eine Schriftdatei liegt auf einem fremden Server.',
    empty: 'Web-Paket nicht geladen: Das Stylesheet enthält keine Schriften.',
    toomany: 'Web-Paket nicht geladen: Mehr als 500 Schnitte – bitte weniger Stile oder Zeichensätze wählen.',
    filesize: 'Web-Paket nicht geladen: Eine Schriftdatei ist größer als 10 MB.',
    notwoff2: 'Web-Paket nicht geladen: Eine Schriftdatei ist beschädigt.',
    licence: 'Web-Paket nicht geladen: Die Lizenzdatei ist nicht erreichbar.',
    nothing: 'Bitte mindestens einen Stil und einen Zeichensatz wählen.',
  };
  class Refused extends Error {}
  const refuse = (why) => {
    throw new Refused(why);
  };

  // The dialog's family and what is chosen for it; a new dialog starts afresh.
  const W = { f: null, open: false, styles: new Set(), axes: [], mode: 'range', subsets: null, busy: false, sheets: new Map() };

  const styleKey = (s) => s[0] + ',' + s[1];
  const styleName = ([it, w]) => (WN[w] || w) + (it ? ' Italic' : '');

  function licenceOf(f) {
    const key = Object.keys(LICENCE).find((k) => f.p.startsWith(k)) || 'ofl';
    return LICENCE[key];
  }

  // The styles and axes as chosen: { styles: [[italic, weight]], axes: null | [...] }.
  function choice() {
    const f = W.f;
    if (!f) return null;
    const styles = page.styles(f).filter((s) => W.styles.has(styleKey(s)));
    let axes = null;
    if (W.axes.length && W.mode === 'range') axes = W.axes.map((a) => ({ tag: a[0], min: a[1], max: a[2] }));
    if (W.axes.length && W.mode === 'sliders') {
      const ax = page.addOn('axes');
      axes = (ax ? ax.values() : []).map((a) => ({ tag: a.tag, value: a.value }));
      if (!axes.length) axes = null;
    }
    return { styles, axes };
  }

  const param = (c) => css.familyParam(page.cssName(W.f), c);
  const sheetUrl = (c) => page.CSS_API + '?family=' + param(c) + '&display=swap';

  // ---- the section ----
  function dialog(f) {
    W.f = f;
    W.open = false;
    W.axes = [];
    W.mode = 'range';
    W.subsets = null;
    W.sheets = new Map();
    const list = page.styles(f);
    const first = list.find((s) => s[0] === 0 && s[1] === 400) || list[0];
    W.styles = new Set(first ? [styleKey(first)] : []);
    const box = $('dWeb');
    box.innerHTML =
      '<button id="wfToggle" class="wft" type="button" aria-expanded="false" aria-controls="wfBody"><span aria-hidden="true" class="wfa">▸</span> Für Webseiten</button>' +
      '<div id="wfBody" class="wfb" hidden>' +
      '<fieldset><legend class="lab">Stile</legend><div class="wfl">' +
      list.map((s) => '<label><input type="checkbox" data-style="' + styleKey(s) + '"' + (W.styles.has(styleKey(s)) ? ' checked' : '') + '> ' + styleName(s) + '</label>').join('') +
      '</div></fieldset>' +
      '<fieldset id="wfAxes" hidden></fieldset>' +
      '<fieldset><legend class="lab">Zeichensätze</legend><div id="wfSubsets" class="wfl"><span class="hint">Wird geladen …</span></div></fieldset>' +
      '<div class="lab" id="wfCodeLab">Einbettungscode</div>' +
      '<div class="wfc"><code id="wfLink"></code><button id="wfCopyLink" class="btn sm" type="button" aria-describedby="wfLink">Kopieren</button></div>' +
      '<div class="wfc"><code id="wfRule"></code><button id="wfCopyRule" class="btn sm" type="button" aria-describedby="wfRule">Kopieren</button></div>' +
      '<button id="wfZip" class="btn" type="button">⬇︎ Web-Paket laden (ZIP)</button>' +
      '</div>';
    code();
    const ax = page.addOn('axes');
    if (ax && typeof ax.axesOf === 'function') {
      ax.axesOf(f).then((axes) => {
        if (W.f !== f || !axes.length) return;
        W.axes = axes;
        showAxes();
        code();
      }, () => {});
    }
  }

  function showAxes() {
    const box = $('wfAxes');
    const modes = [['range', 'Ganzer Bereich'], ['sliders', 'Wie die Regler stehen'], ['static', 'Nur die gewählten Stile']];
    box.innerHTML = '<legend class="lab">Achsen</legend><div class="wfl">' + modes.map(([v, label]) =>
      '<label><input type="radio" name="wfMode" value="' + v + '"' + (W.mode === v ? ' checked' : '') + '> ' + label + '</label>').join('') + '</div>';
    box.hidden = false;
  }

  function toggle() {
    W.open = !W.open;
    $('wfToggle').setAttribute('aria-expanded', String(W.open));
    $('wfToggle').querySelector('.wfa').textContent = W.open ? '▾' : '▸';
    $('wfBody').hidden = !W.open;
    if (W.open && !W.subsets) loadSubsets();
  }

  // The subsets the style sheet offers, "latin" and "latin-ext" ticked (all, where neither is).
  function loadSubsets() {
    const f = W.f;
    sheet(choice()).then((faces) => {
      if (W.f === f && !W.subsets) setSubsets(faces);
    }, () => {
      if (W.f !== f || W.subsets) return;
      const box = $('wfSubsets');
      if (box) box.innerHTML = '<span class="hint">Nicht verfügbar: Der Schriftdienst ist nicht erreichbar oder hat diese Stile nicht.</span>';
    });
  }

  function defaultSubsets(names) {
    const wanted = names.filter((n) => n === 'latin' || n === 'latin-ext');
    return new Set(wanted.length ? wanted : names);
  }

  function setSubsets(faces) {
    const names = [...new Set(faces.map((x) => x.subset))];
    const on = defaultSubsets(names);
    W.subsets = names.map((name) => ({ name, on: on.has(name) }));
    $('wfSubsets').innerHTML = W.subsets.map((s, k) =>
      '<label><input type="checkbox" data-subset="' + k + '"' + (s.on ? ' checked' : '') + '> ' + esc(s.name || 'ohne Namen') + '</label>').join('');
    code();
  }

  // The link and the rule for the current choice; the package button needs a style and a subset.
  function code() {
    const c = choice();
    const none = !c || !c.styles.length;
    const f = W.f;
    $('wfLink').textContent = none ? '–' : '<link rel="stylesheet" href="' + sheetUrl(c) + '">';
    let rule = 'font-family: "' + f.n.replace(/["\\]/g, '\\$&') + '", ' + (FALLBACK[f.c] || 'sans-serif') + ';';
    if (c && c.axes && W.mode === 'sliders') {
      rule += '\nfont-variation-settings: ' + c.axes.map((a) => '"' + a.tag + '" ' + a.value).join(', ') + ';';
    }
    $('wfRule').textContent = rule;
    $('wfCopyLink').disabled = none;
    // Not switched off while a package is made: the focus stays on it, and a second press does nothing.
    $('wfZip').disabled = none || (W.subsets !== null && !W.subsets.some((s) => s.on));
  }

  async function copy(text) {
    let done = false;
    try {
      if (navigator.clipboard && window.isSecureContext) {
        await navigator.clipboard.writeText(text);
        done = true;
      }
    } catch {}
    if (!done) {
      // Engines without the asynchronous clipboard still copy a selection within a click.
      const area = document.createElement('textarea');
      area.value = text;
      area.setAttribute('readonly', '');
      area.style.cssText = 'position:fixed;opacity:0;left:0;top:0';
      $('dWeb').appendChild(area);
      area.select();
      try {
        done = document.execCommand('copy');
      } catch {}
      area.remove();
    }
    page.msg(done ? 'Kopiert.' : 'Kopieren nicht möglich – bitte den Text markieren und selbst kopieren.', done ? 'ok' : 'err');
  }

  // ---- the package ----
  // The style sheet for a choice, read and checked; one request per address and dialog.
  function sheet(c) {
    const url = sheetUrl(c);
    if (!W.sheets.has(url)) {
      const f = W.f;
      const p = fetchSheet(url, f);
      W.sheets.set(url, p);
      // A failed answer is asked again next time.
      p.catch(() => W.sheets.get(url) === p && W.sheets.delete(url));
    }
    return W.sheets.get(url);
  }

  async function fetchSheet(url, f) {
    let r;
    let text;
    try {
      r = await fetch(url);
      if (r.ok) text = await r.text();
    } catch {
      refuse('offline');
    }
    if (!r.ok) refuse('offline');
    const type = (r.headers.get('content-type') || '').split(';')[0].trim().toLowerCase();
    if (type !== 'text/css') refuse('notcss');
    const read = css.read(text, { base: r.url || url, fontHost: page.FONT_HOST, family: f.n });
    if (read.error) refuse(read.error);
    return read.faces;
  }

  // Reads a body up to `limit` bytes; null when it is longer. A declared length within the
  // limit is read at once and then checked against the bytes that came; without one, the body
  // is read piece by piece and given up as soon as it passes the limit.
  async function body(r, limit, abort) {
    const header = r.headers.get('content-length');
    const declared = header === null ? NaN : Number(header);
    if (declared > limit) return null;
    if (declared >= 0 || !r.body || !r.body.getReader) {
      const b = new Uint8Array(await r.arrayBuffer());
      return b.length > limit ? null : b;
    }
    const reader = r.body.getReader();
    const parts = [];
    let size = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      size += value.length;
      if (size > limit) {
        abort();
        return null;
      }
      parts.push(value);
    }
    const out = new Uint8Array(size);
    let off = 0;
    for (const p of parts) {
      out.set(p, off);
      off += p.length;
    }
    return out;
  }

  // Every address once, at most PARALLEL at a time; the first failure stops the rest.
  async function fetchAll(urls) {
    const got = new Map();
    const stop = new AbortController();
    let next = 0;
    let failure = null;
    const worker = async () => {
      while (!failure && next < urls.length) {
        const url = urls[next++];
        try {
          const r = await fetch(url, { signal: stop.signal });
          if (!r.ok) refuse('offline');
          const b = await body(r, LIMIT, () => stop.abort());
          if (!b) refuse('filesize');
          // WOFF2 begins with its signature "wOF2"; anything else is an error page or worse.
          if (b.length < 4 || b[0] !== 0x77 || b[1] !== 0x4f || b[2] !== 0x46 || b[3] !== 0x32) refuse('notwoff2');
          got.set(url, b);
        } catch (e) {
          if (!failure) failure = e instanceof Refused ? e : new Refused('offline');
          stop.abort();
        }
      }
    };
    await Promise.all(Array.from({ length: Math.min(PARALLEL, urls.length) }, worker));
    if (failure) throw failure;
    return got;
  }

  const plural = (n, one, many) => num(n) + ' ' + (n === 1 ? one : many);

  async function pack() {
    const f = W.f;
    if (!f || W.busy) return false;
    const c = choice();
    // The character sets as ticked now; unknown until the style sheet has come, then the defaults.
    let picked = W.subsets && new Set(W.subsets.filter((s) => s.on).map((s) => s.name));
    const say = (html, kind) => {
      if (page.current() === f) page.msg(html, kind);
    };
    if (!c.styles.length || (W.subsets && !W.subsets.some((s) => s.on))) {
      say(esc(FAIL.nothing), 'err');
      return false;
    }
    W.busy = true;
    code();
    say('<span class="qx-busy"></span> Web-Paket für ' + esc(f.n) + ' wird geschnürt …', '');
    const [lic, licName] = licenceOf(f);
    const licence = fetch(page.fileUrl(f, lic)).then((r) => (r.ok ? r.arrayBuffer() : refuse('licence')), (e) => {
      throw e instanceof Refused ? e : new Refused('licence');
    });
    licence.catch(() => {}); // read below, or left when something else fails first
    try {
      const faces = await sheet(c);
      if (W.f === f && !W.subsets) setSubsets(faces);
      if (!picked) picked = defaultSubsets([...new Set(faces.map((x) => x.subset))]);
      const chosen = faces.filter((x) => picked.has(x.subset));
      if (!chosen.length) refuse('nothing');
      if (chosen.length > MAX_FACES) refuse('toomany');
      const names = css.fileNames(chosen, f.n);
      const urls = [...names.keys()];
      const bytes = await fetchAll(urls);
      const licBytes = new Uint8Array(await licence);
      const enc = new TextEncoder();
      const rule = 'font-family: "' + f.n + '", ' + (FALLBACK[f.c] || 'sans-serif') + ';';
      const readme = [
        'Einbinden: fonts.css und den Ordner fonts/ zusammen hochladen und im <head> jeder Seite <link rel="stylesheet" href="fonts.css"> eintragen.',
        'CSS-Name der Schrift: ' + rule,
        'Lizenz: ' + licName + ', siehe ' + lic + ' – die Datei gehört zu den Schriften.',
      ].join('\r\n') + '\r\n';
      const files = urls.map((u) => ['fonts/' + names.get(u), bytes.get(u)]);
      files.push(['fonts.css', enc.encode(css.write(chosen, names, f.n))], [lic, licBytes], ['LIESMICH.txt', enc.encode(readme)]);
      const blob = page.zip(files, f.n);
      save(blob, f.n + ' – Web – Velkin Fonts.zip');
      const cuts = new Set(chosen.map((x) => x.style + '|' + x.weight + '|' + x.stretch)).size;
      const sets = new Set(chosen.map((x) => x.subset)).size;
      const text = plural(cuts, 'Schnitt', 'Schnitte') + ', ' + plural(sets, 'Zeichensatz', 'Zeichensätze') + ', ' + num(Math.max(1, Math.round(blob.size / 1024))) + ' KB';
      say('Web-Paket geladen: ' + esc(text) + '.', 'ok');
      page.toast('Web-Paket „' + esc(f.n) + '“ geladen: ' + esc(text) + '.');
      return true;
    } catch (e) {
      const why = FAIL[e instanceof Refused ? e.message : 'offline'] || FAIL.offline;
      say(esc(why), 'err');
      page.toast(esc(why));
      return false;
    } finally {
      W.busy = false;
      if (W.f === f) code();
    }
  }

  // ---- events ----
  const box = $('dWeb');
  box.addEventListener('click', (e) => {
    const t = e.target instanceof Element ? e.target.closest('button') : null;
    if (!t || !W.f) return;
    if (t.id === 'wfToggle') toggle();
    else if (t.id === 'wfCopyLink') copy($('wfLink').textContent);
    else if (t.id === 'wfCopyRule') copy($('wfRule').textContent);
    else if (t.id === 'wfZip') pack();
  });
  box.addEventListener('change', (e) => {
    const t = e.target;
    if (!(t instanceof HTMLInputElement) || !W.f) return;
    if (t.dataset.style) {
      if (t.checked) W.styles.add(t.dataset.style);
      else W.styles.delete(t.dataset.style);
    } else if (t.dataset.subset && W.subsets) {
      W.subsets[+t.dataset.subset].on = t.checked;
    } else if (t.name === 'wfMode') {
      W.mode = t.value;
    }
    code();
    // Another choice may have the style sheet that the last one had not.
    if (W.open && !W.subsets && (t.dataset.style || t.name === 'wfMode')) loadSubsets();
    else if (W.open && (t.dataset.style || t.name === 'wfMode')) ahead();
  });

  // The style sheet of the choice is asked for while the user still chooses, so that the
  // package button has it at hand; the last change within 200 ms counts.
  let aheadT = 0;
  function ahead() {
    clearTimeout(aheadT);
    aheadT = setTimeout(() => {
      const c = choice();
      if (W.open && c && c.styles.length) sheet(c).catch(() => {});
    }, 200);
  }
  // The sliders' positions reach the code as they move.
  $('dAxes').addEventListener('input', () => {
    if (W.f && W.mode === 'sliders') code();
  });
  $('dAxes').addEventListener('click', () => {
    if (W.f && W.mode === 'sliders') queueMicrotask(code);
  });

  return { name: 'webfonts', dialog, choice, pack };
});
