// Page side of the command bridge: window.__velkin.invoke(cmd, args) posts the call to the
// native side and returns a promise that resolves with the command's JSON result or rejects
// with a plain text. Runs first in the top frame of every document, so that it captures the
// message channel before any page script can replace it.
(function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.velkin;
  if (!channel || typeof channel.postMessage !== 'function') return;
  var post = channel.postMessage.bind(channel);
  var parse = JSON.parse;
  var then = Promise.prototype.then;
  var PromiseCtor = Promise;
  var StringCtor = String;

  // Every answer comes back as the text of the native side's reply: the result's JSON text,
  // or "!" followed by the refusal text. A JSON text never begins with "!".
  function settle(text, resolve, reject) {
    if (typeof text !== 'string') return reject('invalid reply of the command bridge');
    if (text.charAt(0) === '!') return reject(text.slice(1));
    try {
      resolve(parse(text));
    } catch (e) {
      reject('invalid reply of the command bridge');
    }
  }

  function reasonText(reason) {
    if (typeof reason === 'string') return reason;
    if (reason && typeof reason.message === 'string') return reason.message;
    return StringCtor(reason);
  }

  function invoke(cmd, args) {
    return new PromiseCtor(function (resolve, reject) {
      var sent;
      try {
        sent = post({ cmd: StringCtor(cmd), args: args === undefined ? {} : args });
      } catch (e) {
        return reject(reasonText(e));
      }
      then.call(
        sent,
        function (value) {
          // The native side answers through the rejection path only; a value here means the
          // call was dropped without an answer.
          reject(value === undefined ? 'the command bridge gave no answer' : reasonText(value));
        },
        function (reason) {
          settle(reasonText(reason), resolve, reject);
        });
    });
  }

  Object.defineProperty(window, '__velkin', {
    value: Object.freeze({ invoke: invoke }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
