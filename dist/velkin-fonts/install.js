// Installing and removing a family for the user, in the program only: installing needs the
// native side, so a plain browser shows none of it. An add-on of the catalogue page (see the
// add-on interface in index.html). Offers other add-ons `has(name)` (the system has the family),
// `owned(name)` (this program installed it), `list()` ({ available, owned } as sets) and
// `install(f)`, which resolves with true once f is installed and false when that failed.
(window.velkinAddOns = window.velkinAddOns || []).push((page) => {
  'use strict';
  const { $, esc, msg, toast } = page;
  const INST = { on: false, avail: new Set(), owned: new Set(), busy: new Map() }; // busy: name -> 'i' | 'r'

  function instInit() {
    const b = page.bridge();
    if (!b) return;
    INST.on = true;
    // Here the dialog installs; the web site's hint sends the user to the downloaded file.
    $('sideHint').textContent = 'Installieren mit einem Klick: Schrift öffnen, dann „Installieren“. Ein Klick auf „Laden“ holt die Schrift als Datei.';
    b.invoke('font_list', {}).then((r) => {
      if (!r || !Array.isArray(r.available) || !Array.isArray(r.owned)) return;
      INST.avail = new Set(r.available);
      INST.owned = new Set(r.owned);
      instRefresh();
    }, () => {});
  }

  const has = (name) => INST.avail.has(name) || INST.owned.has(name);

  function instRefresh() {
    for (const el of $('grid').children) if (el.dataset.i !== undefined) markCard(el, page.family(+el.dataset.i));
    if (page.current()) instButtons();
    page.changed('install');
  }

  function markCard(el, f) {
    if (!INST.on) return;
    const m = el.querySelector('.im');
    const ft = el.querySelector('.ft');
    if (!ft) return;
    if (has(f.n) && !m) {
      const s = document.createElement('span');
      s.className = 'im';
      s.innerHTML = '<span aria-hidden="true">✓</span> Installiert'; // read as the word alone
      ft.insertBefore(s, ft.querySelector('button'));
    } else if (!has(f.n) && m) m.remove();
  }

  // The dialog's "Installieren" / "Installiert" and "Entfernen", beside the download button.
  function instButtons() {
    const f = page.current();
    if (!INST.on || !f) return;
    let box = $('dInstWrap');
    if (!box) {
      box = document.createElement('span');
      box.id = 'dInstWrap';
      box.className = 'mg';
      box.style.gap = '10px';
      box.innerHTML = '<button id="dInst" class="btn" type="button"></button><button id="dDel" class="btn" type="button" hidden>Entfernen</button>';
      $('dGoWrap').before(box);
      $('dInst').addEventListener('click', () => { if (page.current()) install(page.current()); });
      $('dDel').addEventListener('click', () => { if (page.current()) uninstall(page.current()); });
    }
    const state = INST.busy.get(f.n);
    const bi = $('dInst');
    const bd = $('dDel');
    bi.disabled = !!state || has(f.n);
    bi.innerHTML = state === 'i' ? '<span class="qx-busy" role="img" aria-label="Wird installiert …"></span> Installieren'
      : has(f.n) ? '<span aria-hidden="true">✓</span> Installiert' : 'Installieren';
    bd.hidden = !INST.owned.has(f.n);
    bd.disabled = !!state || bd.hidden; // the dialog's Tab round skips disabled buttons only
    bd.innerHTML = state === 'r' ? '<span class="qx-busy" role="img" aria-label="Wird entfernt …"></span> Entfernen' : 'Entfernen';
  }

  // The focus stays in the dialog when the button that had it is switched off or goes.
  function instFocus() {
    if (!page.current()) return;
    const a = document.activeElement;
    if (a && a !== document.body && !a.disabled && !a.hidden && $('dlg').contains(a)) return;
    const next = [$('dDel'), $('dInst'), $('dGo')].find((b) => b && !b.hidden && !b.disabled);
    (next || $('dClose')).focus();
  }

  // The focus goes to the action that now makes sense: "Entfernen" after an install, else
  // "Installieren".
  function instDone(f, text, ok) {
    if (page.current() === f) msg(esc(text), ok ? 'ok' : 'err');
    toast(esc(text));
    instRefresh();
    if (page.current() !== f) return;
    const next = [$('dDel'), $('dInst')].find((b) => !b.hidden && !b.disabled);
    if (next) next.focus();
    else instFocus();
  }

  // Installs or removes family f through the shell: the busy state and message while it runs,
  // then `applied` records the shell's answer and gives the closing message. Resolves with
  // whether the shell did it.
  async function instRun(f, mode, busyText, command, applied) {
    const b = page.bridge();
    if (!b || INST.busy.has(f.n)) return false;
    INST.busy.set(f.n, mode);
    instButtons();
    instFocus();
    msg('<span class="qx-busy"></span> ' + busyText + ' …', '');
    try {
      const r = await b.invoke(command, { family: f.n });
      INST.busy.delete(f.n);
      instDone(f, applied(r), true);
      return true;
    } catch (e) {
      INST.busy.delete(f.n);
      instDone(f, String(e && e.message ? e.message : e), false);
      return false;
    }
  }

  function install(f) {
    return instRun(f, 'i', 'Installiere ' + esc(f.n), 'font_install', (r) => {
      INST.owned.add(f.n);
      if (r && r.available) INST.avail.add(f.n);
      return '„' + f.n + '“ ist installiert und steht in anderen Programmen zur Verfügung.';
    });
  }

  function uninstall(f) {
    return instRun(f, 'r', 'Entferne ' + esc(f.n), 'font_remove', (r) => {
      INST.owned.delete(f.n);
      if (!r || !r.available) INST.avail.delete(f.n);
      return '„' + f.n + '“ wurde entfernt.';
    });
  }

  return {
    name: 'install',
    start: instInit,
    card: markCard,
    buttons: instButtons,
    has,
    owned: (name) => INST.owned.has(name),
    list: () => ({ available: new Set(INST.avail), owned: new Set(INST.owned) }),
    install,
  };
});
