// The native end of the command bridge inside the page: takes calls from command_bridge.js as
// events on the top window and carries them over the web view's message channel; the native
// side answers each "<id>:<call>" with "<id>:<JSON result>" or "<id>:!<refusal>".
(function () {
  'use strict';
  var webview = window.chrome && window.chrome.webview;
  if (!webview || typeof webview.postMessage !== 'function') return;
  var post = webview.postMessage.bind(webview);

  webview.addEventListener('message', function (event) {
    var data = event.data;
    if (typeof data !== 'string') return;
    if (data.indexOf(':') < 1) return;
    window.dispatchEvent(new CustomEvent('velkin-bridge-reply', { detail: data }));
  });

  window.addEventListener('velkin-bridge-call', function (event) {
    var detail = event.detail;
    if (typeof detail !== 'string' || detail.indexOf(':') < 1) return;
    post(detail);
  });

  function announce() {
    window.dispatchEvent(new CustomEvent('velkin-bridge-ready'));
  }
  window.addEventListener('velkin-bridge-hello', announce);
  announce();
})();
