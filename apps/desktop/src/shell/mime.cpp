/*
 * Maps a file name's extension to a MIME type from a fixed table, matching without regard to ASCII
 * letter case, and tells which of those types are UTF-8 text. mime_type_for_path looks only at the
 * text after the last slash and then after its last dot, and returns an empty view when there is
 * no extension or it is not listed.
 */
#include "mime.h"

#include <array>
#include <utility>

namespace corvane {
namespace {

// Extensions are written in lower case; iequals_ascii relies on this because it folds only its
// first argument.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kTypes{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"svg", "image/svg+xml"},
    {"json", "application/json"},
    {"png", "image/png"},
    {"ico", "image/x-icon"},
    {"woff2", "font/woff2"},
    {"txt", "text/plain"},
}};

// Folds A to Z of `a` only, so `b` must already be lower case: ("JS", "js") matches, ("js", "JS")
// does not.
bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (x != b[i]) return false;
  }
  return true;
}

}  // namespace

std::string_view mime_type_for_path(std::string_view path) {
  size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  // A dot at the start of the name is not an extension: ".css" gives empty, and "app.min.CSS"
  // gives text/css.
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string_view ext = name.substr(dot + 1);
  for (const auto& [e, type] : kTypes) {
    if (iequals_ascii(ext, e)) return type;
  }
  return {};
}

bool is_text_mime_type(std::string_view mime) {
  return mime.starts_with("text/") || mime == "application/json" || mime == "image/svg+xml";
}

}  // namespace corvane
