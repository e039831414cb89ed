// Page bridge script: runs in every top-level document before the page's own scripts.
(function () {
  if (window.__velkinWin) return;
  window.__velkinWin = 1;
})();
