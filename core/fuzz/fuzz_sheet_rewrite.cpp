// The worksheet rewrite and its verification on any bytes. The first eight bytes choose
// a plan (used range, limits, hoist, dimension, empty strings, a block merge) and a
// referenced extent; the rest is the worksheet. Whatever the input, nothing crashes and
// the empty plan gives the input back unchanged whenever the rewrite succeeds. On a sheet
// shaped as worksheets are (cells in rows in the sheet data, the other planned elements
// children of the root), a rewrite that succeeds also passes its own verification, and
// keeps every cell that holds content byte for byte and in order (a check that shares
// nothing with the rewrite). On other nestings, and where numbered rows or referenced
// cells do not come in strictly ascending order (sheets the planners leave alone), the
// rewrite and the verification may disagree, which fails safe.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/byte_stream.h"
#include "engine/progress_events.h"
#include "sheet/cf_read.h"
#include "sheet/rewrite.h"
#include "sheet/verify.h"
#include "sheet/worksheet_xml.h"
#include "xml/reader.h"

using namespace corvane;

namespace {

WorksheetEditPlan plan_from(const uint8_t* p) {
  WorksheetEditPlan plan;
  if (p[0] & 1) plan.used_range = UsedRangeVisible{{0, static_cast<uint32_t>(p[1] & 7)}};
  if (p[0] & 2) plan.used_range = UsedRangeAggressive{};
  if (p[0] & 4) plan.last_row = p[2] & 31;
  if (p[0] & 8) plan.last_column = p[3] & 15;
  if (p[0] & 16)
    plan.column_hoist = {{static_cast<uint32_t>(p[4] & 15), p[5] & 7u}, {static_cast<uint32_t>(p[4] >> 4), 1}};
  if (p[0] & 32) plan.dimension = CellCorner{p[6], p[7]};
  plan.drop_empty_strings = (p[0] & 64) != 0;
  return plan;
}

std::optional<std::vector<OwnedXmlEvent>> read_all(std::string_view xml, bool& shaped) {
  std::vector<OwnedXmlEvent> events;
  std::vector<std::string_view> open;
  shaped = true;
  std::optional<uint32_t> last_row;
  std::optional<std::pair<uint32_t, uint32_t>> last_cell;
  XmlReader reader(xml);
  for (;;) {
    auto e = reader.next();
    if (!e) return std::nullopt;
    if (e->kind == XmlEventKind::EndOfInput) break;
    if (e->is_start_or_empty()) {
      std::string_view local = local_name(e->name);
      std::string_view parent = open.empty() ? std::string_view("(none)") : open.back();
      if (local == "c") {
        shaped &= parent == "row";
        if (auto ref = parse_cell_reference(attribute_value(*e, "r").value_or(""))) {
          std::pair place{ref->row, ref->column};
          shaped &= !last_cell || *last_cell < place;
          last_cell = place;
        }
      } else if (local == "row") {
        shaped &= parent == "sheetData";
        if (auto number = parse_u32_owned(attribute_value(*e, "r"))) {
          shaped &= !last_row || *last_row < *number;
          last_row = number;
        }
      } else if (local == "col") {
        shaped &= parent == "cols";
      } else if (local == "sheetData" || local == "cols" || local == "dimension" || local == "sheetFormatPr" ||
                 local == "conditionalFormatting") {
        shaped &= open.size() == 1;
      }
      if (e->kind == XmlEventKind::StartTag) open.push_back(local);
    } else if (e->kind == XmlEventKind::EndTag) {
      open.pop_back();
    }
    events.emplace_back(*e);
  }
  shaped &= open.empty();
  return events;
}

// A merge of one block (chosen by `which`) that names the rule of every one-rule block
// of the sheet, as a planner that merged them all would, replaced (or not) by one of the
// sheet's blocks.
ConditionalFormatMerge merge_from(const std::vector<OwnedXmlEvent>& events, uint8_t which) {
  ConditionalFormatMerge merge;
  std::vector<std::span<const OwnedXmlEvent>> blocks;
  std::vector<uint64_t> one_rule;
  for (size_t i = 0; i < events.size(); ++i) {
    XmlEvent start = events[i].view();
    if (start.kind != XmlEventKind::StartTag || local_name(start.name) != "conditionalFormatting") continue;
    size_t j = i + 1;
    while (j < events.size() &&
           !(events[j].kind() == XmlEventKind::EndTag && local_name(events[j].view().name) == "conditionalFormatting"))
      ++j;
    if (j == events.size()) break;
    blocks.push_back(std::span(events).subspan(i, j - i + 1));
    auto rules = read_cf_rules(blocks.back());
    if (rules.size() == 1) {
      one_rule.push_back(blocks.size() - 1);
      merge.merged_rules.insert({rules.front().text, attribute_value(start, "sqref").value_or("")});
    }
  }
  if (one_rule.empty()) return merge;
  uint64_t k = one_rule[(which & 3) % one_rule.size()];
  merge.merged_blocks = {k};
  if (which & 4) {
    auto replacement = blocks[(which >> 4) % blocks.size()];
    merge.replacements[k] = {replacement.begin(), replacement.end()};
  }
  return merge;
}

// The bytes of every cell holding content, from its start tag to its first end tag.
std::vector<std::string> content_cells(std::string_view xml) {
  std::vector<std::string> cells;
  XmlReader reader(xml);
  std::optional<std::string> cell;
  CellContent content;
  for (;;) {
    auto e = reader.next();
    if (!e || e->kind == XmlEventKind::EndOfInput) break;
    if (!cell) {
      if (e->kind == XmlEventKind::StartTag && local_name(e->name) == "c") {
        cell = std::string(e->raw);
        content = {};
      }
      continue;
    }
    track_cell_content(content, *e);
    *cell += e->raw;
    if (e->kind == XmlEventKind::EndTag && local_name(e->name) == "c") {
      if (content.has_content) cells.push_back(std::move(*cell));
      cell.reset();
    }
  }
  return cells;
}

[[noreturn]] void failed(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "%s %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  std::string_view sheet(reinterpret_cast<const char*>(data + 8), size - 8);
  bool shaped = false;
  auto events = read_all(sheet, shaped);
  if (!events) return 0;
  WorksheetEditPlan plan = plan_from(data);
  if (data[0] & 128) plan.cf_merge = merge_from(*events, data[1]);
  WorksheetScan scan;
  scan.referenced_extent = Extent{data[7] & 7u, data[6] & 7u};

  RunOptions options;
  NullSink sink;
  std::filesystem::path path = "fuzz.xlsx";
  uint8_t last_percent = 0;
  RunContext ctx{last_percent, sink, path, options};

  MemorySource again(sheet, 7);
  StringSink copy;
  if (rewrite_worksheet(again, copy, WorksheetEditPlan{}, WorksheetScan{}, "sheet.xml", ctx.options.limits, ctx) &&
      copy.text() != sheet)
    failed("the empty plan changed the sheet");

  MemorySource source(sheet, 1 + data[1] % 64);
  StringSink out;
  if (!rewrite_worksheet(source, out, plan, scan, "sheet.xml", ctx.options.limits, ctx)) return 0;
  XmlReader source_reader(sheet);
  XmlReader candidate_reader(out.text());
  Status verified = verify_worksheet(source_reader, candidate_reader, plan, scan, "sheet.xml", ctx.options.limits, ctx);
  if (!shaped) return 0;
  if (!verified) failed("verification failed:", verified.error().display());
  if (content_cells(out.text()) != content_cells(sheet)) failed("a verified candidate lost a cell with content");
  return 0;
}
