#include "reductions/defined_names.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "base/text.h"
#include "xml/markup_scan.h"

namespace corvane {
namespace {

// One definedName element of the workbook part as the walk meets it.
struct DefinedNameElement {
  const MarkupTag& start;  // its start tag (self-closing for a name without a value)
  std::string_view value;  // the text between its start and end tags, as written
  size_t end;              // one past its end tag (its start tag when self-closing)
};

// The definedNames element: where it stands and how many definedName elements it holds.
struct DefinedNamesElement {
  TextSpan span;
  size_t names = 0;
};

// Walks the definedName elements of the first definedNames element that is not
// self-closing, handing each to `on_name` in text order; tags inside a name's value are
// not looked at. The text is read to its end, so that a tag the scanner refuses anywhere
// fails the walk. Nothing when there is no such element. One pass, no tag kept: the text
// may hold millions of them (inside a character data section, say).
template <class OnName>
Result<std::optional<DefinedNamesElement>> walk_defined_names(std::string_view text, OnName on_name) {
  MarkupTagReader reader(text);
  std::optional<MarkupTag> names_open;  // the definedNames start tag
  std::optional<ElementCloser> names_closer;
  std::optional<MarkupTag> names_close;
  std::optional<MarkupTag> name_open;  // the definedName being read
  std::optional<ElementCloser> name_closer;
  bool unterminated = false;  // a definedName has no end tag inside the element
  size_t names = 0;
  for (;;) {
    TRY_ASSIGN(std::optional<MarkupTag> tag, reader.next());
    if (!tag) break;
    if (names_close || unterminated) continue;
    if (!names_open) {
      if (!tag->is_end && !tag->self_closing && local_name_after_last_colon(tag->name) == "definedNames") {
        names_open = tag;
        names_closer.emplace(tag->name);
      }
      continue;
    }
    if (names_closer->closes(*tag)) {
      if (name_open) unterminated = true;
      else names_close = tag;
      continue;
    }
    if (name_open) {
      if (name_closer->closes(*tag)) {
        on_name(DefinedNameElement{*name_open, text.substr(name_open->end, tag->start - name_open->end), tag->end});
        name_open.reset();
      }
      continue;
    }
    if (tag->is_end || local_name_after_last_colon(tag->name) != "definedName") continue;
    ++names;  // every definedName counts, built-in or not
    if (tag->self_closing) {
      on_name(DefinedNameElement{*tag, std::string_view(), tag->end});
    } else {
      name_open = tag;
      name_closer.emplace(tag->name);
    }
  }
  if (!names_open) return std::optional<DefinedNamesElement>();
  if (unterminated || !names_close) return fail(package_error("unterminated element in the workbook part"));
  return std::optional<DefinedNamesElement>(DefinedNamesElement{TextSpan{names_open->start, names_close->end}, names});
}

// A built-in name (print area, print titles and the like) has a name attribute whose
// value begins with "_xlnm.".
bool is_built_in(std::string_view tag_text) {
  auto value = find_attribute_value(tag_text, "name");
  return value && value->size() >= 6 && ascii_lower(value->substr(0, 6)) == "_xlnm.";
}

// The name as formulas compare it: letter case does not count.
std::string name_key(std::string_view tag_text) {
  return unicode_lower(find_attribute_value(tag_text, "name").value_or(""));
}

bool only_reference_debris(std::string_view tested) {
  if (tested.empty()) return false;
  for (char c : tested)
    if (c != '\0' && c != ' ' && c != '$' && c != ':') return false;
  return true;
}

}  // namespace

bool is_dead_reference(std::string_view value_text) {
  std::string f;
  bool in_string = false;
  for (char c : value_text) {
    if (c == '"') {
      in_string = !in_string;
      continue;
    }
    if (!in_string) f.push_back(c);
  }
  static constexpr std::string_view kRef = "#REF!";
  if (f.find(kRef) == std::string::npos) return false;
  std::string g;
  for (size_t i = 0; i < f.size();) {
    if (std::string_view(f).substr(i).starts_with(kRef)) {
      g.push_back('\0');
      i += kRef.size();
    } else {
      g.push_back(f[i++]);
    }
  }
  size_t bang = g.rfind('!');
  if (bang == std::string::npos) return only_reference_debris(g);
  std::string_view before = std::string_view(g).substr(0, bang);
  std::string_view after = std::string_view(g).substr(bang + 1);
  if (before.find('(') != std::string_view::npos || after.empty()) return false;
  return only_reference_debris(after);
}

Result<std::optional<std::string>> remove_dead_defined_names(std::string_view text) {
  std::vector<TextSpan> ranges;
  // A formula on a sheet reads a name of that sheet's scope before the workbook's. A dead
  // name of a sheet that hides a live workbook name of the same name stays: without it
  // the sheet's formulas would reach the workbook's name and show its value instead of
  // an error.
  std::set<std::string> live_workbook_names;
  std::vector<std::pair<TextSpan, std::string>> dead_sheet_names;
  TRY_ASSIGN(const std::optional<DefinedNamesElement> element,
             walk_defined_names(text, [&](const DefinedNameElement& name) {
               const std::string_view tag_text = name.start.text;
               std::string key = name_key(tag_text);
               const bool sheet_scope = find_attribute_value(tag_text, "localSheetId").has_value();
               if (is_built_in(tag_text) || !is_dead_reference(name.value)) {
                 if (!sheet_scope) live_workbook_names.insert(std::move(key));
                 return;
               }
               const TextSpan range{name.start.start, name.end};
               if (sheet_scope) dead_sheet_names.emplace_back(range, std::move(key));
               else ranges.push_back(range);
             }));
  if (!element) return std::optional<std::string>();
  for (auto& [range, key] : dead_sheet_names)
    // A name written with a character reference cannot be compared as written.
    if (key.find('&') == std::string::npos && !live_workbook_names.contains(key)) ranges.push_back(range);
  std::sort(ranges.begin(), ranges.end(), [](const TextSpan& a, const TextSpan& b) { return a.start < b.start; });
  if (ranges.empty()) return std::optional<std::string>();
  // With every name gone the element itself goes.
  if (ranges.size() == element->names) ranges = {element->span};
  return std::optional<std::string>(cut_spans(text, ranges));
}

Result<std::vector<DefinedNameValue>> defined_name_values(std::string_view text) {
  std::vector<DefinedNameValue> names;
  TRY(walk_defined_names(text, [&](const DefinedNameElement& name) {
    names.push_back(DefinedNameValue{name_key(name.start.text), name.value});
  }));
  return names;
}

Result<std::vector<Edit>> plan_defined_names(const PlanContext& context) {
  const std::string& workbook = context.package.workbook_part;
  auto kept = context.metadata_parts.find(ascii_lower(workbook));
  if (kept == context.metadata_parts.end()) return std::vector<Edit>{};
  const std::string& text = kept->second;
  if (text.size() > context.limits.max_workbook_part_bytes || !is_valid_utf8(text)) return std::vector<Edit>{};
  TRY_ASSIGN(std::optional<std::string> spliced, remove_dead_defined_names(text));
  std::vector<Edit> edits;
  if (spliced) edits.push_back(ReplacePart{workbook, std::move(*spliced)});
  return edits;
}

}  // namespace corvane
