#include "transforms/pivot_cache_records.h"

#include <unicode/uchar.h>

#include "relationships.h"
#include "text.h"
#include "xml_edit.h"

namespace corvane {
namespace {

// Can this character belong to the name of a relationship-id attribute?
bool is_attribute_name_char(char32_t c) {
  return c == ':' || c == '_' || u_isalpha(static_cast<UChar32>(c)) || u_isdigit(static_cast<UChar32>(c));
}

// The offset of the text just past `part` within `whole` (a view into it).
size_t offset_after(std::string_view whole, std::string_view part) {
  return static_cast<size_t>(part.data() - whole.data()) + part.size();
}

std::string text_or_empty(const MetadataParts& metadata_parts, const std::string& lower_name) {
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
  size_t offset = 0;
  while (auto tag = find_start_tag(rels.substr(offset), "Relationship")) {
    if (find_attribute_value(*tag, "Id") == id) return tag;
    offset = offset_after(rels, *tag);
  }
  return std::nullopt;
}

struct WorkbookSources {
  std::set<std::string> sheet_names;
  std::set<std::string> source_names;  // defined names and table display names
};

WorkbookSources workbook_sources(const PlanContext& context) {
  WorkbookSources sources;
  std::string workbook = text_or_empty(context.metadata_parts, ascii_lower(context.package.workbook_part));
  sources.sheet_names = collect_attribute_values(workbook, "sheet", "name");
  sources.source_names = collect_attribute_values(workbook, "definedName", "name");
  for (const auto& [key, bytes] : context.metadata_parts) {
    if (!key.starts_with("xl/tables/") || !is_valid_utf8(bytes)) continue;
    sources.source_names.merge(collect_attribute_values(bytes, "table", "displayName"));
  }
  return sources;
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
  // A relationship id names another workbook.
  if (!worksheet_source || worksheet_source->find(":id=") != std::string_view::npos) return std::nullopt;
  if (auto sheet = find_attribute_value(*worksheet_source, "sheet")) {
    if (!sources.sheet_names.contains(std::string(*sheet))) return std::nullopt;
  } else if (auto name = find_attribute_value(*worksheet_source, "name")) {
    if (!sources.source_names.contains(std::string(*name))) return std::nullopt;
  } else {
    return std::nullopt;
  }

  auto root = find_start_tag(text, "pivotCacheDefinition");
  if (!root) return std::nullopt;
  auto id_attribute = relationship_id_attribute(*root);
  if (!id_attribute) return std::nullopt;
  std::string_view id = find_attribute_value(*root, *id_attribute).value_or("");

  size_t slash = lower_name.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  std::string rels_name = lower_name.substr(0, slash) + "/_rels/" + lower_name.substr(slash + 1) + ".rels";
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

  for (const PartEntry& part : context.package.parts) {
    if (part.kind == "pivot_cache_records" && ascii_iequals(part.name, *resolved))
      return CacheToRefresh{part.name, std::string(*id_attribute)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> find_start_tag(std::string_view text, std::string_view element) {
  if (element.empty()) return std::nullopt;
  // Where the last "<" and the last white space before the scanned position stand,
  // kept as the search moves forward so that every byte is looked at once.
  size_t scanned = 0;
  size_t last_lt = std::string_view::npos;
  size_t last_space = std::string_view::npos;
  auto advance_to = [&](size_t pos) {
    while (scanned < pos) {
      if (text[scanned] == '<') last_lt = scanned;
      size_t n = white_space_length_at(text, scanned);
      if (n != 0) {
        last_space = scanned;
        scanned += n;
      } else {
        ++scanned;
      }
    }
  };
  for (size_t pos = text.find(element); pos != std::string_view::npos; pos = text.find(element, pos + 1)) {
    if (pos == 0) continue;
    advance_to(pos);
    bool opens = text[pos - 1] == '<';
    bool prefixed = text[pos - 1] == ':' && last_lt != std::string_view::npos &&
                    (last_space == std::string_view::npos || last_space < last_lt);
    if (!opens && !prefixed) continue;
    size_t after = pos + element.size();
    if (after >= text.size()) continue;
    if (text[after] != '>' && text[after] != '/' && white_space_length_at(text, after) == 0) continue;
    size_t gt = text.find('>', after);
    if (gt == std::string_view::npos) return std::nullopt;
    return text.substr(last_lt, gt + 1 - last_lt);
  }
  return std::nullopt;
}

std::set<std::string> collect_attribute_values(std::string_view text, std::string_view element,
                                               std::string_view attribute) {
  std::set<std::string> values;
  size_t offset = 0;
  while (auto tag = find_start_tag(text.substr(offset), element)) {
    if (auto value = find_attribute_value(*tag, attribute)) values.emplace(*value);
    offset = offset_after(text, *tag);
  }
  return values;
}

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
