// A private desktop for end-to-end tests: a .desktop entry registered as the default program for
// web, mail and telephone addresses, which only writes what it is asked to open into a file, so
// no address handed to the desktop is ever contacted.
//
//   const desktop = makeDesktop();      // pass desktop.env to startApp({ env })
//   desktop.opened()                    // the addresses opened so far, in order
//   await waitForLines(desktop, n)      // waits (up to 10 s) until n addresses were opened
//   rmSync(desktop.home, { recursive: true, force: true })
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { repoRoot } from './webdriver.mjs';

export function makeDesktop(prefix = 'velkin-desktop-') {
  const home = mkdtempSync(join(tmpdir(), prefix));
  const apps = join(home, 'data', 'applications');
  mkdirSync(apps, { recursive: true });
  mkdirSync(join(home, 'config'), { recursive: true });
  const recorder = join(repoRoot, 'tests/e2e/fixtures/default_browser/record_open.sh');
  chmodSync(recorder, 0o755);
  const schemes = ['http', 'https', 'mailto', 'tel'].map((s) => `x-scheme-handler/${s}`);
  writeFileSync(join(apps, 'velkin-test-browser.desktop'), [
    '[Desktop Entry]',
    'Type=Application',
    'Name=Velkin test browser',
    `Exec="${recorder}" %u`,
    'NoDisplay=true',
    `MimeType=${schemes.join(';')};`,
    '',
  ].join('\n'));
  writeFileSync(join(home, 'config', 'mimeapps.list'),
    ['[Default Applications]', ...schemes.map((s) => `${s}=velkin-test-browser.desktop`), ''].join('\n'));
  const log = join(home, 'opened.txt');
  return {
    home,
    log,
    env: {
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CONFIG_HOME: join(home, 'config'),
      VELKIN_OPEN_LOG: log,
    },
    opened: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []),
  };
}

export async function waitForLines(desktop, count) {
  for (let i = 0; i < 100 && desktop.opened().length < count; i++) await new Promise((ok) => setTimeout(ok, 100));
  return desktop.opened();
}
