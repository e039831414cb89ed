// The text rewrites of the desktop look: table of texts before and after, what is left
// alone, and content added after load.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { html, startBridgeEnv } from '../lib/bridge_page.mjs';

let env;
before(async () => { env = await startBridgeEnv(); });
after(async () => { await env?.close(); });

const esc = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;');

// Each text is the whole content of its own element, so it is one text node.
function textsPage(texts, extraBody = '', head = '') {
  return html(texts.map((t, i) => `<p id="t${i}">${esc(t)}</p>`).join('') + extraBody, head);
}

async function rewritten(texts, options = {}) {
  env.pages['/texts.html'] = textsPage(texts);
  const { page, context } = await env.newPage(options);
  await page.goto(`${env.appOrigin}/texts.html`);
  const out = await page.evaluate((n) => Array.from({ length: n }, (_, i) => document.getElementById(`t${i}`).textContent), texts.length);
  await context.close();
  return out;
}

describe('text rewrites', () => {
  test('each rule, its edge cases, and the rules in sequence', async () => {
    const CASES = [
      // 1: version numbers
      ['Version 1.0', 'Version 1.0.0'],
      ['Version 1.0.1 ist da', 'Version 1.0.0 ist da'],
      ['Version 1.0.0', 'Version 1.0.0'],
      ['(Version 1.0)', '(Version 1.0.0)'],
      ['Version 1.0.2', 'Version 1.0.2'],
      ['Version 1.0.10', 'Version 1.0.10'],
      ['Version 1.01', 'Version 1.01'],
      ['Version 1.1', 'Version 1.1'],
      // 2: web or browser after a version
      ['Version 2.3 · Web', 'Version 2.3 · Linux'],
      ['Version 1.0 · Browser-Ansicht', 'Version 1.0.0 · Linux-Ansicht'],
      ['Version 2.3 · Webseite', 'Version 2.3 · Webseite'],
      // 3 and 4
      ['Webversion: Nur online verfügbar', 'Nur online verfügbar'],
      ['Webversion.  Los', 'Los'],
      ['Läuft überall. Die Mac-App ist signiert. Fertig.', 'Läuft überall. Fertig.'],
      // 5 to 8
      ['Schriften in deinem Browser ansehen', 'Schriften auf diesem PC ansehen'],
      ['Alles bleibt in diesem Browser.', 'Alles bleibt auf diesem PC.'],
      ['Läuft im Browser', 'Läuft in der App'],
      ['Fehler (Internet oder Browser blockiert die Anfrage)', 'Fehler (bitte Internet prüfen)'],
      ['Öffne die Seite und Chrome oder Safari nutzen.', 'Öffne die Seite.'],
      // 9, 10: the platform list
      ['Für Linux · Linux · macOS · 2026', 'Für Linux · Linux · 2026'],
      ['A · macOS · Linux', 'A · Linux'],
      ['A · Windows · macOS', 'A · Windows · macOS'],
      // 11: the whole text is a platform and a version, white space kept
      ['Web · 1.2', 'Linux · 1.0.0'],
      ['\n    macOS · 2.0.1  \n  ', '\n    Linux · 1.0.0  \n  '],
      ['  Browser · 10.4', '  Linux · 1.0.0'],
      ['Web · 1.2 beta', 'Web · 1.2 beta'],
      ['Browser · 3', 'Browser · 3'],
      ['Seit Web · 1.2', 'Seit Web · 1.2'],
      // 12, 13
      ['Zur Browser-Version wechseln', 'Zur Linux-Version wechseln'],
      ['Neu. Hol dir die Mac-App jetzt! Danke.', 'Neu. Danke.'],
      ['Mac-App? Bald. Sonst nichts', ' Bald. Sonst nichts'],
      ['Erste Zeile\nMac-App fehlt noch.\nLetzte Zeile', 'Erste Zeile\nLetzte Zeile'],
      // The footer of the catalogue page: rule 2, then rule 9.
      ['Version 1.0.0 · Web · macOS · Schriften: Google Fonts, frei auch für kommerzielle Projekte',
        'Version 1.0.0 · Linux · Schriften: Google Fonts, frei auch für kommerzielle Projekte'],
      ['Nichts zu ändern.', 'Nichts zu ändern.'],
    ];
    const out = await rewritten(CASES.map((c) => c[0]));
    assert.deepEqual(CASES.map((c, i) => [c[0], out[i]]), CASES.map((c) => [c[0], c[1]]));
  });

  test('the platform name is matched literally in the patterns', async () => {
    const CASES = [
      ['A · Li.n+ux · macOS', 'A · Li.n+ux'],
      ['A · LiXnnux · macOS', 'A · LiXnnux · macOS'],
      ['A · macOS · Li.n+ux', 'A · Li.n+ux'],
      ['Web · 1.2', 'Li.n+ux · 1.0.0'],
      ['Version 2 · Web', 'Version 2 · Li.n+ux'],
      ['Zur Browser-Version', 'Zur Li.n+ux-Version'],
    ];
    const out = await rewritten(CASES.map((c) => c[0]), { bridge: { platform: 'Li.n+ux' } });
    assert.deepEqual(out, CASES.map((c) => c[1]));
  });

  test('version chip, head and form fields', async () => {
    env.pages['/chip.html'] = html(`
      <span id="chip" class="chip b">Webversion · 1.0</span>
      <span id="plain" class="chip">Webversion · 1.0</span>
      <span id="other" class="chip b">Beta</span>
      <input id="inp" value="Läuft im Browser">
      <textarea id="ta">Läuft im Browser</textarea>
      <select id="sel"><option value="im Browser"> im Browser</option></select>
      <p id="p">Läuft im Browser</p>`,
    '<title>Läuft im Browser</title><meta name="description" content="Läuft im Browser">');
    const { page, context } = await env.newPage();
    await page.goto(`${env.appOrigin}/chip.html`);
    const out = await page.evaluate(() => ({
      chip: document.getElementById('chip').textContent,
      plain: document.getElementById('plain').textContent,
      other: document.getElementById('other').textContent,
      title: document.title,
      meta: document.querySelector('meta[name=description]').content,
      inp: document.getElementById('inp').value,
      ta: document.getElementById('ta').value,
      sel: document.getElementById('sel').value,
      p: document.getElementById('p').textContent,
    }));
    assert.deepEqual(out, {
      chip: 'Linux · 1.0.0',
      plain: 'Webversion · 1.0',
      other: 'Beta',
      title: 'Läuft im Browser',
      meta: 'Läuft im Browser',
      inp: 'Läuft im Browser',
      ta: 'Läuft im Browser',
      sel: 'im Browser',
      p: 'Läuft in der App',
    });
    await context.close();
  });

  test('content added after load is rewritten; changed text of present nodes is not', async () => {
    env.pages['/added.html'] = html(`<div id="box"><p id="old">Alt</p></div><p id="node">x</p><p id="tn"></p>`);
    const { page, context } = await env.newPage();
    await page.goto(`${env.appOrigin}/added.html`);
    const out = await page.evaluate(async () => {
      const box = document.getElementById('box');
      const div = document.createElement('div');
      div.innerHTML = '<p>Läuft im Browser</p><span>Hol dir die Mac-App. Danke.</span>';
      box.appendChild(div);
      document.getElementById('old').textContent = 'Version 1.0 · Web';
      document.getElementById('tn').appendChild(document.createTextNode('Zur Browser-Version'));
      document.getElementById('node').firstChild.nodeValue = 'Läuft im Browser';
      const ta = document.createElement('textarea');
      ta.textContent = 'Läuft im Browser';
      box.appendChild(ta);
      await new Promise((r) => setTimeout(r, 0));
      return {
        added: div.textContent,
        old: document.getElementById('old').textContent,
        tn: document.getElementById('tn').textContent,
        node: document.getElementById('node').textContent,
        ta: ta.value,
      };
    });
    assert.deepEqual(out, {
      added: 'Läuft in der App Danke.',
      old: 'Version 1.0.0 · Linux',
      tn: 'Zur Linux-Version',
      node: 'Läuft im Browser',
      ta: 'Läuft im Browser',
    });
    await context.close();
  });
});
