// Page bridge: adapts the site's pages to the desktop window. Runs in every top-level
// document before the page's own scripts. Outside links go to the default browser, backend
// requests go through the native relay, and once the content is there the page gets the
// desktop look. Every step that can fail falls back to the web view's own behaviour.
(function () {
  'use strict';
  if (window.__velkinWin) return;
  window.__velkinWin = 1;

  // Filled in when the program is built; GH is the same constant the relay checks against.
  var GH = '@VELKIN_BACKEND_BASE_URL@';
  var SITE = '@VELKIN_MAKER_SITE_URL@';
  var PLATFORM = '@VELKIN_PLATFORM_NAME@';

  var savedOpen = window.open;
  var savedFetch = window.fetch;
  // Set once the logo click is installed; from then on it alone handles clicks on the logo.
  var logoClickOn = false;

  // The command bridge is looked up at call time: it may come later or not at all.
  function invoke(cmd, args) {
    var b = window.__velkin;
    if (!b || typeof b.invoke !== 'function') throw new Error('command bridge missing');
    return b.invoke(cmd, args);
  }

  // Absolute address if `v` leads outside the application, else null.
  function ext(v) {
    try {
      var u = new URL(v, location.href);
      var h = u.hostname;
      if ((u.protocol === 'http:' || u.protocol === 'https:') && h !== 'localhost' &&
          !h.endsWith('.localhost')) {
        return u.href;
      }
    } catch (e) {}
    return null;
  }

  // A failure to open is not the page's business.
  function openExt(url) {
    try {
      var p = invoke('launcher.open_url', { url: url });
      if (p && typeof p.then === 'function') p.then(null, function () {});
    } catch (e) {}
  }

  function inLogo(t) {
    return !!(t && t.closest && t.closest('.qxl'));
  }

  // --- window.open ---
  window.open = function open(url) {
    var x = ext(url);
    if (x) {
      openExt(x);
      return null;
    }
    return savedOpen.apply(window, arguments);
  };

  // --- Link rule (capture phase, so it runs before the page's own handlers) ---
  document.addEventListener('click', function (e) {
    try {
      var t = e.target;
      if (logoClickOn && inLogo(t)) return;
      var a = t && t.closest ? t.closest('a[href]') : null;
      if (!a) return;
      var x = ext(a.getAttribute('href'));
      if (x && !a.hasAttribute('download')) {
        e.preventDefault();
        openExt(x);
      }
    } catch (err) {}
  }, true);

  // --- fetch ---
  // Backend calls of the maker's site pages, which share this script; the catalogue page makes
  // none. Keep it: it is how those pages reach the backend through gh_fetch.
  var API_PATH = /^\/(api|\.netlify)\//;

  function bytesOf(b64) {
    var bin = atob(b64 || '');
    var n = bin.length;
    var out = new Uint8Array(n);
    for (var i = 0; i < n; i++) out[i] = bin.charCodeAt(i);
    return out;
  }

  // A response object cannot carry a body with 204, 205 or 304, nor any status outside
  // 200-599: such replies get no body, or fail like a broken answer would.
  function toResponse(r) {
    var status = Number(r && r.status);
    if (!(status >= 200 && status <= 599)) throw 'ung\u00fcltige Antwort: Status ' + (r && r.status);
    var body = bytesOf(r.body);
    if (status === 204 || status === 205 || status === 304) body = null;
    return new Response(body, { status: status, headers: r.headers || {} });
  }

  window.fetch = function fetch(input, init) {
    var call = null;
    try {
      var addr = typeof input === 'string' ? input : input && input.url ? input.url : String(input);
      var u = new URL(addr, location.href);
      if (u.origin === location.origin && API_PATH.test(u.pathname)) {
        var o = init || {};
        var method = String(o.method || (input && input.method) || 'GET').toUpperCase();
        var body = typeof o.body === 'string' ? o.body : null;
        var headers = {};
        try {
          new Headers(o.headers || undefined).forEach(function (v, k) { headers[k] = v; });
        } catch (e) {
          headers = {};
        }
        call = {
          p: invoke('gh_fetch', {
            url: GH + u.pathname + u.search,
            method: method,
            body: body,
            headers: headers,
          }),
        };
      }
    } catch (e) {
      call = null;
    }
    if (!call) return savedFetch.apply(window, arguments);
    return Promise.resolve(call.p).then(toResponse);
  };

  // --- Desktop look ---
  var CSS = [
    '.back,.qx-back,.qx-wa{display:none!important}',
    'body{padding:0!important;background:#1C1C1E!important;background-image:none!important;' +
        'display:block!important;min-height:100vh}',
    '.win{width:100%!important;max-width:none!important;border-radius:0!important;' +
        'box-shadow:none!important;min-height:100vh}',
    '.tb .l{display:none!important}',
    '.win{display:flex!important;flex-direction:column}',
    '.win>.body{flex:1}',
    '.qxl{cursor:pointer;display:inline-block;perspective:700px;line-height:0;vertical-align:middle}',
    '.qxl .flip{display:grid;place-items:center start;transform-style:preserve-3d}',
    '.qxl .face{grid-area:1/1;width:auto!important;max-width:none!important}',
    '.qxl .face.mark{justify-self:center;opacity:0}',
    '.qxl.qx-spin .flip{animation:qxspin .85s linear forwards}',
    '.qxl.qx-spin .word{animation:qxhideA .85s linear forwards}',
    '.qxl.qx-spin .mark{animation:qxshowA .85s linear forwards}',
    '.qxl.qx-unspin .flip{animation:qxspinBack .85s linear forwards}',
    '.qxl.qx-unspin .word{animation:qxshowB .85s linear forwards}',
    '.qxl.qx-unspin .mark{animation:qxhideB .85s linear forwards}',
    '@keyframes qxspin{from{transform:rotateY(0)}to{transform:rotateY(360deg)}}',
    '@keyframes qxspinBack{from{transform:rotateY(360deg)}to{transform:rotateY(0)}}',
    '@keyframes qxhideA{0%,24.9%{opacity:1}25%,100%{opacity:0}}',
    '@keyframes qxshowA{0%,24.9%{opacity:0}25%,100%{opacity:1}}',
    '@keyframes qxhideB{0%,74.9%{opacity:1}75%,100%{opacity:0}}',
    '@keyframes qxshowB{0%,74.9%{opacity:0}75%,100%{opacity:1}}',
  ].join('\n');

  function reEscape(s) {
    return s.replace(/[.*+?^${}()|[\]\\\/-]/g, '\\$&');
  }

  var P = reEscape(PLATFORM);
  // Written for the texts of the maker's site pages (version lines, browser and Mac-App hints);
  // the catalogue page has none of them. They stay: this script is the one those pages use.
  // Applied in this order, each to the result of the one before.
  var RULES = [
    [/Version 1\.0(\.[01])?(?![.\d])/g, function () { return 'Version 1.0.0'; }],
    [/(Version [0-9.]+) \u00b7 (Web|Browser)\b/g, function (m, v) { return v + ' \u00b7 ' + PLATFORM; }],
    [/Webversion[.:]\s*/g, ''],
    [/ Die Mac-App [^.]*\./g, ''],
    [/in (diesem|deinem) Browser/g, 'auf diesem PC'],
    [/ im Browser/g, ' in der App'],
    [/ \(Internet oder Browser blockiert die Anfrage\)/g, ' (bitte Internet pr\u00fcfen)'],
    [/ und Chrome oder Safari nutzen/g, ''],
    [new RegExp('\u00b7 ' + P + ' \u00b7 macOS', 'g'), function () { return '\u00b7 ' + PLATFORM; }],
    [new RegExp('\u00b7 macOS \u00b7 ' + P, 'g'), function () { return '\u00b7 ' + PLATFORM; }],
    [/^(\s*)(Web|Browser|macOS) \u00b7 (\d+\.\d+(\.\d+)?)(\s*)$/,
      function (m, a, b, c, d, e) { return a + PLATFORM + ' \u00b7 1.0.0' + e; }],
    [/Browser-Version/g, function () { return PLATFORM + '-Version'; }],
    [/\s*[^.!?\n]*Mac-App[^.!?\n]*[.!?]/g, ''],
  ];

  function rewrite(s) {
    for (var i = 0; i < RULES.length; i++) s = s.replace(RULES[i][0], RULES[i][1]);
    return s;
  }

  // A textarea's text is its default value: form-field values are left alone.
  function fix(root) {
    try {
      var w = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, {
        acceptNode: function (n) {
          var p = n.parentNode;
          return p && p.nodeName === 'TEXTAREA' ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT;
        },
      });
      for (var n = w.nextNode(); n; n = w.nextNode()) {
        var s = n.nodeValue;
        var r = rewrite(s);
        if (r !== s) n.nodeValue = r;
      }
    } catch (e) {}
  }

  function chrome() {
    try {
      var body = document.body;
      var all = body.querySelectorAll('*');
      var dots = [];
      for (var i = 0; i < all.length; i++) {
        var el = all[i];
        if (getComputedStyle(el).backgroundColor === 'rgb(255, 95, 87)' && el.offsetWidth <= 16) {
          dots.push(el);
        }
      }
      dots.forEach(function (dot) {
        var p = dot.parentElement;
        if (p && p.children.length <= 4) p.style.setProperty('display', 'none', 'important');
        for (var n = dot; n && n !== body; n = n.parentElement) {
          if (n.offsetWidth > 500) {
            var cs = getComputedStyle(n);
            if (parseFloat(cs.borderTopLeftRadius) > 0 || cs.boxShadow !== 'none') {
              n.style.setProperty('border-radius', '0', 'important');
              n.style.setProperty('box-shadow', 'none', 'important');
              n.style.setProperty('max-width', 'none', 'important');
              n.style.setProperty('width', '100%', 'important');
              n.style.setProperty('margin', '0', 'important');
            }
          }
        }
      });
      body.style.setProperty('padding', '0', 'important');
      body.style.setProperty('margin', '0', 'important');
    } catch (e) {}
  }

  function logoSpin() {
    try {
      if (document.querySelector('.qxl')) return;
      var imgs = document.getElementsByTagName('img');
      var img = null;
      var r = null;
      for (var i = 0; i < imgs.length; i++) {
        var c = imgs[i];
        var up = c.parentElement;
        if (up && up.closest('.qxl, .f, footer')) continue;
        var b = c.getBoundingClientRect();
        if (!(b.height > 0 && b.top < 140)) continue;
        var src = c.getAttribute('src') || '';
        if (src.indexOf('logo-word-white') >= 0 ||
            (src.indexOf('data:image') === 0 && b.width / b.height > 3.5)) {
          img = c;
          r = b;
          break;
        }
      }
      if (!img || !img.parentNode) return;
      var h = r.height;
      var wrap = document.createElement('span');
      wrap.className = 'qxl';
      var flip = document.createElement('span');
      flip.className = 'flip';
      wrap.appendChild(flip);
      img.parentNode.insertBefore(wrap, img);
      img.classList.add('face', 'word');
      img.style.height = h + 'px';
      flip.appendChild(img);
      var mark = document.createElement('img');
      mark.className = 'face mark';
      mark.alt = '';
      mark.style.height = 0.72 * h + 'px';
      var s = img.getAttribute('src') || '';
      mark.setAttribute('src', s.indexOf('logo-word-white') >= 0
        ? s.replace('logo-word-white', 'logo-mark-white')
        : '/assets/logo-mark-white.png');
      flip.appendChild(mark);
      wrap.addEventListener('pointerenter', function () {
        wrap.classList.remove('qx-unspin');
        wrap.classList.add('qx-spin');
      });
      wrap.addEventListener('pointerleave', function () {
        if (!wrap.classList.contains('qx-spin')) return;
        wrap.classList.remove('qx-spin');
        void wrap.offsetWidth; // restart the animation
        wrap.classList.add('qx-unspin');
      });
    } catch (e) {}
  }

  function step(f) {
    try {
      f();
    } catch (e) {}
  }

  function desktop() {
    step(function () {
      var st = document.createElement('style');
      st.textContent = CSS;
      (document.head || document.documentElement).appendChild(st);
    });
    step(function () {
      document.querySelectorAll('.chip.b').forEach(function (el) {
        if (el.textContent.indexOf('Webversion') >= 0) el.textContent = PLATFORM + ' \u00b7 1.0.0';
      });
    });
    step(function () {
      if (document.body) fix(document.body);
    });
    step(function () {
      new MutationObserver(function (list) {
        list.forEach(function (m) {
          m.addedNodes.forEach(function (n) {
            if (n.nodeType === 1) fix(n);
            else if (n.nodeType === 3 && n.parentNode) fix(n.parentNode);
          });
        });
      }).observe(document.body, { childList: true, subtree: true });
    });
    step(function () {
      chrome();
      setTimeout(chrome, 600);
    });
    step(function () {
      document.addEventListener('click', function (e) {
        if (!inLogo(e.target)) return;
        e.preventDefault();
        e.stopPropagation();
        openExt(SITE);
      }, true);
      logoClickOn = true;
    });
    step(function () {
      document.addEventListener('play', function (e) {
        var t = e.target;
        if (!t || (t.nodeName !== 'AUDIO' && t.nodeName !== 'VIDEO')) return;
        document.querySelectorAll('audio,video').forEach(function (m) {
          if (m !== t && !m.paused) m.pause();
        });
      }, true);
    });
    step(function () {
      logoSpin();
      setTimeout(logoSpin, 800);
      setTimeout(logoSpin, 2500);
      document.addEventListener('click', function () {
        setTimeout(logoSpin, 300);
      });
    });
  }

  function trigger() {
    if (!window.__velkinCanvasApp) desktop();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', trigger);
  else trigger();
})();
