// The page's end of the command bridge: a script the shell runs at document start in the
// top frame, before any script of the page. It defines the frozen, read-only object
//
//   window.__CORVANE__.invoke(cmd, args)   -> Promise of the command's JSON result;
//                                             rejects with an Error whose message is the
//                                             command's error text
//   window.__CORVANE__.listen(event, fn)   -> function that stops listening; fn(payload)
//                                             runs for each event of that name
//   window.__CORVANE__.openDialog(options) -> Promise of a folder path or null; only
//                                             {directory: true, multiple: false}
//
// Calls travel as JSON text both ways (the page posts the message written by
// JSON.stringify; the reply comes back as text the page parses), so results keep the key
// order they were written in. An error text travels as a JSON string too (error_wire_text),
// because the engine takes it as a C string: written as it is, it would end at its first
// NUL. Native code delivers events by evaluating `__CORVANE__.__emit(name, payload)`.
#pragma once

#include <string_view>

namespace corvane {

// The name under which the script posts to the native side
// (window.webkit.messageHandlers.<name>).
inline constexpr std::string_view kBridgeHandlerName = "corvane";

std::string_view bridge_script();

// An error text as the shell hands it to the engine: a JSON string, which holds no NUL,
// and which the script turns back into the whole text. Bytes that are not UTF-8 become
// U+FFFD.
std::string error_wire_text(std::string_view text);

// The script that delivers one event: `name_json` is the event name as a JSON string,
// `payload_json` its JSON payload.
std::string event_script(std::string_view name_json, std::string_view payload_json);

}  // namespace corvane
