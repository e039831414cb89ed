// Opens mail, telephone and web links that ask for a new window (target "_blank", or Ctrl or
// Shift held) with the system's default program instead of the web view. Runs in the top
// frame of every page; listens on the window in the bubbling phase so that the page's own
// listeners decide first.
(function () {
  'use strict';
  var SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];

  function linkOf(event) {
    var path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node && node.nodeType === 1 && String(node.nodeName).toUpperCase() === 'A') return node;
    }
    return null;
  }

  function hrefOf(link) {
    var href = link.href;
    if (typeof href === 'string') return href;
    // An SVG link keeps its address unresolved.
    if (href && typeof href.animVal === 'string' && href.animVal) {
      return new URL(href.animVal, link.baseURI || document.baseURI).href;
    }
    return '';
  }

  window.addEventListener('click', function (event) {
    try {
      if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
      var link = linkOf(event);
      if (!link) return;
      var href = hrefOf(link);
      if (!href) return;
      if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
      var url = new URL(href);
      if (SCHEMES.indexOf(url.protocol) < 0) return;
      var bridge = window.__velkin;
      if (!bridge || typeof bridge.invoke !== 'function') return;
      event.preventDefault();
      bridge.invoke('launcher.open_url', { url: url.href }).catch(function () {});
    } catch (e) {
      // Anything unexpected leaves the click to the web view.
    }
  });
})();
