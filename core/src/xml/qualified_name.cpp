/*
 * Cuts names at their colons, returning views into the given text, with no namespace lookup.
 */
#include "xml/qualified_name.h"

namespace corvane {

std::string_view local_name_after_last_colon(std::string_view name) {
  const size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view name_prefix(std::string_view name) {
  // A leading colon, as in ":x", also gives an empty prefix.
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

// Examples: "c" gives an empty prefix and c, "x:c" gives x and c, while "", ":c", "x:" and "a:b:c"
// give nothing.
std::optional<QualifiedName> split_qualified_name(std::string_view name) {
  const size_t colon = name.find(':');
  if (colon == std::string_view::npos) {
    if (name.empty()) return std::nullopt;
    return QualifiedName{{}, name};
  }
  std::string_view prefix = name.substr(0, colon), local = name.substr(colon + 1);
  if (prefix.empty() || local.empty() || local.find(':') != std::string_view::npos) return std::nullopt;
  return QualifiedName{prefix, local};
}

}  // namespace corvane
