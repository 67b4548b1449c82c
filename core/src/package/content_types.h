// The content types part and the workbook's identity: every member has a content type,
// the package is not signed, every relationships part reads, and the package root names
// exactly one internal Transitional workbook whose part has relationships of its own.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/core_error.h"
#include "base/package_limits.h"
#include "base/run.h"
#include "package/relationships.h"

namespace corvane {

struct ContentTypes {
  std::map<std::string, std::string> defaults;   // lower-cased extension -> content type as written
  std::map<std::string, std::string> overrides;  // lower-cased part name without "/" -> content type
};

struct PackageMetadata {
  std::string workbook_part;  // lower-cased
  ContentTypes content_types;
  std::map<std::string, Relationship> workbook_relationships;  // by id
};

// The members inspection keeps in memory, by lower-cased name -> decompressed bytes: the
// content types and every relationships part, the workbook part, and the drawings,
// styles, tables and pivot cache definitions that fit their room.
using RetainedParts = std::map<std::string, std::string>;

// The name is older than what it does: it reads the content types part and then checks
// the package's identity against it (every member has a content type, no signature,
// every relationships part reads, the root names one internal Transitional workbook with
// relationships of its own), and returns the workbook part's name, the content types
// and the workbook's relationships. The first broken rule is the error.
Result<PackageMetadata> parse_content_types(const MemberNames& members, const RetainedParts& metadata_parts,
                                            const PackageLimits& limits, RunContext& ctx);

// The content type of a part (named without a leading slash, in any letter case): its
// override, else the default of the text after its last dot (the whole name without a
// dot), else nothing. The result views `types`.
std::optional<std::string_view> content_type_of(const ContentTypes& types, std::string_view part_name);

// The stored name recorded under "[content_types].xml", or nothing.
std::optional<std::string> find_content_types_member(const MemberNames& members);

}  // namespace corvane
