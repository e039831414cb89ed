// The catalogue page on loopback for benchmarks that compare Chromium with the real program:
// the shipped page and catalogue from dist/, with the preview style sheets and font files
// answered by a loopback CSS server (one small TrueType font for every face, sent with a long
// cache lifetime, so each face is fetched once and then comes from the web view's cache).
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { fileURLToPath } from 'node:url';

import { startStaticServer } from '../../tests/lib/static_server.mjs';

export const ROOT = fileURLToPath(new URL('../../', import.meta.url));
export const PAGE = 'dist/velkin-fonts/index.html';
const CSS_API_PUBLIC = 'https://fonts.googleapis.com/css2';

// A small TrueType font of the test fixtures, about the size of a real text-restricted preview.
function fixtureFont() {
  execFileSync('/usr/bin/python3', [ROOT + 'tests/fixtures/make_test_fonts.py'], { stdio: 'ignore' });
  return readFileSync(ROOT + 'tests/fixtures/generated/font-repo/ofl/miama/Miama-Regular.ttf');
}

// Starts the CSS server and the page server. `pages` maps a file name under velkin-fonts/ to
// page HTML (default: the shipped page as index.html); each is served with the CSS API moved to
// loopback. `options.cssApi` names another loopback CSS API (an address like
// http://127.0.0.1:<port>/css2) to use instead of the one-font server. Returns { url(name), close() }.
export async function startLoopbackCatalogue(pages = { 'index.html': readFileSync(ROOT + PAGE, 'utf8') }, options = {}) {
  const css = options.cssApi ? null : await startOneFontCss();
  const cssApi = options.cssApi || `http://127.0.0.1:${css.address().port}/css2`;
  const routes = {};
  for (const [name, html] of Object.entries(pages)) {
    if (!html.includes(CSS_API_PUBLIC)) throw new Error(`CSS API address not found in ${name}`);
    const local = html.replace(CSS_API_PUBLIC, cssApi);
    routes['/velkin-fonts/' + name] = (req, res) => res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end(local);
  }
  const site = await startStaticServer(ROOT + 'dist', { routes });
  return {
    url: (name = 'index.html') => `${site.url}/velkin-fonts/${name}`,
    close: async () => {
      await site.close();
      css?.close();
    },
  };
}

// The CSS server that answers every face with the same small font.
async function startOneFontCss() {
  const font = fixtureFont();
  const css = createServer((req, res) => {
    const u = new URL(req.url, 'http://x');
    res.setHeader('Access-Control-Allow-Origin', '*');
    if (u.pathname === '/css2') {
      const [name, axes] = u.searchParams.get('family').split(':');
      // An axes request (ranges) gets one face for the whole range.
      const faces = axes.includes('..')
        ? [`@font-face{font-family:'${name}';font-weight:100 900;font-display:block;src:url(http://127.0.0.1:${css.address().port}/f/${encodeURIComponent(name)}-axes.ttf) format('truetype');}`]
        : axes.slice('ital,wght@'.length).split(';').map((t) => t.split(',')).map(([it, w]) =>
        `@font-face{font-family:'${name}';font-style:${it === '1' ? 'italic' : 'normal'};font-weight:${w};font-display:block;` +
        `src:url(http://127.0.0.1:${css.address().port}/f/${encodeURIComponent(name)}-${it}-${w}.ttf) format('truetype');}`);
      res.writeHead(200, { 'Content-Type': 'text/css; charset=utf-8' }).end(faces.join('\n'));
    } else if (u.pathname.startsWith('/f/')) {
      res.writeHead(200, { 'Content-Type': 'font/ttf', 'Cache-Control': 'public, max-age=86400' }).end(font);
    } else res.writeHead(404).end();
  });
  await new Promise((ok) => css.listen(0, '127.0.0.1', ok));
  return css;
}

// In the page, from its navigation start: first cards in the grid, and every sample in view
// shown. Resolves with { cards, samples } in ms.
export function startView() {
  return new Promise((done) => {
    let cards = 0;
    const frame = (now) => {
      const smp = [...document.querySelectorAll('.fc .smp')];
      if (!cards && smp.length) cards = now;
      const inView = smp.filter((s) => s.getBoundingClientRect().top < innerHeight);
      if (inView.length && inView.every((s) => s.classList.contains('ok'))) done({ cards, samples: now });
      else requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
}

// In the page: put `text` into the own-text field as one key would, then watch every frame
// until the first card shows it with the face delivered for that text loaded. Resolves with
// { total, shown, css }: ms from the key to that frame, to the first frame with the new text,
// and the style sheet request's own time.
export function typeAndWatch(text) {
  return new Promise((done) => {
    const card = document.querySelector('.fc');
    const smp = card.querySelector('.smp');
    const family = card.querySelector('.nm b').textContent;
    const own = document.getElementById('own');
    const facesLoaded = () => [...document.fonts].filter((f) => f.family.replace(/["']/g, '') === family && f.status === 'loaded').length;
    const before = facesLoaded();
    performance.clearResourceTimings();
    let shown = 0;
    const t0 = performance.now();
    own.value = text;
    own.dispatchEvent(new Event('input', { bubbles: true }));
    const frame = (now) => {
      if (!shown && smp.textContent === text) shown = now - t0;
      if (smp.textContent === text && smp.classList.contains('ok') && facesLoaded() > before) {
        const entry = performance.getEntriesByType('resource').find((e) => e.name.includes('text=' + encodeURIComponent(text + family)));
        done({ total: now - t0, shown, css: entry ? entry.responseEnd - entry.startTime : NaN });
      } else requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
}

export const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
export const percentile = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)];
};
