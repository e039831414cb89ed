// The user's collections as one document, kept by the program's native store
// (collections_read / collections_write on the command bridge) or, on the web site, in the
// browser's local storage under one key. An add-on of the catalogue page (see the add-on
// interface in index.html) that draws nothing; collections.js is its view.
//
// Offers other add-ons, by page.addOn('collections-store'):
//   load()        reads the stored document once; resolves when it is in place
//   doc()         the document as the page sees it now (do not change it)
//   change(op)    op(doc) changes a copy of the document and may return a German refusal; a
//                 change that breaks the document's limits is refused. Returns the refusal or
//                 ''. The change shows at once and is stored behind the scenes; op must give
//                 the same result when applied again to a newer document (stale revision).
//   listen(fn)    fn(event): 'doc' (the document changed, also from outside) or
//                 { notice: German text, kind: 'err' | '' } about storing
//   check(doc) / MAX_* / fits(s, n): the document's shape rules, shared with the import
(window.velkinAddOns = window.velkinAddOns || []).push((page) => {
  'use strict';
  const KEY = 'velkin-fonts.collections';
  const MAX_BYTES = 1024 * 1024;
  const MAX_MEMBERS = 5000;
  const MAX_COLLECTIONS = 500;
  const enc = new TextEncoder();
  // Whether s takes at most n bytes in UTF-8; a short string needs no encoding to know.
  const fits = (s, n) => s.length * 3 <= n || enc.encode(s).length <= n;
  const chars = (s) => [...s].length;
  const empty = () => ({ version: 1, revision: 0, starred: [], collections: [] });

  // A list of family names: strings of 1..200 UTF-8 bytes, at most 5,000 of them.
  function badList(list, what) {
    if (!Array.isArray(list)) return what + ' is not an array';
    if (list.length > MAX_MEMBERS) return what + ' has more than 5000 members';
    for (const n of list) if (typeof n !== 'string' || !n || !fits(n, 200)) return what + ' holds a bad family name';
    return '';
  }

  // The document's shape rules. Returns [reason, null] or ['', the document without unknown keys].
  function check(d) {
    if (!d || typeof d !== 'object' || Array.isArray(d)) return ['not an object', null];
    if (d.version !== 1) return ['version is not 1', null];
    if (!Number.isSafeInteger(d.revision) || d.revision < 0) return ['bad revision', null];
    let why = badList(d.starred, 'starred');
    if (why) return [why, null];
    if (!Array.isArray(d.collections)) return ['collections is not an array', null];
    if (d.collections.length > MAX_COLLECTIONS) return ['more than 500 collections', null];
    const out = { version: 1, revision: d.revision, starred: [...d.starred], collections: [] };
    for (const c of d.collections) {
      if (!c || typeof c !== 'object' || typeof c.name !== 'string') return ['a collection has no name', null];
      const n = chars(c.name.trim());
      if (n < 1 || n > 60) return ['a collection name is empty or too long', null];
      why = badList(c.families, 'families');
      if (why) return [why, null];
      out.collections.push({ name: c.name, families: [...c.families] });
    }
    return ['', out];
  }

  // ---- where the document lives ----

  // The program's native store.
  function nativeStore(b) {
    return {
      read: () => b.invoke('collections_read', {}),
      write: (revision, document) => b.invoke('collections_write', { revision, document }),
    };
  }

  // The web site: local storage, with the native store's rules (revision, size, moving aside).
  function webStore() {
    const storage = () => window.localStorage; // may throw where storage is switched off
    let last = { raw: null, doc: null }; // the text this page read or wrote last, parsed
    function stored() {
      const raw = storage().getItem(KEY);
      if (raw === null) return { raw, doc: null };
      if (raw === last.raw) return last;
      try {
        const [why, doc] = check(JSON.parse(raw));
        return { raw, doc: why ? undefined : doc };
      } catch {
        return { raw, doc: undefined };
      }
    }
    function stamp() {
      const d = new Date();
      const p = (n) => String(n).padStart(2, '0');
      return d.getFullYear() + p(d.getMonth() + 1) + p(d.getDate()) + '-' + p(d.getHours()) + p(d.getMinutes()) + p(d.getSeconds());
    }
    return {
      web: true,
      async read() {
        const s = stored();
        if (s.doc === null) return { revision: 0, document: null, moved_aside: null };
        if (s.doc) return { revision: s.doc.revision, document: s.doc, moved_aside: null };
        // Broken: kept under a name of its own, never overwritten.
        const base = KEY + '.broken-' + stamp();
        let name = base;
        for (let k = 2; storage().getItem(name) !== null; k++) name = base + '-' + k;
        storage().setItem(name, s.raw);
        storage().removeItem(KEY);
        return { revision: 0, document: null, moved_aside: name };
      },
      async write(revision, document) {
        let s;
        try {
          s = stored();
        } catch (e) {
          throw 'cannot write: ' + (e && e.name ? e.name : e);
        }
        const now = s.doc ? s.doc.revision : 0;
        if (revision < now) throw 'stale revision';
        const next = Math.max(revision, now) + 1;
        const doc = { ...document, revision: next };
        const text = JSON.stringify(doc);
        if (!fits(text, MAX_BYTES)) throw 'document too large';
        try {
          storage().setItem(KEY, text);
        } catch (e) {
          throw 'cannot write: ' + (e && e.name ? e.name : e);
        }
        last = { raw: text, doc };
        return { revision: next };
      },
    };
  }

  // ---- the document as the page sees it ----
  const listeners = [];
  const tell = (e) => { for (const fn of listeners) fn(e); };
  let store = null;
  let base = empty(); // as last read or written
  let doc = empty(); // base with the pending changes applied
  let pending = []; // changes shown but not yet stored, in order
  let writing = false;
  let loaded = null;

  const copy = (d) => ({ version: 1, revision: d.revision, starred: [...d.starred], collections: d.collections.map((c) => ({ name: c.name, families: [...c.families] })) });

  // Applies op to a copy of d; returns [refusal, new document].
  function tryOp(d, op) {
    const next = copy(d);
    const refusal = op(next);
    if (refusal) return [refusal, null];
    const [why] = check(next);
    if (why) return [limitText(why), null];
    if (!fits(JSON.stringify(next), MAX_BYTES)) return ['Die Sammlungen wären größer als 1 MiB und werden so nicht gespeichert.', null];
    return ['', next];
  }

  function limitText(why) {
    if (why.includes('5000')) return 'Eine Sammlung fasst höchstens 5.000 Schriften.';
    if (why.includes('500')) return 'Es gibt höchstens 500 Sammlungen.';
    return 'Diese Änderung ergäbe keine gültigen Sammlungen.';
  }

  // Lays the changes not yet stored over a newer stored document; one that no longer fits is dropped.
  function rebase(stored) {
    base = stored;
    let d = copy(stored);
    pending = pending.filter((op) => {
      const [refusal, next] = tryOp(d, op);
      if (refusal) return false;
      d = next;
      return true;
    });
    doc = d;
    tell('doc');
  }

  function fromReply(r) {
    const [why, d] = r && r.document ? check(r.document) : ['', null];
    const stored = why || !d ? empty() : d;
    stored.revision = r && Number.isSafeInteger(r.revision) ? r.revision : stored.revision;
    return stored;
  }

  const TEXTS = {
    read: 'Die Sammlungen konnten nicht gelesen werden.',
    write: page.bridge()
      ? 'Die Sammlungen konnten nicht gespeichert werden: Der Ordner ist nicht beschreibbar. Die Änderung gilt, bis das Programm geschlossen wird.'
      : 'Die Sammlungen konnten nicht gespeichert werden: Der Speicher des Browsers nimmt nichts an. Die Änderung gilt, bis die Seite geschlossen wird.',
    large: 'Die Sammlungen konnten nicht gespeichert werden: Sie wären größer als 1 MiB.',
    invalid: 'Die Sammlungen konnten nicht gespeichert werden: ungültige Daten.',
    busy: 'Die Sammlungen konnten nicht gespeichert werden: Ein anderes Fenster ändert sie gerade. Bitte gleich noch einmal versuchen.',
  };

  function load() {
    if (loaded) return loaded;
    const b = page.bridge();
    store = b ? nativeStore(b) : webStore();
    loaded = Promise.resolve()
      .then(() => store.read())
      .catch((e) => {
        // A page of another origin, which the program does not give its store, keeps its
        // collections as the web site does.
        if (!b || !/not allowed/.test(String(e && e.message ? e.message : e))) throw e;
        store = webStore();
        return store.read();
      })
      .then((r) => {
        rebase(fromReply(r));
        if (r && r.moved_aside) {
          tell({ notice: 'Die gespeicherten Sammlungen waren beschädigt und sind nun als „' + r.moved_aside +
            '“ beiseitegelegt. Die Sammlungen beginnen leer.', kind: 'err' });
        }
      }, () => tell({ notice: TEXTS.read, kind: 'err' }));
    // Another tab stored a newer document: it counts as a newer revision.
    window.addEventListener('storage', (e) => {
      if (store.web && e.key === KEY && !writing) refresh();
    });
    // Local storage is written at once, so a change made just before the page goes is kept.
    window.addEventListener('pagehide', () => { if (store.web) flush(); });
    // Another window of the program may have stored meanwhile.
    window.addEventListener('focus', () => { if (!store.web && !writing && !pending.length) refresh(); });
    return loaded;
  }

  function refresh() {
    return Promise.resolve().then(() => store.read()).then((r) => {
      const stored = fromReply(r);
      if (stored.revision !== base.revision) rebase(stored);
    }, () => {});
  }

  function change(op) {
    const [refusal, next] = tryOp(doc, op);
    if (refusal) return refusal;
    doc = next;
    pending.push(op);
    tell('doc');
    // Stored once the change is on screen; a hidden page, which draws no frames, within 100 ms.
    requestAnimationFrame(() => setTimeout(flush, 0));
    setTimeout(flush, 100);
    return '';
  }

  // Stores the document with the pending changes, one write at a time. A stale revision means
  // someone else stored first: read again, lay the changes over it, write again.
  async function flush() {
    if (writing || !pending.length || !store) return;
    writing = true;
    try {
      for (let tries = 0; pending.length; ) {
        const sent = pending.length;
        const d = copy(doc);
        try {
          const r = await store.write(base.revision, d);
          d.revision = r && Number.isSafeInteger(r.revision) ? r.revision : base.revision + 1;
          base = d;
          pending = pending.slice(sent);
          doc = copy(doc);
          doc.revision = d.revision;
          tell({ notice: '', kind: '' });
        } catch (e) {
          const why = String(e && e.message ? e.message : e);
          if (why === 'stale revision' && ++tries < 5) {
            rebase(fromReply(await store.read()));
            continue;
          }
          // The changes stay for the session and go along with the next write.
          tell({ notice: why === 'stale revision' ? TEXTS.busy : why === 'document too large' ? TEXTS.large
            : why.startsWith('invalid document') ? TEXTS.invalid : TEXTS.write, kind: 'err' });
          break;
        }
      }
    } catch {
      tell({ notice: TEXTS.read, kind: 'err' });
    }
    writing = false;
  }

  return {
    name: 'collections-store',
    load,
    doc: () => doc,
    change,
    listen: (fn) => listeners.push(fn),
    flush,
    check,
    fits,
    chars,
    MAX_BYTES,
    MAX_MEMBERS,
    MAX_COLLECTIONS,
  };
});
