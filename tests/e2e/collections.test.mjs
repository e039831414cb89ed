// Collections in the real program: a collection made in the page, two families added from their
// dialogs, is in the native store's file and still there after a restart; a page of another
// origin can neither read nor write it. The program runs with a private XDG data folder.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startStaticServer } from '../lib/static_server.mjs';
import { openFamilyDialog } from './lib/catalogue.mjs';
import { appMissing, repoRoot, startApp } from './lib/webdriver.mjs';

const CATALOGUE = /velkin-fonts\/index\.html$/;
const FAMILIES = ['ABeeZee', 'Roboto'];

describe('collections in the program', { skip: appMissing(), timeout: 240_000 }, () => {
  let app;
  let home;
  let env;
  let outside;
  let file;
  const start = () => startApp({ env, waitForUrl: CATALOGUE });
  before(async () => {
    home = mkdtempSync(join(tmpdir(), 'velkin-e2e-collections-'));
    env = { XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'), XDG_CONFIG_HOME: join(home, 'config'), MESA_SHADER_CACHE_DISABLE: 'true' };
    file = join(home, 'data/velkin-fonts/collections.json');
    outside = await startStaticServer(join(repoRoot, 'tests/e2e'), {
      routes: {
        '/outside.html': (req, res) => res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end('<!doctype html><title>outside</title>'),
      },
    });
    app = await start();
  });
  after(async () => {
    await app?.quit();
    await outside?.close();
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

  test('a collection with two families outlasts a restart', async () => {
    await app.waitFor(() => document.querySelector('#colls button') !== null);
    assert.equal(existsSync(file), false, 'no file before the first change');
    await app.execute(() => {
      document.getElementById('collNew').click();
      document.getElementById('collName').value = 'Für Morgen';
      document.getElementById('collForm').requestSubmit();
    });
    for (const family of FAMILIES) {
      await openFamilyDialog(app, family);
      await app.execute(() => document.getElementById('dAdd').click());
      await app.waitFor(() => document.querySelector('#dColls input') !== null);
      await app.execute(() => document.querySelector('#dColls input').click());
      await app.execute(() => document.getElementById('dClose').click());
    }
    await app.waitFor((f) => document.getElementById('colls').textContent.includes('Für Morgen' + f.length), { args: [FAMILIES] });
    // Stored behind the scenes: wait for the file to hold both.
    for (let i = 0; i < 100; i++) {
      if (existsSync(file) && JSON.parse(readFileSync(file, 'utf8')).collections?.[0]?.families.length === 2) break;
      await new Promise((ok) => setTimeout(ok, 100));
    }
    const stored = JSON.parse(readFileSync(file, 'utf8'));
    assert.deepEqual(stored.collections, [{ name: 'Für Morgen', families: FAMILIES }]);
    assert.equal(await app.execute(() => document.getElementById('collNote').textContent), '');

    await app.quit();
    app = await start();
    await app.waitFor(() => document.getElementById('colls').textContent.includes('Für Morgen2'));
    await app.execute(() => [...document.querySelectorAll('#colls button')].find((b) => b.textContent.startsWith('Für Morgen')).click());
    await app.waitFor(() => document.getElementById('title').textContent.startsWith('Für Morgen'));
    const cards = await app.execute(() => [...document.querySelectorAll('.fc .nm b')].map((b) => b.textContent));
    assert.deepEqual(cards.sort(), [...FAMILIES].sort());
  });

  test('a page of another origin can neither read nor write the collections', async () => {
    const before = existsSync(file) ? readFileSync(file, 'utf8') : null;
    await app.navigate(`${outside.url}/outside.html`);
    try {
      const answers = await app.execute(async () => {
        const out = [];
        for (const [cmd, args] of [
          ['collections_read', {}],
          ['collections_write', { revision: 99, document: { version: 1, revision: 99, starred: ['Evil'], collections: [] } }],
        ]) {
          try {
            out.push({ ok: await window.__velkin.invoke(cmd, args) });
          } catch (e) {
            out.push({ refused: e });
          }
        }
        return out;
      });
      assert.deepEqual(answers, [
        { refused: 'Command collections_read not allowed by ACL' },
        { refused: 'Command collections_write not allowed by ACL' },
      ]);
    } finally {
      await app.navigate('velkin://localhost/velkin-fonts/index.html');
    }
    assert.equal(existsSync(file) ? readFileSync(file, 'utf8') : null, before);
  });
});
