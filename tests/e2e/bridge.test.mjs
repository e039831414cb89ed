// The page bridge in the real application: the catalogue page after the desktop look.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { appMissing, startApp } from './lib/webdriver.mjs';

const skip = appMissing();

describe('the desktop look of the catalogue page', { skip, timeout: 180_000 }, () => {
  let app;
  before(async () => {
    app = await startApp({ waitForUrl: /velkin-fonts\/index\.html$/ });
    await app.waitFor(() => document.readyState === 'complete' && !!document.querySelector('.win'),
      { timeout: 30_000 });
  });
  after(() => app?.quit());

  test('footer and version chip name the platform', async () => {
    const texts = await app.execute(() => ({
      footer: document.querySelector('.f span').textContent,
      chip: document.getElementById('ver').textContent,
    }));
    assert.deepEqual(texts, {
      footer: 'Version 1.0.0 · Linux · Schriften: Google Fonts, frei auch für kommerzielle Projekte',
      chip: 'Linux · 1.0.0',
    });
  });

  test('back link and window dots are hidden, the frame fills the window', async () => {
    const look = await app.execute(() => {
      const win = document.querySelector('.win');
      const r = win.getBoundingClientRect();
      const cs = getComputedStyle(win);
      return {
        back: getComputedStyle(document.querySelector('.back')).display,
        dots: getComputedStyle(document.querySelector('.tb .l')).display,
        frame: {
          left: r.left,
          top: r.top,
          fullWidth: Math.abs(r.width - document.documentElement.clientWidth) < 1,
          fullHeight: r.height >= innerHeight - 1,
          radius: cs.borderTopLeftRadius,
          shadow: cs.boxShadow,
        },
        body: getComputedStyle(document.body).backgroundColor,
      };
    });
    assert.deepEqual(look, {
      back: 'none',
      dots: 'none',
      frame: { left: 0, top: 0, fullWidth: true, fullHeight: true, radius: '0px', shadow: 'none' },
      body: 'rgb(28, 28, 30)',
    });
  });
});
