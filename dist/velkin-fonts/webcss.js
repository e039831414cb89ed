// Reading the CSS API's style sheets and writing a self-hosted fonts.css: pure functions, no
// page state, so that the property tests load this file directly in Node.js. The web package
// add-on (webfonts.js) is its user in the page; it finds the functions at window.velkinWebCss.
//
//   read(text, { base, fontHost, family })  -> { faces } or { error }; never throws.
//       base: the style sheet's own address (relative sources resolve against it);
//       fontHost: the only origin a face's file may come from; family: the name every rule
//       must carry. A face: { subset, style, weight, stretch, range, url } (normalised text).
//       Errors: 'notcss', 'toolarge', 'family', 'descriptor', 'nowoff2', 'foreignhost', 'empty'.
//   fileNames(faces, family) -> Map url -> file name ("roboto-latin-400-normal.woff2")
//   write(faces, names, family) -> the text of fonts.css, sources as url(fonts/<name>)
//   familyParam(name, choice) -> the CSS API's family value for the chosen styles and axes
(() => {
  'use strict';

  const MAX_TEXT = 4 * 1024 * 1024;
  const MAX_RULES = 5000; // far beyond any real answer; keeps a hostile one from filling memory

  // ---- tokens ----
  // A token is { t, s, e } (kind, start, end in the text) plus v, its value where one matters:
  // 'ws', 'comment' (v: the text inside), 'string' (v: unescaped), 'url' (v: unescaped),
  // 'badurl', 'badstring', 'fn' (v: lower-case name), 'at' (v: lower-case name), 'word'
  // (v: unescaped), and single characters '{', '}', '(', ')', '[', ']', ';', ':', ','.
  const SINGLE = '{}()[];:,';
  const isWs = (c) => c === ' ' || c === '\t' || c === '\n' || c === '\r' || c === '\f';
  const isHex = (c) => /^[0-9a-fA-F]$/.test(c);
  // Runs of plain characters, consumed at once: words, blanks, string content.
  const WORD_RUN = /[^ \t\n\r\f{}()[\];:,"'@\\/]+/y;
  const WS_RUN = /[ \t\n\r\f]+/y;
  const DQ_RUN = /[^"\\\n\r\f]+/y;
  const SQ_RUN = /[^'\\\n\r\f]+/y;
  const wordStop = (c) => isWs(c) || SINGLE.includes(c) || c === '"' || c === "'" || c === '@' || c === '\\' || c === '/';

  // The escape starting at text[i] === '\\': [character, index after it].
  function escape(text, i) {
    let j = i + 1;
    if (j >= text.length) return ['\uFFFD', j];
    if (isHex(text[j])) {
      let hex = '';
      while (j < text.length && hex.length < 6 && isHex(text[j])) hex += text[j++];
      if (j < text.length && isWs(text[j])) j++;
      const cp = parseInt(hex, 16);
      const ok = cp > 0 && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff);
      return [ok ? String.fromCodePoint(cp) : '\uFFFD', j];
    }
    return [text[j], j + 1];
  }

  function tokens(text) {
    const out = [];
    let i = 0;
    const n = text.length;
    while (i < n) {
      const s = i;
      const c = text[i];
      if (isWs(c)) {
        WS_RUN.lastIndex = i;
        WS_RUN.test(text);
        i = WS_RUN.lastIndex;
        out.push({ t: 'ws', s, e: i });
      } else if (c === '/' && text[i + 1] === '*') {
        const end = text.indexOf('*/', i + 2);
        i = end < 0 ? n : end + 2;
        out.push({ t: 'comment', s, e: i, v: text.slice(s + 2, end < 0 ? n : end) });
      } else if (c === '"' || c === "'") {
        let v = '';
        let bad = false;
        i++;
        while (i < n && text[i] !== c) {
          const run = (c === '"' ? DQ_RUN : SQ_RUN);
          run.lastIndex = i;
          if (run.test(text)) {
            v += text.slice(i, run.lastIndex);
            i = run.lastIndex;
            continue;
          }
          const d = text[i];
          if (d === '\n' || d === '\r' || d === '\f') { bad = true; break; }
          if (d === '\\') {
            if (text[i + 1] === '\n') { i += 2; continue; }
            const [ch, j] = escape(text, i);
            v += ch;
            i = j;
          } else {
            v += d;
            i++;
          }
        }
        if (!bad && i < n) i++;
        out.push({ t: bad ? 'badstring' : 'string', s, e: i, v });
      } else if (SINGLE.includes(c)) {
        i++;
        out.push({ t: c, s, e: i });
      } else if (c === '@') {
        i++;
        let v = '';
        while (i < n && !wordStop(text[i])) v += text[i++];
        out.push({ t: 'at', s, e: i, v: v.toLowerCase() });
      } else {
        // A run of anything else; backslash escapes belong to it.
        let v = '';
        while (i < n && (!wordStop(text[i]) || text[i] === '\\' || (text[i] === '/' && text[i + 1] !== '*'))) {
          WORD_RUN.lastIndex = i;
          if (WORD_RUN.test(text)) {
            v += text.slice(i, WORD_RUN.lastIndex);
            i = WORD_RUN.lastIndex;
            continue;
          }
          if (text[i] === '\\') {
            const [ch, j] = escape(text, i);
            v += ch;
            i = j;
          } else v += text[i++];
        }
        if (i === s) {
          // A lone character that starts nothing above ('\\' at the end, say).
          i++;
          v = c;
        }
        if (text[i] === '(' && v.toLowerCase() === 'url') {
          i = urlToken(text, i + 1, out, s);
        } else if (text[i] === '(') {
          i++;
          out.push({ t: 'fn', s, e: i, v: v.toLowerCase() });
        } else out.push({ t: 'word', s, e: i, v });
      }
    }
    return out;
  }

  // After "url(": a quoted address stays a function with a string in it, as CSS has it; an
  // unquoted one becomes one url token. Returns the index after what it consumed.
  function urlToken(text, i, out, s) {
    const n = text.length;
    let j = i;
    while (j < n && isWs(text[j])) j++;
    if (text[j] === '"' || text[j] === "'") {
      out.push({ t: 'fn', s, e: i, v: 'url' });
      return i;
    }
    let v = '';
    let bad = false;
    while (j < n && text[j] !== ')') {
      const c = text[j];
      if (isWs(c)) {
        while (j < n && isWs(text[j])) j++;
        if (j < n && text[j] !== ')') bad = true;
        continue;
      }
      if (c === '"' || c === "'" || c === '(' || c.charCodeAt(0) < 0x20 || c.charCodeAt(0) === 0x7f) bad = true;
      if (c === '\\') {
        if (text[j + 1] === '\n') bad = true;
        const [ch, k] = escape(text, j);
        v += ch;
        j = k;
      } else {
        v += c;
        j++;
      }
    }
    if (j < n) j++;
    out.push({ t: bad ? 'badurl' : 'url', s, e: j, v });
    return j;
  }

  // ---- rules ----
  // Index after the block whose '{' is at toks[k] (nesting counted, no recursion).
  function skipBlock(toks, k) {
    let depth = 0;
    for (; k < toks.length; k++) {
      if (toks[k].t === '{') depth++;
      else if (toks[k].t === '}' && --depth === 0) return k + 1;
    }
    return k;
  }

  // The declarations of the block from toks[k] ('{'): [Map name -> value tokens, index after].
  // A later declaration of a name wins, as in CSS; one with a nested block is dropped.
  function declarations(toks, k) {
    const decls = new Map();
    let cur = [];
    k++;
    const flush = () => {
      const v = cur.filter((t) => t.t !== 'comment');
      cur = [];
      while (v.length && v[0].t === 'ws') v.shift();
      if (!v.length || v[0].t !== 'word') return;
      let m = 1;
      while (m < v.length && v[m].t === 'ws') m++;
      if (!v[m] || v[m].t !== ':') return;
      const value = v.slice(m + 1);
      while (value.length && value[0].t === 'ws') value.shift();
      while (value.length && value[value.length - 1].t === 'ws') value.pop();
      decls.set(v[0].v.toLowerCase(), value);
    };
    let broken = false;
    while (k < toks.length) {
      const t = toks[k];
      if (t.t === '}') {
        if (!broken) flush();
        return [decls, k + 1];
      }
      if (t.t === '{') {
        k = skipBlock(toks, k);
        broken = true;
        continue;
      }
      if (t.t === ';') {
        if (!broken) flush();
        cur = [];
        broken = false;
      } else cur.push(t);
      k++;
    }
    if (!broken) flush();
    return [decls, k];
  }

  // A value's own text, comments out, blanks as one: what the strict patterns below judge.
  function plain(text, value) {
    return value.map((t) => (t.t === 'ws' ? ' ' : text.slice(t.s, t.e))).join('').trim();
  }

  const NUM = '\\d{1,4}(?:\\.\\d{1,6})?';
  const STYLE = new RegExp(`^(normal|italic|oblique(?: -?${NUM}deg){0,2})$`, 'i');
  const WEIGHT = new RegExp(`^(${NUM})(?: (${NUM}))?$`);
  const STRETCH = new RegExp(`^${NUM}%(?: ${NUM}%)?$`);
  const STRETCH_WORDS = ['normal', 'ultra-condensed', 'extra-condensed', 'condensed', 'semi-condensed', 'semi-expanded', 'expanded', 'extra-expanded', 'ultra-expanded'];
  const RANGE_ONE = /^U\+(?:[0-9A-F]{1,6}(?:-[0-9A-F]{1,6})?|[0-9A-F]{0,5}\?{1,6})$/i;

  function weightOf(text) {
    const w = text.toLowerCase();
    if (w === 'normal') return '400';
    if (w === 'bold') return '700';
    const m = WEIGHT.exec(text);
    if (!m) return null;
    const parts = [m[1], m[2]].filter(Boolean).map(Number);
    if (parts.some((x) => x < 1 || x > 1000)) return null;
    return parts.join(' ');
  }

  function rangeOf(text) {
    const parts = text.split(',').map((p) => p.trim());
    if (!parts.every((p) => RANGE_ONE.test(p))) return null;
    return parts.map((p) => 'U+' + p.slice(2).toUpperCase()).join(', ');
  }

  // The family name of a font-family value: one string, or words separated by blanks.
  function familyOf(value) {
    if (value.length === 1 && value[0].t === 'string') return value[0].v;
    if (!value.length || !value.every((t) => t.t === 'word' || t.t === 'ws')) return null;
    return value.filter((t) => t.t === 'word').map((t) => t.v).join(' ');
  }

  // The src value's first WOFF2 source: its address as written, or null.
  function woff2Source(value) {
    const items = [[]];
    for (const t of value) {
      if (t.t === ',') items.push([]);
      else if (t.t !== 'ws') items[items.length - 1].push(t);
    }
    for (const item of items) {
      let url = null;
      let k = 0;
      if (item[0] && item[0].t === 'url') {
        url = item[0].v;
        k = 1;
      } else if (item[0] && item[0].t === 'fn' && item[0].v === 'url' && item[1] && item[1].t === 'string' && item[2] && item[2].t === ')') {
        url = item[1].v;
        k = 3;
      }
      if (url === null) continue;
      let format = null;
      if (item[k] && item[k].t === 'fn' && item[k].v === 'format') {
        const arg = item[k + 1];
        if (arg && (arg.t === 'string' || arg.t === 'word') && item[k + 2] && item[k + 2].t === ')') format = arg.v.toLowerCase();
        else continue;
      }
      if (format === 'woff2' || (format === null && /\.woff2$/i.test(url.split(/[?#]/)[0]))) return url;
    }
    return null;
  }

  // A file address on the font host only: the parsed origin decides, never the spelling.
  function onHost(raw, base, fontHost) {
    let u;
    let host;
    try {
      u = new URL(raw, base);
      host = new URL(fontHost);
    } catch {
      return null;
    }
    if (u.protocol !== 'https:' && u.protocol !== 'http:') return null;
    if (u.username || u.password || u.origin !== host.origin) return null;
    u.hash = '';
    return u.href;
  }

  function read(text, { base, fontHost, family } = {}) {
    try {
      return readSheet(text, base, fontHost, family);
    } catch {
      // Not expected; a refusal is still the only safe answer.
      return { error: 'descriptor' };
    }
  }

  function readSheet(text, base, fontHost, family) {
    if (typeof text !== 'string') return { error: 'notcss' };
    if (text.length > MAX_TEXT) return { error: 'toolarge' };
    const toks = tokens(text);
    const faces = [];
    let subset = '';
    let k = 0;
    while (k < toks.length) {
      const t = toks[k];
      if (t.t === 'ws' || t.t === ';') {
        k++;
      } else if (t.t === 'comment') {
        subset = t.v.trim();
        k++;
      } else if (t.t === 'at' && t.v === 'font-face') {
        let j = k + 1;
        while (j < toks.length && (toks[j].t === 'ws' || toks[j].t === 'comment')) j++;
        if (!toks[j] || toks[j].t !== '{') return { error: 'descriptor' };
        const [decls, next] = declarations(toks, j);
        k = next;
        if (faces.length >= MAX_RULES) return { error: 'toolarge' };
        const face = faceOf(text, decls, subset, base, fontHost, family);
        if (face.error) return face;
        faces.push(face);
        subset = '';
      } else {
        // Anything else (another at-rule, a style rule, stray text) is no face: it is passed over
        // to its end and never reaches fonts.css.
        let j = k;
        while (j < toks.length && toks[j].t !== ';' && toks[j].t !== '{') j++;
        k = j < toks.length && toks[j].t === '{' ? skipBlock(toks, j) : j + 1;
        subset = '';
      }
    }
    return faces.length ? { faces } : { error: 'empty' };
  }

  function faceOf(text, decls, subset, base, fontHost, family) {
    const name = decls.has('font-family') ? familyOf(decls.get('font-family')) : null;
    if (name === null || name !== family) return { error: 'family' };
    const get = (key, fallback) => (decls.has(key) ? plain(text, decls.get(key)) : fallback);
    const style = get('font-style', 'normal');
    const weight = weightOf(get('font-weight', '400'));
    const stretch = get('font-stretch', '');
    const range = decls.has('unicode-range') ? rangeOf(get('unicode-range')) : '';
    if (!STYLE.test(style) || weight === null || range === null) return { error: 'descriptor' };
    if (stretch && !STRETCH.test(stretch) && !STRETCH_WORDS.includes(stretch.toLowerCase())) return { error: 'descriptor' };
    const raw = decls.has('src') ? woff2Source(decls.get('src')) : null;
    if (raw === null) return { error: 'nowoff2' };
    const url = onHost(raw, base, fontHost);
    if (url === null) return { error: 'foreignhost' };
    return { subset: subsetName(subset), style: style.toLowerCase(), weight, stretch: stretch.toLowerCase(), range, url };
  }

  // Subset names as the API writes them ("latin-ext", "[4]"); anything else is no name.
  function subsetName(comment) {
    return /^[\w\-[\] ]{1,40}$/.test(comment) ? comment : '';
  }

  // ---- writing ----
  function slug(text, fallback) {
    const s = String(text).normalize('NFKD').replace(/[\u0300-\u036f]/g, '').toLowerCase()
      .replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '').slice(0, 60).replace(/-+$/, '');
    return s || fallback;
  }

  // One readable name per distinct address: family, subset, weight or range, style; a number
  // is added only where two addresses would otherwise share a name.
  function fileNames(faces, family) {
    const names = new Map();
    const taken = new Set();
    for (const face of faces) {
      if (names.has(face.url)) continue;
      const base = [slug(family, 'font'), slug(face.subset, 'all'), face.weight.replace(/\D+/g, '-'), slug(face.style, 'normal')].join('-');
      let name = base;
      for (let k = 2; taken.has(name); k++) name = base + '-' + k;
      taken.add(name);
      names.set(face.url, name + '.woff2');
    }
    return names;
  }

  const cssString = (s) => '"' + String(s).replace(/[\u0000-\u001f\u007f]/g, '').replace(/["\\]/g, '\\$&') + '"';

  function write(faces, names, family) {
    return faces.map((face) => [
      ...(face.subset ? ['/* ' + face.subset + ' */'] : []),
      '@font-face {',
      '  font-family: ' + cssString(family) + ';',
      '  font-style: ' + face.style + ';',
      '  font-weight: ' + face.weight + ';',
      ...(face.stretch ? ['  font-stretch: ' + face.stretch + ';'] : []),
      '  font-display: swap;',
      '  src: url(fonts/' + names.get(face.url) + ') format("woff2");',
      ...(face.range ? ['  unicode-range: ' + face.range + ';'] : []),
      '}',
    ].join('\n')).join('\n') + '\n';
  }

  // ---- requests ----
  // Axis tags in the API's order: registered (lower-case) ones first, each group by code point.
  const tagKey = (t) => (t === t.toLowerCase() ? '0' : '1') + t;
  const byTag = (a, b) => (tagKey(a.tag) < tagKey(b.tag) ? -1 : tagKey(a.tag) > tagKey(b.tag) ? 1 : 0);
  const numText = (v) => String(Math.round(v * 1000) / 1000);

  // choice: { styles: [[italic 0|1, weight]], axes: null | [{ tag, min, max } | { tag, value }] }.
  // Without axes, the named styles as tuples; with axes, one tuple per slant among the styles,
  // each axis at its range (min..max) or its value.
  function familyParam(name, { styles, axes }) {
    const keys = [...new Set(styles.map(([i, w]) => i + ',' + w))];
    if (!axes || !axes.length) {
      const tuples = keys.map((k) => k.split(',').map(Number)).sort((a, b) => a[0] - b[0] || a[1] - b[1]);
      return name + ':ital,wght@' + tuples.map((t) => t.join(',')).join(';');
    }
    const list = axes.filter((a) => a.tag !== 'ital').sort(byTag);
    const slants = [...new Set(styles.map((s) => s[0]))].sort();
    const values = list.map((a) => ('value' in a ? numText(a.value) : numText(a.min) + '..' + numText(a.max)));
    const withItal = slants.includes(1);
    const tags = (withItal ? ['ital'] : []).concat(list.map((a) => a.tag));
    const tuples = (withItal ? slants : [0]).map((s) => (withItal ? [s] : []).concat(values).join(','));
    return name + ':' + tags.join(',') + '@' + tuples.join(';');
  }

  const api = Object.freeze({ read, fileNames, write, familyParam, tokens, slug });
  globalThis.velkinWebCss = api;
})();
