// The relationships kept in memory, read as the reductions read them: the one walk of
// relationships parts that they share, so every one of them agrees on what a target
// names.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/core_error.h"
#include "base/text.h"
#include "package/inspect.h"
#include "package/relationships.h"
#include "xml/markup_scan.h"
#include "xml/values.h"

namespace corvane {

// One relationship of a kept relationships part whose target names a part.
struct KeptRelationship {
  std::string_view id;    // as written, a view into the relationships part
  std::string_view type;  // as written, a view into the relationships part
  std::string target;     // the part it names, lower-cased
};

// Calls `on_part(source, relationships)` for every kept relationships part, in key order,
// with its source part (lower-cased, empty for the package root) and the relationships
// whose target resolves, in text order. Whatever cannot be read is passed over: a
// relationships part whose name names no source, that is not UTF-8 or that the tag reader
// refuses is passed over whole, a relationship without a target or whose target does not
// resolve alone. Targets are decoded as the relationships edits decode them, so a target
// they would find and cut is one found here. `tick` is called for every tag and may end
// the walk with its error.
template <class OnPart, class Tick>
Status for_each_relationships_part(const RetainedParts& metadata_parts, OnPart on_part, Tick tick) {
  for (const auto& [key, bytes] : metadata_parts) {
    if (!key.ends_with(".rels")) continue;
    auto source = relationships_source_part(key);
    if (!source || !is_valid_utf8(bytes)) continue;
    std::vector<KeptRelationship> found;
    MarkupTagReader reader(bytes);
    bool readable = true;
    for (;;) {
      TRY(tick());
      auto tag = reader.next();
      if (!tag) readable = false;
      if (!tag || !*tag) break;
      if ((*tag)->is_end || local_name_after_last_colon((*tag)->name) != "Relationship") continue;
      auto target = find_attribute_value((*tag)->text, "Target");
      if (!target) continue;
      auto resolved = resolve_relationship_target(*source, decode_attribute_value(*target));
      if (resolved)
        found.push_back(KeptRelationship{find_attribute_value((*tag)->text, "Id").value_or(""),
                                         find_attribute_value((*tag)->text, "Type").value_or(""),
                                         ascii_lower(*resolved)});
    }
    if (readable) on_part(std::string_view(*source), found);
  }
  return ok();
}

// Every part, lower-cased, that a relationship of a kept relationships part points to,
// taking only the relationships parts whose source part `from_source` accepts.
template <class FromSource, class Tick>
Result<std::set<std::string>> relationship_targets(const RetainedParts& metadata_parts, FromSource from_source,
                                                   Tick tick) {
  std::set<std::string> targets;
  TRY(for_each_relationships_part(
      metadata_parts,
      [&](std::string_view source, const std::vector<KeptRelationship>& relationships) {
        if (!from_source(source)) return;
        for (const KeptRelationship& relationship : relationships) targets.insert(relationship.target);
      },
      tick));
  return targets;
}

}  // namespace corvane
