/*
 * Holds the page half of the bridge as a script string, plus two helpers that shape what native
 * code hands back to it. Error texts go as JSON strings, and events go as calls to the hidden
 * emitter. The script returns early when the message channel is missing or __CORVANE__ already
 * exists, so a second injection changes nothing.
 */
#include "bridge_script.h"

#include <string>

#include <nlohmann/json.hpp>

namespace corvane {

std::string_view bridge_script() {
  // send resolves with the parsed reply text. A rejection whose message starts with a double quote
  // is parsed back into the original text. emit loops over a copy of the listener set and skips
  // entries removed meanwhile, so a handler may unlisten itself or others. A handler's exception
  // is reported without stopping the rest.
  static constexpr std::string_view kScript = R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.corvane;
  if (!channel || window.__CORVANE__) return;
  var post = channel.postMessage.bind(channel);
  var listeners = new Map();

  function asError(e) {
    if (e instanceof Error) return e;
    return new Error(typeof e === 'string' ? e : String(e));
  }
  // The application's error texts arrive as JSON strings, so that all of a text arrives;
  // a rejection of the engine's own is taken as it is.
  function fromWire(e) {
    var message = e instanceof Error ? e.message : e;
    if (typeof message === 'string' && message.charAt(0) === '"') {
      try {
        var text = parse(message);
        if (typeof text === 'string') return new Error(text);
      } catch (ignored) {}
    }
    return asError(e);
  }
  // Both ways the message is JSON text: the engine's own conversion of objects does not
  // keep the order of keys, the application's answers do.
  var parse = JSON.parse;
  var stringify = JSON.stringify;
  function send(message) {
    try {
      return Promise.resolve(post(stringify(message))).then(
        function (text) { return parse(text); },
        function (e) { throw fromWire(e); });
    } catch (e) {
      return Promise.reject(asError(e));
    }
  }
  function invoke(cmd, args) {
    if (typeof cmd !== 'string') return Promise.reject(new TypeError('invoke: the command name must be a string'));
    return send({kind: 'invoke', cmd: cmd, args: args === undefined || args === null ? {} : args});
  }
  function openDialog(options) {
    return send({kind: 'dialog', options: options === undefined ? {} : options});
  }
  function listen(event, handler) {
    if (typeof handler !== 'function') throw new TypeError('listen: the handler must be a function');
    var entry = {handler: handler};
    var set = listeners.get(event);
    if (!set) { set = new Set(); listeners.set(event, set); }
    set.add(entry);
    return function unlisten() {
      var s = listeners.get(event);
      if (s && s.delete(entry) && s.size === 0) listeners.delete(event);
    };
  }
  function emit(event, payload) {
    var set = listeners.get(event);
    if (!set) return;
    Array.from(set).forEach(function (entry) {
      if (!set.has(entry)) return;
      try {
        entry.handler(payload);
      } catch (e) {
        if (typeof reportError === 'function') reportError(e); else console.error(e);
      }
    });
  }

  var api = {invoke: invoke, listen: listen, openDialog: openDialog};
  Object.defineProperty(api, '__emit', {value: emit});
  Object.defineProperty(window, '__CORVANE__', {value: Object.freeze(api), writable: false, configurable: false});
})();
)JS";
  return kScript;
}

std::string error_wire_text(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string event_script(std::string_view name_json, std::string_view payload_json) {
  // The && guard makes the script do nothing on a page where the bridge script never ran. Both
  // arguments are inserted as they are, so they must already be valid JSON.
  std::string script = "window.__CORVANE__&&window.__CORVANE__.__emit(";
  script += name_json;
  script += ',';
  script += payload_json;
  script += ')';
  return script;
}

}  // namespace corvane
