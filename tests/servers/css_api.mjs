// A loopback stand-in for the public CSS API (v2) and its font host, serving real families from
// the pinned @fontsource (static files per weight, style and subset) and @fontsource-variable
// (variable files) dev dependencies. It answers style sheet requests as the public API does for
// a current Chromium, so pages, screenshots and benchmarks see real faces of real sizes.
//
//   import { startCssApi } from '../servers/css_api.mjs';
//   const api = await startCssApi();   // options: { families?: [names] restrict, log?: fn,
//                                      //   fontRoutes?: { path: (req, res) => … } answered by the
//                                      //   font host instead of a file, for answers no file gives }
//   api.cssApi     // 'http://127.0.0.1:<p>/css2'   stands for the public style sheet address
//   api.fontHost   // 'http://127.0.0.1:<q>'        a second server: the font files
//   api.requests   // [{ url, at }] of every request to either server
//   api.families() // names of the families it can serve
//   await api.close()
//
// CLI: `node tests/servers/css_api.mjs` prints {"cssApi":…,"fontHost":…} and serves until killed.
//
// An unknown family, a style the family lacks, a malformed or unordered axis list: 400 with a
// short text, as the public API answers (the page then falls back as offline).
import { readFileSync, readdirSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = fileURLToPath(new URL('../../', import.meta.url));
const REGISTERED = ['ital', 'opsz', 'slnt', 'wdth', 'wght'];
const FONT_CACHE = 'public, max-age=31536000';

// Families from the dev dependencies named in package.json: { name -> { static?, variable? } },
// each package as { id, dir, meta, unicode: [[subset, range]], files: Set }.
function loadPackages() {
  const deps = JSON.parse(readFileSync(join(ROOT, 'package.json'), 'utf8')).devDependencies || {};
  const families = new Map();
  for (const name of Object.keys(deps)) {
    const kind = name.startsWith('@fontsource/') ? 'static' : name.startsWith('@fontsource-variable/') ? 'variable' : null;
    if (!kind) continue;
    const dir = join(ROOT, 'node_modules', name);
    const meta = JSON.parse(readFileSync(join(dir, 'metadata.json'), 'utf8'));
    const unicode = Object.entries(JSON.parse(readFileSync(join(dir, 'unicode.json'), 'utf8')));
    const files = new Set(readdirSync(join(dir, 'files')).filter((f) => f.endsWith('.woff2')).map((f) => f.slice(0, -6)));
    const entry = families.get(meta.family) || {};
    entry[kind] = { id: meta.id, dir, meta, unicode, files };
    families.set(meta.family, entry);
  }
  return families;
}

// "U+0000-00FF,U+0131" -> [[0, 255], [305, 305]]
function parseRange(text) {
  return text.split(',').map((part) => {
    const [a, b] = part.trim().replace(/^U\+/i, '').split('-');
    return [parseInt(a, 16), parseInt(b ?? a, 16)];
  });
}
const covers = (ranges, cp) => ranges.some(([a, b]) => cp >= a && cp <= b);

class BadRequest extends Error {}
const fail = (why) => {
  throw new BadRequest(why);
};

// Axis tags as the API orders them: registered (lower-case) tags first, each group by code point.
const tagOrder = (a, b) => {
  const la = a === a.toLowerCase();
  const lb = b === b.toLowerCase();
  if (la !== lb) return la ? -1 : 1;
  return a < b ? -1 : a > b ? 1 : 0;
};

// "Name:ital,wght@0,400;1,700" -> { name, styles: [{ tag -> number | [min, max] }] }
function parseFamily(param) {
  const colon = param.indexOf(':');
  const name = colon < 0 ? param : param.slice(0, colon);
  if (!name) fail('Missing font family');
  if (colon < 0) return { name, styles: [{}] };
  const spec = param.slice(colon + 1);
  const at = spec.indexOf('@');
  if (at < 0) fail(`Invalid selector ${spec}`);
  const tags = spec.slice(0, at).split(',');
  if (tags.some((t) => !/^[a-z]{4}$|^[A-Z]{4}$/.test(t))) fail(`Invalid axis tag in ${spec}`);
  for (let i = 1; i < tags.length; i++) if (tagOrder(tags[i - 1], tags[i]) >= 0) fail(`Axis tags out of order in ${spec}`);
  const num = (v) => {
    if (!/^-?\d+(\.\d+)?$/.test(v)) fail(`Invalid axis value ${v}`);
    return Number(v);
  };
  const tuples = spec.slice(at + 1).split(';').map((tuple) => {
    const values = tuple.split(',');
    if (values.length !== tags.length) fail(`Invalid tuple ${tuple}`);
    return values.map((v) => (v.includes('..') ? v.split('..').map(num) : num(v)));
  });
  // Tuples strictly ascending, as the API demands (ranges compare by their start).
  const key = (t) => t.map((v) => (Array.isArray(v) ? v[0] : v));
  for (let i = 1; i < tuples.length; i++) {
    const [a, b] = [key(tuples[i - 1]), key(tuples[i])];
    const k = a.findIndex((x, j) => x !== b[j]);
    if (k < 0 || a[k] > b[k]) fail(`Tuples out of order in ${spec}`);
  }
  return { name, styles: tuples.map((t) => Object.fromEntries(tags.map((tag, i) => [tag, t[i]]))) };
}

// The variable file variant that holds every requested axis: a weight-only file, one axis with
// weight, the registered axes, or all of them.
function variableFile(pkg, tags, style) {
  const axes = tags.filter((t) => t !== 'ital');
  const all = Object.keys(pkg.meta.variable || {}).filter((t) => t !== 'ital');
  const candidates = [['wght', ['wght']]];
  for (const t of axes) if (t !== 'wght') candidates.push([t.toLowerCase(), ['wght', t]]);
  candidates.push(['standard', all.filter((t) => REGISTERED.includes(t))], ['full', all]);
  const first = pkg.unicode[0][0].replace(/^\[(\d+)\]$/, '$1');
  for (const [variant, holds] of candidates) {
    if (axes.every((t) => holds.includes(t)) && pkg.files.has(`${pkg.id}-${first}-${variant}-${style}`)) return variant;
  }
  return null;
}

// One requested style -> the package that serves it and its file variant (a weight, or the
// variable file variant).
function resolveStyle(family, entry, style) {
  const tags = Object.keys(style);
  const ital = style.ital ?? 0;
  if (ital !== 0 && ital !== 1) fail(`Invalid ital value for ${family}`);
  const fontStyle = ital ? 'italic' : 'normal';
  const wght = style.wght ?? 400;
  const onlyStatic = tags.every((t) => t === 'ital' || t === 'wght') && !Array.isArray(wght);
  const s = entry.static;
  if (onlyStatic && s && s.meta.weights.includes(wght) && s.meta.styles.includes(fontStyle)) {
    return { pkg: s, variant: String(wght), fileStyle: fontStyle, style, ital };
  }
  const v = entry.variable;
  if (!v) fail(`Font family not found or style not available: ${family}`);
  const axes = v.meta.variable || {};
  for (const tag of tags) {
    if (tag === 'ital') continue;
    const axis = axes[tag];
    if (!axis) fail(`Axis ${tag} not available for ${family}`);
    const [lo, hi] = [Number(axis.min), Number(axis.max)];
    const value = style[tag];
    const [a, b] = Array.isArray(value) ? value : [value, value];
    if (a > b || a < lo || b > hi) fail(`Axis ${tag} out of range for ${family}`);
  }
  if (!v.meta.styles.includes(fontStyle)) fail(`Style ${fontStyle} not available for ${family}`);
  const variant = variableFile(v, tags, fontStyle);
  if (!variant) fail(`Axes ${tags.join(',')} not available together for ${family}`);
  return { pkg: v, variant, fileStyle: fontStyle, style, ital };
}

const cssValue = (v, unit = '') => (Array.isArray(v) ? `${v[0]}${unit} ${v[1]}${unit}` : `${v}${unit}`);

// The descriptors of one style's rules, before src and unicode-range.
function descriptors(family, entry, { style, ital }, display) {
  const lines = [`  font-family: '${family}';`];
  const slnt = style.slnt;
  let fontStyle = ital ? 'italic' : 'normal';
  if (!ital && slnt !== undefined && (Array.isArray(slnt) || slnt !== 0)) {
    // slnt counts counter-clockwise, oblique angles clockwise.
    fontStyle = Array.isArray(slnt) ? `oblique ${-slnt[1]}deg ${-slnt[0]}deg` : `oblique ${-slnt}deg`;
  }
  lines.push(`  font-style: ${fontStyle};`, `  font-weight: ${cssValue(style.wght ?? 400)};`);
  const hasWidth = Object.values(entry).some((p) => p.meta.variable?.wdth);
  if (style.wdth !== undefined || hasWidth) lines.push(`  font-stretch: ${cssValue(style.wdth ?? 100, '%')};`);
  if (display) lines.push(`  font-display: ${display};`);
  return lines;
}

const fileName = (r, subset) => `${r.pkg.id}-${subset.replace(/^\[(\d+)\]$/, '$1')}-${r.variant}-${r.fileStyle}`;

// Subsets of `pkg` whose file the text needs: the latin one, else the first that covers every
// character, else for each character the first that covers it.
function subsetsForText(pkg, text) {
  const points = [...new Set([...text].map((c) => c.codePointAt(0)))];
  const ranges = pkg.unicode.map(([subset, range]) => [subset, parseRange(range), range]);
  const whole = ranges.find(([subset]) => subset === 'latin') || [];
  if (whole[1] && points.every((cp) => covers(whole[1], cp))) return [whole];
  const one = ranges.find(([, r]) => points.every((cp) => covers(r, cp)));
  if (one) return [one];
  const used = new Map();
  const latinFirst = [...ranges].sort((a, b) => (b[0] === 'latin') - (a[0] === 'latin'));
  for (const cp of points) {
    const hit = latinFirst.find(([, r]) => covers(r, cp));
    if (hit) used.set(hit[0], hit);
  }
  return used.size ? [...used.values()] : [ranges[0]];
}

function styleSheet(url, families, fontHost, log) {
  const params = url.searchParams.getAll('family');
  if (!params.length) fail('Missing font family');
  const display = url.searchParams.get('display');
  if (display && !['auto', 'block', 'swap', 'fallback', 'optional'].includes(display)) fail(`Invalid display ${display}`);
  const text = url.searchParams.get('text');
  const rules = [];
  for (const param of params) {
    const { name, styles } = parseFamily(param);
    const entry = families.get(name);
    if (!entry) fail(`Font family not found: ${name}`);
    const slug = name.toLowerCase().replace(/ /g, '');
    for (const style of styles) {
      const r = resolveStyle(name, entry, style);
      const head = descriptors(name, entry, r, display);
      const src = (subset) => `  src: url(${fontHost}/s/${slug}/v5/${fileName(r, subset)}.woff2) format('woff2');`;
      if (text) {
        const needed = subsetsForText(r.pkg, text);
        for (const [subset, , range] of needed) {
          // No one file holds the whole text: each file keeps to its part of it.
          const limit = needed.length > 1 ? [`  unicode-range: ${range.split(',').join(', ')};`] : [];
          rules.push(['@font-face {', ...head, src(subset), ...limit, '}'].join('\n'));
        }
      } else {
        for (const [subset, range] of r.pkg.unicode) {
          if (!r.pkg.files.has(fileName(r, subset))) continue;
          rules.push([`/* ${subset} */`, '@font-face {', ...head, src(subset), `  unicode-range: ${range.split(',').join(', ')};`, '}'].join('\n'));
        }
      }
      log?.(`css ${name} ${JSON.stringify(style)} -> ${r.pkg.id} ${r.variant}`);
    }
  }
  return rules.join('\n') + '\n';
}

// Font host paths: /s/<slug>/v5/<file>.woff2 -> absolute file path.
function fontIndex(families) {
  const index = new Map();
  for (const [name, entry] of families) {
    const slug = name.toLowerCase().replace(/ /g, '');
    for (const pkg of Object.values(entry)) {
      for (const f of pkg.files) index.set(`/s/${slug}/v5/${f}.woff2`, join(pkg.dir, 'files', f + '.woff2'));
    }
  }
  return index;
}

async function listen(server) {
  await new Promise((ok, fail) => server.once('error', fail).listen(0, '127.0.0.1', ok));
  return `http://127.0.0.1:${server.address().port}`;
}

export async function startCssApi({ families: only, log, fontRoutes = {} } = {}) {
  const all = loadPackages();
  const families = only ? new Map([...all].filter(([name]) => only.includes(name))) : all;
  const index = fontIndex(families);
  const bytes = new Map(); // path -> Buffer, read once
  const requests = [];
  let fontHost = '';

  const common = (req, res) => {
    requests.push({ url: `http://${req.headers.host}${req.url}`, at: Date.now() });
    res.setHeader('Access-Control-Allow-Origin', '*');
    res.setHeader('Timing-Allow-Origin', '*');
  };
  const plain = (res, status, body) => res.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8' }).end(body + '\n');

  const css = createServer((req, res) => {
    common(req, res);
    const url = new URL(req.url, 'http://x');
    if (url.pathname !== '/css2') return plain(res, 404, 'Not Found');
    try {
      const body = styleSheet(url, families, fontHost, log);
      res.writeHead(200, { 'Content-Type': 'text/css; charset=utf-8', 'Cache-Control': 'private, max-age=86400' });
      res.end(req.method === 'HEAD' ? undefined : body);
    } catch (e) {
      if (!(e instanceof BadRequest)) throw e;
      log?.(`css 400: ${e.message}`);
      plain(res, 400, e.message);
    }
  });
  const fonts = createServer(async (req, res) => {
    common(req, res);
    const path = new URL(req.url, 'http://x').pathname;
    if (Object.hasOwn(fontRoutes, path)) return fontRoutes[path](req, res);
    const file = index.get(path);
    if (!file) return plain(res, 404, 'Not Found');
    try {
      if (!bytes.has(file)) bytes.set(file, await readFile(file));
      const body = bytes.get(file);
      res.writeHead(200, { 'Content-Type': 'font/woff2', 'Content-Length': body.length, 'Cache-Control': FONT_CACHE });
      res.end(req.method === 'HEAD' ? undefined : body);
    } catch {
      plain(res, 404, 'Not Found');
    }
  });
  const cssBase = await listen(css);
  fontHost = await listen(fonts);
  return {
    cssApi: cssBase + '/css2',
    fontHost,
    requests,
    families: () => [...families.keys()],
    close: async () => {
      for (const s of [css, fonts]) {
        s.closeAllConnections?.();
        await new Promise((ok) => s.close(ok));
      }
    },
  };
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const api = await startCssApi({ log: process.env.VELKIN_CSS_API_LOG ? (l) => console.error(l) : undefined });
  console.log(JSON.stringify({ cssApi: api.cssApi, fontHost: api.fontHost }));
}
