// axe-core audits of the catalogue page: the checker's source for injection into a page, and
// its results reduced to what a test compares (rule, impact, the elements it names).
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
export const AXE_SOURCE = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

// Runs inside the page once AXE_SOURCE has been evaluated there.
export const AXE_RUN = `return axe.run(document, { resultTypes: ['violations'] }).then((r) =>
  r.violations.map((v) => ({ id: v.id, impact: v.impact, targets: v.nodes.map((n) => n.target.join(' ')) })));`;

// One line per violation, for assertion messages and reports.
export function describeViolations(list) {
  return list.map((v) => `${v.impact} ${v.id}: ${v.targets.slice(0, 4).join(', ')}${v.targets.length > 4 ? ', …' : ''}`).join('\n');
}
