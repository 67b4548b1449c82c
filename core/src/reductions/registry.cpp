/*
 * Holds the fixed facts of each reduction in one table indexed by its ReductionId value, and
 * answers every lookup from that table: id text, description, safety level and whether a sheet
 * scan is needed. Parsing id texts, building the default selection, reading a selection list and
 * listing the catalogue all walk the same ids in ascending order. Adding a reduction therefore
 * means adding an id and a row at the matching position.
 */
#include "reductions/registry.h"

namespace corvane {
namespace {

// One reduction's fixed facts: its id text as users type it, its safety level, whether it needs a
// sheet scan, and its help line.
struct Row {
  std::string_view slug;
  Safety safety;
  bool needs_sheet_scan;
  std::string_view describe;
};

// Row k describes the id whose value is k, so the rows must follow the ReductionId numbering
// exactly.
constexpr std::array<Row, kReductionCount> kRows{{
    {"calc-chain", Safety::Lossless, false, "Remove the formula calculation cache (Excel rebuilds it)"},
    {"conditional-formats", Safety::Lossless, true,
     "Merge fragmented conditional formatting rules back into one rule per range (Excel splits "
     "them on every row edit and never rejoins them)"},
    {"used-range", Safety::VisiblyLossless, true,
     "Shrink the used range (drops empty cells past the data that show nothing their row or "
     "column would not show)"},
    {"shapes", Safety::VisiblyLossless, false,
     "Remove empty invisible shapes (left alone in workbooks with macros, which can reach a shape "
     "by name)"},
    {"defined-names", Safety::Destructive, false,
     "Remove defined names whose target was deleted (formulas using them change from #REF! to "
     "#NAME?)"},
    {"empty-strings", Safety::VisiblyLossless, true,
     "Remove cells holding only an empty string (Excel drops them on save; until then ISBLANK and "
     "COUNTA count them)"},
    {"external-links", Safety::Destructive, false,
     "Empty cached values copied from linked workbooks (formulas show #REF! on recalculation "
     "until the source is reachable)"},
    {"used-range-aggressive", Safety::Recoverable, true,
     "Drop every empty cell past the data, painted or not (a fill or border on empty rows goes; "
     "one repaint puts it back)"},
    {"pivot-cache-records", Safety::RequiresRefresh, false,
     "Drop pivot table source copies that Excel can rebuild from this workbook (refreshes on "
     "open)"},
    {"data-model", Safety::Destructive, false,
     "Remove the Power Pivot data model (queries must be re-run to restore it)"},
}};

// Indexes the table by the id's numeric value; the id must lie below kReductionCount.
const Row& row(ReductionId id) { return kRows[static_cast<size_t>(id)]; }

}  // namespace

const std::array<ReductionId, kReductionCount>& all_reduction_ids() {
  // Built once at compile time, so slot i holds the id with value i.
  static constexpr std::array<ReductionId, kReductionCount> ids = [] {
    std::array<ReductionId, kReductionCount> a{};
    for (size_t i = 0; i < kReductionCount; ++i) a[i] = static_cast<ReductionId>(i);
    return a;
  }();
  return ids;
}

std::string_view reduction_slug(ReductionId id) { return row(id).slug; }
std::string_view reduction_description(ReductionId id) { return row(id).describe; }
Safety reduction_safety(ReductionId id) { return row(id).safety; }
bool reduction_needs_sheet_scan(ReductionId id) { return row(id).needs_sheet_scan; }

std::string_view safety_name(Safety safety) {
  switch (safety) {
    case Safety::Lossless: return "lossless";
    case Safety::VisiblyLossless: return "visibly_lossless";
    case Safety::Recoverable: return "recoverable";
    case Safety::RequiresRefresh: return "requires_refresh";
    case Safety::Destructive: return "destructive";
  }
  // Reached only by a value outside the five enumerators, such as a cast from an unchecked number.
  return "lossless";
}

std::optional<ReductionId> parse_reduction_id(std::string_view text) {
  for (ReductionId id : all_reduction_ids())
    if (row(id).slug == text) return id;
  return std::nullopt;
}

ReductionSet default_reductions() {
  ReductionSet set{ReductionId::CalcChain};
  for (ReductionId id : all_reduction_ids())
    if (id != ReductionId::CalcChain && reduction_safety(id) <= Safety::Recoverable) set.insert(id);
  return set;
}

std::expected<ReductionSet, std::string> parse_reduction_selection(std::span<const std::string> items) {
  ReductionSet set;
  for (const std::string& item : items) {
    if (item == "all") {
      // The keywords replace the whole set rather than add to it, so order matters: {"none",
      // "shapes"} gives only shapes, while {"shapes", "none"} gives nothing.
      set = ReductionSet(all_reduction_ids().begin(), all_reduction_ids().end());
    } else if (item == "lossless") {
      set = default_reductions();
    } else if (item == "none") {
      set.clear();
    } else if (auto id = parse_reduction_id(item)) {
      set.insert(*id);
    } else {
      // Stops at the first unknown item, and what the earlier items built is dropped.
      return std::unexpected(item);
    }
  }
  return set;
}

std::vector<ReductionInfo> reduction_catalogue() {
  std::vector<ReductionInfo> out;
  out.reserve(kReductionCount);
  for (ReductionId id : all_reduction_ids()) out.push_back({row(id).slug, row(id).describe, id, row(id).safety, true});
  return out;
}

}  // namespace corvane
