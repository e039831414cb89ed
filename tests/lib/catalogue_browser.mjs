// Helpers for the catalogue browser tests: a server for dist/, and a page opener that feeds the
// page a chosen fonts.json and keeps every request to an outside host on this machine.
import { fileURLToPath } from 'node:url';
import { launchChromium } from './chromium.mjs';
import { startStaticServer } from './static_server.mjs';

export { SRC, fam, doc, many } from './catalogue_records.mjs';

export const DIST = fileURLToPath(new URL('../../dist/', import.meta.url));
export const PAGE_PATH = '/velkin-fonts/index.html';

export async function startPageEnv() {
  // No real name lookups at all, so preconnect hints cannot leave the machine either.
  const browser = await launchChromium({ args: ['--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'] });
  const server = await startStaticServer(DIST);
  return {
    browser,
    server,
    close: async () => {
      await browser.close();
      await server.close();
    },
  };
}

// Opens the catalogue page. `catalogue` is a document object, `body` a raw answer text,
// `status` the answer's status; `hold` a promise that delays the answer; `shipped` serves
// dist/velkin-fonts/fonts.json as it is.
export async function openCatalogue(env, opts = {}) {
  const { catalogue, body, status = 200, hold, shipped = false, viewport = { width: 1440, height: 900 }, init } = opts;
  const ctx = await env.browser.newContext({ viewport, reducedMotion: opts.reducedMotion });
  await ctx.route((url) => url.hostname !== '127.0.0.1', (route) => route.fulfill({ status: 404, body: '' }));
  if (!shipped) {
    await ctx.route('**/velkin-fonts/fonts.json', async (route) => {
      if (hold) await hold;
      await route.fulfill({
        status,
        contentType: 'application/json',
        body: body !== undefined ? body : JSON.stringify(catalogue),
      });
    });
  }
  const page = await ctx.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  if (init) await init(page);
  await page.goto(env.server.url + PAGE_PATH);
  if (!hold) await ready(page);
  return { ctx, page, errors, close: () => ctx.close() };
}

// The catalogue has been applied, or the failure text is up.
export function ready(page) {
  return page.waitForFunction(() => document.getElementById('cnt').textContent !== '' || !document.getElementById('empty').hidden);
}

// What the user sees of the browser, as plain data.
export function snap(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const mb = $('more').querySelector('button');
    return {
      heading: $('title').firstChild.nodeValue,
      cnt: $('cnt').textContent,
      cats: [...$('cats').querySelectorAll('button')].map((b) => [b.firstChild.nodeValue, b.querySelector('span').textContent, b.classList.contains('on'), b.dataset.c]),
      names: [...$('grid').querySelectorAll('.fc .nm b')].map((b) => b.textContent),
      more: mb ? mb.textContent : null,
      empty: $('empty').hidden ? null : $('empty').textContent,
      reset: !$('reset').hidden,
    };
  });
}

// Waits until a debounced search started before this call has run: a page timer set now with
// a longer delay fires after the search's own timer.
const SEARCH_DELAY_MS = 120;
export function searchDelayPassed(page) {
  return page.evaluate((ms) => new Promise((resolve) => setTimeout(resolve, ms + 1)), SEARCH_DELAY_MS);
}

// Types into the search field and waits until the debounced search has run.
export async function search(page, text) {
  await page.fill('#q', text);
  await searchDelayPassed(page);
}
