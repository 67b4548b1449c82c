// The one strict reader of the package's metadata parts ([Content_Types].xml, the
// relationships parts and the workbook part). It accepts only plain, well-formed,
// namespace-correct XML 1.0 in UTF-8, counts its cost against an XmlBudget, reports
// progress once per event, and hands every element, resolved, to the caller's rule.
// Nothing of the read survives it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/core_error.h"
#include "base/package_limits.h"
#include "base/run.h"

namespace corvane {

// Key: (namespace name, local name); the namespace is empty for an unprefixed attribute.
// Value: the attribute value with its references resolved.
using StrictAttributes = std::map<std::pair<std::string, std::string>, std::string>;

struct StrictElement {
  uint64_t depth = 0;           // open elements before this one (0 for the root)
  std::string namespace_name;   // after prefix resolution; empty when unbound
  std::string local_name;       // the name without its prefix, as written
  StrictAttributes attributes;  // every attribute except namespace declarations
  bool is_empty = false;        // an empty-element tag rather than a start tag
};

// One entry of the open-element stack, root first.
struct OpenElement {
  std::string namespace_name;
  std::string local_name;
};

// Called once per start or empty-element tag with the element and the elements open
// around it (root first; the last is its parent). Its error ends the read.
using StrictElementRule = std::function<Status(const StrictElement&, std::span<const OpenElement>)>;

// Reads `bytes` whole. Progress goes to `ctx` before every event (stage Read, done =
// bytes consumed, total = the length); on a stop it returns Cancelled.
Status read_strict_xml(std::string_view bytes, const XmlBudget& budget, RunContext& ctx, const StrictElementRule& rule);

// The value of the unprefixed attribute of that local name, or Package "missing {}
// attribute". A prefixed attribute of the same local name does not count.
Result<std::string_view> required_attribute(const StrictAttributes& attributes, std::string_view name);

// The value of the unprefixed attribute of that local name, or nothing.
std::optional<std::string_view> optional_attribute(const StrictAttributes& attributes, std::string_view name);

}  // namespace corvane
