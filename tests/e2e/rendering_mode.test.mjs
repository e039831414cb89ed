// The rendering the program chooses at start, as the page sees it: in software mode the root
// element carries the class and the dialog's backdrop is an opaque scrim without blur;
// VELKIN_RENDERING=gpu leaves the page as it is. Under Xvfb (as the tests run) GL is Mesa's
// software rasterizer, so the program's own choice is the software mode there.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { appMissing, startApp } from './lib/webdriver.mjs';

const skip = appMissing();

// In the page: the root's class and the dialog's backdrop, read with the dialog open.
function rootAndBackdrop() {
  const dlg = document.getElementById('dlg');
  dlg.hidden = false;
  const style = getComputedStyle(dlg);
  const seen = {
    soft: document.documentElement.classList.contains('software-rendering'),
    blur: style.backdropFilter || style.webkitBackdropFilter || 'none',
    background: style.backgroundColor,
  };
  dlg.hidden = true;
  return seen;
}

async function startWith(env) {
  const app = await startApp({ waitForUrl: /velkin-fonts\/index\.html$/, env });
  try {
    await app.waitFor(() => document.readyState === 'complete');
    const lines = app.output().split('\n').filter((l) => l.startsWith('velkin-fonts: rendering'));
    return { lines, page: await app.execute(rootAndBackdrop) };
  } finally {
    await app.quit();
  }
}

test('the rendering is chosen once at start and the page follows it', { skip, timeout: 180_000 }, async () => {
  const auto = await startWith({});
  assert.equal(auto.lines.length, 1, auto.lines.join('\n'));
  const software = auto.lines[0].includes('software');
  assert.equal(auto.page.soft, software, auto.lines[0]);
  if (software) {
    assert.equal(auto.page.blur, 'none');
    assert.match(auto.page.background, /^rgb\(/, 'an opaque scrim');
  }

  const gpu = await startWith({ VELKIN_RENDERING: 'gpu' });
  assert.equal(gpu.lines.length, 1);
  assert.match(gpu.lines[0], /VELKIN_RENDERING=gpu/);
  assert.equal(gpu.page.soft, false);
  assert.match(gpu.page.blur, /blur\(6px\)/);
});
