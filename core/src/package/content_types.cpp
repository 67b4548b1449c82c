/*
 * Reads the content types part into per-extension defaults and per-part overrides, checks that
 * every member has a type and that no signature is present, then reads every relationships part
 * and picks the single workbook relationship out of the package root's. parse_content_types runs
 * these steps in order, because members can only be typed once the declarations are read, and the
 * workbook's own relationships can only be found once the root's are known. While the relationship
 * parts are read, only the root's and its workbook candidates' are held.
 */
#include "package/content_types.h"

#include <algorithm>
#include <set>

#include "base/text.h"
#include "package/names.h"
#include "xml/strict.h"
#include "zip/walk_rules.h"

namespace corvane {
namespace {

CoreError duplicate_declaration() { return CoreError::package("duplicate content-type declaration"); }

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Called once per element in document order. Depth 0 is the root and depth 1 the declarations.
// Keys are lower-cased, so two declarations differing only in letter case count as duplicates.
Status content_types_rule(ContentTypes& types, const StrictElement& e) {
  if (e.namespace_name != kContentTypesNamespace) return fail(CoreError::package("content-type namespace"));
  if (e.depth == 0) {
    if (e.local_name != "Types") return fail(CoreError::package("content-type root"));
    return ok();
  }
  if (e.depth >= 2) return fail(CoreError::package("nested content-type entry"));
  TRY_ASSIGN(std::string_view content_type, required_attribute(e.attributes, "ContentType"));
  if (content_type.find('/') == std::string_view::npos) return fail(CoreError::package("invalid content type"));
  if (is_signature_or_macro_type(content_type)) return fail(CoreError::unsupported("signed or macro-bearing package"));
  if (e.local_name == "Default") {
    TRY_ASSIGN(std::string_view extension, required_attribute(e.attributes, "Extension"));
    // Only ASCII letters and digits pass; an empty extension also passes, since all_of holds on an
    // empty range.
    if (!std::all_of(extension.begin(), extension.end(), is_ascii_alnum))
      return fail(CoreError::package("invalid default extension"));
    if (!types.defaults.emplace(ascii_lower(extension), content_type).second) return fail(duplicate_declaration());
    return ok();
  }
  if (e.local_name == "Override") {
    TRY_ASSIGN(std::string_view part_name, required_attribute(e.attributes, "PartName"));
    if (!part_name.starts_with('/')) return fail(CoreError::package("override must use absolute part name"));
    // Kept without the slash, as members are named: "/xl/workbook.xml" becomes the key
    // "xl/workbook.xml".
    std::string_view rest = part_name.substr(1);
    TRY(check_part_name(rest));
    if (!types.overrides.emplace(ascii_lower(rest), content_type).second) return fail(duplicate_declaration());
    return ok();
  }
  return fail(CoreError::package("unknown content-type declaration"));
}

// An Override that names no member is inert (some producers write one for every part
// they might have written) and is let be; content_type_of never meets it.
Status check_members(const MemberNames& members, const ContentTypes& types) {
  for (const auto& [lower, stored] : members) {
    // Directories and the content types part itself need no declared type.
    if (lower.ends_with('/') || lower == kContentTypesKey) continue;
    if (lower.starts_with("_xmlsignatures/")) return fail(CoreError::unsupported("digitally signed package"));
    // A stored name holding a bracket may go without a content type.
    bool bracketed = stored.find_first_of("[]") != std::string::npos;
    if (!content_type_of(types, stored) && !bracketed) return fail(CoreError::package("no content type for " + stored));
  }
  return ok();
}

}  // namespace

Result<PackageMetadata> parse_content_types(const MemberNames& members, const RetainedParts& metadata_parts,
                                            const PackageLimits& limits, RunContext& ctx) {
  // metadata_parts is keyed by lower-cased name, so this lookup ignores the stored letter case.
  auto part = metadata_parts.find(std::string(kContentTypesKey));
  if (part == metadata_parts.end()) return fail(CoreError::package("missing [Content_Types].xml"));

  PackageMetadata metadata;
  ContentTypes& types = metadata.content_types;
  TRY(read_strict_xml(part->second, XmlBudget::metadata(limits), ctx,
                      [&](const StrictElement& e, std::span<const OpenElement>) {
                        return content_types_rule(types, e);
                      }));
  TRY(check_members(members, types));

  // Passed to every parse_relationships call in turn, so it accumulates over all relationship
  // parts.
  uint64_t relationship_count = 0;
  std::set<std::string> sources;
  // The relationships returned are the root's and the workbook part's: once the root's are
  // read, the others are dropped as they are read, so that no more than those two parts'
  // and the one being read are held (a sheet's may hold 65,530 hyperlinks).
  std::map<std::string, RelationshipPart> by_source;
  std::optional<std::set<std::string>> workbook_candidates;  // the root's office-document targets
  // Every source is wanted until the root's part is read; after that, only the root (empty source)
  // and its office-document targets. For example, with targets {"xl/workbook.xml"}, the part for
  // "xl/worksheets/sheet1.xml" is read and checked but not kept.
  auto wanted = [&](const std::string& source) {
    return source.empty() || !workbook_candidates || workbook_candidates->contains(source);
  };
  for (const auto& [name, bytes] : metadata_parts) {
    if (!name.ends_with(".rels")) continue;
    auto content_type = content_type_of(types, name);
    if (!content_type || *content_type != kRelationshipsContentType)
      return fail(CoreError::package("relationship content type mismatch"));
    TRY_ASSIGN(RelationshipPart rels, parse_relationships(name, bytes, members, limits, ctx, relationship_count));
    // Two relationships parts that name the same source part are refused.
    if (!sources.insert(rels.source_part).second)
      return fail(CoreError::package("multiple relationship parts for one source"));
    if (rels.source_part.empty()) {
      workbook_candidates.emplace();
      for (const auto& [id, r] : rels.relationships)
        if (r.type == kOfficeDocumentRelationshipType && r.names_part()) workbook_candidates->insert(r.target);
      // Parts kept before the root's part was read are dropped now unless they belong to a
      // candidate.
      std::erase_if(by_source, [&](const auto& entry) { return !wanted(entry.first); });
    }
    if (wanted(rels.source_part)) {
      std::string source = rels.source_part;
      by_source.emplace(std::move(source), std::move(rels));
    }
  }

  auto root = by_source.find("");
  if (root == by_source.end()) return fail(CoreError::package("missing root relationships"));
  const Relationship* office_document = nullptr;
  size_t office_documents = 0;
  for (const auto& [id, r] : root->second.relationships) {
    if (r.type != kOfficeDocumentRelationshipType) continue;
    ++office_documents;
    office_document = &r;
  }
  // When the count is 0 the pointer is still null, but it is never read, because || stops at the
  // count test.
  if (office_documents != 1 || !office_document->names_part())
    return fail(CoreError::unsupported("expected one internal Transitional workbook relationship"));
  metadata.workbook_part = office_document->target;

  // The target must be typed by an override or a default, and the type must be one of the accepted
  // workbook types.
  auto workbook_type = content_type_of(types, metadata.workbook_part);
  bool is_workbook = workbook_type && std::find(std::begin(kWorkbookContentTypes), std::end(kWorkbookContentTypes),
                                                *workbook_type) != std::end(kWorkbookContentTypes);
  if (!is_workbook)
    return fail(CoreError::unsupported("not a workbook, macro-enabled workbook or template content type"));

  // The workbook's part was wanted as a root candidate, so it is held here if it was read at all.
  auto workbook_rels = by_source.find(metadata.workbook_part);
  if (workbook_rels == by_source.end()) return fail(CoreError::package("missing workbook relationships"));
  metadata.workbook_relationships = std::move(workbook_rels->second.relationships);
  return metadata;
}

// For example, "xl/Sheet.XML" is looked up as "xl/sheet.xml" among the overrides and then as "xml"
// among the defaults. A name without a dot, such as "mimetype", is looked up whole as its own
// extension.
std::optional<std::string_view> content_type_of(const ContentTypes& types, std::string_view part_name) {
  std::string lower = ascii_lower(part_name);
  // The view points into the map's string and stays valid only as long as `types` is alive and
  // unchanged.
  if (auto it = types.overrides.find(lower); it != types.overrides.end()) return std::string_view(it->second);
  size_t dot = lower.rfind('.');
  std::string extension = dot == std::string::npos ? lower : lower.substr(dot + 1);
  if (auto it = types.defaults.find(extension); it != types.defaults.end()) return std::string_view(it->second);
  return std::nullopt;
}

std::optional<std::string> find_content_types_member(const MemberNames& members) {
  auto it = members.find(std::string(kContentTypesKey));
  if (it == members.end()) return std::nullopt;
  // Returns the stored name, which may differ in letter case from the key.
  return it->second;
}

}  // namespace corvane
