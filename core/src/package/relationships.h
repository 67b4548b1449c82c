// Relationships parts: reading one strictly, which part a relationships part belongs to,
// and which part a relationship's target names.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/core_error.h"
#include "base/package_limits.h"
#include "base/run.h"

namespace corvane {

// Every member of a package: its name with ASCII letters lower-cased -> its stored name.
using MemberNames = std::map<std::string, std::string>;

struct Relationship {
  std::string id;      // as written
  std::string type;    // as written
  std::string target;  // a part: the resolved part name, lower-cased; otherwise as written
  bool external = false;
  // An internal hyperlink to a place in the workbook: the target is a fragment
  // ("#Sheet1!A1", "#'Sheet 2'!C148") that names no part, kept as written.
  bool place = false;
  // An internal target, resolved, that is no member of the package: a part some
  // producers name without writing it (an unused drawing or shared strings part).
  bool absent = false;

  // True when the target is a part of the package.
  bool names_part() const { return !external && !place && !absent; }
};

struct RelationshipPart {
  std::string source_part;                            // empty for the package root
  std::map<std::string, Relationship> relationships;  // by id
};

// Reads one relationships part. `name` is its lower-cased member name; `relationship_count`
// is the package's running count, raised by every relationship read (it keeps its value
// when the call fails) and bounded by `max_relationships`. An internal target must not
// name a folder, a relationships part or the content types part, and the target of a
// hyperlink that begins with "#" is a place in the workbook (Excel writes one for a shape
// linked to a cell), kept unresolved as a `place`. An internal target that names no
// member is kept as `absent`, unless the workbook needs the part it names (see
// needs_its_target): then the part is refused with "invalid/missing relationship
// target {}".
Result<RelationshipPart> parse_relationships(std::string_view name, std::string_view bytes, const MemberNames& members,
                                             const PackageLimits& limits, RunContext& ctx,
                                             uint64_t& relationship_count);

// The sheet kind of a relationship type: the relationships namespace, a slash and
// "worksheet", "chartsheet" or "dialogsheet", nothing after it.
std::optional<std::string_view> sheet_kind(std::string_view type);

// True for the relationship types whose target the workbook cannot be read without, so
// that their target must be a member: the workbook part itself, its sheets and its
// styles. Every other internal target may be absent: the reductions and checks that
// follow a relationship pass over one whose part is not there.
bool needs_its_target(std::string_view type);

// The part a relationships part belongs to, in the letter case of the argument:
// "_rels/.rels" -> "" (the package root), "xl/_rels/workbook.xml.rels" -> "xl/workbook.xml".
Result<std::string> relationships_source_part(std::string_view name);

// The name of a part's own relationships part, the inverse of relationships_source_part:
// "_rels/" and the file name with ".rels" inside the part's folder (xl/workbook.xml has
// xl/_rels/workbook.xml.rels, a part at the package root has _rels/{name}.rels). Letter
// case is kept.
std::string relationships_part_name(std::string_view part_name);

// The lower-cased part name that an internal target names from `source`, resolved as a
// URI reference is: a ".." above the package root stays at the root (LibreOffice writes
// "../customXml/item1.xml" in the root's relationships). Refuses targets outside the plain
// relative and absolute path forms and names that break the part-name rules.
Result<std::string> resolve_relationship_target(std::string_view source, std::string_view target);

// True when the text, ASCII lower-cased, holds "digital-signature", "addin" or "macrosheet".
bool is_signature_or_macro_type(std::string_view text);

}  // namespace corvane
