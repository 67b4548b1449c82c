// The decisions that a worksheet plan implies, shared by the rewrite, which makes them,
// and the verification, which re-derives them from the source: whether a cell or a row
// past the data is dropped and what the rebuilt dimension element is.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "base/core_error.h"
#include "sheet/plan.h"
#include "sheet/scan.h"
#include "sheet/worksheet_xml.h"
#include "xml/event.h"

namespace corvane {

class SheetRules {
 public:
  // Both must outlive the rules.
  SheetRules(const WorksheetEditPlan& plan, const WorksheetScan& scan);

  // True when the cell at (column, row) with style `style` is dropped: `row_style` is the
  // style its row imposes (nothing when the row is not custom-formatted), `content` its
  // content flags (all false for a decision before the cell's children are read).
  //  1. content: keep;
  //  2. a value element under drop_empty_strings: drop exactly when invisible (with the
  //     visible blank styles: the Visible mode's, or those an Aggressive mode took over
  //     from a Visible plan merged into it; else none);
  //  3. inside the referenced extent: keep; so is, under a used range, the cell that
  //     keeps the format of its column's first row printed (first_row_kept_by);
  //  4. under a used range, no value element and invisible with no blank styles: drop;
  //  5. within last_row and last_column: keep;
  //  6. Aggressive: drop, unless the cell's protection or alignment shows beyond its
  //     row's and column's (shows_beyond_row_and_column with its shown styles); no used
  //     range: keep; Visible: keep a value element, else drop exactly when invisible with
  //     the blank styles.
  bool drop_cell(uint32_t column, uint32_t row, uint32_t style, std::optional<uint32_t> row_style,
                 const CellContent& content) const;

  // True for a `row` element (its tag read by read_row_tag) numbered past last_row that
  // carries no formatting.
  bool drop_row(const RowTag& row) const;

  // True when last_row is present and the row's `r` is a number greater than it.
  bool past_last_row(const RowTag& row) const;

  // The plan's dimension element in place of `source` (same name and kind): the source's
  // attributes but `ref` in order, then ref="A1:" + the planned corner raised to every
  // cell the rules keep (kept_cells_corner), at least A1. Only when the plan has a
  // dimension.
  Result<OwnedXmlEvent> rebuilt_dimension(const XmlEvent& source) const;

  // The bottom-right corner (column first) of the contentless cells that the rules keep,
  // judged kind by kind from the scan's column figures (each kind at its last row: a cell
  // kept for its position lies within the limits, which the planned corner covers). When
  // the scan dropped those figures: the painted cells, and the empty strings unless the
  // visible trim drops them with the empty-strings plan. Nothing without a used range.
  CellCorner kept_cells_corner() const;

  // LibreOffice prints the format of an empty column's first row only when a cell
  // formatted otherwise follows it in the column. So under a used range, in a column
  // without content whose row 1 holds a cell that shows something, the first cell below
  // it that is not bare stays: the row of that cell in `column`, or nothing.
  std::optional<uint32_t> first_row_kept_by(uint32_t column) const;

  // The style the column declares: its hoisted style, else the scan's column style.
  std::optional<uint32_t> column_style(uint32_t column) const;

 private:
  bool invisible(uint32_t column, uint32_t style, std::optional<uint32_t> row_style,
                 const BlankStyles& blank_styles) const;
  const BlankStyles& visible_blank_styles() const;

  const WorksheetEditPlan& plan_;
  const WorksheetScan& scan_;
  std::map<uint32_t, uint32_t> first_row_keepers_;  // column -> row (first_row_kept_by)
};

// Whether an empty cell of style `style` shows, through its protection or alignment,
// something its row (`row_style`, when it imposes one) and column (`column_style`) do not:
// its style differs from theirs and one of the two is among `shown_styles`
// (StyleAnalysis::shown_when_empty). The aggressive trim keeps such a cell. A style that
// is not a number says nothing and is not kept for it.
bool shows_beyond_row_and_column(uint32_t style, std::optional<uint32_t> row_style,
                                 std::optional<uint32_t> column_style, const std::set<uint32_t>& shown_styles);

}  // namespace corvane
