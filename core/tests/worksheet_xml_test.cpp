/*
 * Checks the helpers that read worksheet XML events: names and attributes, unsigned numbers, cell
 * references and range extents, row and cell tags, the invisible-cell rule, content tracking,
 * writing events back, and column letters. Events come from test::first_event or owned_events and
 * are passed by view(). Several tests read one tag both with a one-walk reader, namely
 * attribute_values, read_row_tag or read_cell_tag, and with the single-attribute helpers, and
 * require equal results. This keeps the readers in step on repeated, prefixed, malformed and
 * reference-bearing attributes.
 */
#include "sheet/worksheet_xml.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/xml_events.h"

namespace corvane {
namespace {

using test::first_event;
using test::owned_events;

// Only the first colon splits, so 'a:b:c' keeps 'b:c', a leading colon leaves the rest, and a
// trailing colon leaves an empty name.
TEST(WorksheetXml, LocalNameIsTheTextAfterTheFirstColon) {
  struct Case {
    const char* name;
    const char* local;
  } cases[] = {{"x:c", "c"}, {"c", "c"}, {"a:b:c", "b:c"}, {":c", "c"}, {"c:", ""}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(local_name(c.name), c.local) << c.name;
  EXPECT_EQ(local_name(first_event("<x:row r=\"1\"/>").view()), "row");
  EXPECT_EQ(local_name(owned_events("<x:c></x:c>")[1].view()), "c");
}

TEST(WorksheetXml, AttributeValueTakesTheFirstFullNameMatch) {
  struct Case {
    const char* tag;
    const char* name;
    std::optional<std::string> value;
  } cases[] = {
      {"<c r=\"A1\" r=\"B2\"/>", "r", "A1"},   // two of them: the first
      {"<c x:r=\"A1\"/>", "r", std::nullopt},  // a prefixed one does not match
      {"<c x:r=\"A1\"/>", "x:r", "A1"},        // asked for by its written name
      {"<c t=\"a&amp;b\"/>", "t", "a&b"},      // references resolved
      {"<c t=\"&#x41;&lt;\"/>", "t", "A<"},
      {"<c t=\"a&nbsp;b\"/>", "t", "a&nbsp;b"},  // unresolvable: the raw text
      {"<c t='q\"'/>", "t", "q\""},              // single quotes
      {"<c t=\"\"/>", "t", ""},                  // present and empty
      {"<c bad r=\"A1\"/>", "r", "A1"},          // a malformed attribute is skipped
      {"<c r=A1 s=\"3\"/>", "s", "3"},
      {"<c/>", "r", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(attribute_value(first_event(c.tag).view(), c.name), c.value) << c.tag;
    // Read beside other names in one walk, each gets the same value.
    const std::string_view names[] = {"s", c.name, "zz"};
    std::optional<std::string> values[3];
    attribute_values(first_event(c.tag).view(), names, values);
    EXPECT_EQ(values[1], c.value) << c.tag;
    EXPECT_EQ(values[0], attribute_value(first_event(c.tag).view(), "s")) << c.tag;
    EXPECT_EQ(values[2], std::nullopt) << c.tag;
  }
}

// One leading plus and leading zeros are accepted. A minus, spaces, a dot, a hex prefix or a
// second plus refuse, and anything past 4294967295 refuses rather than wrapping. An absent
// optional also gives no number.
TEST(WorksheetXml, UnsignedNumbers) {
  struct Case {
    const char* text;
    std::optional<uint32_t> value;
  } cases[] = {
      {"0", 0u},
      {"12", 12u},
      {"+12", 12u},
      {"007", 7u},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.0", std::nullopt},
      {"++1", std::nullopt},
      {"0x1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_u32_owned(std::string_view(c.text)), c.value) << c.text;
  EXPECT_EQ(parse_u32_owned(std::optional<std::string>()), std::nullopt);
}

// Absent gives 0 but present and unreadable, even empty, gives kStyleNotANumber, so a missing
// style and a broken one stay apart.
TEST(WorksheetXml, U32AttributeGivesZeroWhenAbsentAndTheSentinelWhenNotANumber) {
  struct Case {
    const char* tag;
    uint32_t value;
  } cases[] = {
      {"<c/>", 0},
      {"<c s=\"12\"/>", 12},
      {"<c s=\"+12\"/>", 12},
      {"<c s=\"-1\"/>", kStyleNotANumber},
      {"<c s=\" 1\"/>", kStyleNotANumber},
      {"<c s=\"1.0\"/>", kStyleNotANumber},
      {"<c s=\"4294967296\"/>", kStyleNotANumber},
      {"<c s=\"\"/>", kStyleNotANumber},
      {"<c s=\"&#49;\"/>", 1},  // resolved before reading
  };
  for (const auto& c : cases) EXPECT_EQ(u32_attribute(first_event(c.tag).view(), "s"), c.value) << c.tag;
}

// CellReference holds column then row. Letters count in bijective base 26: AA is 1*26+1 = 27 and
// XFD is 24*676+6*26+4 = 16384, the last accepted column. Row 0 is accepted and rows run to
// 4294967295; lowercase letters, dollar signs and trailing text refuse.
TEST(WorksheetXml, CellReferences) {
  struct Case {
    const char* text;
    std::optional<CellReference> cell;
  } cases[] = {
      {"B3", CellReference{2, 3}},
      {"AA10", CellReference{27, 10}},
      {"XFD1", CellReference{16384, 1}},
      {"XFD1048576", CellReference{16384, 1048576}},
      {"A0", CellReference{1, 0}},
      {"A+1", std::nullopt},
      {"XFE1", std::nullopt},
      {"AAAAAAAAAAAAAAAAAAAA1", std::nullopt},  // stops at the first letter past XFD
      {"$A$1", std::nullopt},
      {"a1", std::nullopt},
      {"1A", std::nullopt},
      {"A", std::nullopt},
      {"", std::nullopt},
      {"A1B", std::nullopt},
      {"A4294967296", std::nullopt},
      {"A4294967295", CellReference{1, 4294967295u}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_cell_reference(c.text), c.cell) << c.text;
}

// Extent holds row then column. Pieces split on white space. In each, the first and last
// colon-separated ends that read give their larger row and column. 'A1:B2 C5' gives rows 2 and 5
// and columns 2 and 3, so {5, 3}. Only a span from A to XFD, or from row 1 to 1048576, counts as
// whole, so B1:XFD1 and A2:A1048576 count in full.
TEST(WorksheetXml, RangeListExtent) {
  struct Case {
    const char* text;
    Extent extent;  // row, column
  } cases[] = {
      {"A1:B2 C5", {5, 3}},
      {"A1:XFD1", {1, 0}},      // a whole row leaves the column alone
      {"A1:A1048576", {0, 1}},  // a whole column leaves the row alone
      {"A2:A1048576", {1048576, 1}},
      {"B1:XFD1", {1, 16384}},
      {"$B$2:$D$9", {9, 4}},
      {"no references", {0, 0}},
      {"", {0, 0}},
      {"C3:A1", {3, 3}},       // the larger of the two ends
      {"A1:Z99:B2", {2, 2}},   // the middle piece does not count
      {"A1:junk:D4", {4, 4}},  // pieces that do not read are skipped
      {"junk:E5", {5, 5}},     // a single piece that reads
      {"A1\t\n  B7\xC2\xA0"
       "C2",
       {7, 3}},  // any Unicode white space separates
      {"A1:XFD1048576", {0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(range_list_extent(c.text), c.extent) << c.text;
}

// Unlike range_list_extent, every end counts, the middle one and whole rows, columns and sheets
// included, so A1:Z99:B2 reaches Z99.
TEST(WorksheetXml, DimensionListExtentCountsEveryPiece) {
  struct Case {
    const char* text;
    Extent extent;
  } cases[] = {
      {"A1:XFD1048576", {1048576, 16384}},
      {"A1:A1048576", {1048576, 1}},
      {"A1:Z99:B2", {99, 26}},
      {"$C$4", {4, 3}},
      {"A1:B2 D3", {3, 4}},
      {"", {0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(dimension_list_extent(c.text), c.extent) << c.text;
}

// Any of customFormat, ht, hidden, outlineLevel, collapsed, customHeight, thickTop or thickBot
// marks a row formatted whatever its value, even '0' or empty; r, spans and prefixed names do not.
// A style comes back only when customFormat is exactly '1' or 'true'. It is then s, or 0 when s is
// absent, or kStyleNotANumber.
TEST(WorksheetXml, RowFormattingAndRowStyle) {
  struct Case {
    const char* tag;
    bool formatted;
    std::optional<uint32_t> style;
  } cases[] = {
      {"<row r=\"1\" customFormat=\"1\"/>", true, 0u},
      {"<row r=\"1\" customFormat=\"0\" s=\"3\"/>", true, std::nullopt},
      {"<row r=\"1\" customFormat=\"true\" s=\"3\"/>", true, 3u},
      {"<row r=\"1\" customFormat=\"TRUE\" s=\"3\"/>", true, std::nullopt},
      {"<row r=\"1\" customFormat=\"1\" s=\"x\"/>", true, kStyleNotANumber},
      {"<row r=\"1\" spans=\"1:3\"/>", false, std::nullopt},
      {"<row r=\"1\" ht=\"\"/>", true, std::nullopt},
      {"<row hidden=\"0\"/>", true, std::nullopt},
      {"<row outlineLevel=\"1\"/>", true, std::nullopt},
      {"<row collapsed=\"1\"/>", true, std::nullopt},
      {"<row customHeight=\"1\"/>", true, std::nullopt},
      {"<row thickTop=\"1\"/>", true, std::nullopt},
      {"<row thickBot=\"1\"/>", true, std::nullopt},
      {"<row x:ht=\"1\"/>", false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto e = first_event(c.tag);
    EXPECT_EQ(row_is_formatted(e.view()), c.formatted) << c.tag;
    EXPECT_EQ(row_style(e.view()), c.style) << c.tag;
    const RowTag row = read_row_tag(e.view());
    EXPECT_EQ(row.formatted, c.formatted) << c.tag;
    EXPECT_EQ(row.style, c.style) << c.tag;
    EXPECT_EQ(row.number, parse_u32_owned(attribute_value(e.view(), "r"))) << c.tag;
  }
}

// For a repeated customFormat the first decides the style: '1' then '0' yields 3, '0' then '1'
// yields none, and the row is formatted either way.
TEST(WorksheetXml, RowTagIsReadInOneWalkAsEachAttributeAlone) {
  struct Case {
    const char* tag;
    std::optional<uint32_t> number;
    std::optional<uint32_t> style;
    bool formatted;
  } cases[] = {
      {"<row/>", std::nullopt, std::nullopt, false},
      {"<row r=\"7\" spans=\"1:3\"/>", 7u, std::nullopt, false},
      {"<row r=\"x\"/>", std::nullopt, std::nullopt, false},
      {"<row r=\"&#55;\"/>", 7u, std::nullopt, false},              // resolved before reading
      {"<row r=\"7\" r=\"8\"/>", 7u, std::nullopt, false},          // a repeated name: the first
      {"<row s=\"3\" customFormat=\"1\" r=\"2\"/>", 2u, 3u, true},  // in any order
      {"<row customFormat=\"1\" customFormat=\"0\" s=\"3\"/>", std::nullopt, 3u, true},
      {"<row customFormat=\"0\" customFormat=\"1\" s=\"3\"/>", std::nullopt, std::nullopt, true},
      {"<row customFormat=\"1\" s=\"3\" s=\"4\"/>", std::nullopt, 3u, true},
      {"<row customFormat=\"&#49;\" s=\"&#52;\"/>", std::nullopt, 4u, true},
      {"<row customFormat=\"1\" s=\"3&nbsp;\"/>", std::nullopt, kStyleNotANumber, true},
      {"<row bad r=\"4\" ht=\"\"/>", 4u, std::nullopt, true},  // a malformed attribute is skipped
      {"<row r='5' spans='1:2' r='6' ht='3'/>", 5u, std::nullopt, true},
  };
  for (const auto& c : cases) {
    auto e = first_event(c.tag);
    const RowTag row = read_row_tag(e.view());
    EXPECT_EQ(row.number, c.number) << c.tag;
    EXPECT_EQ(row.number, parse_u32_owned(attribute_value(e.view(), "r"))) << c.tag;
    EXPECT_EQ(row.style, c.style) << c.tag;
    EXPECT_EQ(row.formatted, c.formatted) << c.tag;
  }
}

// '&#66;3' resolves to 'B3' and reads, while 'B&amp;3' resolves to 'B&3', which is no reference.
TEST(WorksheetXml, CellTagIsReadInOneWalkAsEachAttributeAlone) {
  struct Case {
    const char* tag;
    std::optional<CellReference> reference;
    uint32_t style;
  } cases[] = {
      {"<c/>", std::nullopt, 0},
      {"<c r=\"B3\"/>", CellReference{2, 3}, 0},
      {"<c r=\"B3\" s=\"4\" t=\"s\">", CellReference{2, 3}, 4},
      {"<c t=\"s\" s=\"4\" r=\"B3\">", CellReference{2, 3}, 4},  // in any order
      {"<c s=\"x\" r=\"b3\"/>", std::nullopt, kStyleNotANumber},
      {"<c r=\"\" s=\"\"/>", std::nullopt, kStyleNotANumber},
      {"<c r=\"&#66;3\" s=\"&#52;\"/>", CellReference{2, 3}, 4},  // resolved before reading
      {"<c r=\"B&amp;3\"/>", std::nullopt, 0},
      {"<c r=\"B3&nbsp;\"/>", std::nullopt, 0},                            // unresolvable: the raw text, no reference
      {"<c r=\"B3\" r=\"C4\" s=\"1\" s=\"2\"/>", CellReference{2, 3}, 1},  // repeated: the first
      {"<c r=\"x\" r=\"C4\"/>", std::nullopt, 0},
      {"<c bad r=\"C4\" s=3 s=\"5\"/>", CellReference{3, 4}, 5},  // malformed ones are skipped
      {"<c x:r=\"C4\" x:s=\"5\"/>", std::nullopt, 0},             // prefixed names do not match
  };
  for (const auto& c : cases) {
    auto e = first_event(c.tag);
    const CellTag tag = read_cell_tag(e.view());
    EXPECT_EQ(tag.reference, c.reference) << c.tag;
    EXPECT_EQ(tag.reference, parse_cell_reference(attribute_value(e.view(), "r").value_or(""))) << c.tag;
    EXPECT_EQ(tag.style, c.style) << c.tag;
    EXPECT_EQ(tag.style, u32_attribute(e.view(), "s")) << c.tag;
    // Read into a tag that held another cell's: set whole.
    CellTag reused{CellReference{9, 9}, 9};
    read_cell_tag(e.view(), reused);
    EXPECT_EQ(reused.reference, c.reference) << c.tag;
    EXPECT_EQ(reused.style, c.style) << c.tag;
  }
}

// From the cases: a row test compares the cell with the row style. With neither row nor column
// style given, it compares with 0. A given column style adds a column test and, without a row
// style, drops the row test. Each test passes when both styles are equal or both blank (0 and 4
// here), and every test that applies must pass. kStyleNotANumber never passes, not even against
// itself.
TEST(WorksheetXml, CellIsInvisible) {
  const BlankStyles blank{0, 4};
  const BlankStyles none;
  struct Case {
    uint32_t style;
    std::optional<uint32_t> row, column;
    const BlankStyles& b;
    bool invisible;
  } cases[] = {
      {4, {}, {}, blank, true},  // 4 and the governing 0 are both blank
      {5, {}, {}, blank, false},
      {5, 5u, {}, blank, true},   // equal to the row style
      {4, 5u, {}, blank, false},  // 5 is not blank
      {0, {}, {}, none, true},    // equal styles need no blank set
      {4, {}, {}, none, false},
      {7, {}, 7u, none, true},  // only a column style: no row test
      {4, {}, 0u, blank, true},
      {4, {}, 5u, blank, false},
      {4, 0u, 5u, blank, false},  // both tests apply
      {5, 5u, 5u, none, true},
      {kStyleNotANumber, {}, {}, blank, false},
      {kStyleNotANumber, kStyleNotANumber, {}, none, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cell_is_invisible(c.style, c.row, c.column, c.b), c.invisible)
        << c.style << " row " << c.row.value_or(99) << " column " << c.column.value_or(99);
}

// Every event of the c element, its start and end included, goes through track_cell_content. A v,
// f or is element, matched by local name, sets has_value_element. Text inside one sets
// has_content, as do an f element and CDATA even when empty; text outside them and extLst do not.
// in_value_text must be clear once the cell closes.
TEST(WorksheetXml, TrackCellContent) {
  struct Case {
    const char* children;  // the events inside one c element
    bool content, value_element;
  } cases[] = {
      {"", false, false},
      {"<v>7</v>", true, true},
      {"<v> </v>", true, true},  // white space is content
      {"<v></v>", false, true},
      {"<v/>", false, true},
      {"<f/>", true, true},  // a formula is content even when empty
      {"<f></f><v/>", true, true},
      {"<is><t></t></is>", false, true},  // an inline string with an empty text
      {"<is><t>x</t></is>", true, true},
      {"<is><r><t>x</t></r></is>", true, true},
      {"<is/>", false, true},
      {"<v><![CDATA[]]></v>", true, true},  // CDATA counts even when empty
      {"<v>&amp;</v>", true, true},
      {"<v/> text", false, true},  // text outside a value element
      {"<x:v>1</x:v>", true, true},
      {"<extLst><ext>1</ext></extLst>", false, false},
  };
  for (const auto& c : cases) {
    CellContent content;
    for (const auto& e : owned_events(std::string("<c>") + c.children + "</c>")) track_cell_content(content, e.view());
    EXPECT_EQ(content.has_content, c.content) << c.children;
    EXPECT_EQ(content.has_value_element, c.value_element) << c.children;
    EXPECT_FALSE(content.in_value_text) << c.children;
  }
}

// Round trips keep the source byte for byte, including spacing inside tags, CDATA, comments,
// processing instructions, a DOCTYPE with an internal subset, and multibyte UTF-8.
TEST(WorksheetXml, WriteEventsReproducesTheSource) {
  for (const char* xml : {
           "<cfRule type=\"cellIs\" priority=\"1\"><formula>A1&gt;0</formula></cfRule>",
           "<x:a  b = 'c' ><y/>text<![CDATA[<>]]><!-- c --><?pi x?>&#65;</x:a >",
           "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"x\">]><a/>",
           "<a>caf\xC3\xA9</a>",
       }) {
    EXPECT_EQ(write_events(owned_events(xml)), xml);
  }
  // Bytes that are not UTF-8 become U+FFFD.
  EXPECT_EQ(write_events(owned_events("<a>\xFF</a>")), "<a>\xEF\xBF\xBD</a>");
  EXPECT_EQ(write_events({}), "");
}

// The message joins the part path and the given place into fixed wording, as a Package error.
TEST(WorksheetXml, EndsInsideErrorAndColumnLetters) {
  CoreError e = worksheet_ends_inside_error("xl/worksheets/Sheet1.xml", "a cell");
  EXPECT_EQ(e.kind(), ErrorKind::Package);
  EXPECT_EQ(e.text(), "worksheet XML in xl/worksheets/Sheet1.xml: the part ends inside a cell");

  // Letters count in bijective base 26 with no zero digit: 703 is 27*26+1, giving AAA, and 0 gives
  // no letters.
  struct Case {
    uint32_t column;
    const char* letters;
  } cases[] = {{0, ""},    {1, "A"},    {26, "Z"},    {27, "AA"},     {52, "AZ"},
               {53, "BA"}, {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}, {4294967295u, "MWLQKWU"}};
  for (const auto& c : cases) EXPECT_EQ(column_letters(c.column), c.letters) << c.column;
  // Every column up to kMaxColumn must read back through parse_cell_reference, so the two
  // conversions agree across the full range.
  for (uint32_t column = 1; column <= kMaxColumn; ++column)
    ASSERT_EQ(parse_cell_reference(column_letters(column) + "1"), (CellReference{column, 1}));
}

}  // namespace
}  // namespace corvane
