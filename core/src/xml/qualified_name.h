// Cutting a qualified name (prefix:local) into its parts, as written, without looking up
// any namespace.
//
// There are two rules for the local name, and each reader always uses the same one:
// - after the first colon: the worksheet readers (their elements are compared by it) and
//   name_prefix, so that a prefix and a local name cut this way always put the name
//   back together;
// - after the last colon: the text scanners of markup_scan.h and the styles analysis.
// Both return the same for every name with at most one colon, which is every name a
// namespace-aware reader accepts; they differ only on names such as a:b:c (b:c after the
// first colon, c after the last). split_qualified_name is the strict form that the
// namespace-aware readers use: it refuses such names instead of choosing.
#pragma once

#include <optional>
#include <string_view>

namespace corvane {

// The text after the first ":" of a name, or the whole name when it has none: x:c is c,
// a:b:c is b:c. A view into `name`. Inline, with a plain loop: the worksheet readers cut
// the name of every tag, and names are short.
inline std::string_view local_name_after_first_colon(std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i)
    if (name[i] == ':') return name.substr(i + 1);
  return name;
}

// The text after the last ":" of a name, or the whole name when it has none: x:c is c,
// a:b:c is c. A view into `name`.
std::string_view local_name_after_last_colon(std::string_view name);

// The text before the first ":" of a name, empty when it has none: x:c is x, a:b:c is a.
std::string_view name_prefix(std::string_view name);

struct QualifiedName {
  std::string_view prefix;  // empty when the name has no colon
  std::string_view local;
};

// Splits a name at its colon; nothing when the prefix or the local part would be empty
// or the name holds more than one colon.
std::optional<QualifiedName> split_qualified_name(std::string_view name);

}  // namespace corvane
