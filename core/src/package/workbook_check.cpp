/*
 * Checks the workbook part against package metadata that has already been read, with WorkbookRule
 * called by the strict XML reader for each element. The root must be the Transitional
 * SpreadsheetML workbook element. Each sheet directly under sheets must name, through its
 * relationship id, a sheet part whose content type matches its kind, with its sheetId, name and
 * relationship all unused so far. Any other element's relationship id must exist among the
 * workbook relationships. After the read, at least one sheet must have been accepted.
 */
#include "package/workbook_check.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "base/text.h"
#include "package/names.h"
#include "xml/strict.h"

namespace corvane {
namespace {

CoreError duplicate_sheet() { return CoreError::package("duplicate/invalid sheet ID, name, or relationship"); }

class WorkbookRule {
 public:
  explicit WorkbookRule(const PackageMetadata& metadata) : metadata_(metadata) {}

  Status operator()(const StrictElement& e, std::span<const OpenElement> open) {
    if (e.depth == 0) {
      if (e.namespace_name != kSpreadsheetMainNamespace || e.local_name != "workbook")
        return fail(CoreError::unsupported("non-Transitional workbook XML root"));
      return ok();
    }
    // Only a sheet at depth 2 counts as an entry, with exactly two open elements, the second being
    // sheets in the main namespace. A "sheet" anywhere else is checked like any other element.
    bool sheet_entry = e.namespace_name == kSpreadsheetMainNamespace && e.local_name == "sheet" && e.depth == 2 &&
                       open.size() == 2 && open[1].namespace_name == kSpreadsheetMainNamespace &&
                       open[1].local_name == "sheets";
    if (sheet_entry) return sheet(e);
    // The key pairs the relationships namespace with "id", so the attribute matches by namespace,
    // whatever prefix was written.
    auto rid = e.attributes.find(id_key_);
    if (rid != e.attributes.end() && !metadata_.workbook_relationships.contains(rid->second))
      return fail(CoreError::package(e.local_name + " refers to missing relationship " + rid->second));
    return ok();
  }

  bool any_sheet() const { return !ids_.empty(); }

 private:
  Status sheet(const StrictElement& e) {
    auto rid = e.attributes.find(id_key_);
    if (rid == e.attributes.end()) return fail(CoreError::package("missing id attribute"));
    auto rel = metadata_.workbook_relationships.find(rid->second);
    if (rel == metadata_.workbook_relationships.end())
      return fail(CoreError::package("sheet refers to missing relationship"));
    const Relationship& r = rel->second;
    auto kind = sheet_kind(r.type);
    // External, place and absent targets are refused here, and so are types that are not sheet
    // kinds.
    if (!r.names_part() || !kind) return fail(CoreError::unsupported("sheet relationship type"));
    // Trace: the kind "worksheet" expects
    // "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml".
    std::string expected = "application/vnd.openxmlformats-officedocument.spreadsheetml." + std::string(*kind) + "+xml";
    auto content_type = content_type_of(metadata_.content_types, r.target);
    if (!content_type || *content_type != expected)
      return fail(CoreError::package("sheet relationship/content type mismatch"));

    TRY_ASSIGN(std::string_view id_text, required_attribute(e.attributes, "sheetId"));
    auto id = parse_u32_decimal(id_text);
    if (!id) return fail(CoreError::package("invalid sheetId"));
    // Zero, or a sheetId already seen, is refused.
    if (*id == 0 || !ids_.insert(*id).second) return fail(duplicate_sheet());
    TRY_ASSIGN(std::string_view name, required_attribute(e.attributes, "name"));
    // Names are compared Unicode lower-cased, so "Sheet1" and "SHEET1" collide.
    if (!names_.insert(unicode_lower(name)).second) return fail(duplicate_sheet());
    // Two sheets may not share one relationship.
    if (!used_.insert(r.id).second) return fail(duplicate_sheet());
    return ok();
  }

  const PackageMetadata& metadata_;
  const std::pair<std::string, std::string> id_key_{std::string(kOfficeRelationshipsNamespace), "id"};
  std::set<uint32_t> ids_;
  std::set<std::string> names_;
  std::set<std::string> used_;
};

}  // namespace

Status parse_workbook_xml(const PackageMetadata& metadata, std::string_view workbook_bytes, const PackageLimits& limits,
                          RunContext& ctx) {
  WorkbookRule rule(metadata);
  TRY(read_strict_xml(workbook_bytes, XmlBudget::workbook(limits), ctx, std::ref(rule)));
  // A workbook whose sheets element is empty or missing fails here.
  if (!rule.any_sheet()) return fail(CoreError::package("workbook has no supported sheets"));
  return ok();
}

}  // namespace corvane
