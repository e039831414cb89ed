// The shipped catalogue page on loopback with real faces: dist/ served over HTTP, the page's
// CSS API and font host moved to the loopback stand-in (tests/servers/css_api.mjs), and the
// catalogue's font repository moved to a loopback address that has no files, so a family the
// stand-in lacks falls back as offline and nothing leaves the machine, also in the real program.
//
//   const site = await startLoopbackSite({ pages?, head? });
//   site.url(name = 'index.html')  // address of a page under velkin-fonts/
//   site.api                       // the stand-in (requests, families(), …)
//   await site.close();
//
// `pages` maps a file name under velkin-fonts/ to page HTML (default: the shipped page as
// index.html); `head` is markup put first into each page's head (a stand-in bridge, say).
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

import { startCssApi } from '../servers/css_api.mjs';
import { startStaticServer } from './static_server.mjs';

export const ROOT = fileURLToPath(new URL('../../', import.meta.url));
export const PAGE = 'dist/velkin-fonts/index.html';
const CSS_API_PUBLIC = 'https://fonts.googleapis.com/css2';
const CSS_ORIGIN_PUBLIC = 'https://fonts.googleapis.com';
const FONT_HOST_PUBLIC = 'https://fonts.gstatic.com';

// The page with every address of the public font service replaced by the stand-in's.
export function pageOnLoopback(html, api, head = '') {
  if (!html.includes(CSS_API_PUBLIC)) throw new Error('CSS API address not found in the page');
  const out = html
    .replaceAll(CSS_API_PUBLIC, api.cssApi)
    .replaceAll(CSS_ORIGIN_PUBLIC, new URL(api.cssApi).origin)
    .replaceAll(FONT_HOST_PUBLIC, api.fontHost);
  return head ? out.replace('<head>', '<head>\n' + head) : out;
}

export async function startLoopbackSite({ pages = { 'index.html': readFileSync(ROOT + PAGE, 'utf8') }, head = '' } = {}) {
  const api = await startCssApi();
  const routes = {};
  const site = await startStaticServer(ROOT + 'dist', { routes });
  const html = (body) => (req, res) => res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end(body);
  for (const [name, page] of Object.entries(pages)) routes['/velkin-fonts/' + name] = html(pageOnLoopback(page, api, head));
  const catalogue = JSON.parse(readFileSync(ROOT + 'dist/velkin-fonts/fonts.json', 'utf8'));
  catalogue.src = `${site.url}/no-font-repository/`;
  const catalogueText = JSON.stringify(catalogue);
  routes['/velkin-fonts/fonts.json'] = (req, res) => res.writeHead(200, { 'Content-Type': 'application/json' }).end(catalogueText);
  return {
    api,
    url: (name = 'index.html') => `${site.url}/velkin-fonts/${name}`,
    close: async () => {
      await site.close();
      await api.close();
    },
  };
}
