// The catalogue page on loopback for benchmarks that compare Chromium with the real program:
// the shipped page and catalogue from dist/, with the preview style sheets and font files
// answered by the loopback stand-in of the CSS API (real families from the pinned WOFF2
// packages, font files with a long cache lifetime, so each face is fetched once and then comes
// from the web view's cache). Families the stand-in lacks fall back as offline.
import { readFileSync } from 'node:fs';

import { PAGE, ROOT, startLoopbackSite } from '../../tests/lib/loopback_site.mjs';

export { PAGE, ROOT };

// Starts the stand-in and the page server. `pages` maps a file name under velkin-fonts/ to
// page HTML (default: the shipped page as index.html). Returns { url(name), api, close() }.
export function startLoopbackCatalogue(pages = { 'index.html': readFileSync(ROOT + PAGE, 'utf8') }) {
  return startLoopbackSite({ pages });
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
