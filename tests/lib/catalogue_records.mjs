// Record builders for small catalogues in the shipped fonts.json format, which is written down
// once in tools/catalogue_builder/catalogue_format.json.
import { readFileSync } from 'node:fs';

export const FORMAT = JSON.parse(readFileSync(new URL('../../tools/catalogue_builder/catalogue_format.json', import.meta.url), 'utf8'));
export const REVISION = FORMAT.source.revision;
export const SRC = FORMAT.source.base + REVISION + '/';
export const UNRANKED = FORMAT.unranked;

// Members in the catalogue's order, whatever order the caller wrote them in; members the format
// does not know stay, after the others.
const inOrder = (keys, o) =>
  Object.fromEntries([...keys, ...Object.keys(o).filter((k) => !keys.includes(k))].map((k) => [k, o[k]]));

// One family record; `o` overrides any field. Folder and file name follow the catalogue rules.
export function fam(n, o = {}) {
  const folder = n.toLowerCase().replace(/[^a-z0-9]/g, '');
  return inOrder(FORMAT.record_members, {
    n,
    c: 's',
    p: 'ofl/' + folder,
    f: [[n.replace(/ /g, '') + '-Regular.ttf', 0, 400]],
    w: [400],
    v: 0,
    i: 0,
    l: ['la'],
    a: '2020-01-01',
    d: 'Test Foundry',
    r: UNRANKED,
    ...o,
  });
}

export function doc(fonts, src = SRC) {
  return inOrder(FORMAT.document_members, { _info: 'Velkin Fonts – Schriftenliste (Test).', src, count: fonts.length, fonts });
}

// `count` plain families named F0000, F0001, … (all Latin, sans serif, unranked).
export function many(count, o = {}) {
  return Array.from({ length: count }, (_, k) => fam('F' + String(k).padStart(4, '0'), o));
}
