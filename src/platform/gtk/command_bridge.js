// Page side of the command bridge: window.__velkin.invoke(cmd, args) returns a promise that
// resolves with the command's JSON result or rejects with a plain text.
//
// The native message channel lives in a script world of its own (command_bridge_channel.js),
// out of reach of page scripts and of every frame but the top one. This script talks to it
// through events on the top window, which documents of other origins cannot reach. The two
// scripts may start in either order: calls wait until the channel has said it is ready.
(function () {
  'use strict';
  var CALL = 'velkin-bridge-call';
  var REPLY = 'velkin-bridge-reply';
  var HELLO = 'velkin-bridge-hello';
  var READY = 'velkin-bridge-ready';
  var target = window;
  var listen = EventTarget.prototype.addEventListener;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var Custom = CustomEvent;
  var parse = JSON.parse;
  var stringify = JSON.stringify;
  var PromiseCtor = Promise;
  var StringCtor = String;

  var pending = Object.create(null);
  var queue = [];
  var ready = false;
  var nextId = 1;

  function send(text) {
    dispatch.call(target, new Custom(CALL, { detail: text }));
  }

  function reasonText(reason) {
    if (typeof reason === 'string') return reason;
    if (reason && typeof reason.message === 'string') return reason.message;
    return StringCtor(reason);
  }

  listen.call(target, READY, function () {
    if (ready) return;
    ready = true;
    var waiting = queue;
    queue = [];
    for (var i = 0; i < waiting.length; i++) send(waiting[i]);
  });

  // "<id>:<JSON result>" or "<id>:!<refusal text>".
  listen.call(target, REPLY, function (event) {
    var detail = event.detail;
    if (typeof detail !== 'string') return;
    var colon = detail.indexOf(':');
    var id = detail.slice(0, colon);
    var call = pending[id];
    if (colon < 1 || !call) return;
    delete pending[id];
    var text = detail.slice(colon + 1);
    if (text.charAt(0) === '!') return call.reject(text.slice(1));
    var value;
    try {
      value = parse(text);
    } catch (e) {
      return call.reject('invalid reply of the command bridge');
    }
    call.resolve(value);
  });

  function invoke(cmd, args) {
    return new PromiseCtor(function (resolve, reject) {
      var message;
      try {
        message = stringify({ cmd: StringCtor(cmd), args: args === undefined ? {} : args });
      } catch (e) {
        return reject(reasonText(e));
      }
      var id = StringCtor(nextId++);
      pending[id] = { resolve: resolve, reject: reject };
      var text = id + ':' + message;
      if (ready) send(text);
      else queue.push(text);
    });
  }

  Object.defineProperty(window, '__velkin', {
    value: Object.freeze({ invoke: invoke }),
    writable: false,
    configurable: false,
    enumerable: false,
  });

  dispatch.call(target, new Custom(HELLO));
})();
