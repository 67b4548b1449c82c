// Everything the reductions want done to one worksheet part, and how the plans of
// several reductions for one worksheet fold into one. Rows and columns count from 1;
// the dimension pairs hold the column first.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "sheet/cf.h"
#include "sheet/styles.h"

namespace corvane {

struct UsedRangeVisible {
  BlankStyles blank_styles;  // the plan's own copy
  bool operator==(const UsedRangeVisible&) const = default;
};
struct UsedRangeAggressive {
  // The plan's own copy of the formats whose protection or alignment shows on an empty
  // cell (StyleAnalysis::shown_when_empty): even the aggressive trim keeps a cell whose
  // format differs from its row's or column's where one of the two is among them.
  std::set<uint32_t> shown_styles;
  // The blank styles of a Visible plan merged into this one, when one was: the empty
  // strings of the sheet are judged by them as under the visible mode, and the rewrite
  // tells by them which of its drops the visible rules alone would make.
  std::optional<BlankStyles> visible_blank_styles = std::nullopt;
  bool operator==(const UsedRangeAggressive&) const = default;
};
// Ranked absent < Visible < Aggressive when plans merge.
using UsedRangeMode = std::variant<UsedRangeVisible, UsedRangeAggressive>;

struct CellCorner {
  uint32_t column = 0;
  uint32_t row = 0;
  bool operator==(const CellCorner&) const = default;
};

struct WorksheetEditPlan {
  std::optional<ConditionalFormatMerge> cf_merge;
  std::optional<UsedRangeMode> used_range;
  std::optional<uint32_t> last_row;
  std::optional<uint32_t> last_column;
  std::map<uint32_t, uint32_t> column_hoist;  // column -> cellXfs index
  std::optional<CellCorner> dimension;
  std::optional<CellCorner> dimension_without_empty_strings;
  bool drop_empty_strings = false;
  std::string part_name;
};

// Folds `other` into `into`; both name the same worksheet. A Visible plan folded together
// with an Aggressive one leaves its blank styles with the Aggressive mode
// (UsedRangeAggressive::visible_blank_styles).
void merge_worksheet_plans(WorksheetEditPlan& into, WorksheetEditPlan&& other);

}  // namespace corvane
