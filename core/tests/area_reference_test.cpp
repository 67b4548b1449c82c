/*
 * Table-driven tests for two parsers of spreadsheet references. is_plain_range accepts single
 * cells, cell ranges, and whole-column or whole-row ranges, each with optional $ anchors.
 * parse_sheet_range splits one sheet-qualified range into its sheet name and its range. Each case
 * runs under SCOPED_TRACE with its text, so a failing row names itself.
 */
#include "sheet/area_reference.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The grid's last cell XFD1048576 is accepted. One column past it (XFE1) or one row past it
// (A1048577) is refused, as are row 0, leading zeros, lowercase letters, stray spaces and a
// column-to-row mix like A:9.
TEST(AreaReference, PlainRanges) {
  struct Case {
    std::string text;
    bool plain;
  };
  const Case cases[] = {
      {"A1", true},        {"$A$1:$B$101", true}, {"A$1:$B9", true},     {"XFD1048576", true}, {"A:C", true},
      {"$A:$A", true},     {"1:9", true},         {"$1:$1048576", true}, {"", false},          {"A", false},
      {"1", false},        {"$", false},          {"A$", false},         {"$A$", false},       {"A0", false},
      {"A01", false},      {"XFE1", false},       {"A1048577", false},   {"a1", false},        {"A1:", false},
      {":A1", false},      {"A1:B", false},       {"A:9", false},        {"A1:B2:C3", false},  {"#REF!", false},
      {"A1:#REF!", false}, {"A1,B2", false},      {" A1", false},        {"A1 ", false},       {"A+1", false},
      {"$$A1", false},     {"A1:B2 ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_plain_range(c.text), c.plain);
  }
}

TEST(AreaReference, RangesOnOneSheet) {
  struct Case {
    std::string text;
    std::optional<std::string> sheet;  // nothing: not a range on one sheet
    std::string range;
  };
  // Quoted names undouble their apostrophes and may hold '!'. A bracketed workbook index, a ':'
  // span of sheets, an unquoted space, an empty name, or anything beyond one qualified range
  // yields nothing.
  const Case cases[] = {
      {"Data!$A$1:$B$101", "Data", "$A$1:$B$101"},
      {"'My sheet'!A1:B9", "My sheet", "A1:B9"},
      {"'It''s'!A1", "It's", "A1"},
      {"'A!B'!C:D", "A!B", "C:D"},
      {"Data_2.x!1:3", "Data_2.x", "1:3"},
      {"D\xC3\xA4ten!A1", "D\xC3\xA4ten", "A1"},
      {"#REF!$A$1:$B$101", std::nullopt, ""},
      {"Data!#REF!", std::nullopt, ""},
      {"[1]Data!$A$1", std::nullopt, ""},
      {"'[Book2.xlsx]Data'!$A$1", std::nullopt, ""},
      {"'C:\\x\\[Book2.xlsx]Data'!$A$1", std::nullopt, ""},
      {"Jan:Mar!A1", std::nullopt, ""},
      {"'Jan:Mar'!A1", std::nullopt, ""},
      {"My sheet!A1", std::nullopt, ""},
      {"''!A1", std::nullopt, ""},
      {"!A1", std::nullopt, ""},
      {"'Data!A1", std::nullopt, ""},
      {"'Data'A1", std::nullopt, ""},
      {"A1:B2", std::nullopt, ""},
      {"OFFSET(Data!$A$1,0,0,2,2)", std::nullopt, ""},
      {"Data!A1,Data!B2", std::nullopt, ""},
      {"Data!A1:Data!B2", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_sheet_range(c.text);
    // ASSERT rather than EXPECT, because the lines below dereference the result only when both
    // sides agree it exists.
    ASSERT_EQ(parsed.has_value(), c.sheet.has_value());
    if (!parsed) continue;
    EXPECT_EQ(parsed->sheet, *c.sheet);
    EXPECT_EQ(parsed->range, c.range);
  }
}

}  // namespace
}  // namespace corvane
