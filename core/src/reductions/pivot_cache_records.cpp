#include "reductions/pivot_cache_records.h"

#include <unicode/uchar.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/text.h"
#include "package/relationships.h"
#include "reductions/defined_names.h"
#include "reductions/relationship_targets.h"
#include "sheet/area_reference.h"
#include "xml/markup_scan.h"
#include "xml/values.h"

namespace corvane {
namespace {

// Can this character belong to the name of a relationship-id attribute?
bool is_attribute_name_char(char32_t c) {
  return c == ':' || c == '_' || u_isalpha(static_cast<UChar32>(c)) || u_isdigit(static_cast<UChar32>(c));
}

std::string text_or_empty(const RetainedParts& metadata_parts, const std::string& lower_name) {
  auto kept = metadata_parts.find(lower_name);
  if (kept == metadata_parts.end() || !is_valid_utf8(kept->second)) return {};
  return kept->second;
}

// The name of the definition's relationship-id attribute (normally r:id): the first
// ":id=" whose run of non-blank characters before it, up to "id", is all letters,
// digits, colons and underscores. One forward pass keeps this linear in the tag.
std::optional<std::string_view> relationship_id_attribute(std::string_view tag) {
  size_t run_start = 0;   // just past the last white space, or the tag's start
  bool run_clean = true;  // every character of the run so far may stand in the name
  for (size_t i = 0; i < tag.size();) {
    if (run_clean && tag.substr(i).starts_with(":id=")) return tag.substr(run_start, i + 3 - run_start);
    auto d = decode_utf8_at(tag, i);
    size_t length = d ? d->length : 1;
    if (d && is_unicode_white_space(d->code_point)) {
      run_start = i + length;
      run_clean = true;
    } else if (!d || !is_attribute_name_char(d->code_point)) {
      run_clean = false;
    }
    i += length;
  }
  return std::nullopt;
}

// The first Relationship tag whose Id is `id`.
std::optional<std::string_view> relationship_with_id(std::string_view rels, std::string_view id) {
  std::optional<std::string_view> found;
  for_each_start_tag(rels, "Relationship", [&](std::string_view tag) {
    if (find_attribute_value(tag, "Id") != id) return false;
    found = tag;
    return true;
  });
  return found;
}

// A source a refresh can rebuild the records from: one plain range on a sheet of this
// workbook, with no "#REF!" anywhere in its text. Nothing that names another workbook
// (a bracketed index, a relationship), spans several sheets or computes the range
// (OFFSET and the like) can be shown to be one, so its records stay. The range and the
// sheet names both come with their references replaced.
bool is_refreshable_range(std::string_view sheet_range, const std::set<std::string>& decoded_sheet_names) {
  if (sheet_range.find("#REF!") != std::string_view::npos) return false;
  auto parsed = parse_sheet_range(sheet_range);
  return parsed && decoded_sheet_names.contains(parsed->sheet);
}

// The sheets of this workbook that hold cells: the sheet entries of the workbook part
// whose relationship points to a worksheet part. A chartsheet or a dialog sheet has no
// range a refresh could read, and a worksheet part no entry lists is no sheet at all.
struct Worksheets {
  std::set<std::string> names;  // as written
  std::set<std::string> parts;  // lower-cased
};

Worksheets listed_worksheets(const PlanContext& context, std::string_view workbook) {
  std::set<std::string> worksheet_parts;
  for (const PartEntry& part : context.package.parts)
    if (part.kind == "worksheet") worksheet_parts.insert(ascii_lower(part.name));
  const std::string workbook_part = ascii_lower(context.package.workbook_part);
  std::map<std::string, std::string, std::less<>> worksheet_by_id;  // workbook relationship id -> part
  const Status walked = for_each_relationships_part(
      context.metadata_parts,
      [&](std::string_view source, const std::vector<KeptRelationship>& relationships) {
        if (source != workbook_part) return;
        for (const KeptRelationship& relationship : relationships)
          if (worksheet_parts.contains(relationship.target))
            worksheet_by_id.emplace(std::string(relationship.id), relationship.target);
      },
      [] { return ok(); });
  Worksheets found;
  if (!walked) return found;
  for_each_start_tag(workbook, "sheet", [&](std::string_view tag) {
    auto name = find_attribute_value(tag, "name");
    auto id_attribute = relationship_id_attribute(tag);
    auto id = id_attribute ? find_attribute_value(tag, *id_attribute) : std::nullopt;
    auto part = id ? worksheet_by_id.find(*id) : worksheet_by_id.end();
    if (name && part != worksheet_by_id.end()) {
      found.names.emplace(*name);
      found.parts.insert(part->second);
    }
    return false;
  });
  return found;
}

struct WorkbookSources {
  std::set<std::string> sheet_names;   // the worksheets', as written
  std::set<std::string> source_names;  // defined names and table display names
  // Every source name lower-cased, as formulas compare names -> whether every defined
  // name and table of that name is a refreshable range. A name the workbook's names
  // could not be read for has no entry.
  std::map<std::string, bool> refreshable_names;
  // The pivot cache records parts: lower-cased name -> stored name, the first of each.
  // A lookup per definition, where a walk of the member table per definition would cost
  // the square of a package of thousands of caches.
  std::unordered_map<std::string, std::string> records_parts;
};

// Marks `key` refreshable only while every source of that name is.
void note_source(std::map<std::string, bool>& refreshable_names, std::string key, bool refreshable) {
  auto [entry, added] = refreshable_names.emplace(std::move(key), refreshable);
  if (!added) entry->second = entry->second && refreshable;
}

WorkbookSources workbook_sources(const PlanContext& context) {
  WorkbookSources sources;
  std::string workbook = text_or_empty(context.metadata_parts, ascii_lower(context.package.workbook_part));
  Worksheets worksheets = listed_worksheets(context, workbook);
  sources.sheet_names = std::move(worksheets.names);
  sources.source_names = collect_attribute_values(workbook, "definedName", "name");
  std::set<std::string> decoded_sheet_names;
  for (const std::string& sheet : sources.sheet_names) decoded_sheet_names.insert(decode_attribute_value(sheet));

  if (auto names = defined_name_values(workbook))
    for (const DefinedNameValue& name : *names)
      note_source(sources.refreshable_names, name.key,
                  is_refreshable_range(decode_attribute_value(name.value), decoded_sheet_names));

  for (const PartEntry& part : context.package.parts)
    if (part.kind == "pivot_cache_records") sources.records_parts.emplace(ascii_lower(part.name), part.name);
  // A table lies on a sheet of this workbook when a listed worksheet's relationships
  // point to it.
  std::set<std::string> sheet_tables =
      relationship_targets(
          context.metadata_parts,
          [&](std::string_view source) { return worksheets.parts.contains(std::string(source)); }, [] { return ok(); })
          .value_or(std::set<std::string>{});
  for (const auto& [key, bytes] : context.metadata_parts) {
    if (!key.starts_with("xl/tables/") || !is_valid_utf8(bytes)) continue;
    sources.source_names.merge(collect_attribute_values(bytes, "table", "displayName"));
    auto table = find_start_tag(bytes, "table");
    if (!table) continue;
    auto display_name = find_attribute_value(*table, "displayName");
    if (!display_name) continue;
    auto ref = find_attribute_value(*table, "ref");
    note_source(sources.refreshable_names, unicode_lower(*display_name),
                sheet_tables.contains(key) && ref && is_plain_range(*ref));
  }
  return sources;
}

// Whether the cache can be rebuilt from its worksheet source: every attribute that says
// where the data lies must name something of this workbook, and together they must name
// a range: a sheet and a plain range on it, or a name every definition of which is one.
bool is_refreshable_source(std::string_view worksheet_source, const WorkbookSources& sources) {
  // A relationship id names another workbook, with or without blanks before its "=".
  if (worksheet_source.find(":id") != std::string_view::npos) return false;
  auto sheet = find_attribute_value(worksheet_source, "sheet");
  auto ref = find_attribute_value(worksheet_source, "ref");
  auto name = find_attribute_value(worksheet_source, "name");
  if (sheet && !sources.sheet_names.contains(std::string(*sheet))) return false;
  // A range needs its sheet.
  if (ref && (!sheet || !is_plain_range(*ref))) return false;
  if (name) {
    if (!sources.source_names.contains(std::string(*name))) return false;
    auto refreshable = sources.refreshable_names.find(unicode_lower(*name));
    return refreshable != sources.refreshable_names.end() && refreshable->second;
  }
  return ref.has_value();
}

struct CacheToRefresh {
  std::string records_part;
  std::string relationship_attribute;
};

// Whether the definition's source lies inside this workbook, and if so its records part
// and the name of its relationship-id attribute.
std::optional<CacheToRefresh> cache_from_this_workbook(const PlanContext& context, const PartEntry& definition,
                                                       const WorkbookSources& sources) {
  std::string lower_name = ascii_lower(definition.name);
  auto kept = context.metadata_parts.find(lower_name);
  if (kept == context.metadata_parts.end() || !is_valid_utf8(kept->second)) return std::nullopt;
  std::string_view text = kept->second;

  auto cache_source = find_start_tag(text, "cacheSource");
  if (!cache_source || find_attribute_value(*cache_source, "type") != "worksheet") return std::nullopt;
  auto worksheet_source = find_start_tag(text, "worksheetSource");
  if (!worksheet_source || !is_refreshable_source(*worksheet_source, sources)) return std::nullopt;

  auto root = find_start_tag(text, "pivotCacheDefinition");
  if (!root) return std::nullopt;
  auto id_attribute = relationship_id_attribute(*root);
  if (!id_attribute) return std::nullopt;
  std::string_view id = find_attribute_value(*root, *id_attribute).value_or("");

  const std::string rels_name = relationships_part_name(lower_name);
  auto rels = context.metadata_parts.find(rels_name);
  if (rels == context.metadata_parts.end() || !is_valid_utf8(rels->second)) return std::nullopt;
  auto source = relationships_source_part(rels_name);
  if (!source) return std::nullopt;
  auto relationship = relationship_with_id(rels->second, id);
  if (!relationship) return std::nullopt;
  auto target = find_attribute_value(*relationship, "Target");
  if (!target) return std::nullopt;
  auto resolved = resolve_relationship_target(*source, *target);
  if (!resolved) return std::nullopt;

  auto records = sources.records_parts.find(ascii_lower(*resolved));
  if (records == sources.records_parts.end()) return std::nullopt;
  return CacheToRefresh{records->second, std::string(*id_attribute)};
}

}  // namespace

std::vector<Edit> plan_pivot_cache_records(const PlanContext& context) {
  std::vector<Edit> edits;
  std::optional<WorkbookSources> sources;  // read once, when a definition is met
  for (const PartEntry& definition : context.package.parts) {
    if (definition.is_directory || definition.kind != "pivot_cache_definition") continue;
    if (!sources) sources = workbook_sources(context);
    auto cache = cache_from_this_workbook(context, definition, *sources);
    if (!cache) continue;
    append_part_removal(edits, cache->records_part);
    edits.push_back(SetRootAttribute{definition.name, "saveData", "0"});
    edits.push_back(SetRootAttribute{definition.name, "refreshOnLoad", "1"});
    edits.push_back(RemoveRootAttribute{definition.name, cache->relationship_attribute});
    edits.push_back(RemoveRootAttribute{definition.name, "recordCount"});
  }
  return edits;
}

}  // namespace corvane
