/*
 * Reads relationships parts with the strict XML reader, which calls RelationshipsRule for each
 * element. The rule fills one RelationshipPart keyed by Id. parse_relationships derives the source
 * part first, because internal targets resolve against it. The running relationship count belongs
 * to the caller and is shared across every part of a package, so the limit bounds the package as a
 * whole. The name helpers map between a part and its relationships part.
 * resolve_relationship_target turns a target into the lower-cased key that MemberNames uses.
 */
#include "package/relationships.h"

#include <vector>

#include "base/text.h"
#include "package/names.h"
#include "xml/strict.h"
#include "zip/walk_rules.h"

namespace corvane {
namespace {

// The rule for one element of a relationships part.
class RelationshipsRule {
 public:
  RelationshipsRule(RelationshipPart& part, const MemberNames& members, const PackageLimits& limits, uint64_t& count)
      : part_(part), members_(members), limits_(limits), count_(count) {}

  // Every element must be in the package relationships namespace. The root at depth 0 must be
  // Relationships, and depth 1 may hold only Relationship. Anything nested deeper is refused.
  Status operator()(const StrictElement& e, std::span<const OpenElement>) {
    if (e.namespace_name != kPackageRelationshipsNamespace) return fail(CoreError::package("relationship namespace"));
    if (e.depth == 0) {
      if (e.local_name != "Relationships") return fail(CoreError::package("relationship root"));
      return ok();
    }
    if (e.depth >= 2 || e.local_name != "Relationship") return fail(CoreError::package("invalid relationship element"));
    return relationship(e.attributes);
  }

 private:
  Status relationship(const StrictAttributes& attributes) {
    // The count is raised before the relationship is checked, so one that then fails has still
    // been counted in the caller's total.
    if (++count_ > limits_.max_relationships) return fail(CoreError::resource_limit("relationship count"));
    Relationship r;
    TRY_ASSIGN(std::string_view type, required_attribute(attributes, "Type"));
    if (is_signature_or_macro_type(type)) return fail(CoreError::unsupported("signature or macro relationship"));
    r.type = type;
    auto mode = optional_attribute(attributes, "TargetMode");
    // A missing TargetMode means internal. Any value other than the two exact spellings is
    // refused.
    if (mode && *mode != "Internal" && *mode != "External") return fail(CoreError::package("relationship TargetMode"));
    r.external = mode && *mode == "External";
    TRY_ASSIGN(std::string_view target, required_attribute(attributes, "Target"));
    // External targets are kept as written and never resolved or looked up.
    if (r.external) {
      r.target = target;
    } else if (r.type == kHyperlinkRelationshipType && target.starts_with('#')) {
      r.target = target;
      r.place = true;
    } else {
      // Resolution lower-cases the target, so `members_.contains` compares it with the lower-cased
      // member keys.
      TRY_ASSIGN(r.target, resolve_relationship_target(part_.source_part, target));
      r.absent = !members_.contains(r.target);
      // An absent target passes only for types that do not need their part. For example, a missing
      // "xl/sharedstrings.xml" is kept with absent set, but a missing worksheet fails here.
      bool usable = !(r.absent && needs_its_target(r.type)) && !r.target.ends_with('/') &&
                    !r.target.ends_with(".rels") && r.target != kContentTypesKey;
      if (!usable) return fail(CoreError::package("invalid/missing relationship target " + r.target));
    }
    TRY_ASSIGN(std::string_view id, required_attribute(attributes, "Id"));
    r.id = id;
    // Ids are compared exactly as written. The first relationship with an Id is kept, and a repeat
    // fails the part.
    if (!part_.relationships.emplace(r.id, r).second) return fail(CoreError::package("duplicate relationship ID"));
    return ok();
  }

  RelationshipPart& part_;
  const MemberNames& members_;
  const PackageLimits& limits_;
  uint64_t& count_;
};

}  // namespace

Result<RelationshipPart> parse_relationships(std::string_view name, std::string_view bytes, const MemberNames& members,
                                             const PackageLimits& limits, RunContext& ctx,
                                             uint64_t& relationship_count) {
  RelationshipPart part;
  TRY_ASSIGN(part.source_part, relationships_source_part(name));
  // The package root, an empty source, has no member to check.
  if (!part.source_part.empty() && !members.contains(part.source_part))
    return fail(CoreError::package("relationship source is absent"));
  RelationshipsRule rule(part, members, limits, relationship_count);
  TRY(read_strict_xml(bytes, XmlBudget::metadata(limits), ctx, std::ref(rule)));
  return part;
}

// Trace: "xl/_rels/workbook.xml.rels" gives folder "xl" and rest "workbook.xml.rels", so the stem
// is "workbook.xml" and the result is "xl/workbook.xml". rfind means that only the last "/_rels/"
// splits the name.
Result<std::string> relationships_source_part(std::string_view name) {
  if (name == "_rels/.rels") return std::string();
  std::string_view folder, rest;
  if (name.starts_with("_rels/")) {
    rest = name.substr(6);
  } else {
    size_t at = name.rfind("/_rels/");
    if (at == std::string_view::npos) return fail(CoreError::package("relationship part outside _rels directory"));
    folder = name.substr(0, at);
    rest = name.substr(at + 7);
  }
  // A stem that is empty or holds a slash is refused. So "xl/_rels/.rels" is refused, and only
  // "_rels/.rels" stands for the root.
  if (rest.size() < 5 || !rest.ends_with(".rels")) return fail(CoreError::package("invalid relationship part name"));
  std::string_view stem = rest.substr(0, rest.size() - 5);
  if (stem.empty() || stem.find('/') != std::string_view::npos)
    return fail(CoreError::package("invalid relationship part name"));
  if (folder.empty()) return std::string(stem);
  return std::string(folder) + "/" + std::string(stem);
}

std::string relationships_part_name(std::string_view part_name) {
  const size_t slash = part_name.rfind('/');
  // A part at the root, such as "workbook.xml", gets "_rels/workbook.xml.rels".
  if (slash == std::string_view::npos) return "_rels/" + std::string(part_name) + ".rels";
  return std::string(part_name.substr(0, slash)) + "/_rels/" + std::string(part_name.substr(slash + 1)) + ".rels";
}

// Targets holding a fragment, a percent escape, a scheme colon, a query or a backslash are
// refused, and so are "//" network paths. Only plain relative and absolute paths remain.
Result<std::string> resolve_relationship_target(std::string_view source, std::string_view target) {
  if (target.starts_with("//") || target.find_first_of("#%:?\\") != std::string_view::npos)
    return fail(CoreError::unsupported("internal relationship URI outside supported subset"));
  std::vector<std::string_view> segments;
  // A relative target starts from the segments of the source's folder. An absolute target, or a
  // source at the root, starts from nothing.
  if (!target.starts_with('/')) {
    size_t slash = source.rfind('/');
    if (slash != std::string_view::npos) {
      std::string_view folder = source.substr(0, slash);
      for (size_t start = 0;;) {
        size_t end = folder.find('/', start);
        segments.push_back(folder.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
      }
    }
  }
  std::string_view rest = target;
  while (rest.starts_with('/')) rest.remove_prefix(1);
  for (size_t start = 0;;) {
    size_t end = rest.find('/', start);
    std::string_view piece = rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Trace: from the root source "", "../customXml/item1.xml" pops nothing, because segments is
    // empty, and resolves to "customxml/item1.xml".
    if (piece == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (piece.empty()) {
      return fail(CoreError::package("empty relationship path segment"));
    } else if (piece != ".") {
      segments.push_back(piece);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string joined;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i) joined.push_back('/');
    joined.append(segments[i]);
  }
  // The part-name rules are checked on the name before it is lower-cased.
  TRY(check_part_name(joined));
  return ascii_lower(joined);
}

namespace {

// The name after the relationships namespace and a slash, or nothing.
std::optional<std::string_view> office_relationship_name(std::string_view type) {
  if (!type.starts_with(kOfficeRelationshipsNamespace)) return std::nullopt;
  type.remove_prefix(kOfficeRelationshipsNamespace.size());
  // Requiring the slash stops a type that only begins with the namespace text, with more letters
  // after it, from matching.
  if (!type.starts_with('/')) return std::nullopt;
  return type.substr(1);
}

}  // namespace

std::optional<std::string_view> sheet_kind(std::string_view type) {
  auto name = office_relationship_name(type);
  // Only the exact names count, with nothing after them. A suffixed name is not a sheet kind.
  if (name && (*name == "worksheet" || *name == "chartsheet" || *name == "dialogsheet")) return name;
  return std::nullopt;
}

bool needs_its_target(std::string_view type) {
  // When the type is not an office relationship type, the name is nullopt, and nullopt compares
  // unequal to "styles".
  return type == kOfficeDocumentRelationshipType || sheet_kind(type) || office_relationship_name(type) == "styles";
}

bool is_signature_or_macro_type(std::string_view text) {
  // The search is case-insensitive and matches these words anywhere in the text, not only as a
  // final path segment.
  std::string lower = ascii_lower(text);
  return lower.find("digital-signature") != std::string::npos || lower.find("addin") != std::string::npos ||
         lower.find("macrosheet") != std::string::npos;
}

}  // namespace corvane
