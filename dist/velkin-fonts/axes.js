// Sliders for a variable family's axes in the detail dialog, with a preview in the family's
// variable face. An add-on of the catalogue page (see the add-on interface in index.html).
// Offers other add-ons `values()`: the sliders as they stand, [{ tag, min, max, value, def }],
// empty while the dialog shows none.
(window.velkinAddOns = window.velkinAddOns || []).push((page) => {
  'use strict';
  const { $, esc } = page;

  // Registered axes by their German names; any other axis goes by its tag.
  const AXN = { wght: 'Stärke', wdth: 'Breite', opsz: 'Optische Größe', slnt: 'Neigung', ital: 'Kursiv' };
  let axesDoc = null; // promise of axes.json, fetched when the first dialog needs it

  // The family's axes as [tag, min, max, default], the default missing where none is known;
  // registered (lower-case) tags first, each group in order, as the CSS API wants them.
  const axKey = (a) => (a[0][0] >= 'a' && a[0][0] <= 'z' ? '0' : '1') + a[0];
  function axesOf(f) {
    if (!f.f.some((e) => e[0].includes('['))) return Promise.resolve([]);
    if (!axesDoc) {
      axesDoc = fetch('axes.json')
        .then((r) => {
          if (!r.ok) throw new Error('status ' + r.status);
          return r.json();
        })
        .then((d) => d.axes || {})
        .catch(() => {
          axesDoc = null; // asked again by the next dialog
          return {};
        });
    }
    return axesDoc.then((all) => [...(all[f.n] || [])].sort((a, b) => (axKey(a) < axKey(b) ? -1 : 1)));
  }

  function axesFamily(f, axes) {
    return page.cssName(f) + ':' + axes.map((a) => a[0]).join(',') + '@' + axes.map((a) => a[1] + '..' + a[2]).join(',');
  }

  // The preview's face goes by a name of its own ("ax-" cannot begin a catalogue name), so the
  // dialog's named styles of the same family never stand in for it.
  const axName = (f) => 'ax-' + f.n;

  function axesFont(f, axes) {
    const key = f.n + '#axes';
    if (page.loaded.has(key)) return;
    page.loaded.add(key);
    fetch(page.CSS_API + '?family=' + axesFamily(f, axes) + '&display=block')
      .then((r) => {
        if (!r.ok) throw new Error('status ' + r.status);
        return r.text();
      })
      .then((css) => {
        const style = document.createElement('style');
        style.textContent = css.replace(/font-family:[^;}]*/g, "font-family:'" + axName(f) + "'");
        document.head.appendChild(style);
      })
      .catch(() => {
        // As the cards do: the family's own variable file from the repository.
        const vf = f.f.filter((e) => e[0].includes('['));
        const e = vf.find((x) => x[1] === 0) || vf[0];
        const face = new FontFace(axName(f), 'url("' + page.fileUrl(f, e[0]) + '")');
        face.load().then(() => document.fonts.add(face), () => {});
      });
  }

  const axNum = (v) => String(Math.round(v * 1000) / 1000).replace('.', ',');

  // The coarsest step that gives at least 20 steps and meets the range's end and the default.
  function axStep(a) {
    for (const s of [1, 0.1, 0.01, 0.001]) {
      if (s > (a[2] - a[1]) / 20 && s > 0.001) continue;
      if ([a[2], a[3]].every((x) => Math.abs((x - a[1]) / s - Math.round((x - a[1]) / s)) < 1e-6)) return s;
    }
    return 'any';
  }

  function showAxes(f) {
    const box = $('dAxes');
    box.hidden = true;
    box.textContent = '';
    axesOf(f).then((axes) => {
      const sliders = axes.filter((a) => a.length > 3);
      if (page.current() !== f || !sliders.length) return;
      axesFont(f, axes);
      box.innerHTML =
        '<div class="axh"><span class="lab" id="axLab">Vorschau</span><button id="axReset" class="btn sm" type="button">Zurücksetzen</button></div>' +
        '<div id="axPrev" class="axp" style="font-family:\'' + esc(axName(f)) + '\',\'' + esc(f.n) + '\',-apple-system,sans-serif"></div>' +
        sliders.map((a) =>
          '<label class="axr"><span>' + esc(AXN[a[0]] || a[0]) + '</span><input type="range" id="ax-' + esc(a[0]) + '" data-tag="' + esc(a[0]) +
          '" min="' + a[1] + '" max="' + a[2] + '" step="' + axStep(a) + '" value="' + a[3] + '" data-def="' + a[3] +
          '"><output aria-hidden="true"></output><small aria-hidden="true">' + axNum(a[1]) + ' – ' + axNum(a[2]) + '</small></label>').join('');
      box.hidden = false;
      axesText();
      axesApply();
    });
  }

  function axesText() {
    const p = $('axPrev');
    const f = page.current();
    if (p && f) p.textContent = page.cardText(f);
  }

  // Every slider's value to its display and to the preview at once.
  function axesApply() {
    const parts = [];
    for (const r of $('dAxes').querySelectorAll('input[type=range]')) {
      const t = axNum(Number(r.value));
      r.nextElementSibling.textContent = t;
      r.setAttribute('aria-valuetext', t);
      parts.push('"' + r.dataset.tag + '" ' + r.value);
    }
    $('axPrev').style.fontVariationSettings = parts.join(', ');
  }

  function values() {
    return [...$('dAxes').querySelectorAll('input[type=range]')].map((r) => ({
      tag: r.dataset.tag, min: Number(r.min), max: Number(r.max), value: Number(r.value), def: Number(r.dataset.def),
    }));
  }

  $('dAxes').addEventListener('input', axesApply);
  $('dAxes').addEventListener('click', (e) => {
    if (!(e.target instanceof Element) || e.target.id !== 'axReset') return;
    for (const r of $('dAxes').querySelectorAll('input[type=range]')) r.value = r.dataset.def;
    axesApply();
  });

  return { name: 'axes', dialog: showAxes, text: axesText, axesOf, values };
});
