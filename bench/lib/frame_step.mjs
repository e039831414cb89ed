// Steps on the catalogue page timed to the frame that shows their result, the same way in
// every engine, for benchmarks that compare the real program with Chromium. The functions
// marked "in the page" are sent to the page as source, so they use nothing from outside.
//
//   frameStep(kind, arg, quiet)  in the page: makes one step and resolves with
//       { update, shown, frames }: ms from the input to the end of the rendering update of the
//       first frame that shows the result (its animation-frame callback sees the result, and
//       a task it queues runs once that frame's style, layout and paint are done), ms to the
//       next animation frame after it (the engine has finished that frame and begun the
//       next: the paint observation), and the animation frames counted up to the result.
//       After that it waits `quiet` ms, so what the step sets off afterwards (font loads,
//       fade-ins) falls into the same round. Kinds and their argument:
//         search <term>    types the term into the search field (the page waits 120 ms)
//         category <code>  clicks the category button ('' for all)
//         own <text>       types the own preview text; result: the first card shows it in
//                          the face delivered for that text
//         scroll <screens> scrolls the page by that many window heights; result: the new
//                          position with every sample in view shown
//         dialog <index>   clicks the card at that index of the grid; result: the dialog shown
//         slider <k>       moves the dialog's weight slider (else its first) one step off its
//                          default for even k, back for odd; result: the preview with the new variation settings
//         idle             nothing changes: the floor of the measurement itself
//   resetView()                  in the page: search, category, own text and dialog back to the
//                                start, scrolled to the top; resolves once the grid is shown
//   openFamily(name)             in the page: searches the family and opens its dialog;
//                                resolves with whether it has axis sliders
//   closeDialog()                in the page: closes the dialog
//   SEARCH_TERMS, CATEGORIES     what the search and category steps go through, in turn, so
//                                consecutive rounds change the grid
export const SEARCH_TERMS = ['ro', 'sans', 'serif', 'mono', 'ga', 'noto', 'display', 'li', 'ma', 'pl'];
export const CATEGORIES = ['s', 'r', 'd', 'h', 'm', ''];

export function frameStep(kind, arg, quiet) {
  return new Promise((resolve, reject) => {
    const $ = (id) => document.getElementById(id);
    const type = (el, value) => {
      el.value = value;
      el.dispatchEvent(new Event('input', { bubbles: true }));
    };
    const samplesShown = () => [...document.querySelectorAll('.fc .smp')]
      .filter((s) => { const r = s.getBoundingClientRect(); return r.bottom > 0 && r.top < innerHeight; })
      .every((s) => s.classList.contains('ok'));
    let act = () => {};
    let result = () => true;
    if (kind === 'search' || kind === 'category') {
      let changed = false;
      const seen = new MutationObserver(() => { changed = true; seen.disconnect(); });
      seen.observe($('grid'), { childList: true });
      act = kind === 'search' ? () => type($('q'), arg) : () => document.querySelector(`#cats button[data-c="${arg}"]`).click();
      result = () => changed;
    } else if (kind === 'own') {
      const card = document.querySelector('.fc');
      const smp = card.querySelector('.smp');
      const family = card.querySelector('.nm b').textContent;
      const loaded = () => [...document.fonts].filter((f) => f.family.replace(/["']/g, '') === family && f.status === 'loaded').length;
      const before = loaded();
      act = () => type($('own'), arg);
      result = () => smp.textContent === arg && smp.classList.contains('ok') && loaded() > before;
    } else if (kind === 'scroll') {
      const from = scrollY;
      act = () => scrollBy(0, arg * innerHeight);
      result = () => scrollY !== from && samplesShown();
    } else if (kind === 'dialog') {
      const card = $('grid').children[arg];
      act = () => card.click();
      result = () => !$('dlg').hidden;
    } else if (kind === 'slider') {
      const r = $('ax-wght') || $('dAxes').querySelector('input[type=range]');
      const prev = $('axPrev');
      const before = prev.style.fontVariationSettings;
      const base = Number(r.dataset.def);
      const step = Number(r.step) || 1;
      const off = base + step <= Number(r.max) ? base + step : base - step;
      act = () => type(r, String(arg % 2 ? base : off));
      result = () => prev.style.fontVariationSettings !== before;
    } else if (kind !== 'idle') return reject(new Error('unknown step ' + kind));

    const after = new MessageChannel();
    let t0 = 0;
    let ticks = 0;
    let resultTick = 0;
    let update = 0;
    after.port1.onmessage = () => {
      update = performance.now() - t0;
    };
    const frame = () => {
      ticks++;
      if (resultTick) {
        // The frame after the one with the result: that one is done and handed on.
        const shown = performance.now() - t0;
        setTimeout(() => resolve({ update: update || shown, shown, frames: resultTick }), quiet);
        return;
      }
      if (result()) {
        resultTick = ticks;
        after.port2.postMessage(0);
      } else if (ticks > 600) return reject(new Error(`${kind} ${arg}: no result after 600 frames`));
      requestAnimationFrame(frame);
    };
    t0 = performance.now();
    act();
    requestAnimationFrame(frame);
  });
}

export function resetView() {
  return new Promise((done) => {
    const $ = (id) => document.getElementById(id);
    if (!$('dlg').hidden) $('dClose').click();
    for (const id of ['q', 'own']) {
      if ($(id).value) {
        $(id).value = '';
        $(id).dispatchEvent(new Event('input', { bubbles: true }));
      }
    }
    const all = document.querySelector('#cats button[data-c=""]');
    if (all && !all.classList.contains('on')) all.click();
    scrollTo(0, 0);
    // The search waits 120 ms before it applies; then every sample in view is shown.
    setTimeout(function wait() {
      const smp = [...document.querySelectorAll('.fc .smp')].filter((s) => s.getBoundingClientRect().top < innerHeight);
      if (!$('q').value && smp.length && smp.every((s) => s.classList.contains('ok'))) setTimeout(done, 300);
      else setTimeout(wait, 20);
    }, 200);
  });
}

export function openFamily(name) {
  return new Promise((done, fail) => {
    const $ = (id) => document.getElementById(id);
    const q = $('q');
    q.value = name;
    q.dispatchEvent(new Event('input', { bubbles: true }));
    const end = Date.now() + 20000;
    const wait = () => {
      const card = [...document.querySelectorAll('.fc')].find((c) => c.querySelector('.nm b').textContent === name);
      if (card && $('dlg').hidden) card.click();
      if (!$('dlg').hidden && !$('dAxes').hidden && $('dAxes').querySelector('input[type=range]')) setTimeout(() => done(true), 500);
      else if (Date.now() > end) fail(new Error(`no axis sliders for ${name}`));
      else setTimeout(wait, 20);
    };
    wait();
  });
}

export function closeDialog() {
  return new Promise((done) => {
    if (!document.getElementById('dlg').hidden) document.getElementById('dClose').click();
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 100)));
  });
}
