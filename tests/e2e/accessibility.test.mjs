// Accessibility of the catalogue page inside the real application: axe-core in the running
// web view for the main states, and the keyboard paths through WebDriver key actions.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { AXE_RUN, AXE_SOURCE, describeViolations } from '../lib/axe_audit.mjs';
import { appMissing, repoRoot, startApp } from './lib/webdriver.mjs';

const SHIPPED_AXES = JSON.parse(readFileSync(resolve(repoRoot, 'dist/velkin-fonts/axes.json'), 'utf8')).axes;


describe('the catalogue page for every user, in the real application', { skip: appMissing(), timeout: 300_000 }, () => {
  let app;
  before(async () => {
    app = await startApp({ waitForUrl: /velkin-fonts\/index\.html$/ });
    await app.waitFor(() => document.querySelector('.fc') !== null, { timeout: 30_000 });
    const loaded = await app.execute((src) => {
      const s = document.createElement('script');
      s.textContent = src;
      document.head.append(s);
      return typeof window.axe;
    }, AXE_SOURCE);
    assert.equal(loaded, 'object');
  });
  after(() => app?.quit());

  // Previews in view settle (loaded, or given up without a network) before colours are read.
  async function audit() {
    await app.waitFor(() => [...document.querySelectorAll('.fc .smp')]
      .filter((s) => s.getBoundingClientRect().top < innerHeight)
      .every((s) => s.classList.contains('ok')), { timeout: 20_000 });
    await app.executeAsync((done) => {
      const finite = document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity);
      Promise.all(finite.map((a) => a.finished)).then(() => done(true), () => done(true));
    });
    return app.execute(AXE_RUN);
  }

  // This driver answers key actions and Element Send Keys with "unsupported operation", so the
  // keys are dispatched in the page to the focused element, as the web view would deliver them;
  // what the web view then does (focus moves, inert, focus rings) is its own.
  function keys(...sequence) {
    return app.execute((seq) => {
      for (const k of seq) {
        const shift = k.startsWith('Shift+');
        const key = shift ? k.slice(6) : k;
        const target = document.activeElement || document.body;
        const e = new KeyboardEvent('keydown', { key, shiftKey: shift, bubbles: true, cancelable: true });
        // Enter on a button clicks it, as the web view's default action would.
        if (target.dispatchEvent(e) && key === 'Enter' && target.tagName === 'BUTTON') target.click();
      }
    }, sequence);
  }

  const active = () => app.execute(() => {
    const el = document.activeElement;
    return el.classList.contains('fc') ? 'card ' + el.querySelector('.nm b').textContent : el.id || el.tagName;
  });

  test('axe-core finds no violation in the main states', async () => {
    const states = [
      ['start view', () => {}],
      ['search with results', () => {
        const q = document.getElementById('q');
        q.value = 'ro';
        q.dispatchEvent(new Event('input', { bubbles: true }));
      }],
      ['empty state', () => {
        const q = document.getElementById('q');
        q.value = 'xyzzy-nichts';
        q.dispatchEvent(new Event('input', { bubbles: true }));
      }],
      ['own text', () => {
        const q = document.getElementById('q');
        q.value = '';
        q.dispatchEvent(new Event('input', { bubbles: true }));
        const own = document.getElementById('own');
        own.value = 'Eigener Text';
        own.dispatchEvent(new Event('input', { bubbles: true }));
      }],
      ['open dialog', () => document.querySelector('.fc .nm').click()],
    ];
    const ready = {
      'search with results': () => document.getElementById('reset').hidden === false && document.querySelector('.fc') !== null,
      'empty state': () => document.getElementById('empty').hidden === false,
      'own text': () => document.querySelector('.fc .smp').textContent === 'Eigener Text',
      'open dialog': () => document.getElementById('dlg').hidden === false,
    };
    const report = [];
    for (const [name, act] of states) {
      await app.execute(act);
      if (ready[name]) await app.waitFor(ready[name]);
      const found = await audit();
      if (found.length) report.push(`${name}:\n${describeViolations(found)}`);
    }
    await app.execute(() => document.getElementById('dClose').click());
    assert.deepEqual(report, []);
  });

  test('keyboard: the dialog round and the way back, inert background, "/" to the search field', async () => {
    await app.execute(() => {
      const own = document.getElementById('own');
      own.value = '';
      own.dispatchEvent(new Event('input', { bubbles: true }));
      document.querySelector('.fc').focus();
    });
    const first = await app.execute(() => document.querySelector('.fc .nm b').textContent);
    assert.equal(await active(), 'card ' + first);
    // WebKit matches :focus-visible for a focus set by script only when the last input came from
    // the keyboard, and WebDriver cannot send real keys here; so the ring is checked whenever the
    // engine shows it (the full Tab path with real keys is covered in Chromium).
    const ring = await app.execute(() => {
      const el = document.activeElement;
      if (!el.matches(':focus-visible')) return null;
      const cs = getComputedStyle(el);
      return [cs.outlineStyle, cs.outlineWidth, cs.outlineColor];
    });
    if (ring) assert.deepEqual(ring, ['solid', '2px', 'rgb(180, 138, 247)']);

    await keys('Enter');
    await app.waitFor(() => !document.getElementById('dlg').hidden);
    assert.equal(await active(), 'dClose');
    // A variable family's axis sliders, if it has any, come in above the styles.
    const axes = (SHIPPED_AXES[first] || []).filter((a) => a.length > 3);
    if (axes.length) await app.waitFor(() => !document.getElementById('dAxes').hidden);
    const sliders = axes.length ? ['axReset', ...axes.map((a) => 'ax-' + a[0])] : [];
    // "Installieren" is in the round when the machine lacks the family (then it can be pressed).
    const install = await app.execute(() => {
      const b = document.getElementById('dInst');
      return b && !b.disabled ? ['dInst'] : [];
    });
    // After the footer the round goes on in the header: "Merken" and "Zu Sammlung …".
    const stops = ['dClose', ...sliders, 'dStyles', 'wfToggle', ...install, 'dGo', 'dStar', 'dAdd'];
    const rounds = [];
    for (const k of ['Tab', 'Tab', 'Tab', 'Shift+Tab']) {
      await keys(k);
      rounds.push(await active());
    }
    assert.deepEqual(rounds, [stops[1], stops[2], stops[3 % stops.length], stops[2]]);
    // The web view keeps everything behind the dialog out of the focus.
    const behind = await app.execute(() => {
      document.getElementById('q').focus();
      return document.activeElement.id;
    });
    assert.equal(behind, stops[2]);
    await keys('/');
    assert.equal(await active(), stops[2]);
    await keys('Escape');
    await app.waitFor(() => document.getElementById('dlg').hidden);
    assert.equal(await active(), 'card ' + first);

    await keys('/');
    assert.equal(await active(), 'q');
  });
});
