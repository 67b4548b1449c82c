// What one streaming pass over each worksheet records for the reductions: where the
// data ends, where cells that show nothing lie, which ranges the sheet refers to, what
// the dimension claims, the styles and shared strings used, and the conditional
// formatting blocks with their rules. Nothing is changed.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core_error.h"
#include "inspect.h"
#include "package_limits.h"
#include "platform/file.h"
#include "run.h"
#include "sheet_cf.h"
#include "styles.h"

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

struct StyleCells {
  uint64_t count = 0;
  uint32_t last_row = 0;
};

struct ColumnCells {
  uint64_t cell_count = 0;
  std::map<uint32_t, StyleCells> by_style;  // contentless positioned cells by style
  uint32_t last_painted_row = 0;
  uint32_t last_empty_string_row = 0;
};

struct WorksheetScan {
  std::vector<ConditionalFormatBlock> cf_blocks;
  std::vector<uint32_t> cf_priorities;
  std::set<uint32_t> styles_used;
  std::set<uint32_t> shared_strings_used;
  std::map<uint32_t, uint32_t> column_styles;
  uint64_t cell_count = 0;
  std::map<uint32_t, ColumnCells> column_cells;
  uint64_t empty_form_cell_count = 0;
  uint64_t contentless_cells = 0;
  Extent content_extent;
  Extent referenced_extent;
  Extent dimension_extent;
  Extent painted_extent;
  Extent empty_string_extent;
  Extent written_extent;
  uint32_t last_formatted_row = 0;
  bool has_table_parts = false;
  // Rows and cells whose position is only implied by the ones before them (a `row`
  // without a usable `r`, a `c` without a usable reference). Dropping a row or a cell
  // in front of one would move it, so the planners that drop leave such sheets alone.
  uint64_t implied_positions = 0;
};

// Worksheet part name as stored -> its scan.
using SheetScans = std::map<std::string, WorksheetScan>;

// Scans every member labelled "worksheet", in member-table order.
Result<SheetScans> scan_worksheets(const File& source, const std::vector<PartEntry>& parts,
                                   const MetadataParts& metadata_parts, const BlankStyles& blank_styles,
                                   const PackageLimits& limits, RunContext& ctx);

}  // namespace corvane
