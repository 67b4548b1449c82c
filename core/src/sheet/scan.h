// What one streaming pass over each worksheet records for the reductions: where the
// data ends, where cells that show nothing lie, which ranges the sheet refers to, what
// the dimension claims, and the conditional formatting blocks with their rules. Nothing
// is changed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/core_error.h"
#include "base/package_limits.h"
#include "base/run.h"
#include "package/inspect.h"
#include "package/relationships.h"
#include "platform/file.h"
#include "sheet/cf.h"
#include "sheet/hoist.h"
#include "sheet/styles.h"

namespace corvane {

// A row and a column, row first, each raised independently to the largest value seen.
struct Extent {
  uint32_t row = 0;
  uint32_t column = 0;

  void raise(uint32_t r, uint32_t c) {
    if (r > row) row = r;
    if (c > column) column = c;
  }
  void raise(const Extent& e) { raise(e.row, e.column); }
  bool operator==(const Extent&) const = default;
};

// The content flags of the cell being read (see track_cell_content in
// sheet/worksheet_xml.h); all false when the cell starts.
struct CellContent {
  bool has_content = false;        // a formula, or a value or text element holding text
  bool has_value_element = false;  // an f, v, t or is element, empty or not
  bool in_value_text = false;      // inside an f, v or t element
};

struct StyleCells {
  uint64_t count = 0;
  uint32_t last_row = 0;
};

// What the trim of the used range judges a contentless cell by, besides its position: its
// style, the style its row imposes (when the row is custom-formatted) and whether it
// holds a value element.
struct ContentlessKind {
  uint32_t style = 0;
  std::optional<uint32_t> row_style;
  bool has_value_element = false;
  auto operator<=>(const ContentlessKind&) const = default;
};

struct ColumnCells {
  uint64_t cell_count = 0;
  std::map<uint32_t, StyleCells> by_style;  // contentless positioned cells by style
  uint32_t last_painted_row = 0;
  uint32_t last_empty_string_row = 0;
  // The last row of the contentless cells of each kind, so that the rewrite can tell how
  // far the cells it keeps reach.
  std::map<ContentlessKind, uint32_t> last_row_by_kind;
  // Row 1 holds a contentless cell that is not invisible, and the first row below it of a
  // contentless cell that is not bare (0 when none): LibreOffice prints the format of an
  // empty column's first row only when a cell formatted otherwise follows it.
  bool first_row_painted = false;
  uint32_t first_formatted_row_below = 0;
};

struct WorksheetScan {
  std::vector<ConditionalFormatBlock> cf_blocks;
  std::vector<uint32_t> cf_priorities;
  std::map<uint32_t, uint32_t> column_styles;
  HoistableColumns hoistable_columns;  // which columns a style hoist leaves at their width
  uint64_t cell_count = 0;
  std::map<uint32_t, ColumnCells> column_cells;
  uint64_t empty_form_cell_count = 0;
  uint64_t contentless_cells = 0;
  // Contentless invisible cells that hold a value element: what empty-strings drops, and
  // those of them invisible even without blank styles (their style is their row's and
  // column's).
  uint64_t empty_string_cells = 0;
  uint64_t bare_empty_string_cells = 0;
  Extent content_extent;
  Extent referenced_extent;
  Extent dimension_extent;
  Extent painted_extent;
  Extent empty_string_extent;
  // Contentless cells without a value element whose style is the one their row and
  // column show (invisible even without blank styles): the used-range reductions drop
  // such a cell wherever it lies outside the referenced ranges.
  Extent bare_extent;
  Extent written_extent;
  // Every contentless positioned cell; what a plan counts on for the cells it keeps when
  // the sheet's column_cells was dropped.
  Extent contentless_extent;
  uint32_t last_formatted_row = 0;
  // The sheet's format hides every row it does not write (`zeroHeight`): a written row,
  // formatted or not, is a row shown, so none may go and each one counts as formatted.
  bool rows_hidden_by_default = false;
  bool has_table_parts = false;
  // The sheet's conditional formatting was more than a scan may hold in memory: its
  // blocks and priorities were dropped, and the merge leaves the sheet alone.
  bool cf_over_bound = false;
  // The sheet's cells named more columns and styles than a scan may hold in memory:
  // column_cells was dropped (it stays empty), so no column takes a hoisted style and
  // the used-range planners judge the sheet by its extents.
  bool columns_over_bound = false;
  // Rows and cells whose position is only implied by the ones before them (a `row`
  // without a usable `r`, a `c` without a usable reference). Dropping a row or a cell
  // in front of one would move it, so the planners that drop leave such sheets alone.
  uint64_t implied_positions = 0;
  // Rows and cells whose position does not come after the one before them (a row number
  // not above the previous row's, a cell not right of or below the previous cell). A kept
  // row or cell then can look like a dropped one, so the same planners leave such
  // sheets alone.
  uint64_t unordered_positions = 0;
};

// True when the reductions that drop rows and cells may plan the sheet: every row and
// cell states its own position and each comes after the one before it, so dropping some
// moves none of the others and the verification tells each kept one from a dropped one.
bool rows_and_cells_can_be_dropped(const WorksheetScan& scan);

// Worksheet part name as stored -> its scan.
using SheetScans = std::map<std::string, WorksheetScan>;

// Scans every member labelled "worksheet", in member-table order, streaming each one
// from the source's archive through the XML reader with an 8192-byte buffer. A sheet whose
// text is UTF-16 (valid XML, but not read here) gets no scan: no planner plans it, and it
// is copied as it is. The first failure ends the call:
// - a worksheet member cannot be opened: CoreError::Zip;
// - the reader fails: Package "worksheet XML in {part}: {reader error}";
// - the part ends inside a conditional-formatting block, a tracked cell or a row:
//   worksheet_ends_inside_error with "a conditional format", "a cell" or "a row";
// - more XML events than max_metadata_xml_events x 4000 (no cap when that is 0 or does
//   not fit in 64 bits): ResourceLimit "XML event count in {part}";
// - a stop or a passed deadline at a heartbeat (every 4096 events, stage Read):
//   Cancelled;
// - the errors of read_table_extents.
// The conditional formatting of a sheet (its captured blocks with their rules, and its
// rule priorities) may hold up to max_metadata_part_bytes of memory, and that of all
// sheets together up to max_total_metadata_bytes; a sheet that would pass either drops
// all of it and is marked cf_over_bound, and the scan goes on.
// Likewise, the entries of a sheet's column_cells (one per column and one per column and
// style) may hold up to max_metadata_part_bytes, and those of all sheets together up to
// max_total_metadata_bytes; a sheet that would pass either drops its column_cells and is
// marked columns_over_bound, and the scan goes on.
// A column past 16384 is never recorded: `col` ranges are clamped to it, and a cell
// whose implied column would pass it has no position.
Result<SheetScans> scan_worksheets(const ZipArchive& source, const std::vector<PartEntry>& parts,
                                   const RetainedParts& metadata_parts, const BlankStyles& blank_styles,
                                   const PackageLimits& limits, RunContext& ctx);

// The cell being read.
struct CellProbe {
  uint32_t column = 0;
  uint32_t row = 0;
  uint32_t style = 0;
  CellContent content;
  uint8_t invisible = 0;              // 0: not invisible, 1: invisible, 2: no position, not tracked
  bool bare = false;                  // invisible even without blank styles
  std::optional<uint32_t> row_style;  // the style its row imposes, when custom-formatted
};

// Records one finished positioned cell without content: counted in contentless_cells
// and raising contentless_extent, and in its column's by_style; an invisible one raises
// the empty-string marks only when it holds a value element (and is then counted in
// empty_string_cells); any other raises the painted marks. A bare one without a value
// element raises bare_extent. Nothing of column_cells is touched once the sheet is
// columns_over_bound. Returns the memory of the entries of column_cells it made (its
// column, its style in by_style and its kind in last_row_by_kind).
uint64_t record_cell_key(WorksheetScan& scan, const CellProbe& cell);

// The memory one entry of column_cells holds, and one entry of a column's by_style.
inline constexpr uint64_t kHeldColumnBytes = sizeof(std::map<uint32_t, ColumnCells>::value_type) + 32;
inline constexpr uint64_t kHeldStyleBytes = sizeof(std::map<uint32_t, StyleCells>::value_type) + 32;
inline constexpr uint64_t kHeldKindBytes = sizeof(std::map<ContentlessKind, uint32_t>::value_type) + 32;

// Reads the extents of the table parts a sheet names through its relationships part
// (found in metadata_parts by the sheet's lower-cased name) into referenced_extent.
// has_table_parts is cleared only when the sheet's relationships name at least one
// table and every one of them was retained and read. The errors are those of
// parse_relationships (with a counter of its own) and table_extent.
Status read_table_extents(std::string_view sheet_part_name, WorksheetScan& scan, const RetainedParts& metadata_parts,
                          const MemberNames& members, const PackageLimits& limits, RunContext& ctx);

// The extent of the `ref` of every `table` and `autoFilter` element of a table part.
// A reader error is Package "table XML in {part}: {reader error}".
Result<Extent> table_extent(std::string_view table_bytes, std::string_view table_part_name);

}  // namespace corvane
