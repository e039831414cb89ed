// Collections: "Merken" on every card and in the dialog, the side bar's "Sammlungen" with the
// built-in "Gemerkt", the user's own collections and, in the program, "Installiert"; a
// collection's view with its compare rows, its ZIP, "Alle installieren", export and import.
// An add-on of the catalogue page (see the add-on interface in index.html); the document and
// its storing are collections_store.js's.
(window.velkinAddOns = window.velkinAddOns || []).push((page) => {
  'use strict';
  const { $, esc, num, toast, save } = page;
  const store = () => page.addOn('collections-store');
  const RESERVED = ['gemerkt', 'installiert'];
  const UNDO_MS = 10000;

  // What the side bar has chosen: null, { k: 'star' }, { k: 'inst' } or { k: 'coll', name }.
  let sel = null;
  let compare = false;
  const rowStyle = new Map(); // family name -> chosen style of its compare row, for the session
  let zipping = false;
  let run = null; // "Alle installieren" under way: { stop }

  const css = document.createElement('style');
  css.textContent = `
.star{border:0;background:none;color:var(--g);font-size:15px;line-height:1;padding:2px 4px;border-radius:6px;cursor:pointer;flex-shrink:0}
.star:hover{color:var(--l1)}
.star[aria-pressed=true]{color:var(--l1)}
.dh .star{font-size:18px;width:28px;height:28px}
.fc .nm .ct{margin-left:auto}
#colls .own{font-size:10px;color:var(--ok)}
.cacts{display:flex;flex-wrap:wrap;gap:6px;margin-top:8px}
.cform{margin-top:8px;display:grid;gap:6px}
.cform input{width:100%;font-size:13px;color:var(--t);background:#111113;border:1px solid var(--line);border-radius:9px;padding:8px 10px;outline:none;font-family:inherit}
.cform input:focus{border-color:var(--l2);box-shadow:0 0 0 3px rgba(180,138,247,.2)}
.cform input[aria-invalid=true]{border-color:var(--err)}
.cform div{display:flex;gap:6px}
.ferr{color:var(--err);font-size:12px;margin:0}
#collNote{margin-top:8px}
#collNote.err{color:var(--err)}
.cbar{display:flex;flex-wrap:wrap;gap:8px;align-items:center;margin:0 2px 12px}
.cbar .msg{flex-basis:100%}
.cbar .btn[aria-pressed=true]{background:rgba(133,103,171,.28);color:var(--l1)}
.dcols{padding:10px 18px;border-bottom:1px solid var(--line);display:grid;gap:6px}
.dcols label{display:flex;gap:10px;align-items:center;font-size:13px;color:#d1d1d6;cursor:pointer}
.dcols p{margin:0;color:var(--g2);font-size:12px}
.cr{background:var(--card);border:1px solid rgba(255,255,255,.06);border-radius:12px;padding:12px 14px;display:grid;gap:8px;min-width:0}
.crh{display:flex;flex-wrap:wrap;gap:8px;align-items:center;font-size:12px}
.crh b{margin-right:auto;font-weight:600}
.crh select{width:auto;font-size:12px;padding:5px 28px 5px 9px}
.crt{font-size:var(--ps,27px);line-height:1.25;white-space:nowrap;overflow:hidden;text-overflow:ellipsis;color:#fff;opacity:0;transition:opacity .3s}
.crt.ok{opacity:1}
.fc .mine{color:var(--ok)}
#toast .btn{padding:5px 10px;font-size:12px}`;
  document.head.appendChild(css);

  // ---- names and members ----
  const doc = () => store().doc();
  const lower = (s) => s.trim().toLowerCase();
  const byName = (d, name) => d.collections.find((c) => c.name === name) || null;
  const listOf = (d, s) => (s.k === 'star' ? d.starred : s.k === 'coll' && byName(d, s.name) ? byName(d, s.name).families : null);
  const selName = (s) => (s.k === 'star' ? 'Gemerkt' : s.k === 'inst' ? 'Installiert' : s.name);
  const inCatalogue = () => new Set(page.families().map((f) => f.n));

  // Why a name cannot be taken, in German, or ''. `except` is the collection being renamed.
  function nameError(raw, except) {
    const name = raw.trim();
    const n = [...name].length;
    if (!n) return 'Bitte einen Namen eingeben.';
    if (n > 60) return 'Der Name ist zu lang: höchstens 60 Zeichen.';
    const low = name.toLowerCase();
    if (RESERVED.includes(low) || doc().collections.some((c) => c.name !== except && lower(c.name) === low)) return '„' + name + '“ gibt es schon.';
    return '';
  }

  // A free name: "X", else "X (2)", "X (3)" …, within 60 characters.
  function freeName(d, want) {
    const taken = new Set([...RESERVED, ...d.collections.map((c) => lower(c.name))]);
    const name = [...want.trim()].slice(0, 60).join('');
    if (!taken.has(name.toLowerCase())) return name;
    for (let k = 2; ; k++) {
      const tail = ' (' + k + ')';
      const cut = [...name].slice(0, 60 - tail.length).join('') + tail;
      if (!taken.has(cut.toLowerCase())) return cut;
    }
  }

  // ---- changes (each can be applied again to a newer document) ----
  const ops = {
    member: (s, family, on) => (d) => {
      const list = listOf(d, s);
      if (!list) return 'Diese Sammlung gibt es nicht mehr.';
      const k = list.indexOf(family);
      if (on && k < 0) list.push(family);
      if (!on && k >= 0) list.splice(k, 1);
      return '';
    },
    create: (name, families = []) => (d) => {
      if (d.collections.some((c) => lower(c.name) === lower(name))) return '„' + name.trim() + '“ gibt es schon.';
      d.collections.push({ name: name.trim(), families: [...families] });
      return '';
    },
    rename: (from, to) => (d) => {
      const c = byName(d, from);
      if (!c) return 'Diese Sammlung gibt es nicht mehr.';
      if (d.collections.some((x) => x !== c && lower(x.name) === lower(to))) return '„' + to.trim() + '“ gibt es schon.';
      c.name = to.trim();
      return '';
    },
    remove: (name) => (d) => {
      d.collections = d.collections.filter((c) => c.name !== name);
      return '';
    },
    restore: (at, c) => (d) => {
      d.collections.splice(Math.min(at, d.collections.length), 0, { name: freeName(d, c.name), families: [...c.families] });
      return '';
    },
    // family goes just before (or after) next, both members of the list
    move: (s, family, next, after) => (d) => {
      const list = listOf(d, s);
      if (!list || !list.includes(family) || !list.includes(next)) return '';
      list.splice(list.indexOf(family), 1);
      list.splice(list.indexOf(next) + (after ? 1 : 0), 0, family);
      return '';
    },
  };

  function change(op, where) {
    const refusal = store().change(op);
    if (refusal) {
      if (where) where(refusal);
      else toast(esc(refusal));
    }
    return !refusal;
  }

  // ---- "Merken" ----
  // The starred names as a set, made again only when the document changed.
  const starSets = new WeakMap();
  const starred = (name) => {
    const d = doc();
    if (!starSets.has(d)) starSets.set(d, new Set(d.starred));
    return starSets.get(d).has(name);
  };

  // Touches the button only when its state changed, so a toggle redraws one card, not all.
  function starButton(b, f) {
    const on = starred(f.n) ? 'true' : 'false';
    if (b.getAttribute('aria-pressed') === on) return;
    b.setAttribute('aria-pressed', on);
    b.textContent = on === 'true' ? '★' : '☆';
  }

  function toggleStar(f) {
    change(ops.member({ k: 'star' }, f.n, !starred(f.n)));
  }

  function card(el, f) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'star';
    b.dataset.a = 'star'; // the card's own click stops at it and opens no dialog
    b.setAttribute('aria-label', f.n + ' merken');
    b.title = 'Merken';
    starButton(b, f);
    b.addEventListener('click', () => toggleStar(f));
    el.querySelector('.nm').appendChild(b);
    if (sel && sel.k === 'inst') {
      const ins = page.addOn('install');
      if (ins && ins.owned(f.n)) el.querySelector('.ft span').insertAdjacentHTML('beforeend', '<span class="mine"> · von Velkin Fonts</span>');
    }
  }

  // ---- the side bar's section ----
  const side = document.createElement('div');
  side.innerHTML =
    '<div class="lab" id="labColl">Sammlungen</div>' +
    '<div id="colls" class="cats" role="group" aria-labelledby="labColl"></div>' +
    '<div class="cacts"><button id="collNew" class="btn sm" type="button" aria-expanded="false" aria-controls="collForm">Neue Sammlung</button>' +
    '<button id="collImport" class="btn sm" type="button">Importieren</button>' +
    '<input id="collFile" type="file" accept=".json,application/json" hidden></div>' +
    '<form id="collForm" class="cform" hidden><input id="collName" type="text" maxlength="200" autocomplete="off" aria-label="Name der neuen Sammlung" aria-describedby="collErr">' +
    '<p id="collErr" class="ferr" hidden></p>' +
    '<div><button class="btn sm p" type="submit">Anlegen</button><button id="collCancel" class="btn sm" type="button">Abbrechen</button></div></form>' +
    '<p id="collNote" class="hint" role="status"></p>';
  $('cats').after(...side.childNodes);

  function entries() {
    const d = doc();
    const list = [{ k: 'star', name: 'Gemerkt', n: d.starred.length }];
    for (const c of d.collections) list.push({ k: 'coll', name: c.name, n: c.families.length });
    const ins = page.addOn('install');
    if (page.bridge() && ins) {
      const l = ins.list();
      let n = 0;
      for (const f of page.families()) if (l.available.has(f.n) || l.owned.has(f.n)) n++;
      list.push({ k: 'inst', name: 'Installiert', n });
    }
    return list;
  }

  const same = (a, b) => !!a && !!b && a.k === b.k && (a.k !== 'coll' || a.name === b.name);

  function renderSide() {
    const box = $('colls');
    const had = box.contains(document.activeElement) ? +document.activeElement.dataset.k : -1;
    const list = entries();
    box.innerHTML = list.map((e, k) =>
      '<button type="button" data-k="' + k + '"' + (same(e, sel) ? ' class="on" aria-current="true"' : '') + '>' + esc(e.name) +
      '<span>' + num(e.n) + '</span></button>').join('');
    box._entries = list;
    if (had >= 0) (box.children[Math.min(had, box.children.length - 1)] || $('collNew')).focus();
  }

  $('colls').addEventListener('click', (e) => {
    const b = e.target instanceof Element ? e.target.closest('button') : null;
    if (!b || !$('colls').contains(b)) return;
    const entry = $('colls')._entries[+b.dataset.k];
    choose(same(entry, sel) ? null : entry.k === 'coll' ? { k: 'coll', name: entry.name } : { k: entry.k });
  });

  // ---- new collection ----
  function showForm(form, input, err, opener, value) {
    form.hidden = false;
    opener.setAttribute('aria-expanded', 'true');
    input.value = value;
    setError(input, err, '');
    input.focus();
    input.select();
  }

  function setError(input, err, text) {
    err.textContent = text;
    err.hidden = !text;
    input.setAttribute('aria-invalid', text ? 'true' : 'false');
  }

  $('collNew').addEventListener('click', () => {
    if ($('collForm').hidden) showForm($('collForm'), $('collName'), $('collErr'), $('collNew'), '');
    else closeNew();
  });
  function closeNew() {
    $('collForm').hidden = true;
    $('collNew').setAttribute('aria-expanded', 'false');
    $('collNew').focus();
  }
  $('collCancel').addEventListener('click', closeNew);
  $('collForm').addEventListener('keydown', (e) => { if (e.key === 'Escape') closeNew(); });
  $('collForm').addEventListener('submit', (e) => {
    e.preventDefault();
    const name = $('collName').value;
    const why = nameError(name);
    if (why) {
      setError($('collName'), $('collErr'), why);
      $('collName').focus();
      return;
    }
    if (!change(ops.create(name), (t) => setError($('collName'), $('collErr'), t))) return;
    $('collForm').hidden = true;
    $('collNew').setAttribute('aria-expanded', 'false');
    const k = entries().findIndex((x) => x.k === 'coll' && x.name === name.trim());
    ($('colls').children[k] || $('collNew')).focus();
  });

  // ---- the collection's view ----
  const bar = document.createElement('div');
  bar.id = 'collBar';
  bar.className = 'cbar';
  bar.hidden = true;
  document.querySelector('.head').after(bar);

  function scopeFor(s) {
    const d = doc();
    if (s.k === 'inst') {
      const l = page.addOn('install').list();
      return {
        title: 'Installiert',
        has: (f) => l.available.has(f.n) || l.owned.has(f.n),
        empty: 'Keine Schrift des Katalogs ist installiert, oder keine passt zu den Filtern.',
      };
    }
    const list = listOf(d, s);
    const members = new Set(list);
    const known = list.filter((n) => catalogueNames().has(n)).length;
    return {
      _list: [...list], // what it was made from, so that an unrelated change does not redraw it
      title: selName(s),
      has: (f) => members.has(f.n),
      empty: known ? 'Keine Schrift dieser Sammlung passt zu den Filtern.'
        : s.k === 'star' ? 'Noch nichts gemerkt. „Merken“ (☆) auf einer Karte legt eine Schrift hierher.'
          : 'Diese Sammlung ist leer. „Zu Sammlung …“ im Fenster einer Schrift legt sie hierher.',
      rows: compare ? (view, grid) => drawRows(view, grid, list) : null,
    };
  }

  let namesCache = null;
  const catalogueNames = () => {
    if (!namesCache || namesCache.size === 0) namesCache = inCatalogue();
    return namesCache;
  };

  function choose(s) {
    sel = s;
    if (!s || s.k !== 'coll') compare = compare && !!s && s.k === 'star';
    page.setScope(s ? scopeFor(s) : null);
  }

  // The page left the view ("Alle", reset) or laid another one.
  function onScope(s) {
    if (!s && sel) {
      sel = null;
      compare = false;
    }
    renderSide();
    renderBar();
  }

  function renderBar() {
    if (!sel) {
      bar.hidden = true;
      bar.textContent = '';
      return;
    }
    const list = listOf(doc(), sel);
    const inProgram = !!page.bridge() && !!page.addOn('install');
    const missing = list ? list.filter((n) => !catalogueNames().has(n)).length : 0;
    const keepMsg = $('collMsg') ? [$('collMsg').className, $('collMsg').innerHTML] : ['msg', ''];
    let html = '';
    if (list) {
      html += '<button id="collCompare" class="btn sm" type="button" aria-pressed="' + compare + '">Vergleichen</button>' +
        '<button id="collZip" class="btn sm" type="button"' + (zipping ? ' disabled' : '') + '>⬇︎ Sammlung laden (ZIP)</button>' +
        (inProgram ? run ? '<button id="collStop" class="btn sm" type="button">Anhalten</button>'
          : '<button id="collInstall" class="btn sm" type="button">Alle installieren</button>' : '') +
        '<button id="collExport" class="btn sm" type="button">Exportieren</button>';
      if (sel.k === 'coll') {
        html += '<button id="collRename" class="btn sm" type="button" aria-expanded="false" aria-controls="renForm">Umbenennen</button>' +
          '<button id="collDelete" class="btn sm" type="button">Löschen</button>';
      }
      if (missing) html += '<span class="hint" id="collMissing">' + num(missing) + ' nicht im Katalog</span>';
      if (sel.k === 'coll') {
        html += '<form id="renForm" class="cform" hidden style="flex-basis:100%"><input id="renName" type="text" maxlength="200" autocomplete="off" aria-label="Neuer Name der Sammlung" aria-describedby="renErr">' +
          '<p id="renErr" class="ferr" hidden></p><div><button class="btn sm p" type="submit">Umbenennen</button><button id="renCancel" class="btn sm" type="button">Abbrechen</button></div></form>';
      }
    }
    html += '<span id="collMsg" class="' + keepMsg[0] + '" aria-live="polite">' + keepMsg[1] + '</span>';
    const had = bar.contains(document.activeElement) ? document.activeElement.id : '';
    bar.innerHTML = html;
    bar.hidden = false;
    if (had && $(had)) $(had).focus();
  }

  function barMsg(html, kind) {
    const m = $('collMsg');
    if (!m) return;
    m.className = kind ? 'msg ' + kind : 'msg';
    m.innerHTML = html;
  }

  bar.addEventListener('click', (e) => {
    const b = e.target instanceof Element ? e.target.closest('button') : null;
    if (!b || !sel) return;
    if (b.id === 'collCompare') {
      compare = !compare;
      page.setScope(scopeFor(sel));
      $('collCompare').focus();
    } else if (b.id === 'collZip') zipAll(sel);
    else if (b.id === 'collInstall') installAll(sel);
    else if (b.id === 'collStop' && run) {
      run.stop = true;
      b.disabled = true;
    } else if (b.id === 'collExport') exportColl(sel);
    else if (b.id === 'collRename') {
      if ($('renForm').hidden) showForm($('renForm'), $('renName'), $('renErr'), b, sel.name);
      else closeRename();
    } else if (b.id === 'renCancel') closeRename();
    else if (b.id === 'collDelete') removeColl(sel.name);
  });
  bar.addEventListener('keydown', (e) => { if (e.key === 'Escape' && $('renForm') && !$('renForm').hidden) closeRename(); });
  function closeRename() {
    $('renForm').hidden = true;
    $('collRename').setAttribute('aria-expanded', 'false');
    $('collRename').focus();
  }
  bar.addEventListener('submit', (e) => {
    e.preventDefault();
    const to = $('renName').value;
    const why = nameError(to, sel.name);
    if (why) {
      setError($('renName'), $('renErr'), why);
      $('renName').focus();
      return;
    }
    if (!change(ops.rename(sel.name, to), (t) => setError($('renName'), $('renErr'), t))) return;
    sel = { k: 'coll', name: to.trim() };
    page.setScope(scopeFor(sel));
    $('collRename').focus();
  });

  // Delete with a way back: the toast's "Rückgängig" for 10 s.
  let undoT = 0;
  function removeColl(name) {
    const d = doc();
    const at = d.collections.findIndex((c) => c.name === name);
    if (at < 0) return;
    const gone = { name, families: [...d.collections[at].families] };
    if (!change(ops.remove(name))) return;
    choose(null);
    toast('„' + esc(name) + '“ gelöscht. <button id="collUndo" class="btn" type="button">Rückgängig</button>', UNDO_MS);
    $('collUndo').addEventListener('click', () => {
      clearTimeout(undoT);
      $('toast').hidden = true;
      if (!change(ops.restore(at, gone))) return;
      // The side bar lists "Gemerkt" first, then the collections in order.
      ($('colls').children[1 + Math.min(at, doc().collections.length - 1)] || $('collNew')).focus();
    });
    $('collUndo').focus();
    clearTimeout(undoT);
    // The toast goes away by itself; a focus left in it goes back to the side bar.
    undoT = setTimeout(() => {
      if ($('toast').contains(document.activeElement)) $('collNew').focus();
    }, UNDO_MS);
  }

  // ---- compare rows ----
  const near = new IntersectionObserver((list) => {
    for (const e of list) {
      if (!e.isIntersecting) continue;
      near.unobserve(e.target);
      const f = page.family(+e.target.dataset.i);
      const t = e.target.querySelector('.crt');
      page.loadFont(f, true).then(() => t.classList.add('ok'));
    }
  }, { rootMargin: '300px' });

  const styleName = (it, w) => (page.WN[w] || w) + (it ? ' Italic' : '');

  function drawRows(view, grid, list) {
    near.disconnect();
    const pos = new Map(list.map((n, k) => [n, k]));
    const rows = [...view].sort((a, b) => pos.get(page.family(a).n) - pos.get(page.family(b).n));
    grid._rows = rows.map((i) => page.family(i).n);
    grid.innerHTML = rows.map((i, k) => {
      const f = page.family(i);
      const st = page.styles(f);
      const want = rowStyle.get(f.n);
      const cur = st.find((s) => s[0] + ',' + s[1] === want) || st.find((s) => s[0] === 0 && s[1] === 400) || st[0] || [0, 400];
      const name = esc(f.n);
      return '<div class="cr" data-i="' + i + '"><div class="crh"><b>' + name + '</b>' +
        '<select aria-label="Stil von ' + name + '">' + st.map((s) => '<option value="' + s[0] + ',' + s[1] + '"' +
          (s === cur ? ' selected' : '') + '>' + styleName(s[0], s[1]) + '</option>').join('') + '</select>' +
        '<button class="btn sm" type="button" data-m="up" aria-label="' + name + ' nach oben"' + (k === 0 ? ' disabled' : '') + '>Nach oben</button>' +
        '<button class="btn sm" type="button" data-m="down" aria-label="' + name + ' nach unten"' + (k === rows.length - 1 ? ' disabled' : '') + '>Nach unten</button></div>' +
        '<div class="crt" style="font-family:\'' + name + '\',-apple-system,sans-serif;font-weight:' + cur[1] + ';font-style:' + (cur[0] ? 'italic' : 'normal') + '">' +
        esc(page.cardText(f)) + '</div></div>';
    }).join('');
    for (const row of grid.children) near.observe(row);
  }

  $('grid').addEventListener('change', (e) => {
    const s = e.target;
    if (!(s instanceof HTMLSelectElement) || !s.closest('.cr')) return;
    const row = s.closest('.cr');
    const [it, w] = s.value.split(',').map(Number);
    rowStyle.set(page.family(+row.dataset.i).n, s.value);
    const t = row.querySelector('.crt');
    t.style.fontWeight = w;
    t.style.fontStyle = it ? 'italic' : 'normal';
  });

  $('grid').addEventListener('click', (e) => {
    const b = e.target instanceof Element ? e.target.closest('.cr [data-m]') : null;
    if (!b || !sel) return;
    const names = $('grid')._rows;
    const name = page.family(+b.closest('.cr').dataset.i).n;
    const k = names.indexOf(name);
    const up = b.dataset.m === 'up';
    const other = names[up ? k - 1 : k + 1];
    if (other === undefined) return;
    // Among the rows shown: a filter may hide members between the two.
    if (!change(ops.move(sel, name, other, !up))) return;
    page.setScope(scopeFor(sel));
    const row = $('grid').querySelector('.cr[data-i="' + b.closest('.cr').dataset.i + '"]');
    if (!row) return;
    const again = row.querySelector('[data-m="' + b.dataset.m + '"]');
    (again && !again.disabled ? again : row.querySelector('[data-m]:not(:disabled)') || row.querySelector('select')).focus();
  });

  function text() {
    for (const row of $('grid').querySelectorAll('.cr')) row.querySelector('.crt').textContent = page.cardText(page.family(+row.dataset.i));
  }

  // ---- the dialog: "Merken" and "Zu Sammlung …" ----
  function dialog(f) {
    if (!$('dStar')) {
      $('dClose').insertAdjacentHTML('beforebegin',
        '<button id="dStar" class="star" type="button"></button>' +
        '<button id="dAdd" class="btn sm" type="button" aria-expanded="false" aria-controls="dColls">Zu Sammlung …</button>');
      document.querySelector('.dh').insertAdjacentHTML('afterend', '<div id="dColls" class="dcols" role="group" aria-label="Sammlungen" hidden></div>');
      $('dStar').addEventListener('click', () => { if (page.current()) toggleStar(page.current()); });
      $('dAdd').addEventListener('click', () => {
        const open = $('dColls').hidden;
        $('dColls').hidden = !open;
        $('dAdd').setAttribute('aria-expanded', String(open));
        if (open) renderDlgColls();
      });
      $('dColls').addEventListener('change', (e) => {
        const box = e.target;
        const f2 = page.current();
        if (!f2 || !(box instanceof HTMLInputElement)) return;
        const name = doc().collections[+box.dataset.k].name;
        if (!change(ops.member({ k: 'coll', name }, f2.n, box.checked))) box.checked = !box.checked;
      });
    }
    $('dColls').hidden = true;
    $('dAdd').setAttribute('aria-expanded', 'false');
    renderDlg(f);
  }

  function renderDlg(f) {
    if (!f || !$('dStar')) return;
    $('dStar').setAttribute('aria-label', f.n + ' merken');
    starButton($('dStar'), f);
    if (!$('dColls').hidden) renderDlgColls();
  }

  function renderDlgColls() {
    const f = page.current();
    const d = doc();
    const had = $('dColls').contains(document.activeElement) ? document.activeElement.dataset.k : null;
    $('dColls').innerHTML = d.collections.length
      ? d.collections.map((c, k) => '<label><input type="checkbox" data-k="' + k + '"' + (c.families.includes(f.n) ? ' checked' : '') + '>' +
        esc(c.name) + '</label>').join('')
      : '<p>Noch keine eigene Sammlung. „Neue Sammlung“ in der Seitenleiste legt eine an.</p>';
    if (had !== null) { const b = $('dColls').querySelector('[data-k="' + had + '"]'); if (b) b.focus(); }
  }

  // ---- ZIP of the whole collection ----
  const licence = (f) => (f.p.startsWith('apache') ? 'LICENSE.txt' : f.p.startsWith('ufl') ? 'UFL.txt' : 'OFL.txt');

  async function familyFiles(f) {
    const out = [];
    for (const [name] of f.f) {
      const r = await fetch(page.fileUrl(f, name));
      if (!r.ok) throw new Error('HTTP ' + r.status);
      out.push([name, new Uint8Array(await r.arrayBuffer()), f.n]);
    }
    // As in the family's own archive: still useful without its licence text.
    try {
      const r = await fetch(page.fileUrl(f, licence(f)));
      if (r.ok) out.push([licence(f), new Uint8Array(await r.arrayBuffer()), f.n]);
    } catch {}
    return out;
  }

  const quoted = (names) => names.map((n) => '„' + esc(n) + '“').join(', ');

  async function zipAll(s) {
    if (zipping) return;
    const title = selName(s);
    const byN = new Map(page.families().map((f) => [f.n, f]));
    const fams = (listOf(doc(), s) || []).map((n) => byN.get(n)).filter(Boolean);
    if (!fams.length) {
      barMsg('Diese Sammlung hat keine Schrift aus dem Katalog.', 'err');
      return;
    }
    zipping = true;
    renderBar();
    // Three families at a time; the archive keeps the collection's order.
    const got = new Array(fams.length);
    let next = 0;
    let done = 0;
    const worker = async () => {
      while (next < fams.length) {
        const k = next++;
        got[k] = await familyFiles(fams[k]).catch(() => null);
        barMsg('<span class="qx-busy"></span> Lade … ' + ++done + ' von ' + fams.length, '');
      }
    };
    barMsg('<span class="qx-busy"></span> Lade … 0 von ' + fams.length, '');
    await Promise.all([worker(), worker(), worker()]);
    const files = got.flatMap((x) => x || []);
    const failed = fams.filter((f, k) => !got[k]).map((f) => f.n);
    zipping = false;
    renderBar();
    if (!files.length) {
      barMsg('Download fehlgeschlagen. Keine Schrift der Sammlung war erreichbar. Bitte Internet prüfen.', 'err');
      toast('Download fehlgeschlagen. Bitte Internet prüfen.');
      return;
    }
    save(page.zip(files, title), title + ' – Velkin Fonts.zip');
    if (failed.length) {
      const t = 'Unvollständig geladen: ' + (fams.length - failed.length) + ' von ' + fams.length + ' Schriften. Nicht erreichbar und nicht im Archiv: ' + quoted(failed) + '.';
      barMsg(t, 'err');
      toast(t, 10000);
    } else {
      const t = '„' + esc(title) + '“ geladen: ' + fams.length + (fams.length === 1 ? ' Schrift' : ' Schriften') + ' im Archiv.';
      barMsg(t, 'ok');
      toast(t);
    }
  }

  // ---- "Alle installieren" (program only) ----
  addEventListener('pagehide', () => { if (run) run.stop = true; });

  async function installAll(s) {
    const ins = page.addOn('install');
    if (run || !ins || !page.bridge()) return;
    const names = listOf(doc(), s) || [];
    const byN = new Map(page.families().map((f) => [f.n, f]));
    const todo = names.filter((n) => !ins.has(n));
    const failed = [];
    let done = 0;
    run = { stop: false };
    renderBar();
    $('collStop').focus();
    for (const n of todo) {
      if (run.stop) break;
      barMsg('<span class="qx-busy"></span> Installiere ' + (done + 1) + ' von ' + todo.length + ': „' + esc(n) + '“ …', '');
      const f = byN.get(n);
      if (!f) failed.push(n + ' (nicht im Katalog)');
      else if (!(await ins.install(f))) failed.push(n);
      done++;
    }
    const stopped = run.stop && done < todo.length;
    run = null;
    renderBar();
    const ok = done - failed.length;
    let t = stopped ? 'Angehalten nach ' + done + ' von ' + todo.length + ': ' : 'Fertig: ';
    t += ok + ' installiert';
    if (names.length > todo.length) t += ', ' + (names.length - todo.length) + ' schon vorher';
    if (failed.length) t += '. Fehlgeschlagen: ' + quoted(failed);
    barMsg(t + '.', failed.length || stopped ? 'err' : 'ok');
    if ($('collInstall')) $('collInstall').focus();
  }

  // ---- export and import ----
  function exportColl(s) {
    const body = JSON.stringify({ version: 1, name: selName(s), families: listOf(doc(), s) || [] }, null, 1);
    save(new Blob([body], { type: 'application/json' }), selName(s) + '.velkin-sammlung.json');
  }

  $('collImport').addEventListener('click', () => $('collFile').click());
  $('collFile').addEventListener('change', async () => {
    const file = $('collFile').files[0];
    $('collFile').value = '';
    if (!file) return;
    const note = (t, kind) => { setNote(t, kind); toast(esc(t)); };
    if (file.size > store().MAX_BYTES) return note('Nicht importiert: Die Datei ist größer als 1 MiB.', 'err');
    let data;
    try {
      data = JSON.parse(await file.text());
    } catch {
      return note('Nicht importiert: Die Datei ist kein gültiges JSON.', 'err');
    }
    const why = importError(data);
    if (why) return note('Nicht importiert: ' + why, 'err');
    const fams = [...new Set(data.families)];
    const d = doc();
    const name = freeName(d, data.name);
    if (!change(ops.create(name, fams), (t) => note('Nicht importiert: ' + t, 'err'))) return;
    const unknown = fams.filter((n) => !catalogueNames().has(n)).length;
    note('„' + name + '“ importiert: ' + num(fams.length) + (fams.length === 1 ? ' Schrift' : ' Schriften') +
      (unknown ? ', davon ' + num(unknown) + ' nicht im Katalog.' : '.'), 'ok');
    choose({ k: 'coll', name });
  });

  function importError(d) {
    if (!d || typeof d !== 'object' || Array.isArray(d)) return 'Die Datei ist keine Sammlung von Velkin Fonts.';
    if (d.version !== 1) return 'Die Datei hat die Version ' + JSON.stringify(d.version ?? null).slice(0, 20) + '; gelesen wird Version 1.';
    if (typeof d.name !== 'string' || !Array.isArray(d.families) || d.families.some((n) => typeof n !== 'string')) {
      return 'Der Name und die Schriften müssen Texte sein.';
    }
    if (d.families.length > store().MAX_MEMBERS) return 'Die Datei hat mehr als 5.000 Schriften.';
    if (!d.name.trim()) return 'Die Sammlung in der Datei hat keinen Namen.';
    if (d.families.some((n) => !n || !store().fits(n, 200))) return 'Die Datei enthält einen leeren oder zu langen Schriftnamen.';
    return '';
  }

  function setNote(t, kind) {
    $('collNote').textContent = t;
    $('collNote').className = 'hint' + (kind === 'err' ? ' err' : '');
  }

  // ---- keeping everything in step ----
  function refresh() {
    renderSide();
    for (const el of $('grid').querySelectorAll('.fc')) {
      const b = el.querySelector('.star');
      if (b) starButton(b, page.family(+el.dataset.i));
    }
    if (page.current()) renderDlg(page.current());
    if (!sel) return;
    if (sel.k !== 'inst' && !listOf(doc(), sel)) return choose(null);
    // The members may have changed: draw the view again, keeping the focus on the card's place.
    const scope = page.scope();
    const list = listOf(doc(), sel);
    const before = scope && scope._list;
    if (list && before && list.length === before.length && list.every((n, k) => n === before[k])) return renderBar();
    const at = focusIndex();
    page.setScope(scopeFor(sel));
    restoreFocus(at);
  }

  function focusIndex() {
    const a = document.activeElement;
    const el = a && $('grid').contains(a) ? a.closest('.fc, .cr') : null;
    return el ? [...$('grid').children].indexOf(el) : -1;
  }
  function restoreFocus(at) {
    if (at < 0) return;
    const kids = $('grid').children;
    const el = kids[Math.min(at, kids.length - 1)];
    if (el && el.classList.contains('fc')) el.focus();
    else if (el) (el.querySelector('button:not(:disabled)') || el.querySelector('select')).focus();
    else {
      $('title').tabIndex = -1;
      $('title').focus();
    }
  }

  function start() {
    const s = store();
    if (!s) return;
    s.listen((e) => {
      if (e === 'doc') refresh();
      else if (e && 'notice' in e) {
        if (e.notice) {
          setNote(e.notice, e.kind);
          toast(esc(e.notice), 10000);
        } else if ($('collNote').classList.contains('err')) setNote('', '');
      }
    });
    renderSide();
    s.load();
  }

  function changed(what) {
    if (what !== 'install') return;
    renderSide();
    if (sel && sel.k === 'inst') page.setScope(scopeFor(sel));
  }

  return { name: 'collections', start, card, dialog, text, scope: onScope, changed, catalogue: renderSide };
});
