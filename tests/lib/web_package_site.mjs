// The catalogue page on loopback for the web package: dist/ served over HTTP with the page's
// CSS API and font host moved to the loopback stand-in (tests/servers/css_api.mjs), a small
// catalogue of families the stand-in serves, and a loopback font repository that holds their
// licence files. Used by the page tests, the end-to-end test and the benchmark.
//
//   const site = await startWebPackageSite({ catalogue?, axes?, fontRoutes? (see css_api.mjs) });
//   site.url                 address of the catalogue page
//   site.api                 the stand-in (cssApi, fontHost, requests, …)
//   site.repo                the font repository (files, fail, requests)
//   await site.close()
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

import { startCssApi } from '../servers/css_api.mjs';
import { startRepo, repoPath } from './catalogue_bench.mjs';
import { fam } from './catalogue_records.mjs';
import { startStaticServer } from './static_server.mjs';

const ROOT = fileURLToPath(new URL('../../', import.meta.url));
const PUBLIC = [
  ['https://fonts.googleapis.com/css2', (api) => api.cssApi],
  ['https://fonts.googleapis.com', (api) => new URL(api.cssApi).origin],
  ['https://fonts.gstatic.com', (api) => api.fontHost],
];

const range = (a, b) => Array.from({ length: (b - a) / 100 + 1 }, (_, k) => a + k * 100);

// Families of the stand-in: static ones, one with its axes as sliders, one without licence file.
export const WEB_FONTS = [
  fam('Roboto', { r: 0, p: 'apache/roboto', v: 1, i: 1, w: range(100, 900), l: ['cy', 'gr', 'la'],
    f: [['Roboto[wdth,wght].ttf', 0, 400], ['Roboto-Italic[wdth,wght].ttf', 1, 400]] }),
  fam('Roboto Flex', { r: 1, p: 'ofl/robotoflex', v: 1, w: range(100, 900), l: ['cy', 'gr', 'la'],
    f: [['RobotoFlex[GRAD,XOPQ,XTRA,YOPQ,YTAS,YTDE,YTFI,YTLC,YTUC,opsz,slnt,wdth,wght].ttf', 0, 400]] }),
  fam('Open Sans', { r: 2, p: 'ofl/opensans', v: 1, i: 1, w: range(300, 800), l: ['cy', 'gr', 'he', 'la'],
    f: [['OpenSans[wdth,wght].ttf', 0, 400], ['OpenSans-Italic[wdth,wght].ttf', 1, 400]] }),
  fam('Lato', { r: 3, i: 1, w: [100, 300, 400, 700, 900], p: 'ofl/lato',
    f: [100, 300, 400, 700, 900].flatMap((w) => [[`Lato-${w}.ttf`, 0, w], [`Lato-${w}Italic.ttf`, 1, w]]) }),
  fam('Recursive', { r: 4, c: 'm', p: 'ofl/recursive', v: 1, w: range(300, 900), l: ['la', 'vi'],
    f: [['Recursive[CASL,CRSV,MONO,slnt,wght].ttf', 0, 400]] }),
];

// Axes as the catalogue builder writes them; Roboto's are those the real catalogue has, while
// the stand-in has only its static files (so its whole range is no answer the API gives).
export const WEB_AXES = {
  Roboto: [['wdth', 75, 100, 100], ['wght', 100, 900, 400]],
  'Roboto Flex': [['wght', 100, 1000, 400], ['wdth', 25, 151, 100]],
};

// The shipped page with every address of the public font service replaced by the stand-in's.
export function pageOnStandIn(html, api) {
  let out = html;
  for (const [from, to] of PUBLIC) {
    if (!out.includes(from)) throw new Error(`${from} not found in the page`);
    out = out.replaceAll(from, to(api));
  }
  return out;
}

export async function startWebPackageSite({ catalogue = WEB_FONTS, axes = WEB_AXES, fontRoutes } = {}) {
  const api = await startCssApi({ fontRoutes });
  const repo = await startRepo();
  // Licence texts for every family but Recursive, whose archive must then fail.
  for (const f of catalogue) {
    const lic = f.p.startsWith('apache') ? 'LICENSE.txt' : f.p.startsWith('ufl') ? 'UFL.txt' : 'OFL.txt';
    if (f.n !== 'Recursive') repo.files.set(repoPath(f, lic), Buffer.from(`${f.n}: licence text\n`));
  }
  const html = pageOnStandIn(readFileSync(ROOT + 'dist/velkin-fonts/index.html', 'utf8'), api);
  const json = (body) => (req, res) => res.writeHead(200, { 'Content-Type': 'application/json' }).end(body);
  const site = await startStaticServer(ROOT + 'dist', {
    routes: {
      '/velkin-fonts/index.html': (req, res) => res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end(html),
      '/velkin-fonts/fonts.json': json(JSON.stringify({ _info: 'Testliste', src: repo.src, count: catalogue.length, fonts: catalogue })),
      '/velkin-fonts/axes.json': json(JSON.stringify({ axes })),
    },
  });
  return {
    api,
    repo,
    url: `${site.url}/velkin-fonts/index.html`,
    close: async () => {
      await site.close();
      await repo.close();
      await api.close();
    },
  };
}
