// A1-style area references as a defined name or a pivot cache source writes them: a
// plain range ("$A$1:$B$9") and a plain range on one sheet ("Data!$A$1:$B$9",
// "'My sheet'!A1:B9"). Everything else a formula can hold (functions, lists, "#REF!", a
// range across sheets, a sheet of another workbook) is none of these: a caller that must
// prove where data lies treats it as unknown.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// True when the text is one plain range: a cell (B3), two cells (A1:C9), two columns
// (A:C) or two rows (1:9), each column and row optionally fixed with "$". Columns are
// upper-case letters up to XFD, rows 1 to 1048576 written without leading zeros; nothing
// else may stand in the text, white space included.
bool is_plain_range(std::string_view text);

// One plain range on one named sheet.
struct SheetRange {
  std::string sheet;       // quotes removed, doubled quotes undone; references not replaced
  std::string_view range;  // a view into the parsed text
};

// "Sheet!range" or "'Sheet name'!range" with a plain range. Nothing for anything else: no
// sheet, an empty sheet name, a sheet name holding a character no sheet name may hold
// ("[", "]", ":", "\", "/", "?", "*"), so never a range across sheets ("Jan:Mar!A1") or a
// sheet of another workbook ("[1]Data!A1", "'[Book.xlsx]Data'!A1"); an unquoted name
// with anything but letters, digits, "_" and "." (non-ASCII letters included).
std::optional<SheetRange> parse_sheet_range(std::string_view text);

}  // namespace corvane
