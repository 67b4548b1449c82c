// The MIME types under which the shell serves page files. The embed tool records the
// type with each stored file, so a file of an extension not listed here fails the build
// instead of reaching the page under a guess.
#pragma once

#include <string_view>

namespace corvane {

// The MIME type for a file name's extension, letter case ignored ("main.js" ->
// "text/javascript", which module scripts require); empty when the shell serves no
// such extension.
std::string_view mime_type_for_path(std::string_view path);

// True for types whose bytes are UTF-8 text: the shell then adds "; charset=utf-8" to the
// response's content type so the engine never guesses the encoding.
bool is_text_mime_type(std::string_view mime);

}  // namespace corvane
