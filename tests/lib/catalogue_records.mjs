// Record builders for small catalogues in the shipped fonts.json format.
export const SRC = 'https://raw.githubusercontent.com/google/fonts/e7db6ca603fd4862010383ff17ffd6cc4ffac1c0/';

// One family record; `o` overrides any field. Folder and file name follow the catalogue rules.
export function fam(n, o = {}) {
  const folder = n.toLowerCase().replace(/[^a-z0-9]/g, '');
  return {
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
    r: 9999,
    ...o,
  };
}

export function doc(fonts, src = SRC) {
  return { _info: 'Velkin Fonts – Schriftenliste (Test).', src, count: fonts.length, fonts };
}

// `count` plain families named F0000, F0001, … (all Latin, sans serif, unranked).
export function many(count, o = {}) {
  return Array.from({ length: count }, (_, k) => fam('F' + String(k).padStart(4, '0'), o));
}
