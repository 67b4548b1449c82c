#include "reductions/conditional_formats.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "base/text.h"
#include "sheet/worksheet_xml.h"
#include "xml/writer.h"

namespace corvane {
namespace {

// A rectangle of cells, each pair ordered.
struct CellRange {
  uint32_t first_column = 0;
  uint32_t last_column = 0;
  uint32_t first_row = 0;
  uint32_t last_row = 0;

  auto key() const { return std::tie(first_column, last_column, first_row, last_row); }
};

// The pieces of a range list: runs of Unicode white space separate, empty pieces go.
std::vector<std::string_view> range_pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t n = white_space_length_at(text, pos);
    if (n == 0) {
      ++pos;
      continue;
    }
    if (pos > start) pieces.push_back(text.substr(start, pos - start));
    pos += n;
    start = pos;
  }
  if (pos > start) pieces.push_back(text.substr(start, pos - start));
  return pieces;
}

std::vector<std::string_view> split_at_colons(std::string_view piece) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t colon = piece.find(':', start);
    parts.push_back(piece.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) return parts;
    start = colon + 1;
  }
}

std::optional<CellReference> read_reference(std::string_view part) {
  std::string plain;
  for (char c : part)
    if (c != '$') plain.push_back(c);
  return parse_cell_reference(plain);
}

CellRange make_range(CellReference a, CellReference b) {
  return CellRange{std::min(a.column, b.column), std::max(a.column, b.column), std::min(a.row, b.row),
                   std::max(a.row, b.row)};
}

// The ranges of a sqref text. The first part of a piece that reads as a reference starts
// the range, the next that reads ends it; a piece without one adds nothing.
void collect_ranges(std::string_view sqref, std::vector<CellRange>& ranges) {
  for (std::string_view piece : range_pieces(sqref)) {
    std::optional<CellReference> start, end;
    for (std::string_view part : split_at_colons(piece)) {
      auto ref = read_reference(part);
      if (!ref) continue;
      if (!start) {
        start = ref;
      } else {
        end = ref;
        break;
      }
    }
    if (start) ranges.push_back(make_range(*start, end ? *end : *start));
  }
}

// True when every piece of the sqref is one reference or two joined by one colon. A
// fragment whose list holds anything else (a whole column "A:A", a stray word) would lose
// that part of its coverage in the merged list, so it takes no part in a merge.
bool reads_fully_as_ranges(std::string_view sqref) {
  for (std::string_view piece : range_pieces(sqref)) {
    std::vector<std::string_view> parts = split_at_colons(piece);
    if (parts.size() > 2) return false;
    for (std::string_view part : parts)
      if (!read_reference(part)) return false;
  }
  return true;
}

std::string format_cell(uint32_t column, uint32_t row) { return column_letters(column) + std::to_string(row); }

// Sorted, vertically adjacent or overlapping ranges of one column span joined, written
// as a range list.
std::string joined_range_list(std::vector<CellRange> ranges) {
  std::sort(ranges.begin(), ranges.end(), [](const CellRange& a, const CellRange& b) { return a.key() < b.key(); });
  std::vector<CellRange> kept;
  for (const CellRange& range : ranges) {
    if (!kept.empty()) {
      CellRange& last = kept.back();
      // 64-bit: the last row may be the largest 32-bit number.
      if (last.first_column == range.first_column && last.last_column == range.last_column &&
          uint64_t{range.first_row} <= uint64_t{last.last_row} + 1) {
        last.last_row = std::max(last.last_row, range.last_row);
        continue;
      }
    }
    kept.push_back(range);
  }
  std::string text;
  for (const CellRange& range : kept) {
    if (!text.empty()) text.push_back(' ');
    text += format_cell(range.first_column, range.first_row);
    if (range.first_column != range.last_column || range.first_row != range.last_row)
      text += ":" + format_cell(range.last_column, range.last_row);
  }
  return text;
}

// The block holds its one rule and white space between the tags, nothing else. Only
// the first block of a group survives a merge, so anything else a later block held (an
// extension list, a comment, stray elements) would be lost with it.
bool holds_only_its_rule(const ConditionalFormatBlock& block) {
  const auto& events = block.events;
  if (events.size() < 2) return false;
  int rule_depth = 0;  // inside the cfRule element
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    const XmlEvent e = events[i].view();
    const bool is_rule_tag =
        (e.is_start_or_empty() || e.kind == XmlEventKind::EndTag) && local_name(e.name) == "cfRule";
    if (rule_depth == 0) {
      if (e.kind == XmlEventKind::Text && is_all_white_space(e.raw)) continue;
      if (!is_rule_tag || e.kind == XmlEventKind::EndTag) return false;
      if (e.kind == XmlEventKind::StartTag) rule_depth = 1;
      continue;
    }
    if (is_rule_tag && e.kind == XmlEventKind::EndTag) rule_depth = 0;
  }
  return rule_depth == 0;
}

// A pivot table's formats name their rules by priority and are re-applied to the pivot
// table's own cells when it refreshes: such a block neither loses its priority nor lends
// its pivot flag to fragments that lie outside the pivot table.
bool belongs_to_pivot_table(const ConditionalFormatBlock& block) {
  if (block.events.empty()) return false;
  auto pivot = attribute_value(block.events.front().view(), "pivot");
  return pivot && (*pivot == "1" || *pivot == "true");
}

// The one rule's priority reads as a number, so the scan counted it among the sheet's
// priorities (a rule without one has no known place in the evaluation order).
bool priority_was_counted(const ConditionalFormatBlock& block) {
  for (const OwnedXmlEvent& event : block.events) {
    const XmlEvent e = event.view();
    if (e.is_start_or_empty() && local_name(e.name) == "cfRule")
      return parse_u32_owned(attribute_value(e, "priority")).has_value();
  }
  return false;
}

bool takes_part(const ConditionalFormatBlock& block) {
  return block.rules.size() == 1 && is_mergeable_rule(block.rules.front()) && !block.sqref.empty() &&
         reads_fully_as_ranges(block.sqref) && holds_only_its_rule(block) && !belongs_to_pivot_table(block) &&
         priority_was_counted(block);
}

// The merged rule takes the group's least priority, so every other rule must keep its
// place against it: one whose priority lies between the group's least and greatest would
// be overtaken, and one tied with any of the group's priorities is ordered against that
// fragment by where it stands in the document, which the merge changes. So the sheet's
// priorities within the group's span, both ends included, must be exactly the group's
// own: a count over the sorted priorities, whatever their number.
bool moves_another_rule(const std::vector<uint32_t>& sorted_priorities, const std::vector<uint32_t>& group) {
  auto [least, greatest] = std::minmax_element(group.begin(), group.end());
  auto first = std::lower_bound(sorted_priorities.begin(), sorted_priorities.end(), *least);
  auto last = std::upper_bound(first, sorted_priorities.end(), *greatest);
  return static_cast<size_t>(last - first) != group.size();
}

// What a block covers, for telling whether two blocks share a cell: its ranges, or, when
// its range list does not read whole (an extension's block keeps its ranges in a child
// element), unknown, which counts as sharing a cell with every block.
struct BlockCover {
  std::vector<CellRange> ranges;
  bool known = false;
};

BlockCover cover_of(const ConditionalFormatBlock& block) {
  BlockCover cover;
  if (block.sqref.empty() || !reads_fully_as_ranges(block.sqref)) return cover;
  collect_ranges(block.sqref, cover.ranges);
  cover.known = true;
  return cover;
}

bool ranges_overlap(const CellRange& a, const CellRange& b) {
  return a.first_column <= b.last_column && b.first_column <= a.last_column && a.first_row <= b.last_row &&
         b.first_row <= a.last_row;
}

bool covers_overlap(const BlockCover& a, const BlockCover& b) {
  if (!a.known || !b.known) return true;
  for (const CellRange& x : a.ranges)
    for (const CellRange& y : b.ranges)
      if (ranges_overlap(x, y)) return true;
  return false;
}

// The covers of a sheet's blocks, each read when first asked for.
class BlockCovers {
 public:
  explicit BlockCovers(const std::vector<ConditionalFormatBlock>& blocks) : blocks_(blocks), covers_(blocks.size()) {}
  const BlockCover& at(size_t position) {
    if (!covers_[position]) covers_[position] = cover_of(blocks_[position]);
    return *covers_[position];
  }

 private:
  const std::vector<ConditionalFormatBlock>& blocks_;
  std::vector<std::optional<BlockCover>> covers_;
};

// The merged element takes the place of the group's first fragment, so every later
// fragment moves up in the document past the blocks that lie between. Where two blocks
// share a cell, LibreOffice lets the one that comes first in the document win (Excel goes
// by priority), so a fragment may not move past a block that shares a cell with it.
// Calls `tick` once for every block between the group's first and last fragment.
template <class Tick>
Result<bool> moves_past_an_overlapping_block(const std::vector<size_t>& positions, BlockCovers& covers, Tick tick) {
  for (size_t gap = 0; gap + 1 < positions.size(); ++gap) {
    for (size_t q = positions[gap] + 1; q < positions[gap + 1]; ++q) {
      TRY(tick());
      // Only the fragments after the block pass it.
      for (size_t later = gap + 1; later < positions.size(); ++later)
        if (covers_overlap(covers.at(q), covers.at(positions[later]))) return true;
    }
  }
  return false;
}

}  // namespace

bool is_mergeable_rule(const ConditionalFormatRule& rule) {
  static constexpr std::array<std::string_view, 10> kTypes{"cellIs",           "beginsWith",        "endsWith",
                                                           "timePeriod",       "containsText",      "notContainsText",
                                                           "containsBlanks",   "notContainsBlanks", "containsErrors",
                                                           "notContainsErrors"};
  return rule.constant_formulas && std::find(kTypes.begin(), kTypes.end(), rule.rule_type) != kTypes.end();
}

Result<OwnedXmlEvent> set_start_tag_attribute(const OwnedXmlEvent& tag, std::string_view attribute,
                                              std::string_view value) {
  XmlEvent view = tag.view();
  std::vector<XmlAttribute> attributes;
  bool found = false;
  AttributeIterator it = view.attributes();
  while (auto next = it.next()) {
    if (!*next) return fail(CoreError::other("the attributes of a conditional format tag do not read"));
    XmlAttribute a = **next;
    if (a.name == attribute) {
      a.raw_value = value;
      found = true;
    }
    attributes.push_back(a);
  }
  if (!found) attributes.push_back(XmlAttribute{attribute, value, '"'});
  return build_tag(view.kind, view.name, attributes);
}

Result<std::vector<OwnedXmlEvent>> render_conditional_formatting(
    const std::vector<const ConditionalFormatBlock*>& blocks) {
  if (blocks.empty()) return fail(CoreError::other("no conditional format to render"));
  std::optional<uint32_t> least;
  std::vector<CellRange> ranges;
  for (const ConditionalFormatBlock* block : blocks) {
    for (const ConditionalFormatRule& rule : block->rules)
      least = std::min(least.value_or(rule.priority), rule.priority);
    collect_ranges(block->sqref, ranges);
  }
  std::string sqref = joined_range_list(std::move(ranges));
  std::string priority = std::to_string(least.value_or(0));

  std::vector<OwnedXmlEvent> events;
  events.reserve(blocks.front()->events.size());
  for (const OwnedXmlEvent& event : blocks.front()->events) {
    XmlEvent view = event.view();
    std::string_view local = view.is_start_or_empty() ? local_name(view.name) : std::string_view();
    if (view.kind == XmlEventKind::StartTag && local == "conditionalFormatting") {
      TRY_ASSIGN(OwnedXmlEvent rebuilt, set_start_tag_attribute(event, "sqref", sqref));
      events.push_back(std::move(rebuilt));
    } else if (local == "cfRule") {
      TRY_ASSIGN(OwnedXmlEvent rebuilt, set_start_tag_attribute(event, "priority", priority));
      events.push_back(std::move(rebuilt));
    } else {
      events.push_back(event);
    }
  }
  return events;
}

namespace {

// The analysis of one worksheet, calling `tick` (which may stop it) once for every block
// and every group it visits.
template <class Tick>
Result<std::optional<ConditionalFormatMerge>> analyse(const WorksheetScan& scan, Tick tick) {
  if (scan.cf_over_bound) return std::nullopt;        // what the scan saw of it was dropped
  std::map<std::string, std::vector<size_t>> groups;  // rule text -> positions
  for (size_t i = 0; i < scan.cf_blocks.size(); ++i) {
    TRY(tick());
    if (takes_part(scan.cf_blocks[i])) groups[scan.cf_blocks[i].rules.front().text].push_back(i);
  }
  if (groups.empty()) return std::nullopt;

  std::vector<uint32_t> sorted_priorities = scan.cf_priorities;
  std::sort(sorted_priorities.begin(), sorted_priorities.end());

  BlockCovers covers(scan.cf_blocks);
  ConditionalFormatMerge merge;
  for (const auto& [text, positions] : groups) {
    TRY(tick());
    if (positions.size() < 2) continue;
    std::vector<uint32_t> priorities;
    std::vector<const ConditionalFormatBlock*> blocks;
    for (size_t p : positions) {
      priorities.push_back(scan.cf_blocks[p].rules.front().priority);
      blocks.push_back(&scan.cf_blocks[p]);
    }
    if (moves_another_rule(sorted_priorities, priorities)) continue;
    TRY_ASSIGN(bool moves_past, moves_past_an_overlapping_block(positions, covers, tick));
    if (moves_past) continue;
    auto rendered = render_conditional_formatting(blocks);
    if (!rendered) continue;  // a tag that does not read cleanly is left as it is
    merge.replacements[positions.front()] = std::move(*rendered);
    for (size_t p : positions) {
      merge.merged_blocks.insert(p);
      merge.merged_rules.emplace(text, scan.cf_blocks[p].sqref);
    }
  }
  if (merge.merged_blocks.empty()) return std::nullopt;
  return merge;
}

}  // namespace

std::optional<ConditionalFormatMerge> analyse_conditional_formats(const WorksheetScan& scan) {
  return *analyse(scan, [] { return ok(); });
}

Result<std::vector<Edit>> plan_conditional_formats(const PlanContext& context) {
  std::vector<Edit> edits;
  uint64_t work = 0;
  for (const auto& [part_name, scan] : context.sheet_scans) {
    TRY_ASSIGN(auto merge, analyse(scan, [&] { return plan_heartbeat(context, work); }));
    if (!merge) continue;
    WorksheetEditPlan plan;
    plan.cf_merge = std::move(merge);
    plan.part_name = part_name;
    edits.emplace_back(std::in_place_type<WorksheetEdit>, WorksheetEdit{std::move(plan)});
  }
  return edits;
}

}  // namespace corvane
