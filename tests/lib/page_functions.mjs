// The catalogue page's pure helpers, taken out of its page script by name, so that property
// tests can call them directly in Node.js or hand their source to a browser page. A helper is a
// top-level declaration of the page script (two blanks deep), up to its closing line.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export const PAGE_FILE = fileURLToPath(new URL('../../dist/velkin-fonts/index.html', import.meta.url));

// The text of `function name(...) { ... }`, or of a `const name = ...;` followed by the
// statement that fills it, as the page script spells it.
export function pageSource(...names) {
  const html = readFileSync(PAGE_FILE, 'utf8');
  return names.map((name) => {
    const fn = html.match(new RegExp(`^  function ${name}\\(.*?^  }$`, 'ms'));
    if (fn) return fn[0];
    const table = html.match(new RegExp(`^  const ${name} = [^\\n]*\\n  for \\(.*?^  }$`, 'ms'));
    if (table) return table[0];
    throw new Error(`page script has no top-level ${name}`);
  }).join('\n');
}

// The helpers as Node.js functions; `SRC` is the catalogue's repository address.
export function pageFunctions(SRC = 'https://raw.example/google/fonts/0123/') {
  const names = ['esc', 'fileUrl', 'CRC', 'crc32', 'zip'];
  // eslint-disable-next-line no-new-func
  return new Function('SRC', `'use strict';\n${pageSource(...names)}\nreturn { ${names.join(', ')} };`)(SRC);
}
