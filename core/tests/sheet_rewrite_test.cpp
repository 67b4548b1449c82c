/*
 * Tests of the worksheet rewrite and its verification. Most cases go through run_cases: a
 * PlanSetup fills a fresh plan and scan, and worksheet_xml wraps the body into a whole sheet. The
 * output is compared with the expected sheet, verified against the source, and rewritten again in
 * chunks of 1 and 5, which must give the same bytes. Other tests call rewrite_worksheet directly
 * for errors from malformed XML, failing sources and writers, the RewriteEffects it records,
 * memory bounds on held elements, HeldWhiteSpace's bound, and the progress heartbeat and
 * cancellation.
 */
#include "sheet/rewrite.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/candidate.h"
#include "platform/limited_output.h"
#include "sheet/cf_read.h"
#include "sheet/held_white_space.h"
#include "sheet/worksheet_xml.h"
#include "support/memory_file.h"
#include "support/sheet_support.h"
#include "support/temp_dir.h"
#include "support/xml_events.h"
#include "zip/reader.h"
#include "zip/writer.h"

namespace corvane {
namespace {

using test::kSheetPart;
using test::outcome;
using test::owned_events;
using test::rewrite_text;
using test::TestRun;
using test::verify_text;
using test::worksheet_xml;

using PlanSetup = std::function<void(WorksheetEditPlan&, WorksheetScan&)>;

// Blocks 0 and 1 carry the same cellIs rule at different priorities, for A1 and A2. kCfB1's
// expression rule is never merged in these tests.
const char kCfA1[] =
    "<conditionalFormatting sqref=\"A1\"><cfRule type=\"cellIs\" priority=\"1\" operator=\"equal\"><formula>1</formula>"
    "</cfRule></conditionalFormatting>";
const char kCfA2[] =
    "<conditionalFormatting sqref=\"A2\"><cfRule type=\"cellIs\" priority=\"2\" operator=\"equal\"><formula>1</formula>"
    "</cfRule></conditionalFormatting>";
const char kCfB1[] =
    "<conditionalFormatting sqref=\"B1\"><cfRule type=\"expression\" priority=\"3\"><formula>A1&gt;0</formula>"
    "</cfRule></conditionalFormatting>";
// The first two blocks as one block over A1:A2 at priority 1.
const char kCfMerged[] =
    "<conditionalFormatting sqref=\"A1:A2\"><cfRule type=\"cellIs\" priority=\"1\" operator=\"equal\">"
    "<formula>1</formula></cfRule></conditionalFormatting>";

// The merge of the first two blocks above into kCfMerged.
ConditionalFormatMerge merge_first_two() {
  // Indices 0 and 1 are the places of kCfA1 and kCfA2 among the sheet's counted blocks. The
  // replacement is written at block 0's place and block 1 is removed. merged_rules records each
  // block's one rule text with the cell it covered.
  ConditionalFormatMerge merge;
  merge.merged_blocks = {0, 1};
  merge.replacements[0] = owned_events(kCfMerged);
  for (auto [block, sqref] : {std::pair{kCfA1, "A1"}, std::pair{kCfA2, "A2"}})
    merge.merged_rules.insert({read_cf_rules(owned_events(block)).front().text, sqref});
  return merge;
}

PlanSetup visible(BlankStyles blank) {
  return [blank](WorksheetEditPlan& p, WorksheetScan&) { p.used_range = UsedRangeVisible{blank}; };
}

// Setups apply in list order, so a later one overwrites any field an earlier one set:
// all_of({visible({0}), kAggressive}) ends Aggressive.
PlanSetup all_of(std::vector<PlanSetup> setups) {
  return [setups](WorksheetEditPlan& p, WorksheetScan& s) {
    for (const auto& setup : setups) setup(p, s);
  };
}

PlanSetup last_row(uint32_t row) {
  return [row](WorksheetEditPlan& p, WorksheetScan&) { p.last_row = row; };
}

// Aggressive with no formats listed as shown on an empty cell.
const PlanSetup kAggressive = [](WorksheetEditPlan& p, WorksheetScan&) { p.used_range = UsedRangeAggressive{}; };

// Aggressive, with formats whose protection or alignment shows on an empty cell.
PlanSetup aggressive(std::set<uint32_t> shown) {
  return [shown](WorksheetEditPlan& p, WorksheetScan&) { p.used_range = UsedRangeAggressive{shown}; };
}

// A label for failure messages, the body worksheet_xml wraps into a sheet, an optional setup, and
// the body of the sheet expected back.
struct RewriteCase {
  const char* what;
  std::string body;
  PlanSetup setup;
  std::string expected;
};

// Rewrites each case's sheet, compares with the expected sheet, and verifies the result.
void run_cases(const std::vector<RewriteCase>& cases) {
  for (const auto& c : cases) {
    WorksheetEditPlan plan;
    // The part name is set before the setup, so a setup may still change it.
    plan.part_name = std::string(kSheetPart);
    WorksheetScan scan;
    // A null setup leaves the plan with nothing to do.
    if (c.setup) c.setup(plan, scan);
    std::string source = worksheet_xml(c.body);
    auto out = rewrite_text(source, plan, scan);
    ASSERT_TRUE(out) << c.what << ": " << outcome(out);
    EXPECT_EQ(*out, worksheet_xml(c.expected)) << c.what;
    EXPECT_EQ(outcome(verify_text(source, *out, plan, scan)), "ok") << c.what;
    for (size_t chunk : {1, 5})
      EXPECT_EQ(rewrite_text(source, plan, scan, chunk).value_or("failed"), *out)
          << c.what << " in chunks of " << chunk;
  }
}

TEST(WorksheetRewrite, ConditionalFormatMerge) {
  std::string rows = "<sheetData><row r=\"1\"><c r=\"A1\" s=\"3\"/></row><row r=\"900\"/></sheetData>";
  // With no used-range rule, row limit or dimension planned, the A1:XFD9 dimension and row 900
  // pass through. In the second case the self-closing C1 block holds no rule, so kCfA1 is still
  // block 0. In the third, the newline after the removed kCfA2 joins the one before it, giving
  // "\n\n" ahead of kCfB1.
  run_cases({
      {"only the merged blocks change; rows, cells and the dimension stay",
       "<dimension ref=\"A1:XFD9\"/>" + rows + kCfA1 + kCfA2 + kCfB1,
       [](WorksheetEditPlan& p, WorksheetScan&) { p.cf_merge = merge_first_two(); },
       "<dimension ref=\"A1:XFD9\"/>" + rows + kCfMerged + kCfB1},
      {"an empty conditionalFormatting element is neither counted nor replaced",
       std::string("<conditionalFormatting sqref=\"C1\"/>") + kCfA1 + "\n" + kCfA2,
       [](WorksheetEditPlan& p, WorksheetScan&) { p.cf_merge = merge_first_two(); },
       std::string("<conditionalFormatting sqref=\"C1\"/>") + kCfMerged + "\n"},
      {"white space on both sides of a block merged away comes out as one text",
       std::string(kCfA1) + "\n" + kCfA2 + "\n" + kCfB1,
       [](WorksheetEditPlan& p, WorksheetScan&) { p.cf_merge = merge_first_two(); },
       std::string(kCfMerged) + "\n\n" + kCfB1},
  });
}

TEST(WorksheetRewrite, UsedRangeCells) {
  // Column C (3) gets style 7, and rows after 20 are past the data.
  const PlanSetup hoist_c_past_20 = [](WorksheetEditPlan& p, WorksheetScan& s) {
    p.column_hoist = {{3, 7}};
    p.last_row = 20;
    s.referenced_extent = Extent{29, 10};
  };
  // The sheet's default width 10 is what the new definition for column C takes, as cols_c shows.
  const std::string rows_30 =
      "<sheetFormatPr defaultColWidth=\"10\"/><sheetData><row r=\"30\" ht=\"15\" customHeight=\"1\">"
      "<c r=\"C30\" s=\"7\"/></row><row r=\"31\" ht=\"15\" customHeight=\"1\"><c r=\"C31\" s=\"8\"/></row>"
      "</sheetData>";
  const std::string cols_c =
      "<sheetFormatPr defaultColWidth=\"10\"/><cols><col min=\"3\" max=\"3\" width=\"10\" style=\"7\"/></cols>";
  // C30 carries style 7, the style now hoisted onto column C, so it goes although Visible({0})
  // does not count 7 as blank. C31's style 8 differs and goes only when 8 is blank too. Both rows
  // keep their tags, since a custom height formats them. In the extent case, D2 (column 4) lies
  // within {5, 5} and stays while F2 (column 6) goes. A formula keeps Z2 past last_column 3. Under
  // Visible({}), A40 goes for matching the style its custom-formatted row imposes, and A41 stays
  // because its row's customFormat is 0.
  run_cases({
      {"a cell of the hoisted style is dropped; another style stays unless both are blank", rows_30,
       all_of({visible({0}), hoist_c_past_20}),
       cols_c + "<sheetData><row r=\"30\" ht=\"15\" customHeight=\"1\"></row>"
                "<row r=\"31\" ht=\"15\" customHeight=\"1\"><c r=\"C31\" s=\"8\"/></row></sheetData>"},
      {"both styles blank: both cells dropped", rows_30, all_of({visible({7, 8}), hoist_c_past_20}),
       cols_c + "<sheetData><row r=\"30\" ht=\"15\" customHeight=\"1\"></row>"
                "<row r=\"31\" ht=\"15\" customHeight=\"1\"></row></sheetData>"},
      {"a cell inside the referenced extent is written whatever its style",
       "<sheetData><row r=\"2\"><c r=\"D2\" s=\"7\"/><c r=\"F2\" s=\"7\"/></row></sheetData>",
       all_of({kAggressive, last_row(1), [](WorksheetEditPlan&, WorksheetScan& s) { s.referenced_extent = {5, 5}; }}),
       "<sheetData><row r=\"2\"><c r=\"D2\" s=\"7\"/></row></sheetData>"},
      {"a value past last_row is written, and its held row right before it",
       "<sheetData><row r=\"40\" spans=\"1:3\">\n<c r=\"A40\" s=\"1\"/>\n<c r=\"B40\"><v>1</v></c>\n</row></sheetData>",
       all_of({kAggressive, last_row(20)}),
       "<sheetData><row r=\"40\" spans=\"1:3\">\n\n<c r=\"B40\"><v>1</v></c>\n</row></sheetData>"},
      {"a held cell with an empty value element past the limits: Visible keeps it, Aggressive drops it",
       "<sheetData><row r=\"40\" ht=\"3\"><c r=\"A40\" s=\"2\"><v></v></c></row></sheetData>",
       all_of({visible({0, 2}), last_row(20)}),
       "<sheetData><row r=\"40\" ht=\"3\"><c r=\"A40\" s=\"2\"><v></v></c></row></sheetData>"},
      {"the same under Aggressive",
       "<sheetData><row r=\"40\" ht=\"3\"><c r=\"A40\" s=\"2\"><v></v></c></row></sheetData>",
       all_of({kAggressive, last_row(20)}), "<sheetData><row r=\"40\" ht=\"3\"></row></sheetData>"},
      {"cells past last_column in a row within last_row",
       "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"Z1\" s=\"4\"/><c r=\"Z2\" s=\"4\"><f>1</f></c></row>"
       "</sheetData>",
       all_of({kAggressive, [](WorksheetEditPlan& p, WorksheetScan&) { p.last_column = 3; }}),
       "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"Z2\" s=\"4\"><f>1</f></c></row></sheetData>"},
      {"the style a custom-formatted row imposes, against the blank styles",
       "<sheetData><row r=\"40\" customFormat=\"1\" s=\"5\"><c r=\"A40\" s=\"5\"/><c r=\"B40\" s=\"6\"/></row>"
       "<row r=\"41\" customFormat=\"0\" s=\"5\"><c r=\"A41\" s=\"5\"/></row></sheetData>",
       all_of({visible({}), last_row(20)}),
       "<sheetData><row r=\"40\" customFormat=\"1\" s=\"5\"><c r=\"B40\" s=\"6\"/></row>"
       "<row r=\"41\" customFormat=\"0\" s=\"5\"><c r=\"A41\" s=\"5\"/></row></sheetData>"},
      {"cells without a usable reference are always written",
       "<sheetData><row r=\"50\" ht=\"1\"><c s=\"1\"/><c r=\"a50\" s=\"1\"/><c r=\"$A$50\"></c><c r=\"XFE50\"/>"
       "</row></sheetData>",
       all_of({kAggressive, last_row(20)}),
       "<sheetData><row r=\"50\" ht=\"1\"><c s=\"1\"/><c r=\"a50\" s=\"1\"/><c r=\"$A$50\"></c><c r=\"XFE50\"/>"
       "</row></sheetData>"},
      {"a style that is not a number is never invisible",
       "<sheetData><row r=\"40\" ht=\"1\"><c r=\"A40\" s=\"x\"/><c r=\"B40\" s=\"-1\"/></row></sheetData>",
       all_of({visible({0}), last_row(20)}),
       "<sheetData><row r=\"40\" ht=\"1\"><c r=\"A40\" s=\"x\"/><c r=\"B40\" s=\"-1\"/></row></sheetData>"},
  });
}

// Past the data even the aggressive trim keeps a cell whose protection (an unlocked input
// cell of a protected sheet) or alignment (a title centred across it) shows beyond its
// row's and column's; style 4 here is such a format.
TEST(WorksheetRewrite, AggressiveKeepsWhatProtectionOrAlignmentShows) {
  // The scan gives column B (2) style 4.
  const PlanSetup column_b_unlocked = [](WorksheetEditPlan&, WorksheetScan& s) { s.column_styles = {{2, 4}}; };
  // Under Aggressive, E40's non-numeric style goes, unlike under Visible; only the listed format 4
  // keeps a cell. B40 has no s, differs from column B's style 4 and stays, while B41 with s="4"
  // matches it and goes. A row of style 4 works the same way. Row 2 lies within last_row 20, so
  // nothing there is trimmed.
  run_cases({
      {"a cell of such a format stays, an empty string included; others go",
       "<sheetData><row r=\"40\" ht=\"1\"><c r=\"A40\" s=\"4\"/><c r=\"C40\" s=\"5\"/><c r=\"D40\" s=\"4\"><v></v>"
       "</c><c r=\"E40\" s=\"x\"/></row></sheetData>",
       all_of({aggressive({4}), last_row(20)}),
       "<sheetData><row r=\"40\" ht=\"1\"><c r=\"A40\" s=\"4\"/><c r=\"D40\" s=\"4\"><v></v></c></row></sheetData>"},
      {"in a column of such a format a cell of another format stays, one of the same goes",
       "<sheetData><row r=\"40\" ht=\"1\"><c r=\"B40\"/><c r=\"C40\"/></row><row r=\"41\" ht=\"1\"><c r=\"B41\" "
       "s=\"4\"/></row></sheetData>",
       all_of({aggressive({4}), last_row(20), column_b_unlocked}),
       "<sheetData><row r=\"40\" ht=\"1\"><c r=\"B40\"/></row><row r=\"41\" ht=\"1\"></row></sheetData>"},
      {"in a row of such a format likewise",
       "<sheetData><row r=\"40\" customFormat=\"1\" s=\"4\"><c r=\"A40\"/><c r=\"B40\" s=\"4\"/></row></sheetData>",
       all_of({aggressive({4}), last_row(20)}),
       "<sheetData><row r=\"40\" customFormat=\"1\" s=\"4\"><c r=\"A40\"/></row></sheetData>"},
      {"within the limits nothing changes", "<sheetData><row r=\"2\"><c r=\"A2\" s=\"4\"/></row></sheetData>",
       all_of({aggressive({4}), last_row(20)}), "<sheetData><row r=\"2\"><c r=\"A2\" s=\"4\"/></row></sheetData>"},
  });
}

TEST(WorksheetRewrite, RowsPastTheData) {
  // Row 40 lies past last_row 20. An unformatted row takes its inner white space with it, while
  // the newlines between rows stay; spans does not format a row, a custom height does. With no
  // used range, only whole empty rows go: row 20 is within the limit, and rows without a usable r
  // stay. Where rows are hidden by default, unformatted rows stay as well. No-break and
  // ideographic spaces go with the row, but "x" or an entity reference is text that writes it. A
  // row nested in a held row leaves the outer one empty.
  run_cases({
      {"an unformatted row whose cells all go disappears with its end tag and white space",
       "<sheetData>\n<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>\n<row r=\"40\" spans=\"1:3\">\n<c r=\"A40\" "
       "s=\"1\"/>\n"
       "</row>\n</sheetData>",
       all_of({kAggressive, last_row(20)}), "<sheetData>\n<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>\n\n</sheetData>"},
      {"a formatted one is written as an empty row, with its white space",
       "<sheetData><row r=\"40\" spans=\"1:3\" ht=\"20\" customHeight=\"1\">\n<c r=\"A40\" "
       "s=\"1\"/>\n</row></sheetData>",
       all_of({kAggressive, last_row(20)}),
       "<sheetData><row r=\"40\" spans=\"1:3\" ht=\"20\" customHeight=\"1\">\n\n</row></sheetData>"},
      {"empty row elements: unformatted dropped, hidden written",
       "<sheetData><row r=\"40\"/><row r=\"41\" hidden=\"1\"/><row r=\"20\"/><row/><row r=\"x\"/></sheetData>",
       last_row(20), "<sheetData><row r=\"41\" hidden=\"1\"/><row r=\"20\"/><row/><row r=\"x\"/></sheetData>"},
      {"where unwritten rows are hidden, an unformatted row past the data is a row shown and stays",
       "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"40\"><c r=\"A40\" s=\"1\"/></row>"
       "<row r=\"41\"/></sheetData>",
       all_of(
           {kAggressive, last_row(20), [](WorksheetEditPlan&, WorksheetScan& s) { s.rows_hidden_by_default = true; }}),
       "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"40\"></row><row r=\"41\"/></sheetData>"},
      {"without a used range a row past last_row keeps its cells",
       "<sheetData><row r=\"40\"><c r=\"A40\" s=\"1\"/></row></sheetData>", last_row(20),
       "<sheetData><row r=\"40\"><c r=\"A40\" s=\"1\"/></row></sheetData>"},
      {"text in a held row writes the row", "<sheetData><row r=\"40\"><c r=\"A40\"/>x\u00a0</row></sheetData>",
       all_of({kAggressive, last_row(20)}), "<sheetData><row r=\"40\">x\u00a0</row></sheetData>"},
      {"Unicode white space (no-break and ideographic spaces) stays with the held row",
       "<sheetData><row r=\"40\">\u00a0<c r=\"A40\"/>\u3000</row></sheetData>", all_of({kAggressive, last_row(20)}),
       "<sheetData></sheetData>"},
      {"text on both sides of a dropped cell comes out as one text",
       "<sheetData><row r=\"40\">a<c r=\"A40\"/>b</row></sheetData>", all_of({kAggressive, last_row(20)}),
       "<sheetData><row r=\"40\">ab</row></sheetData>"},
      {"an entity reference in a held row writes the row",
       "<sheetData><row r=\"40\"><c r=\"A40\"/>&#32;</row></sheetData>", all_of({kAggressive, last_row(20)}),
       "<sheetData><row r=\"40\">&#32;</row></sheetData>"},
      {"a row nested in a held row keeps the outer one",
       "<sheetData><row r=\"40\"><row r=\"41\"><c r=\"A41\"/></row></row></sheetData>",
       all_of({kAggressive, last_row(20)}), "<sheetData><row r=\"40\"></row></sheetData>"},
  });
}

TEST(WorksheetRewrite, EmptyStrings) {
  // With no used-range rule, empty strings go only in style 0 or no style: A1, D1's empty inline
  // string, and in the third case A1, C1 and F1. Style 3, a formula, a space value or no value at
  // all keeps the others. Under Visible({0, 3}), style 3 counts as blank, so B1 goes. The
  // 70000-byte comments show each cell held to its end tag and then written or dropped whole on
  // its own.
  run_cases({
      {"only an invisible empty string goes",
       "<sheetData><row r=\"1\"><c r=\"A1\" s=\"0\" t=\"s\"><v></v></c><c r=\"B1\" s=\"3\"><v></v></c>"
       "<c r=\"C1\"><f>1+1</f><v></v></c><c r=\"D1\" t=\"inlineStr\"><is><t></t></is></c>"
       "<c r=\"E1\"><v> </v></c><c r=\"F1\"/></row></sheetData>",
       [](WorksheetEditPlan& p, WorksheetScan&) { p.drop_empty_strings = true; },
       "<sheetData><row r=\"1\"><c r=\"B1\" s=\"3\"><v></v></c><c r=\"C1\"><f>1+1</f><v></v></c>"
       "<c r=\"E1\"><v> </v></c><c r=\"F1\"/></row></sheetData>"},
      {"under Visible the blank styles count",
       "<sheetData><row r=\"1\"><c r=\"B1\" s=\"3\"><v></v></c><c r=\"C1\" s=\"4\"><v></v></c></row></sheetData>",
       all_of({visible({0, 3}), [](WorksheetEditPlan& p, WorksheetScan&) { p.drop_empty_strings = true; }}),
       "<sheetData><row r=\"1\"><c r=\"C1\" s=\"4\"><v></v></c></row></sheetData>"},
      {"each held cell writes its own bytes alone, after a long one too",
       "<sheetData><row r=\"1\"><c r=\"A1\"><v></v></c><c r=\"B1\"><v>1</v></c><c r=\"C1\"><!--" +
           std::string(70000, 'x') + "--><v></v></c><c r=\"D1\" s=\"3\"><!--" + std::string(70000, 'y') +
           "--><v></v></c><c r=\"E1\" s=\"3\"><v></v></c><c r=\"F1\"><v></v></c><c r=\"G1\"><v>2</v></c>"
           "</row></sheetData>",
       [](WorksheetEditPlan& p, WorksheetScan&) { p.drop_empty_strings = true; },
       "<sheetData><row r=\"1\"><c r=\"B1\"><v>1</v></c><c r=\"D1\" s=\"3\"><!--" + std::string(70000, 'y') +
           "--><v></v></c><c r=\"E1\" s=\"3\"><v></v></c><c r=\"G1\"><v>2</v></c></row></sheetData>"},
  });
}

TEST(WorksheetRewrite, ColumnDefinitions) {
  const PlanSetup hoist = [](WorksheetEditPlan& p, WorksheetScan&) { p.column_hoist = {{3, 7}}; };
  // Column 3 is split out of the 1 to 5 definition, keeping its width and customWidth. Undefined
  // column 9 gets the default width 11.5 and style 1, and the newline before </cols> ends up ahead
  // of the definitions. A new cols takes the prefix of the sheetData it goes right before, even
  // when another cols follows sheetData. Where cols already defines column 3, only the style is
  // added, so baseColWidth alone is enough.
  run_cases({
      {"the sheet's cols element receives the hoist; new columns take the sheet's default width",
       "<sheetFormatPr defaultRowHeight=\"15\" defaultColWidth=\"11.5\"/><cols>\n<col min=\"1\" max=\"5\" width=\"12\" "
       "customWidth=\"1\" style=\"2\"/>\n</cols><sheetData/>",
       [](WorksheetEditPlan& p, WorksheetScan&) { p.column_hoist = {{3, 7}, {9, 1}}; },
       "<sheetFormatPr defaultRowHeight=\"15\" defaultColWidth=\"11.5\"/><cols>\n\n<col min=\"1\" max=\"2\" "
       "width=\"12\" "
       "customWidth=\"1\" style=\"2\"/><col min=\"3\" max=\"3\" width=\"12\" customWidth=\"1\" style=\"7\"/>"
       "<col min=\"4\" max=\"5\" width=\"12\" customWidth=\"1\" style=\"2\"/>"
       "<col min=\"9\" max=\"9\" width=\"11.5\" style=\"1\"/></cols><sheetData/>"},
      {"an empty cols element", "<sheetFormatPr defaultColWidth=\"8.5\"/><cols/><sheetData></sheetData>", hoist,
       "<sheetFormatPr defaultColWidth=\"8.5\"/><cols><col min=\"3\" max=\"3\" width=\"8.5\" style=\"7\"/></cols>"
       "<sheetData></sheetData>"},
      {"no cols: new definitions right before sheetData",
       "<sheetFormatPr defaultColWidth=\"20\"/><sheetData></sheetData>", hoist,
       "<sheetFormatPr defaultColWidth=\"20\"/><cols><col min=\"3\" max=\"3\" width=\"20\" style=\"7\"/></cols>"
       "<sheetData></sheetData>"},
      {"no cols, prefixed sheet data",
       "<x:sheetFormatPr xmlns:x=\"urn:x\" defaultColWidth=\"9\"/><x:sheetData xmlns:x=\"urn:x\"></x:sheetData>", hoist,
       "<x:sheetFormatPr xmlns:x=\"urn:x\" defaultColWidth=\"9\"/><x:cols><x:col min=\"3\" max=\"3\" width=\"9\" "
       "style=\"7\"/></x:cols><x:sheetData xmlns:x=\"urn:x\"></x:sheetData>"},
      {"a cols element after sheetData passes through",
       "<sheetFormatPr defaultColWidth=\"9\"/><sheetData/><cols><col min=\"1\" max=\"1\"/></cols>", hoist,
       "<sheetFormatPr defaultColWidth=\"9\"/><cols><col min=\"3\" max=\"3\" width=\"9\" style=\"7\"/></cols>"
       "<sheetData/><cols><col min=\"1\" max=\"1\"/></cols>"},
      {"a column its cols element defines needs no default width",
       "<sheetFormatPr baseColWidth=\"20\"/><cols><col min=\"3\" max=\"3\" width=\"4\"/></cols><sheetData/>", hoist,
       "<sheetFormatPr baseColWidth=\"20\"/><cols><col min=\"3\" max=\"3\" width=\"4\" style=\"7\"/></cols>"
       "<sheetData/>"},
      {"without a hoist the cols element passes through", "<cols><col min=\"1\" max=\"1\"/></cols><sheetData/>",
       last_row(3), "<cols><col min=\"1\" max=\"1\"/></cols><sheetData/>"},
  });
}

// Without a width it can state exactly, a new column definition would change how wide
// the column shows: such a plan is refused, and so is its check.
TEST(WorksheetRewrite, AHoistWithoutAnExactWidthIsRefused) {
  const std::string refused = "Verification: hoisted column 3 has no definition and the sheet no exact default width";
  // None of these bodies gives column 3 a definition or an exact default width: cols with no
  // sheetFormatPr, sheetFormatPr without a width, only baseColWidth, or a defaultColWidth that
  // comes after cols.
  for (std::string body :
       {"<cols/><sheetData/>", "<sheetFormatPr/><sheetData/>",
        "<sheetFormatPr baseColWidth=\"20\"/><cols><col min=\"1\" max=\"2\"/></cols><sheetData/>",
        "<cols><col min=\"1\" max=\"1\"/></cols><sheetFormatPr defaultColWidth=\"9\"/><sheetData/>"}) {
    WorksheetEditPlan plan;
    plan.part_name = std::string(kSheetPart);
    plan.column_hoist = {{3, 7}};
    const std::string source = worksheet_xml(body);
    EXPECT_EQ(outcome(rewrite_text(source, plan, {})), refused) << body;
    // Verifying the untouched source refuses with the same message.
    EXPECT_EQ(outcome(verify_text(source, source, plan, {})), refused) << body;
  }
}

TEST(WorksheetRewrite, Dimension) {
  // The first argument is the column: corner(5, 120) writes E120.
  auto corner = [](uint32_t column, uint32_t row) -> PlanSetup {
    return [=](WorksheetEditPlan& p, WorksheetScan&) { p.dimension = CellCorner{column, row}; };
  };
  // Other attributes keep their order and quotes while ref is removed and written at the end; a
  // missing ref is added. Column 0 and row 0 give A1, column 16384 gives XFD and 703 gives AAA. An
  // element written with an end tag keeps it.
  run_cases({
      {"the planned corner, ref written last", "<dimension ref=\"A1:XFD1048576\" x='1'/>", corner(5, 120),
       "<dimension x='1' ref=\"A1:E120\"/>"},
      {"a corner at 0 gives A1", "<dimension ref=\"A1:B2\"/>", corner(0, 0), "<dimension ref=\"A1:A1\"/>"},
      {"a start tag stays a start tag", "<x:dimension ref=\"A1:B2\"></x:dimension>", corner(16384, 1048576),
       "<x:dimension ref=\"A1:XFD1048576\"></x:dimension>"},
      {"column letters", "<dimension/>", corner(703, 7), "<dimension ref=\"A1:AAA7\"/>"},
      {"without a planned dimension the element passes through", "<dimension ref=\"A1:B2\"/>", last_row(1),
       "<dimension ref=\"A1:B2\"/>"},
  });
}

TEST(WorksheetRewrite, ByteOrderMarkAndProloguePassThrough) {
  // A byte order mark, CRLF after the declaration, a comment, a processing instruction, CDATA and
  // an entity reference.
  std::string source =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<!--c--><?pi x?><worksheet><![CDATA[a]]>&amp;</worksheet>\n";
  WorksheetEditPlan plan;
  // A row limit alone, on a sheet with no sheetData, leaves nothing to change.
  plan.last_row = 1;
  auto out = rewrite_text(source, plan, {});
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, source);
}

TEST(WorksheetRewrite, Failures) {
  const PlanSetup merge_first = [](WorksheetEditPlan& p, WorksheetScan&) {
    p.cf_merge = ConditionalFormatMerge{};
    p.cf_merge->merged_blocks = {0};
  };
  // Each truncated sheet must fail naming the kind of element it ends inside, whether or not a
  // plan would hold that element.
  const std::string ends = "Package: worksheet XML in xl/worksheets/sheet1.xml: the part ends inside ";
  struct Case {
    std::string source;
    PlanSetup setup;
    std::string error;
  } cases[] = {
      {"<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c>", nullptr, ends + "a row"},
      {"<worksheet><sheetData><row r=\"40\"><c r=\"A40\">", all_of({kAggressive, last_row(1)}), ends + "a cell"},
      {"<worksheet><sheetData><row r=\"40\">", all_of({kAggressive, last_row(1)}), ends + "a row"},
      {"<worksheet><conditionalFormatting sqref=\"A1\"><cfRule type=\"x\"/>", merge_first,
       ends + "a conditional format"},
      {"<worksheet><cols><col min=\"1\" max=\"1\"/>",
       [](WorksheetEditPlan& p, WorksheetScan&) { p.column_hoist = {{1, 1}}; }, ends + "the column definitions"},
      {"<worksheet><sheetData><row></sheetData>", nullptr,
       "Package: worksheet XML in xl/worksheets/sheet1.xml: end tag does not match the open element"},
      {"<worksheet>&bad</worksheet>", nullptr,
       "Package: worksheet XML in xl/worksheets/sheet1.xml: malformed reference"},
  };
  for (const auto& c : cases) {
    WorksheetEditPlan plan;
    WorksheetScan scan;
    if (c.setup) c.setup(plan, scan);
    EXPECT_EQ(outcome(rewrite_text(c.source, plan, scan)), c.error) << c.source;
    // The same error with one-byte reads.
    EXPECT_EQ(outcome(rewrite_text(c.source, plan, scan, 1)), c.error) << c.source;
  }
}

class FailingSource : public ByteSource {
 public:
  // Every read fails, so the rewrite gets no bytes at all.
  Result<size_t> read(char*, size_t) override { return fail(IoError::custom("damaged member")); }
};

TEST(WorksheetRewrite, SourceAndWriterFailures) {
  TestRun run;
  FailingSource broken;
  StringSink sink;
  // The source's I/O error comes back under the part's name.
  EXPECT_EQ(outcome(rewrite_worksheet(broken, sink, {}, {}, kSheetPart, run.ctx.options.limits, run.ctx)),
            "Package: worksheet XML in xl/worksheets/sheet1.xml: I/O error: damaged member");

  // The ZIP writer's output byte limit reaches the caller as an I/O error.
  test::TempDir dir;
  auto candidate = create_candidate(dir.path());
  ASSERT_TRUE(candidate);
  // Only 200 bytes may be written, far less than the 20000 rows below.
  LimitedOutput out(candidate->file(), 200);
  ZipWriter writer(out);
  ASSERT_TRUE(writer.start_file(kSheetPart, {}));
  std::string body;
  // Every cell says A1 whatever its row; the rows only supply bulk for the limit.
  for (int i = 0; i < 20000; ++i)
    body += "<row r=\"" + std::to_string(i) + "\"><c r=\"A1\"><v>" + std::to_string(i * 7919) + "</v></c></row>";
  std::string sheet = worksheet_xml("<sheetData>" + body + "</sheetData>");
  MemorySource source(sheet);
  EXPECT_EQ(outcome(rewrite_worksheet(source, writer, {}, {}, kSheetPart, run.ctx.options.limits, run.ctx)),
            "Io: output byte limit exceeded");

  // So does a failure the writer gives as a ZIP error: data with no entry open.
  LimitedOutput unlimited(candidate->file(), 1 << 20);
  ZipWriter idle(unlimited);
  MemorySource again(sheet);
  EXPECT_EQ(outcome(rewrite_worksheet(again, idle, {}, {}, kSheetPart, run.ctx.options.limits, run.ctx)),
            "Io: invalid Zip archive: no file entry open");
}

// What the rewrite records it changed, by the piece of the plan: a piece that finds
// nothing to change on the sheet records nothing, so no saving is credited to it.
TEST(WorksheetRewrite, RecordsWhatEachPieceOfThePlanChanged) {
  const PlanSetup empty_strings = [](WorksheetEditPlan& p, WorksheetScan&) { p.drop_empty_strings = true; };
  const PlanSetup merge = [](WorksheetEditPlan& p, WorksheetScan&) { p.cf_merge = merge_first_two(); };
  auto corner = [](uint32_t column, uint32_t row) -> PlanSetup {
    return [=](WorksheetEditPlan& p, WorksheetScan&) { p.dimension = CellCorner{column, row}; };
  };
  const std::string data = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
  const std::string sheet = "<sheetData>" + data + "</sheetData>";
  using E = RewriteEffects;
  // The merge's bytes: what the sheet lost beyond the other pieces.
  constexpr uint64_t kTheRest = UINT64_MAX;
  // Aggressive with no shown formats, but with blank styles 0 and 1. Bytes of what Visible would
  // also drop count as visible_trim_bytes, and the rest as aggressive_trim_bytes.
  const PlanSetup kAggressiveOverVisible = [](WorksheetEditPlan& p, WorksheetScan&) {
    p.used_range = UsedRangeAggressive{{}, BlankStyles{0, 1}};
  };
  struct Case {
    const char* what;
    std::string body;
    PlanSetup setup;
    RewriteEffects effects;
  };
  // E lists merged_conditional_formats, trimmed_used_range and dropped_empty_strings, then bytes
  // for conditional formats, empty strings, visible trim and aggressive trim. Worked: <c r="A1"
  // t="s"><v></v></c> is 16 + 7 + 4 = 27 bytes, <row r="40"/> is 13, and <row r="40"><c r="A40"
  // s="1"/></row> is 12 + 18 + 6 = 36. A new dimension or a hoist sets trimmed_used_range with no
  // bytes.
  const Case cases[] = {
      {"nothing planned", sheet, nullptr, E{}},
      {"empty strings planned, none on the sheet", sheet, empty_strings, E{}},
      {"an empty string that shows is kept",
       "<sheetData><row r=\"1\"><c r=\"B1\" s=\"3\"><v></v></c></row></sheetData>", empty_strings, E{}},
      {"an empty string dropped", "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v></v></c></row></sheetData>",
       empty_strings, E{false, false, true, 0, 27, 0, 0}},
      {"an empty string past the data dropped as one",
       "<sheetData>" + data + "<row r=\"40\" ht=\"3\"><c r=\"A40\"><v></v></c></row></sheetData>",
       all_of({kAggressive, last_row(20), empty_strings}), E{false, false, true, 0, 22, 0, 0}},
      {"a row past the data dropped", "<sheetData>" + data + "<row r=\"40\"/></sheetData>", last_row(20),
       E{false, true, false, 0, 0, 0, 13}},
      {"a row past the data dropped by the visible rules", "<sheetData>" + data + "<row r=\"40\"/></sheetData>",
       all_of({visible({0}), last_row(20)}), E{false, true, false, 0, 0, 13, 0}},
      {"a row past the data whose cells all go",
       "<sheetData>" + data + "<row r=\"40\"><c r=\"A40\" s=\"1\"/></row></sheetData>",
       all_of({kAggressive, last_row(20)}), E{false, true, false, 0, 0, 0, 36}},
      {"a row and its cell the visible rules would drop as well",
       "<sheetData>" + data + "<row r=\"40\"><c r=\"A40\" s=\"1\"/></row></sheetData>",
       all_of({kAggressiveOverVisible, last_row(20)}), E{false, true, false, 0, 0, 36, 0}},
      {"a painted cell only the aggressive rules drop, and its row with it",
       "<sheetData>" + data +
           "<row r=\"40\"><c r=\"A40\" s=\"2\"/></row><row r=\"41\"><c r=\"A41\"/></row>"
           "</sheetData>",
       all_of({kAggressiveOverVisible, last_row(20)}), E{false, true, false, 0, 0, 30, 36}},
      {"an empty cell past the data dropped from a row that stays",
       "<sheetData>" + data + "<row r=\"40\" hidden=\"1\"><c r=\"A40\" s=\"1\"/></row></sheetData>",
       all_of({kAggressive, last_row(20)}), E{false, true, false, 0, 0, 0, 18}},
      {"a held cell past the data dropped",
       "<sheetData>" + data + "<row r=\"40\" hidden=\"1\"><c r=\"A40\" s=\"1\"></c></row></sheetData>",
       all_of({kAggressive, last_row(20)}), E{false, true, false, 0, 0, 0, 21}},
      {"rows past the data that all stay", "<sheetData>" + data + "<row r=\"41\" hidden=\"1\"/></sheetData>",
       all_of({kAggressive, last_row(20)}), E{}},
      {"the dimension written with the text it had", "<dimension ref=\"A1:E120\"/>" + sheet, corner(5, 120), E{}},
      {"the dimension written anew", "<dimension ref=\"A1:XFD9\"/>" + sheet, corner(5, 120), E{false, true, false}},
      {"column styles hoisted", "<sheetFormatPr defaultColWidth=\"10\"/><cols/>" + sheet,
       [](WorksheetEditPlan& p, WorksheetScan&) { p.column_hoist = {{3, 7}}; }, E{false, true, false}},
      {"blocks merged", sheet + kCfA1 + kCfA2 + kCfB1, merge, E{true, false, false, kTheRest, 0, 0, 0}},
      {"a merge of blocks the sheet does not hold", sheet + kCfB1,
       [](WorksheetEditPlan& p, WorksheetScan&) {
         // Block 4 does not exist on a sheet of one block, so nothing is merged or recorded.
         p.cf_merge = ConditionalFormatMerge{};
         p.cf_merge->merged_blocks = {4};
       },
       E{}},
      {"all three",
       "<sheetData>" + data + "<row r=\"2\"><c r=\"A2\" t=\"s\"><v></v></c></row><row r=\"40\"/>" + "</sheetData>" +
           kCfA1 + kCfA2,
       all_of({merge, empty_strings, last_row(20)}), E{true, true, true, kTheRest, 27, 0, 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorksheetEditPlan plan;
    plan.part_name = std::string(kSheetPart);
    WorksheetScan scan;
    if (c.setup) c.setup(plan, scan);
    const std::string source = worksheet_xml(c.body);
    TestRun run;
    MemorySource in(source, 3);
    StringSink out;
    RewriteEffects effects;
    ASSERT_EQ(outcome(rewrite_worksheet(in, out, plan, scan, kSheetPart, run.ctx.options.limits, run.ctx, &effects)),
              "ok");
    RewriteEffects expected = c.effects;
    // The merge's bytes are the shrink left after the others: in "all three" that is the size lost
    // minus 27 and 13.
    if (expected.conditional_format_bytes == kTheRest)
      expected.conditional_format_bytes = source.size() - out.text().size() - expected.empty_string_bytes -
                                          expected.visible_trim_bytes - expected.aggressive_trim_bytes;
    EXPECT_EQ(effects, expected) << "merged " << effects.merged_conditional_formats << ", trimmed "
                                 << effects.trimmed_used_range << ", empty strings " << effects.dropped_empty_strings;
    // A sheet written back unchanged must record no effect, and a changed one some effect.
    EXPECT_EQ(effects == RewriteEffects{}, out.text() == source) << "a change recorded exactly when one was made";
  }
}

TEST(WorksheetRewrite, ThroughTheZipWriterTheEntryHoldsTheRewrittenPart) {
  std::string source = worksheet_xml(
      "<dimension ref=\"A1:Z99\"/><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
      "<row r=\"99\"><c r=\"Z99\" s=\"1\"/></row></sheetData>");
  // Z99's s="1" goes past row 1 and column 1, and row 99, left empty and unformatted, goes with
  // it. The corner (1, 1) writes A1:A1.
  WorksheetEditPlan plan;
  plan.used_range = UsedRangeAggressive{};
  plan.last_row = 1;
  plan.last_column = 1;
  plan.dimension = CellCorner{1, 1};
  test::TempDir dir;
  auto candidate = create_candidate(dir.path());
  ASSERT_TRUE(candidate);
  {
    // The writer and its output are destroyed at the end of this block, before the archive is
    // opened to read back.
    LimitedOutput out(candidate->file(), 1 << 20);
    ZipWriter writer(out);
    ASSERT_TRUE(writer.start_file(kSheetPart, {}));
    MemorySource in(source, 7);
    TestRun run;
    ASSERT_EQ(outcome(rewrite_worksheet(in, writer, plan, {}, kSheetPart, run.ctx.options.limits, run.ctx)), "ok");
    ASSERT_TRUE(writer.finish());
  }
  auto archive = ZipArchive::open(candidate->file());
  ASSERT_TRUE(archive);
  auto entry = archive->open_entry_by_name(kSheetPart);
  ASSERT_TRUE(entry);
  // The entry's recorded uncompressed size sizes the buffer.
  std::string written(entry->info().uncompressed_size, '\0');
  ASSERT_TRUE(entry->read_exact(written.data(), written.size()));
  EXPECT_EQ(written, worksheet_xml("<dimension ref=\"A1:A1\"/><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                   "</sheetData>"));
  EXPECT_EQ(outcome(verify_text(source, written, plan, {})), "ok");
}

// The rewrite holds a `cols` element whole until its end tag, and the verification
// collects it: both refuse one larger than an in-memory part may be, before holding more.
TEST(WorksheetRewrite, ColumnDefinitionsLargerThanAPartMayBeAreRefused) {
  std::string cols = "<cols>";
  // Each definition is 22 bytes, so cols is 6 + 880 + 7 = 893 bytes.
  for (int i = 0; i < 40; ++i) cols += "<col min=\"1\" max=\"1\"/>";
  cols += "</cols>";
  std::string sheet = worksheet_xml("<sheetFormatPr defaultColWidth=\"10\"/>" + cols + "<sheetData/>");
  WorksheetEditPlan plan;
  plan.column_hoist = {{2, 1}};
  const std::string refused = "ResourceLimit: column definitions bytes in xl/worksheets/sheet1.xml";
  struct Case {
    uint64_t limit;
    std::string expected;
  } cases[] = {{cols.size() - 1, refused}, {cols.size(), "ok"}};
  for (const auto& c : cases) {
    TestRun run;
    run.options.limits.max_metadata_part_bytes = c.limit;
    auto rewritten = rewrite_text(sheet, plan, {}, run, 5);
    EXPECT_EQ(outcome(rewritten), c.expected) << c.limit;
    TestRun check;
    check.options.limits.max_metadata_part_bytes = c.limit;
    // When the rewrite is refused, value_or hands the verification the source, and it must refuse
    // the same way.
    EXPECT_EQ(outcome(verify_text(sheet, rewritten.value_or(sheet), plan, {}, check, 5)), c.expected) << c.limit;
  }
}

// A cell held until its end tag is bounded like any part held in memory; one that shows
// content is written from then on, however long it is, since content always stays.
TEST(WorksheetRewrite, HeldCellsAreBoundedAndCellsWithContentPassThrough) {
  // Twenty 17-byte comments make 340 bytes.
  std::string comments;
  for (int i = 0; i < 20; ++i) comments += "<!--xxxxxxxxxx-->";
  const std::string start = "<c r=\"A1\">";
  const std::string empty_cell = start + comments + "</c>";
  const std::string full_cell = start + "<v>1</v>" + comments + comments + "</c>";
  // 10 + 340 = 350 bytes.
  const uint64_t held = start.size() + comments.size();  // the start tag and what follows, not the end tag
  WorksheetEditPlan plan;
  plan.drop_empty_strings = true;
  const std::string refused = "ResourceLimit: cell bytes in xl/worksheets/sheet1.xml";
  struct Case {
    std::string cell;
    uint64_t limit;
    std::string expected;
  } cases[] = {
      {empty_cell, held - 1, refused},
      {empty_cell, held, "ok"},
      {full_cell, 20, "ok"},
  };
  // The empty cell fails at a limit of 349 and fits at 350. The full cell shows content within its
  // first 18 bytes (start tag plus <v>1</v>), so a limit of 20 passes although the cell is 690
  // bytes.
  for (const auto& c : cases) {
    std::string sheet = worksheet_xml("<sheetData><row r=\"1\">" + c.cell + "</row></sheetData>");
    for (size_t chunk : {size_t{3}, test::kWholeText}) {
      TestRun run;
      run.options.limits.max_metadata_part_bytes = c.limit;
      auto rewritten = rewrite_text(sheet, plan, {}, run, chunk);
      ASSERT_EQ(outcome(rewritten), c.expected) << c.cell << " limit " << c.limit;
      if (!rewritten) continue;
      EXPECT_EQ(*rewritten, sheet);  // neither cell is an empty string
      EXPECT_EQ(outcome(verify_text(sheet, *rewritten, plan, {})), "ok");
    }
  }
}

// White space in a row past the data is never cut, however long: a row that stays keeps
// it byte for byte, and only a row dropped whole loses it, with the row. A row whose fate
// is open holds it in runs, within a bound: when it does not fit, the row is written from
// there on (its cells still go).
TEST(WorksheetRewrite, WhiteSpaceInARowPastTheDataStaysWithTheRow) {
  const std::string spaces(70000, ' ');
  std::string indented;  // pretty-printed: the same indentation before each of many cells
  // Each cell sits behind the same four-byte run list "\r\n\t  ".
  for (int i = 0; i < 16000; ++i) indented += "\r\n\t  <c r=\"" + column_letters(i + 1) + "40\" s=\"1\"/>";
  std::string mixed;  // no run and no gap like another: more than the bound holds
  // Gaps of 1 to 7 spaces and a tab, so consecutive gaps differ.
  for (int i = 1; i <= 6000; ++i) mixed += std::string(i % 7 + 1, ' ') + "\t<c r=\"" + column_letters(i) + "40\"/>";
  const std::string mixed_kept = [&] {
    std::string kept;
    for (int i = 1; i <= 6000; ++i) kept += std::string(i % 7 + 1, ' ') + "\t";
    return kept;
  }();
  struct Case {
    std::string name, row, expected;
  };
  const Case cases[] = {
      {"a formatted row",
       "<row r=\"40\" ht=\"20\" customHeight=\"1\">" + spaces + "<c r=\"A40\" s=\"1\"/>" + spaces + "</row>",
       "<row r=\"40\" ht=\"20\" customHeight=\"1\">" + spaces + spaces + "</row>"},
      {"an unformatted row with a cell that stays",
       "<row r=\"40\">" + spaces + "<c r=\"A40\" s=\"1\"/>\n\t<c r=\"B40\"><v>1</v></c></row>",
       "<row r=\"40\">" + spaces + "\n\t<c r=\"B40\"><v>1</v></c></row>"},
      {"an unformatted row whose cells all go",
       "<row r=\"40\">" + spaces + "<c r=\"A40\" s=\"1\"/>" + spaces + "</row>", ""},
      {"indentation before many cells, then one that stays",
       "<row r=\"40\">" + indented + "\r\n\t  <c r=\"XFD40\"><v>1</v></c></row>",
       "<row r=\"40\">" +
           [] {
             std::string kept;
             for (int i = 0; i < 16000; ++i) kept += "\r\n\t  ";
             return kept;
           }() +
           "\r\n\t  <c r=\"XFD40\"><v>1</v></c></row>"},
      {"indentation before many cells that all go", "<row r=\"40\">" + indented + "\r\n</row>", ""},
      {"white space that does not fit writes the row", "<row r=\"40\">" + mixed + "</row>",
       "<row r=\"40\">" + mixed_kept + "</row>"},
  };
  WorksheetEditPlan plan;
  plan.used_range = UsedRangeAggressive{};
  plan.last_row = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sheet = worksheet_xml("<sheetData>" + c.row + "</sheetData>");
    // Reads of 4093 bytes cut the long runs across many reads.
    for (size_t chunk : {size_t{4093}, test::kWholeText}) {
      auto rewritten = rewrite_text(sheet, plan, {}, chunk);
      ASSERT_TRUE(rewritten) << outcome(rewritten);
      // EXPECT_TRUE keeps a failure from printing strings of many kilobytes; only the size is
      // shown.
      EXPECT_TRUE(*rewritten == worksheet_xml("<sheetData>" + c.expected + "</sheetData>"))
          << rewritten->size() << " bytes";
      EXPECT_EQ(outcome(verify_text(sheet, *rewritten, plan, {})), "ok");
    }
  }
}

// The held form: runs of one byte and repeats of one list of runs, within a bound of
// runs, written back byte for byte.
TEST(HeldWhiteSpace, HoldsRunsAndRepeatsWithinItsBound) {
  // Bounded at three runs.
  HeldWhiteSpace held(3);
  EXPECT_TRUE(held.empty());
  EXPECT_TRUE(held.append(std::string(100000, ' ')));               // one run
  EXPECT_TRUE(held.append("\n\t"));                                 // two more: the bound
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(held.append("\n\t"));  // repeats take nothing
  EXPECT_TRUE(held.append(""));
  EXPECT_FALSE(held.append(" "));  // a fourth run does not fit, and nothing of it is held
  std::string expected = std::string(100000, ' ');
  for (int i = 0; i < 1001; ++i) expected += "\n\t";
  StringSink sink;
  ASSERT_TRUE(held.write_to(sink));
  EXPECT_TRUE(sink.take() == expected);
  // Writing empties the held form.
  EXPECT_TRUE(held.empty());
  EXPECT_TRUE(held.append("  \t "));  // the bound starts again
  ASSERT_TRUE(held.write_to(sink));
  EXPECT_EQ(sink.take(), "  \t ");
}

// A sheet of many small events, for the heartbeat.
std::string many_events_sheet() {
  std::string body = "<sheetData>";
  // 3000 rows make a part of more than 4096 events.
  for (int r = 1; r <= 3000; ++r)
    body += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"/></row>";
  return worksheet_xml(body + "</sheetData>");
}

TEST(WorksheetRewrite, HeartbeatEvery4096EventsAtTheRecompressStage) {
  std::string sheet = many_events_sheet();
  {
    TestRun run;
    ASSERT_TRUE(rewrite_text(sheet, {}, {}, run));
    // One heartbeat reports 0.15 and leaves last_percent at 15.
    EXPECT_EQ(run.sink.steps, std::vector<double>{0.15});
    EXPECT_EQ(run.last_percent, 15);
  }
  {
    TestRun run;
    run.last_percent = 40;
    // With 40 already reported, no lower step is sent.
    ASSERT_TRUE(rewrite_text(sheet, {}, {}, run));
    EXPECT_TRUE(run.sink.steps.empty());
  }
  {
    TestRun run;
    // Stopped before the rewrite starts, so the first heartbeat ends it as cancelled.
    run.stop();
    EXPECT_EQ(outcome(rewrite_text(sheet, {}, {}, run)), "Cancelled: ");
    // A part of fewer than 4096 events never reaches a heartbeat.
    EXPECT_EQ(outcome(rewrite_text(worksheet_xml(""), {}, {}, run)), "ok");
  }
}

}  // namespace
}  // namespace corvane
