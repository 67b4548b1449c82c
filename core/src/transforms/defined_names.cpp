#include "transforms/defined_names.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "text.h"
#include "transforms/markup_tags.h"
#include "xml_edit.h"

namespace corvane {
namespace {

using NameTag = MarkupTag;

struct Range {
  size_t from = 0;
  size_t to = 0;
};

// Finds the end tag that closes an element as the tags after its start tag go by: only
// tags of exactly its name that are not self-closing count.
class ElementDepth {
 public:
  explicit ElementDepth(const NameTag& start) : name_(start.name) {}

  // True when `tag` closes the element.
  bool closes(const NameTag& tag) {
    if (tag.name != name_ || tag.self_closing) return false;
    if (!tag.is_end) {
      ++depth_;
      return false;
    }
    return --depth_ == 0;
  }

 private:
  std::string_view name_;
  uint64_t depth_ = 1;
};

// A built-in name (print area, print titles and the like) has a name attribute whose
// value begins with "_xlnm.".
bool is_built_in(std::string_view tag_text) {
  for (size_t pos = tag_text.find("name"); pos != std::string_view::npos; pos = tag_text.find("name", pos + 1)) {
    size_t after = pos + 4;
    if (!white_space_before(tag_text, pos) || after >= tag_text.size() || tag_text[after] != '=') continue;
    size_t open = after + 1;
    if (open >= tag_text.size() || (tag_text[open] != '"' && tag_text[open] != '\'')) return false;
    size_t close = tag_text.find(tag_text[open], open + 1);
    if (close == std::string_view::npos) return false;
    std::string_view value = tag_text.substr(open + 1, close - open - 1);
    return value.size() >= 6 && ascii_lower(value.substr(0, 6)) == "_xlnm.";
  }
  return false;
}

bool only_reference_debris(std::string_view tested) {
  if (tested.empty()) return false;
  for (char c : tested)
    if (c != '\0' && c != ' ' && c != '$' && c != ':') return false;
  return true;
}

bool is_blank_before_range(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

std::string splice_out(std::string_view text, const std::vector<Range>& ranges) {
  std::string out;
  out.reserve(text.size());
  size_t previous = 0;
  for (const Range& range : ranges) {
    size_t from = range.from;
    while (from > previous && is_blank_before_range(text[from - 1])) --from;
    out.append(text.substr(previous, from - previous));
    previous = range.to;
  }
  out.append(text.substr(previous));
  return out;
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
  // One pass over the tags, none of them kept: the text may hold millions (inside a
  // character data section, say). The text is read to its end even once the element is
  // done, so that a tag the scanner refuses anywhere fails the plan.
  MarkupTagReader reader(text);
  std::optional<NameTag> names_open;  // the definedNames start tag
  std::optional<ElementDepth> names_depth;
  std::optional<NameTag> names_close;
  std::optional<NameTag> name_open;  // the definedName being read
  std::optional<ElementDepth> name_depth;
  bool unterminated = false;  // a definedName has no end tag inside the element
  std::vector<Range> ranges;
  size_t names = 0;
  // A formula on a sheet reads a name of that sheet's scope before the workbook's. A dead
  // name of a sheet that hides a live workbook name of the same name stays: without it
  // the sheet's formulas would reach the workbook's name and show its value instead of
  // an error.
  std::set<std::string> live_workbook_names;
  std::vector<std::pair<Range, std::string>> dead_sheet_names;

  auto judge = [&](const NameTag& start, std::string_view value, size_t range_end) {
    std::string_view tag_text = text.substr(start.start, start.end - start.start);
    std::string key = unicode_lower(find_attribute_value(tag_text, "name").value_or(""));
    bool sheet_scope = find_attribute_value(tag_text, "localSheetId").has_value();
    if (is_built_in(tag_text) || !is_dead_reference(value)) {
      if (!sheet_scope) live_workbook_names.insert(std::move(key));
      return;
    }
    if (sheet_scope) dead_sheet_names.emplace_back(Range{start.start, range_end}, std::move(key));
    else ranges.push_back(Range{start.start, range_end});
  };

  for (;;) {
    TRY_ASSIGN(std::optional<NameTag> tag, reader.next());
    if (!tag) break;
    if (names_close || unterminated) continue;
    if (!names_open) {
      if (!tag->is_end && !tag->self_closing && local_part(tag->name) == "definedNames") {
        names_open = tag;
        names_depth.emplace(*tag);
      }
      continue;
    }
    if (names_depth->closes(*tag)) {
      if (name_open) unterminated = true;
      else names_close = tag;
      continue;
    }
    if (name_open) {
      // Tags inside a name's value are not looked at; the walk goes on after its end tag.
      if (name_depth->closes(*tag)) {
        judge(*name_open, text.substr(name_open->end, tag->start - name_open->end), tag->end);
        name_open.reset();
      }
      continue;
    }
    if (tag->is_end || local_part(tag->name) != "definedName") continue;
    ++names;  // every definedName counts, built-in or not
    if (tag->self_closing) {
      judge(*tag, std::string_view(), tag->end);
    } else {
      name_open = tag;
      name_depth.emplace(*tag);
    }
  }
  if (!names_open) return std::optional<std::string>();
  if (unterminated || !names_close) return fail(package_error("unterminated element in the workbook part"));
  for (auto& [range, key] : dead_sheet_names)
    // A name written with a character reference cannot be compared as written.
    if (key.find('&') == std::string::npos && !live_workbook_names.contains(key)) ranges.push_back(range);
  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.from < b.from; });
  if (ranges.empty()) return std::optional<std::string>();
  // With every name gone the element itself goes.
  if (ranges.size() == names) ranges = {Range{names_open->start, names_close->end}};
  return std::optional<std::string>(splice_out(text, ranges));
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
