/*
 * Tests hoist_column_definitions, which takes the events of a sheet's cols element (possibly
 * none), a map from column number to style, a namespace prefix and the sheet's declared default
 * width. It returns new cols events in which each hoisted column carries its style. A source col
 * covering that column is split around it, keeping its other attributes. A hoisted column that no
 * source col covers gets a new col at the default width, with consecutive such columns of one
 * style merged into one element. When such an uncovered column exists and new_column_width rejects
 * the declared width, the result is an error naming the column instead.
 */
#include "sheet/hoist.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/metadata_fixtures.h"
#include "support/sheet_support.h"
#include "support/xml_events.h"

namespace corvane {
namespace {

using test::events_text;
using test::outcome;
using test::owned_events;
using Hoist = std::map<uint32_t, uint32_t>;

// The sheet's declared default width, which new definitions take.
constexpr std::string_view kW = "12.5";

// The new definitions' text, or the error's.
std::string hoisted(std::string_view cols, const Hoist& hoist, std::string_view prefix = "",
                    std::string_view width = kW) {
  // Turns an error result into its message text, so that a refused hoist can be compared as a
  // string just like a successful one.
  auto out = hoist_column_definitions(owned_events(cols), hoist, prefix, width);
  return out ? events_text(*out) : outcome(out);
}

// Builds the expected text of a new definition, with min, max, width and style in that order, all
// in double quotes.
std::string new_col(std::string_view name, uint32_t min, uint32_t max, uint32_t style, std::string_view width = kW) {
  return "<" + std::string(name) + " min=\"" + std::to_string(min) + "\" max=\"" + std::to_string(max) + "\" width=\"" +
         std::string(width) + "\" style=\"" + std::to_string(style) + "\"/>";
}

// Each case's what string states the rule it checks. For example, source 1..5 with style 2 and
// hoist {3: 7} splits into 1..2 with style 2, 3..3 with style 7 and 4..5 with style 2. In the
// no-cols case, columns 3 and 4 share style 7 and merge into one col, column 6 stands alone, and
// column 7 gets its own col because its style is 8.
TEST(ColumnHoist, Table) {
  struct Case {
    const char* what;
    std::string cols;
    Hoist hoist;
    std::string prefix;
    std::string expected;
  } cases[] = {
      {"a hoisted column in the middle of a source range splits it, keeping its other attributes",
       "<cols><col min=\"1\" max=\"5\" width=\"12\" customWidth=\"1\" style=\"2\"/></cols>",
       {{3, 7}},
       "",
       "<cols><col min=\"1\" max=\"2\" width=\"12\" customWidth=\"1\" style=\"2\"/>"
       "<col min=\"3\" max=\"3\" width=\"12\" customWidth=\"1\" style=\"7\"/>"
       "<col min=\"4\" max=\"5\" width=\"12\" customWidth=\"1\" style=\"2\"/></cols>"},
      {"no cols: runs of consecutive columns with one style, each with the default width",
       "",
       {{3, 7}, {4, 7}, {6, 7}, {7, 8}},
       "",
       "<cols>" + new_col("col", 3, 4, 7) + new_col("col", 6, 6, 7) + new_col("col", 7, 7, 8) + "</cols>"},
      {"no cols, prefixed sheet data",
       "",
       {{3, 7}, {4, 7}, {6, 7}, {7, 8}},
       "x",
       "<x:cols>" + new_col("x:col", 3, 4, 7) + new_col("x:col", 6, 6, 7) + new_col("x:col", 7, 7, 8) + "</x:cols>"},
      {"an untouched source col comes back unchanged as an empty element, after a new one with a lower min",
       "<cols><col min=\"10\" max=\"12\" width=\"3\" customWidth=\"1\"></col></cols>",
       {{3, 7}},
       "",
       "<cols>" + new_col("col", 3, 3, 7) + "<col min=\"10\" max=\"12\" width=\"3\" customWidth=\"1\"/></cols>"},
      {"a source col with min above max covers nothing and writes nothing",
       "<cols><col min=\"8\" max=\"6\" style=\"1\"/></cols>",
       {{7, 7}},
       "",
       "<cols>" + new_col("col", 7, 7, 7) + "</cols>"},
      {"a source col without style: only the hoisted segment gets one",
       "<cols><col min=\"1\" max=\"3\" width=\"5\"/></cols>",
       {{2, 4}},
       "",
       "<cols><col min=\"1\" max=\"1\" width=\"5\"/><col min=\"2\" max=\"2\" width=\"5\" style=\"4\"/>"
       "<col min=\"3\" max=\"3\" width=\"5\"/></cols>"},
      {"max 16385 covers up to 16384; unhoisted it is written back with its max",
       "<cols><col min=\"16000\" max=\"16385\" width=\"2\"/></cols>",
       {{1, 5}},
       "",
       "<cols>" + new_col("col", 1, 1, 5) + "<col min=\"16000\" max=\"16385\" width=\"2\"/></cols>"},
      {"the largest max is split once over its whole range",
       "<cols><col min=\"1\" max=\"4294967295\" width=\"2\" style=\"1\"/></cols>",
       {{5, 9}},
       "",
       "<cols><col min=\"1\" max=\"4\" width=\"2\" style=\"1\"/><col min=\"5\" max=\"5\" width=\"2\" style=\"9\"/>"
       "<col min=\"6\" max=\"4294967295\" width=\"2\" style=\"1\"/></cols>"},
      {"the largest column itself hoisted ends the walk there",
       "<cols><col min=\"4294967294\" max=\"4294967295\" style=\"1\"/></cols>",
       {{4294967295u, 9}},
       "",
       "<cols><col min=\"4294967294\" max=\"4294967294\" style=\"1\"/>"
       "<col min=\"4294967295\" max=\"4294967295\" style=\"9\"/>" +
           new_col("col", 4294967295u, 4294967295u, 9) + "</cols>"},
      {"white space and comments between the col elements move in front of them",
       "<cols>\n  <col min=\"1\" max=\"1\"/>\n  <!--c-->\n  <col min=\"2\" max=\"2\"/>\n</cols>",
       {{5, 1}},
       "",
       "<cols>\n  \n  <!--c-->\n  \n<col min=\"1\" max=\"1\"/><col min=\"2\" max=\"2\"/>" + new_col("col", 5, 5, 1) +
           "</cols>"},
      {"an empty cols element becomes a start tag, the new cols and an end tag",
       "<cols/>",
       {{2, 3}},
       "",
       "<cols>" + new_col("col", 2, 2, 3) + "</cols>"},
      {"the start tag keeps its attributes and a prefixed name names the col elements",
       "<x:cols a='1'><x:col min=\"1\" max=\"2\"/></x:cols>",
       {{2, 6}},
       "",
       "<x:cols a='1'><x:col min=\"1\" max=\"1\"/><x:col min=\"2\" max=\"2\" style=\"6\"/></x:cols>"},
      {"split segments keep the source's quotes; style goes last",
       "<cols><col min='1' max='3' width='8' style='2' title='say \"hi\"'/></cols>",
       {{3, 5}},
       "",
       "<cols><col min=\"1\" max=\"2\" width='8' title='say \"hi\"' style='2'/>"
       "<col min=\"3\" max=\"3\" width='8' title='say \"hi\"' style=\"5\"/></cols>"},
      {"a hoisted column covered by one source col and next to another stays with its source",
       "<cols><col min=\"1\" max=\"2\" style=\"1\"/><col min=\"3\" max=\"3\" style=\"1\"/></cols>",
       {{2, 4}, {3, 4}},
       "",
       "<cols><col min=\"1\" max=\"1\" style=\"1\"/><col min=\"2\" max=\"2\" style=\"4\"/>"
       "<col min=\"3\" max=\"3\" style=\"4\"/></cols>"},
      {"covered columns break a run of hoist-only columns",
       "<cols><col min=\"4\" max=\"4\"/></cols>",
       {{3, 7}, {4, 7}, {5, 7}},
       "",
       "<cols>" + new_col("col", 3, 3, 7) + "<col min=\"4\" max=\"4\" style=\"7\"/>" + new_col("col", 5, 5, 7) +
           "</cols>"},
      {"empty source ranges write nothing, whatever their order",
       "<cols><col min=\"7\" max=\"6\" a=\"1\"/><col min=\"2\" max=\"2\" a=\"2\"/><col min=\"2\" max=\"1\" "
       "a=\"3\"/></cols>",
       {{7, 1}},
       "",
       "<cols><col min=\"2\" max=\"2\" a=\"2\"/>" + new_col("col", 7, 7, 1) + "</cols>"},
      {"min and max that are not numbers read as 0",
       "<cols><col min=\"x\" max=\"2\"/></cols>",
       {{1, 3}},
       "",
       "<cols><col min=\"0\" max=\"0\"/><col min=\"1\" max=\"1\" style=\"3\"/><col min=\"2\" max=\"2\"/></cols>"},
  };
  // Prints the case's what string on failure so it is clear which rule broke.
  for (const auto& c : cases) EXPECT_EQ(hoisted(c.cols, c.hoist, c.prefix), c.expected) << c.what;
}

TEST(ColumnHoist, AnEmptyHoistGivesTheEventsBack) {
  std::string cols = "<cols>\n<col min=\"1\" max=\"2\" width=\"3\"></col>\n</cols>";
  // With no hoisted columns the events come back exactly as given: the col keeps its separate end
  // tag and the newlines stay in place, and empty input stays empty.
  EXPECT_EQ(hoisted(cols, {}), cols);
  EXPECT_EQ(hoisted("", {}), "");
}

// A new definition shows at the width the column showed only when the sheet declares
// its default width plainly; otherwise a column that no source col defines cannot be
// hoisted, and nothing is made.
TEST(ColumnHoist, NewColumnsTakeTheDeclaredDefaultWidthOrNothingIsMade) {
  // The refusal message names the hoisted column that lacks a definition, here column 2.
  const std::string refused = "Verification: hoisted column 2 has no definition and the sheet no exact default width";
  struct Case {
    std::string declared;
    std::optional<std::string> width;
  } cases[] = {{"10.5", "10.5"}, {"12", "12"}, {".5", ".5"},  {"255", "255"}, {"0.0001", "0.0001"},
               {"", {}},         {"0", {}},    {"0.0", {}},   {"255.5", {}},  {"300", {}},
               {"1.5e1", {}},    {"abc", {}},  {"-3", {}},    {"+3", {}},     {"1e", {}},
               {"1 ", {}},       {" 1", {}},   {"\"9\"", {}}, {"1&amp;", {}}, {".", {}}};
  // The accepted widths are plain unsigned decimals above 0 and no greater than 255. Zero, a sign,
  // an exponent, surrounding spaces, quotes, an entity or a lone point are all refused.
  for (const auto& c : cases) {
    EXPECT_EQ(new_column_width(c.declared), c.width) << c.declared;
    // With no source cols, column 2 needs a new definition. It either takes the accepted width or
    // the whole hoist is refused with the message.
    EXPECT_EQ(hoisted("", {{2, 3}}, "", c.declared),
              c.width ? "<cols>" + new_col("col", 2, 2, 3, *c.width) + "</cols>" : refused)
        << c.declared;
  }
  // Split segments of a source col keep the source's own width, or none, whatever the
  // sheet declares.
  for (std::string_view declared : {"20", ""})
    EXPECT_EQ(hoisted("<cols><col min=\"1\" max=\"2\"/></cols>", {{2, 3}}, "", declared),
              "<cols><col min=\"1\" max=\"1\"/><col min=\"2\" max=\"2\" style=\"3\"/></cols>");
  // One column without a definition is enough to refuse the whole hoist.
  EXPECT_EQ(hoisted("<cols><col min=\"1\" max=\"2\"/></cols>", {{2, 3}, {5, 3}}, "", ""),
            "Verification: hoisted column 5 has no definition and the sheet no exact default width");
}

// Two hoisted columns fall inside one source range and one lies outside every range. Reparsing the
// output must reproduce the same text, starting with a start tag and ending with an end tag.
TEST(ColumnHoist, OutputReadsBackAsTheSameEvents) {
  std::string out =
      hoisted("<cols a=\"1\">\n<col min='1' max='9' width=\"2\" style=\"1\"></col></cols>", {{2, 4}, {3, 4}, {20, 1}});
  std::vector<OwnedXmlEvent> again = owned_events(out);
  EXPECT_EQ(events_text(again), out);
  EXPECT_EQ(again.front().kind(), XmlEventKind::StartTag);
  EXPECT_EQ(again.back().kind(), XmlEventKind::EndTag);
}

TEST(ColumnHoist, AHugeRangeAndAManyColumnHoistWalkOnlyTheEntriesInside) {
  Hoist hoist;
  // Stepping by 2 hoists the 8192 odd columns from 1 to 16383, so no two are adjacent and each
  // needs its own col element.
  for (uint32_t c = 1; c <= 16384; c += 2) hoist[c] = 5;
  std::string cols = "<cols>";
  // Each source covers 20000 up to the largest column, beyond every hoisted column, so no source
  // is split and all 2000 come back unchanged.
  for (int i = 0; i < 2000; ++i) cols += "<col min=\"20000\" max=\"4294967295\" width=\"1\"/>";
  cols += "</cols>";
  auto out = hoist_column_definitions(owned_events(cols), hoist, "", kW);
  // 8192 hoist-only columns (none adjacent), 2000 sources unchanged, start and end tags.
  ASSERT_TRUE(out);
  // The count is 8192 new definitions plus the 2000 sources plus the cols start and end tags.
  EXPECT_EQ(out->size(), 8192u + 2000u + 2u);
}

}  // namespace
}  // namespace corvane
