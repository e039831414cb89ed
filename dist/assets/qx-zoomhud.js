/* Zoom indicator: a short-lived pill at the top right that shows the page zoom level
   after Ctrl/Cmd with plus or minus. Desktop-sized windows with a precise pointer only. */
(function () {
  'use strict';
  if (!window.matchMedia || !matchMedia('(pointer:fine)').matches || window.innerWidth <= 900) return;

  var LEVELS = [25, 33, 50, 63, 67, 75, 80, 85, 90, 100, 110, 115, 125, 150, 175, 200, 250, 300, 400, 500];
  var CSS =
    '.qx-zoomhud{position:fixed;z-index:100000;top:calc(env(safe-area-inset-top, 0px) + 14px);right:16px;' +
    'display:flex;align-items:center;gap:8px;padding:7px 12px 7px 10px;border-radius:999px;' +
    'background:rgba(24,24,24,.78);-webkit-backdrop-filter:saturate(180%) blur(16px);' +
    'backdrop-filter:saturate(180%) blur(16px);border:1px solid rgba(255,255,255,.12);color:#fff;' +
    'font-family:"Benzin","Helvetica Neue",Helvetica,Arial,sans-serif;font-size:11px;letter-spacing:.08em;' +
    'line-height:1.2;pointer-events:none;opacity:0;transform:translateY(-6px);' +
    'transition:opacity .3s cubic-bezier(.22,.61,.36,1),transform .3s cubic-bezier(.22,.61,.36,1)}' +
    '.qx-zoomhud.on{opacity:1;transform:none}' +
    '.qx-zoomhud i{width:6px;height:6px;border-radius:50%;background:#8567ab;display:block}' +
    '.qx-zoomhud small{font-family:-apple-system,BlinkMacSystemFont,"Helvetica Neue",Arial,sans-serif;' +
    'font-size:10px;letter-spacing:.02em;color:rgba(255,255,255,.55);text-transform:none}' +
    '@media print{.qx-zoomhud{display:none}}';

  var last, timer, hud, num, word;

  // Nearest level to outer/inner width; 100 wins a tie because it is the starting candidate.
  function level() {
    var r = (window.outerWidth / window.innerWidth) * 100;
    var best = 100;
    for (var k = 0; k < LEVELS.length; k++) {
      if (Math.abs(LEVELS[k] - r) < Math.abs(best - r)) best = LEVELS[k];
    }
    return best;
  }

  function onResize() {
    var z = level();
    if (z === last) return;
    last = z;
    num.textContent = z + ' %';
    word.textContent = z === 100 ? 'Standard' : z < 100 ? 'kleiner' : 'größer';
    hud.classList.add('on');
    clearTimeout(timer);
    timer = setTimeout(function () {
      hud.classList.remove('on');
    }, 1800);
  }

  function install() {
    if (document.querySelector('.qx-zoomhud')) return;
    var style = document.createElement('style');
    style.textContent = CSS;
    document.head.appendChild(style);

    hud = document.createElement('div');
    hud.className = 'qx-zoomhud';
    hud.id = 'qx-zoomhud';
    hud.setAttribute('aria-live', 'polite');
    hud.appendChild(document.createElement('i'));
    num = hud.appendChild(document.createElement('span'));
    word = hud.appendChild(document.createElement('small'));
    document.body.appendChild(hud);

    // A page that zooms its root would scale the pill too; undo that on the pill.
    try {
      var rz = parseFloat(getComputedStyle(document.documentElement).zoom);
      if (!rz) rz = 1;
      if (rz !== 1) hud.style.zoom = String(1 / rz);
    } catch (e) {}

    last = level();
    window.addEventListener('resize', onResize);
  }

  if (document.body) install();
  else document.addEventListener('DOMContentLoaded', install);
})();
