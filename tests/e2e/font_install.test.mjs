// Installing a family in the real program: the build of lib/backend.mjs fetches fonts from a
// loopback HTTPS font repository on a fixed port (47444, with the backend's test certificate),
// and the program runs with private XDG folders, so fontconfig's answer is about this test's
// fonts folder only. The dialog's "Installieren" puts the family where fontconfig finds it,
// "Entfernen" takes it away again.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { readFile, stat } from 'node:fs/promises';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join, resolve, sep } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { DEFAULT_ROOT, DEFAULT_REVISION, ensureTestFonts } from '../servers/font_repo.mjs';
import { backendApp } from './lib/backend.mjs';
import { openFamilyDialog } from './lib/catalogue.mjs';
import { appMissing, repoRoot, startApp } from './lib/webdriver.mjs';

const PORT = 47444;
const FAMILY = 'ABeeZee'; // in the shipped catalogue and in the generated test repository

async function startFontRepo(requests) {
  ensureTestFonts();
  const tls = join(repoRoot, 'tests/e2e/fixtures/backend_tls');
  const prefix = `/google/fonts/${DEFAULT_REVISION}/`;
  const server = createServer({ key: readFileSync(join(tls, 'server.key')), cert: readFileSync(join(tls, 'server.pem')) },
    async (req, res) => {
      const path = decodeURIComponent(new URL(req.url, 'https://x').pathname);
      requests.push(path);
      const file = resolve(DEFAULT_ROOT, path.slice(prefix.length));
      if (!path.startsWith(prefix) || !file.startsWith(DEFAULT_ROOT + sep) || !(await stat(file).catch(() => null))?.isFile()) {
        return res.writeHead(404).end('404: Not Found');
      }
      res.writeHead(200, { 'Content-Type': 'application/octet-stream' }).end(await readFile(file));
    });
  await new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(PORT, '127.0.0.1', ok);
  });
  return server;
}

describe('installing a family in the program', { skip: appMissing(backendApp), timeout: 240_000 }, () => {
  const requests = [];
  let repo;
  let app;
  let home;
  let env;
  const families = () => spawnSync('fc-list', [':', 'family'], { env: { ...process.env, ...env }, encoding: 'utf8' })
    .stdout.split('\n');
  before(async () => {
    repo = await startFontRepo(requests);
    home = mkdtempSync(join(tmpdir(), 'velkin-e2e-install-'));
    env = { XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'), MESA_SHADER_CACHE_DISABLE: 'true' };
    app = await startApp({ binary: backendApp, env, waitForUrl: /velkin-fonts\/index\.html$/ });
  });
  after(async () => {
    await app?.quit();
    if (repo) {
      repo.closeAllConnections?.();
      await new Promise((ok) => repo.close(ok));
    }
    // The web process may still write its caches for a moment after the program has gone.
    for (let i = 0; home && i < 50; i++) {
      try {
        rmSync(home, { recursive: true, force: true });
        break;
      } catch {
        await new Promise((ok) => setTimeout(ok, 100));
      }
    }
  });

  test('Installieren puts the family where fontconfig sees it, Entfernen takes it away', async () => {
    const folder = join(home, 'data/fonts/velkin-fonts/abeezee');
    assert.ok(!families().includes(FAMILY));
    await openFamilyDialog(app, FAMILY);
    await app.waitFor(() => document.getElementById('dInst') !== null);
    assert.deepEqual(await app.execute(() => [document.getElementById('dInst').textContent, document.getElementById('dInst').disabled, document.getElementById('dDel').hidden]),
      ['Installieren', false, true]);

    await app.execute(() => document.getElementById('dInst').click());
    await app.waitFor(() => !document.getElementById('dDel').hidden, { timeout: 60_000 });
    const done = await app.execute(() => ({
      install: document.getElementById('dInst').textContent,
      msg: document.getElementById('dMsg').textContent,
      mark: document.querySelector('.fc .im')?.textContent ?? null,
    }));
    assert.deepEqual(done, {
      install: '✓ Installiert',
      msg: '„ABeeZee“ ist installiert und steht in anderen Programmen zur Verfügung.',
      mark: '✓ Installiert',
    });
    assert.ok(families().includes(FAMILY), 'fontconfig lists the family');
    for (const f of ['ABeeZee-Regular.ttf', 'ABeeZee-Italic.ttf', 'OFL.txt']) assert.ok(existsSync(join(folder, f)), f);
    assert.deepEqual(requests.filter((p) => p.includes('/abeezee/')).map((p) => p.split('/').pop()).sort(),
      ['ABeeZee-Italic.ttf', 'ABeeZee-Regular.ttf', 'OFL.txt']);

    await app.execute(() => document.getElementById('dDel').click());
    await app.waitFor(() => document.getElementById('dDel').hidden && !document.getElementById('dInst').disabled, { timeout: 60_000 });
    assert.equal(await app.execute(() => document.getElementById('dMsg').textContent), '„ABeeZee“ wurde entfernt.');
    assert.ok(!families().includes(FAMILY), 'fontconfig no longer lists the family');
    assert.ok(!existsSync(folder));
    assert.equal(await app.execute(() => document.querySelectorAll('.fc .im').length), 0);
  });

  test('the native side refuses names that are no catalogue family', async () => {
    const refused = await app.execute(async () => {
      const out = [];
      for (const family of ['../../.bashrc', 'Comic Nonexistent']) {
        try {
          await window.__velkin.invoke('font_install', { family });
          out.push('resolved');
        } catch (e) {
          out.push(e);
        }
      }
      return out;
    });
    assert.deepEqual(refused, ['Ungültiger Familienname.', '„Comic Nonexistent“ steht nicht im Katalog.']);
  });
});
