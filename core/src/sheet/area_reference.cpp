/*
 * Classifies A1-style text by scanning it by hand. read_range_end sorts one end into a cell, a
 * column or a row. is_plain_range needs either a lone cell or two ends of the same kind around one
 * colon. parse_sheet_range strips a quoted or unquoted sheet name and then tests the rest.
 */
#include "sheet/area_reference.h"

#include <cstdint>

#include "sheet/worksheet_xml.h"

namespace corvane {
namespace {

// What one end of a range names.
enum class RangeEnd { Cell, Column, Row };

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// One end of a range: [$]letters[$]digits, [$]letters or [$]digits, with nothing after.
std::optional<RangeEnd> read_range_end(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '$') ++i;
  const size_t letters_from = i;
  uint32_t column = 0;
  while (i < text.size() && text[i] >= 'A' && text[i] <= 'Z') {
    // Bijective base 26: "AB" gives 1*26+2 = 28. The bound is tested after each letter, so the
    // value never grows far past it.
    column = column * 26 + static_cast<uint32_t>(text[i] - 'A' + 1);
    if (column > kMaxColumn) return std::nullopt;
    ++i;
  }
  const bool has_column = i > letters_from;
  bool fixed_row = false;
  // A "$" between letters and digits fixes the row. With no letters, the "$" read above has
  // already been taken, so "$5" reads as a fixed row.
  if (has_column && i < text.size() && text[i] == '$') {
    fixed_row = true;
    ++i;
  }
  const size_t digits_from = i;
  uint64_t row = 0;
  // A first digit 0 rejects both row 0 and leading zeros such as "A01".
  if (i < text.size() && text[i] == '0') return std::nullopt;
  while (i < text.size() && is_ascii_digit(text[i])) {
    row = row * 10 + static_cast<uint64_t>(text[i] - '0');
    if (row > kMaxRow) return std::nullopt;
    ++i;
  }
  const bool has_row = i > digits_from;
  // Rejects trailing text, an empty end or a lone "$", and "A$", whose "$" has no row after it.
  if (i != text.size() || (!has_column && !has_row) || (fixed_row && !has_row)) return std::nullopt;
  if (has_column && has_row) return RangeEnd::Cell;
  return has_column ? RangeEnd::Column : RangeEnd::Row;
}

bool is_unquoted_sheet_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_ascii_digit(c) || c == '_' || c == '.' ||
         static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

bool is_plain_range(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return read_range_end(text) == RangeEnd::Cell;
  auto first = read_range_end(text.substr(0, colon));
  auto last = read_range_end(text.substr(colon + 1));
  // Without a colon only a cell counts, so "A" or "5" alone fails. With one, both ends must be of
  // one kind: "A1:C9" and "A:C" pass, "A1:C" does not, and a second colon fails inside the last
  // end.
  return first && first == last;
}

std::optional<SheetRange> parse_sheet_range(std::string_view text) {
  std::string sheet;
  size_t i = 0;
  if (i < text.size() && text[i] == '\'') {
    for (++i;; ++i) {
      if (i >= text.size()) return std::nullopt;
      if (text[i] != '\'') {
        sheet.push_back(text[i]);
      } else if (i + 1 < text.size() && text[i + 1] == '\'') {
        sheet.push_back('\'');
        ++i;
      } else {
        ++i;
        break;
      }
    }
  } else {
    for (; i < text.size() && text[i] != '!'; ++i) {
      if (!is_unquoted_sheet_char(text[i])) return std::nullopt;
      sheet.push_back(text[i]);
    }
  }
  if (sheet.empty() || i >= text.size() || text[i] != '!') return std::nullopt;
  // Unquoted names cannot reach here with these characters, so this test only narrows quoted
  // names.
  if (sheet.find_first_of("[]:\\/?*") != std::string::npos) return std::nullopt;
  std::string_view range = text.substr(i + 1);
  if (!is_plain_range(range)) return std::nullopt;
  return SheetRange{std::move(sheet), range};
}

}  // namespace corvane
