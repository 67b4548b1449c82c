/*
 * Tests the check that a rewritten worksheet differs from its source only by the edits a
 * WorksheetEditPlan names. Each test builds source and candidate XML text, a plan and sometimes a
 * WorksheetScan, runs verify_text through the support helpers, and compares the outcome string
 * with "ok" or an exact error message. The first test takes its candidate from rewrite_text, so
 * the rewriter and the verifier are checked against each other. Later tests corrupt that output or
 * hand-build small sources to reach each failure path, including sources that end early, and then
 * cover read_cell_content on its own and the progress heartbeat and cancellation while verifying.
 */
#include "sheet/verify.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sheet/cf_read.h"
#include "support/sheet_support.h"
#include "support/xml_events.h"
#include "xml/reader.h"

namespace corvane {
namespace {

using test::kSheetPart;
using test::outcome;
using test::owned_events;
using test::rewrite_text;
using test::TestRun;
using test::verify_text;
using test::worksheet_xml;

// The generic message for any difference that no planned edit explains; many cases expect it
// rather than a specific message.
const std::string kBeyond =
    "Verification: xl/worksheets/sheet1.xml: the candidate differs from the original beyond the planned edits";

// Prefixes the sheet part's verification text, so cases spell out only the specific tail.
std::string failure(const std::string& message) { return "Verification: xl/worksheets/sheet1.xml: " + message; }

// The sqref goes in as given, so an empty one produces sqref="" and the rules are pasted in
// unescaped.
std::string cf_block(const std::string& sqref, const std::string& rules) {
  return "<conditionalFormatting sqref=\"" + sqref + "\">" + rules + "</conditionalFormatting>";
}
// The formula is inserted as raw XML, so callers pass already-escaped text such as "A1&gt;0"; the
// default "1" makes rules differ only by priority.
std::string cf_rule(int priority, const std::string& formula = "1") {
  return "<cfRule type=\"cellIs\" priority=\"" + std::to_string(priority) + "\" operator=\"equal\"><formula>" +
         formula + "</formula></cfRule>";
}

// Blocks A1 and A2 merged into one on A1:A2.
ConditionalFormatMerge merge_a1_a2() {
  // Source blocks 0 and 1 (A1 and A2 in kSource) are merged; replacements[0] is the single block
  // written where block 0 stood, and merged_rules pairs each original rule's text, as
  // read_cf_rules yields it, with the sqref it came from.
  ConditionalFormatMerge merge;
  merge.merged_blocks = {0, 1};
  merge.replacements[0] = owned_events(cf_block("A1:A2", cf_rule(1)));
  merge.merged_rules.insert({read_cf_rules(owned_events(cf_block("A1", cf_rule(1)))).front().text, "A1"});
  merge.merged_rules.insert({read_cf_rules(owned_events(cf_block("A2", cf_rule(2)))).front().text, "A2"});
  return merge;
}

// A sheet that every kind of planned edit touches.
const std::string kSource = worksheet_xml(
    "<dimension ref=\"A1:Z99\"/><sheetFormatPr defaultColWidth=\"10\"/>"
    "<sheetData>\n"
    "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\" t=\"s\"><v>0</v></c><c r=\"Z1\" s=\"2\"/></row>\n"
    "<row r=\"2\"><c r=\"A2\"><v>2</v></c></row>\n"
    "<row r=\"40\"><c r=\"C40\" s=\"1\"/></row>\n"
    "</sheetData>" +
    cf_block("A1", cf_rule(1)) + cf_block("A2", cf_rule(2)) + cf_block("B1", cf_rule(3, "A1&gt;0")));

// Under the Aggressive used range, last_row 20 and last_column 5 let the empty styled Z1 (column
// 26) and the whole row 40 be dropped. The hoist {3, 1} adds a cols entry for column 3 with style
// 1, taking width 10 from defaultColWidth, and CellCorner{2, 2} rebuilds the dimension as A1:B2.
WorksheetEditPlan full_plan() {
  WorksheetEditPlan plan;
  plan.part_name = std::string(kSheetPart);
  plan.used_range = UsedRangeAggressive{};
  plan.last_row = 20;
  plan.last_column = 5;
  plan.column_hoist = {{3, 1}};
  plan.dimension = CellCorner{2, 2};
  plan.cf_merge = merge_a1_a2();
  return plan;
}

// A pattern that is not found fails the current test but returns the text unchanged, so the
// remaining cases still run.
std::string replace_once(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The expected text shows each edit: Z1 gone from row 1, row 40 gone but its surrounding newlines
// kept, the cols element inserted before sheetData, and blocks A1 and A2 replaced by one A1:A2
// block.
TEST(WorksheetVerify, TheRewriteOfEveryPlannedEditPasses) {
  auto candidate = rewrite_text(kSource, full_plan(), {});
  ASSERT_TRUE(candidate);
  EXPECT_EQ(*candidate, worksheet_xml("<dimension ref=\"A1:B2\"/><sheetFormatPr defaultColWidth=\"10\"/>"
                                      "<cols><col min=\"3\" max=\"3\" width=\"10\" style=\"1\"/></cols><sheetData>\n"
                                      "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\" t=\"s\"><v>0</v></c></row>\n"
                                      "<row r=\"2\"><c r=\"A2\"><v>2</v></c></row>\n\n</sheetData>" +
                                      cf_block("A1:A2", cf_rule(1)) + cf_block("B1", cf_rule(3, "A1&gt;0"))));
  // Feeding the input 1 byte, 3 bytes or the whole text at a time must give the same result, so no
  // check may depend on where the reader's input is split.
  for (size_t chunk : {size_t{1}, size_t{3}, test::kWholeText})
    EXPECT_EQ(outcome(verify_text(kSource, *candidate, full_plan(), {}, chunk)), "ok") << chunk;
}

// Each case changes one thing in the good rewrite. A specific message appears only when a
// planned-edit area is wrong or a source item that had to stay is gone; other differences,
// including extra white space, extra trailing events and truncation, report kBeyond.
TEST(WorksheetVerify, CorruptedCandidatesFailWithTheirMessage) {
  auto rewritten = rewrite_text(kSource, full_plan(), {});
  ASSERT_TRUE(rewritten);
  const std::string& good = *rewritten;
  struct Case {
    const char* what;
    std::string candidate;
    std::string error;
  } cases[] = {
      {"a changed value", replace_once(good, "<v>1</v>", "<v>7</v>"), kBeyond},
      {"an extra cell", replace_once(good, "<v>2</v></c>", "<v>2</v></c><c r=\"D2\"><v>3</v></c>"), kBeyond},
      {"a missing row", replace_once(good, "<row r=\"2\"><c r=\"A2\"><v>2</v></c></row>", ""),
       failure("row 2 is missing from the candidate")},
      {"a missing cell", replace_once(good, "<c r=\"B1\" t=\"s\"><v>0</v></c>", ""),
       failure("cell at row 1 column 2 is missing from the candidate")},
      {"a wrong dimension", replace_once(good, "A1:B2", "A1:B3"), failure("the dimension differs from the plan")},
      {"a wrong hoist", replace_once(good, "width=\"10\" style=\"1\"", "width=\"10\" style=\"2\""),
       failure("the column definitions differ from the planned hoist")},
      {"a hoisted column without its width", replace_once(good, " width=\"10\"", ""),
       failure("the column definitions differ from the planned hoist")},
      {"the hoist missing", replace_once(good, "<cols><col min=\"3\" max=\"3\" width=\"10\" style=\"1\"/></cols>", ""),
       failure("the column definitions differ from the planned hoist")},
      {"a wrong merged block", replace_once(good, "sqref=\"A1:A2\"", "sqref=\"A1:A3\""),
       failure("the merged conditional format differs from the plan")},
      {"a merged-away block still there",
       replace_once(good, cf_block("A1:A2", cf_rule(1)), cf_block("A1:A2", cf_rule(1)) + cf_block("A2", cf_rule(2))),
       kBeyond},
      {"white space inside a cell", replace_once(good, "<v>1</v></c>", "<v>1</v> </c>"), kBeyond},
      {"text glued to a value", replace_once(good, "<v>1</v>", "<v>1 </v>"), kBeyond},
      {"an extra event at the end", good + "<!--x-->", kBeyond},
      {"a truncated candidate", replace_once(good, "</worksheet>", ""), kBeyond},
      {"a dropped cell inside the data", replace_once(good, "<c r=\"A1\"><v>1</v></c>", ""),
       failure("cell at row 1 column 1 is missing from the candidate")},
      {"a malformed candidate", replace_once(good, "</sheetData>", "</sheetdata>"),
       "Package: worksheet XML in xl/worksheets/sheet1.xml: end tag does not match the open element"},
  };
  // The full plan is rebuilt per call, and the default input split is used here.
  for (const auto& c : cases) EXPECT_EQ(outcome(verify_text(kSource, c.candidate, full_plan(), {})), c.error) << c.what;
}

using PlanSetup = std::function<void(WorksheetEditPlan&)>;

// Source and candidate are fragments that worksheet_xml wraps; each plan starts from the defaults,
// and a null setup leaves it untouched.
TEST(WorksheetVerify, SourceSideCases) {
  // Setting last_row alone is not enough to drop anything: the case using it reports the styled
  // C40 as missing.
  const PlanSetup past_20 = [](WorksheetEditPlan& p) { p.last_row = 20; };
  const PlanSetup aggressive_past_20 = [](WorksheetEditPlan& p) {
    p.last_row = 20;
    p.used_range = UsedRangeAggressive{};
  };
  // Merges source block 0 with no replacement and no named rules, only to make the verifier read
  // into that block.
  const PlanSetup merge_first = [](WorksheetEditPlan& p) {
    p.cf_merge = ConditionalFormatMerge{};
    p.cf_merge->merged_blocks = {0};
  };
  // The prefix for sources cut short; the tail names the element that was still open.
  const std::string ends = "Package: worksheet XML in xl/worksheets/sheet1.xml: the part ends inside ";
  struct Case {
    const char* what;
    std::string source;
    std::string candidate;
    PlanSetup setup;
    std::string error;
  } cases[] = {
      {"an empty styled cell dropped under Aggressive past last_row",
       "<sheetData><row r=\"40\" ht=\"1\"><c r=\"C40\" s=\"1\"/></row></sheetData>",
       "<sheetData><row r=\"40\" ht=\"1\"></row></sheetData>", aggressive_past_20, "ok"},
      {"the same cell missing without a used range",
       "<sheetData><row r=\"40\" ht=\"1\"><c r=\"C40\" s=\"1\"/></row></sheetData>",
       "<sheetData><row r=\"40\" ht=\"1\"></row></sheetData>", past_20,
       failure("cell at row 40 column 3 is missing from the candidate")},
      {"a dropped row of droppable cells and white space",
       "<sheetData>\n<row r=\"40\">\n <c r=\"A40\" s=\"1\"/>\n <c r=\"B40\" s=\"2\"><v></v></c>\n</row>\n</sheetData>",
       "<sheetData>\n\n</sheetData>", aggressive_past_20, "ok"},
      {"a dropped row that held a value", "<sheetData><row r=\"40\"><c r=\"B40\"><v>1</v></c></row></sheetData>",
       "<sheetData></sheetData>", aggressive_past_20,
       failure("row 40 is missing from the candidate and held a cell that had to stay")},
      {"a dropped row that held another element", "<sheetData><row r=\"40\"><c r=\"A40\"/><extLst/></row></sheetData>",
       "<sheetData></sheetData>", aggressive_past_20,
       failure("row 40 is missing from the candidate and held something other than cells")},
      {"a dropped row that held text", "<sheetData><row r=\"40\">x</row></sheetData>", "<sheetData></sheetData>",
       aggressive_past_20, failure("row 40 is missing from the candidate and held something other than cells")},
      {"a dropped row that held a cell without a reference", "<sheetData><row r=\"40\"><c/></row></sheetData>",
       "<sheetData></sheetData>", aggressive_past_20, failure("row 40 is missing from the candidate")},
      {"a formatted row missing", "<sheetData><row r=\"40\" ht=\"5\"></row></sheetData>", "<sheetData></sheetData>",
       aggressive_past_20, failure("row 40 is missing from the candidate")},
      {"a row without a number missing", "<sheetData><row></row></sheetData>", "<sheetData></sheetData>",
       aggressive_past_20, failure("row 0 is missing from the candidate")},
      {"a cell without a reference missing", "<sheetData><row r=\"1\"><c s=\"1\"/></row></sheetData>",
       "<sheetData><row r=\"1\"></row></sheetData>", aggressive_past_20,
       failure("a cell without a reference is missing")},
      {"two source white-space texts around a dropped cell read as one",
       "<sheetData><row r=\"40\" ht=\"1\">\n  <c r=\"A40\" s=\"1\"/>\n  <c r=\"B40\"><v>1</v></c></row></sheetData>",
       "<sheetData><row r=\"40\" ht=\"1\">\n  \n  <c r=\"B40\"><v>1</v></c></row></sheetData>", aggressive_past_20,
       "ok"},
      {"white space outside the sheet data is compared", "<sheetData/>\n<mergeCells/>", "<sheetData/><mergeCells/>",
       nullptr, kBeyond},
      {"text around a dropped cell glued together",
       "<sheetData><row r=\"40\" ht=\"1\">a<c r=\"A40\"/>b</row></sheetData>",
       "<sheetData><row r=\"40\" ht=\"1\">ab</row></sheetData>", aggressive_past_20, "ok"},
      {"text glued around a cell that had to stay",
       "<sheetData><row r=\"4\">a<c r=\"A4\"><v>1</v></c>b</row></sheetData>",
       "<sheetData><row r=\"4\">ab</row></sheetData>", aggressive_past_20,
       failure("cell at row 4 column 1 is missing from the candidate")},
      {"a changed dimension without a planned one", "<dimension ref=\"A1:B2\"/>", "<dimension ref=\"A1:A1\"/>", nullptr,
       kBeyond},
      {"a planned dimension other than the rebuilt one", "<dimension ref=\"A1:B2\"/>", "<dimension ref=\"A1:A2\"/>",
       [](WorksheetEditPlan& p) { p.dimension = CellCorner{1, 1}; }, failure("the dimension differs from the plan")},
      {"a merged block of two rules", cf_block("A1:B9", cf_rule(1) + cf_rule(2)), "",
       [](WorksheetEditPlan& p) {
         // Reuses the A1 and A2 rule records but merges only block 0, so the single source block
         // is checked against those records; when it doesn't match, it is reported as missing
         // under its own sqref.
         p.cf_merge = merge_a1_a2();
         p.cf_merge->merged_blocks = {0};
       },
       failure("conditional format on A1:B9 is missing from the candidate")},
      {"a merged block whose rule the plan does not name", cf_block("A3", cf_rule(1)), "",
       [](WorksheetEditPlan& p) {
         p.cf_merge = merge_a1_a2();
         p.cf_merge->merged_blocks = {0};
       },
       failure("conditional format on A3 is missing from the candidate")},
      {"a merged block without sqref", "<conditionalFormatting>" + cf_rule(1) + "</conditionalFormatting>", "",
       [](WorksheetEditPlan& p) {
         // With no sqref the message names an empty range, which leaves two spaces after "on".
         p.cf_merge = merge_a1_a2();
         p.cf_merge->merged_blocks = {0};
       },
       failure("conditional format on  is missing from the candidate")},
      {"white space on both sides of a block merged away",
       cf_block("A1", cf_rule(1)) + "\n" + cf_block("A2", cf_rule(2)) + "\n<x/>",
       cf_block("A1:A2", cf_rule(1)) + "\n\n<x/>", [](WorksheetEditPlan& p) { p.cf_merge = merge_a1_a2(); }, "ok"},
      {"a worksheet without cols is compared against the definitions before sheetData",
       "<sheetFormatPr defaultColWidth=\"9.140625\"/><sheetData/>",
       "<sheetFormatPr defaultColWidth=\"9.140625\"/><cols><col min=\"2\" max=\"2\" width=\"9.140625\" "
       "style=\"4\"/></cols><sheetData/>",
       [](WorksheetEditPlan& p) { p.column_hoist = {{2, 4}}; }, "ok"},
      {"...and the same candidate with a different width fails",
       "<sheetFormatPr defaultColWidth=\"9.140625\"/><sheetData/>",
       "<sheetFormatPr defaultColWidth=\"9.140625\"/><cols><col min=\"2\" max=\"2\" width=\"8\" "
       "style=\"4\"/></cols><sheetData/>",
       [](WorksheetEditPlan& p) { p.column_hoist = {{2, 4}}; },
       failure("the column definitions differ from the planned hoist")},
      {"the source ends inside a dropped row", "<sheetData><row r=\"40\"><c r=\"A40\"/>", "<sheetData>",
       aggressive_past_20, ends + "a row"},
      {"the source ends inside a dropped cell", "<sheetData><row r=\"4\"><c r=\"Z4\">", "<sheetData><row r=\"4\">",
       [](WorksheetEditPlan& p) {
         // Column 3 as the last column puts Z4 (column 26) past the cut, so the verifier treats it
         // as a droppable cell and reaches the end of the source inside it.
         p.last_column = 3;
         p.used_range = UsedRangeAggressive{};
       },
       ends + "a cell"},
      {"the source ends inside the column definitions", "<cols><col min=\"1\" max=\"1\"/>", "",
       [](WorksheetEditPlan& p) { p.column_hoist = {{1, 1}}; }, ends + "the column definitions"},
      {"the source ends inside a merged block", "<conditionalFormatting sqref=\"A1\">", "", merge_first,
       ends + "a conditional format"},
  };
  // Each case runs twice, with the default split and then one byte at a time, and must give the
  // same message.
  for (const auto& c : cases) {
    WorksheetEditPlan plan;
    if (c.setup) c.setup(plan);
    // The sources are cut short on purpose; worksheet_xml would close them.
    bool whole = c.error.find("ends inside") == std::string::npos;
    // A cut-short source gets only the opening worksheet tag, so the reader reaches the end of
    // input while elements are still open.
    std::string source = whole ? worksheet_xml(c.source) : "<worksheet>" + c.source;
    std::string candidate = whole ? worksheet_xml(c.candidate) : "<worksheet>" + c.candidate;
    EXPECT_EQ(outcome(verify_text(source, candidate, plan, {})), c.error) << c.what;
    EXPECT_EQ(outcome(verify_text(source, candidate, plan, {}, 1)), c.error) << c.what << " (one byte at a time)";
  }
}

// B30 stays in the candidate, and only D30 with style 5 is dropped past last_row 20.
TEST(WorksheetVerify, TheReferencedExtentAndColumnStylesOfTheScanCount) {
  std::string source =
      worksheet_xml("<sheetData><row r=\"30\" ht=\"1\"><c r=\"B30\" s=\"6\"/><c r=\"D30\" s=\"5\"/></row></sheetData>");
  std::string candidate = worksheet_xml("<sheetData><row r=\"30\" ht=\"1\"><c r=\"B30\" s=\"6\"/></row></sheetData>");
  WorksheetEditPlan plan;
  plan.used_range = UsedRangeVisible{{0}};
  plan.last_row = 20;
  WorksheetScan scan;
  // Column 4 (D) declares style 5, matching D30's s="5", so dropping D30 hides nothing and the
  // check passes.
  scan.column_styles = {{4, 5}};  // D declares style 5: the empty D30 shows nothing more
  EXPECT_EQ(outcome(verify_text(source, candidate, plan, scan)), "ok");
  // Extent{30, 4} reaches row 30 column 4, so D30 must now stay, and the same candidate fails.
  scan.referenced_extent = Extent{30, 4};  // now D30 lies inside a referenced range
  EXPECT_EQ(outcome(verify_text(source, candidate, plan, scan)),
            failure("cell at row 30 column 4 is missing from the candidate"));
}

// read_cell_content starts after the cell's start tag and adds every event it consumes, up to and
// including the cell's end tag, to the counter. For example, "<v></v></c>" is 3 events: a value
// element with no content. The space in "<v> </v>" adds a text event and counts as content, and
// the self-closing <f/> is one event that counts as both content and a value element.
TEST(WorksheetVerify, ReadCellContent) {
  struct Case {
    std::string rest;  // after the cell's start tag
    bool has_content;
    bool has_value_element;
    uint64_t events;
  } cases[] = {
      {"</c>", false, false, 1},
      {"<v></v></c>", false, true, 3},
      {"<v> </v></c>", true, true, 4},
      {"<f/></c>", true, true, 2},
      {"<is><t></t></is></c>", false, true, 5},
      {"<v>&#49;</v></c><c r=\"B1\">", true, true, 4},
  };
  for (const auto& c : cases) {
    TestRun run;
    std::string xml = "<c r=\"A1\">" + c.rest;
    XmlReader reader(xml);
    // Consumes the cell's start tag, which read_cell_content expects to have been read already.
    ASSERT_TRUE(reader.next());  // the start tag
    uint64_t count = 0;
    auto content = read_cell_content(reader, kSheetPart, count, run.ctx);
    ASSERT_TRUE(content) << c.rest;
    EXPECT_EQ(content->has_content, c.has_content) << c.rest;
    EXPECT_EQ(content->has_value_element, c.has_value_element) << c.rest;
    // In the last case reading stops at the cell's end tag, so the following B1 start tag is not
    // counted.
    EXPECT_EQ(count, c.events) << c.rest;
  }
  TestRun run;
  // The input ends before the cell's end tag, giving the "ends inside a cell" error.
  XmlReader cut("<v>1</v>");
  uint64_t count = 0;
  EXPECT_EQ(outcome(read_cell_content(cut, kSheetPart, count, run.ctx)),
            "Package: worksheet XML in xl/worksheets/sheet1.xml: the part ends inside a cell");
  // A mismatched end tag surfaces as the reader's error, not as a verification message.
  XmlReader broken("<v>1</w>");
  EXPECT_EQ(outcome(read_cell_content(broken, kSheetPart, count, run.ctx)),
            "Package: worksheet XML in xl/worksheets/sheet1.xml: end tag does not match the open element");
}

// 3000 rows produce well over 4096 source events, so the verify stage sends at least one
// heartbeat.
TEST(WorksheetVerify, HeartbeatEvery4096SourceEventsAtTheVerifyStage) {
  std::string body = "<sheetData>";
  for (int r = 1; r <= 3000; ++r)
    body += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"/></row>";
  std::string sheet = worksheet_xml(body + "</sheetData>");
  {
    TestRun run;
    // The source is compared with itself under a default plan and scan, so only the heartbeat
    // affects the run's state.
    EXPECT_EQ(outcome(verify_text(sheet, sheet, {}, {}, run)), "ok");
    // The verify stage reports 0.85, and the sink records exactly one step even though more than
    // one heartbeat may fire.
    EXPECT_EQ(run.sink.steps, std::vector<double>{0.85});
    EXPECT_EQ(run.last_percent, 85);
  }
  {
    TestRun run;
    // With progress already at 90, the 85 heartbeat records no step, so reported progress never
    // moves backward.
    run.last_percent = 90;
    EXPECT_EQ(outcome(verify_text(sheet, sheet, {}, {}, run)), "ok");
    EXPECT_TRUE(run.sink.steps.empty());
  }
  {
    // The events that the dropped rows' reader and read_cell_content consume count too:
    // all rows past row 1 are dropped, yet the stop is seen.
    std::string dropped = "<sheetData>";
    // Each cell has an explicit end tag, so its events are consumed inside read_cell_content while
    // the row is being dropped.
    for (int r = 2; r <= 3000; ++r)
      dropped += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"></c></row>";
    std::string source = worksheet_xml(dropped + "</sheetData>");
    WorksheetEditPlan plan;
    plan.used_range = UsedRangeAggressive{};
    plan.last_row = 1;
    TestRun run;
    // The stop is requested before verifying starts; it can only be noticed at a heartbeat, which
    // needs the events from the skipped rows to be counted, and the outcome is "Cancelled: " with
    // an empty tail.
    run.stop();
    EXPECT_EQ(outcome(verify_text(source, worksheet_xml("<sheetData></sheetData>"), plan, {}, run)), "Cancelled: ");
  }
}

}  // namespace
}  // namespace corvane
