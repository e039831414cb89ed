// The native end of the command bridge inside the page: runs in the bridge's own script world
// in the top frame only, the one place where the message channel to native code exists. Takes
// calls from command_bridge.js as events on the top window and answers them the same way.
(function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.velkin;
  if (!channel || typeof channel.postMessage !== 'function') return;

  function answer(id, text) {
    window.dispatchEvent(new CustomEvent('velkin-bridge-reply', { detail: id + ':' + text }));
  }

  window.addEventListener('velkin-bridge-call', function (event) {
    var detail = event.detail;
    if (typeof detail !== 'string') return;
    var colon = detail.indexOf(':');
    if (colon < 1) return;
    var id = detail.slice(0, colon);
    // The native side answers every call through the error path, with "<JSON result>" or
    // "!<refusal>"; a value here means the call was dropped without an answer.
    channel.postMessage(detail.slice(colon + 1)).then(
      function () {
        answer(id, '!the command bridge gave no answer');
      },
      function (error) {
        answer(id, error && typeof error.message === 'string' ? error.message : '!' + String(error));
      });
  });

  function announce() {
    window.dispatchEvent(new CustomEvent('velkin-bridge-ready'));
  }
  window.addEventListener('velkin-bridge-hello', announce);
  announce();
})();
