// The web package in the real program: the catalogue page on loopback with the stand-ins of the
// CSS API, its font host and the font repository; the dialog's "Web-Paket laden (ZIP)" puts the
// archive into the user's downloads folder, whole. The program's own pages count as a secure
// origin, which the clipboard needs for "Kopieren".
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { waitUntil } from '../lib/waiting.mjs';
import { startWebPackageSite } from '../lib/web_package_site.mjs';
import { openFamilyDialog } from './lib/catalogue.mjs';
import { appMissing, startApp } from './lib/webdriver.mjs';

describe('the web package in the program', { skip: appMissing(), timeout: 240_000 }, () => {
  let site;
  let app;
  let home;
  let downloads;
  before(async () => {
    site = await startWebPackageSite();
    home = mkdtempSync(join(tmpdir(), 'velkin-e2e-web-'));
    downloads = join(home, 'Downloads');
    mkdirSync(downloads);
    mkdirSync(join(home, '.config'));
    writeFileSync(join(home, '.config/user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
    app = await startApp({ env: { HOME: home, XDG_CONFIG_HOME: join(home, '.config') }, waitForUrl: /velkin-fonts\/index\.html$/ });
  });
  after(async () => {
    await app?.quit();
    await site?.close();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  test('the program\'s own page is a secure context with the asynchronous clipboard', async () => {
    assert.deepEqual(await app.execute(() => [location.protocol, window.isSecureContext, typeof navigator.clipboard?.writeText]),
      ['velkin:', true, 'function']);
  });

  test('the package of one family lands in the downloads folder', async () => {
    await app.navigate(site.url);
    await app.waitFor(() => document.querySelector('.fc') !== null, { timeout: 60_000 });
    await openFamilyDialog(app, 'Lato');
    await app.execute(() => document.getElementById('wfToggle').click());
    await app.waitFor(() => document.querySelector('#wfSubsets input') !== null, { timeout: 60_000 });
    await app.execute(() => document.getElementById('wfZip').click());
    await app.waitFor(() => /^msg (ok|err)$/.test(document.getElementById('dMsg').className), { timeout: 90_000 });
    const [kind, text] = await app.execute(() => [document.getElementById('dMsg').className, document.getElementById('dMsg').textContent]);
    assert.equal(kind, 'msg ok', text);
    assert.match(text, /^Web-Paket geladen: 1 Schnitt, 2 Zeichensätze, \d+ KB\.$/);

    const zip = join(downloads, 'Lato – Web – Velkin Fonts.zip');
    // The file may show up before all of it is written.
    await waitUntil(() => existsSync(zip) && spawnSync('unzip', ['-tq', zip]).status === 0, { timeout: 30_000, interval: 100, what: 'the whole archive in the downloads folder' });
    const entries = execFileSync('unzip', ['-Z1', zip], { encoding: 'utf8' }).trim().split('\n').sort();
    assert.deepEqual(entries, ['Lato/LIESMICH.txt', 'Lato/OFL.txt', 'Lato/fonts.css', 'Lato/fonts/lato-latin-400-normal.woff2', 'Lato/fonts/lato-latin-ext-400-normal.woff2']);
    const css = execFileSync('unzip', ['-p', zip, 'Lato/fonts.css'], { encoding: 'utf8' });
    assert.doesNotMatch(css, /\/\/|https?:/);
    // Both files came from the stand-in's font host.
    assert.equal(site.api.requests.filter((r) => r.url.startsWith(site.api.fontHost + '/s/lato/')).length >= 2, true);
  });
});
