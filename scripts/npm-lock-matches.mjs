// Exits 0 when node_modules holds exactly the packages package-lock.json locks (same versions
// and integrity), 1 otherwise, so that the install step runs `npm ci` only when it has to.
// npm records what it installed in node_modules/.package-lock.json.
import { readFileSync } from 'node:fs';

function packages(file) {
  try {
    const all = JSON.parse(readFileSync(file, 'utf8')).packages ?? {};
    return Object.entries(all)
      .filter(([path]) => path.startsWith('node_modules/'))
      // npm leaves out optional packages made for another system.
      .filter(([, p]) => !p.os || p.os.includes(process.platform))
      .map(([path, p]) => `${path} ${p.version} ${p.integrity ?? ''}`)
      .sort();
  } catch {
    return null;
  }
}

const locked = packages('package-lock.json');
const present = packages('node_modules/.package-lock.json');
const same = locked !== null && present !== null && locked.join('\n') === present.join('\n');
process.exit(same ? 0 : 1);
