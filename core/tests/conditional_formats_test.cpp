/*
 * Tests the reduction that merges conditional-format blocks holding one rule each into fewer
 * elements. The helpers build each block as a worksheet scan would capture it: its sqref, its
 * parsed XML events and one rule entry. scan_of then gathers every rule priority into the scan.
 * analyse_conditional_formats gives back the merged block indices, the replacement events keyed by
 * a block position, and the (rule text, sqref) pairs it merged, or nothing when no group may
 * merge. plan_conditional_formats turns those results into one worksheet edit per sheet, and
 * set_start_tag_attribute is the tag rewrite the merge uses to set sqref and priority.
 */
#include "reductions/conditional_formats.h"

#include <gtest/gtest.h>

#include "sheet/worksheet_xml.h"
#include "support/engine_support.h"
#include "support/plan_inputs.h"
#include "support/xml_events.h"

namespace corvane {
namespace {

using test::owned_events;

// The shared tail of every rule, so the expected texts below can append it instead of spelling it
// out.
const std::string kRuleBody = R"(<formula>5</formula></cfRule>)";

// Without a priority this gives the rule text recorded on the block (see the rule entry below),
// which is also the rule half of each merged_rules pair the tests expect.
std::string rule_xml(std::string_view type, std::optional<uint32_t> priority) {
  std::string xml = "<cfRule type=\"" + std::string(type) + "\" dxfId=\"0\"";
  if (priority) xml += " priority=\"" + std::to_string(*priority) + "\"";
  return xml + " operator=\"greaterThan\">" + kRuleBody;
}

// One conditionalFormatting element holding one rule, as the scan captures it.
ConditionalFormatBlock block(std::optional<std::string> sqref, uint32_t priority, std::string type = "cellIs",
                             std::string extra_attributes = "") {
  // With no sqref the element carries no sqref attribute and the block records an empty sqref.
  std::string xml = "<conditionalFormatting";
  if (sqref) xml += " sqref=\"" + *sqref + "\"";
  xml += extra_attributes + ">" + rule_xml(type, priority) + "</conditionalFormatting>";
  ConditionalFormatBlock b;
  b.sqref = sqref.value_or("");
  b.events = owned_events(xml);
  // The last field marks the rule's formulas as constant; tests that need otherwise overwrite it.
  b.rules.push_back(ConditionalFormatRule{type, rule_xml(type, std::nullopt), priority, true});
  return b;
}

// Priorities of the listed blocks come first, then `other_priorities`. These stand for rules whose
// blocks are not in the list, and they only count against a merge.
WorksheetScan scan_of(std::vector<ConditionalFormatBlock> blocks, std::vector<uint32_t> other_priorities = {}) {
  WorksheetScan s;
  for (const auto& b : blocks)
    for (const auto& r : b.rules) s.cf_priorities.push_back(r.priority);
  s.cf_priorities.insert(s.cf_priorities.end(), other_priorities.begin(), other_priorities.end());
  s.cf_blocks = std::move(blocks);
  return s;
}

// at() throws when no replacement sits at `position`, so a wrong key fails the test rather than
// reading empty text.
std::string merged_text(const ConditionalFormatMerge& merge, uint64_t position) {
  return write_events(merge.replacements.at(position));
}

// Priorities 3, 4 and 5 on contiguous ranges: the replacement sits at the first block's position
// with sqref A1:A30 and the least priority, 3.
TEST(ConditionalFormats, ThreeFragmentsOfOneRuleBecomeOne) {
  auto scan = scan_of({block("A1:A10", 3), block("A11:A20", 4), block("A21:A30", 5)});
  auto merge = analyse_conditional_formats(scan);
  ASSERT_TRUE(merge);
  EXPECT_EQ(merge->merged_blocks, (std::set<uint64_t>{0, 1, 2}));
  ASSERT_EQ(merge->replacements.size(), 1u);
  EXPECT_EQ(
      merged_text(*merge, 0),
      R"(<conditionalFormatting sqref="A1:A30"><cfRule type="cellIs" dxfId="0" priority="3" operator="greaterThan">)" +
          kRuleBody + "</conditionalFormatting>");
  // Each merged pair keys the priority-less rule text with the fragment's own sqref.
  std::string rule = rule_xml("cellIs", std::nullopt);
  EXPECT_EQ(merge->merged_rules,
            (std::set<std::pair<std::string, std::string>>{{rule, "A1:A10"}, {rule, "A11:A20"}, {rule, "A21:A30"}}));
  EXPECT_TRUE(test::is_well_formed_xml(merged_text(*merge, 0)));
}

// The merged rule takes the group's least priority: another rule whose priority lies in
// the group's span, or equals one of the group's (a tie is settled by document order,
// which the merge changes), would change places with it.
TEST(ConditionalFormats, AnotherRulesPriorityInsideTheGroupsSpanOrTiedWithItBlocksTheMerge) {
  struct Case {
    const char* name;
    std::vector<uint32_t> group;
    std::vector<uint32_t> others;
    bool merged;
  };
  // For example, group {3, 5} with another rule at 4 must not merge, while one at 2 or 6 leaves it
  // free. The last two cases test the span at the top of uint32_t.
  const Case cases[] = {
      {"between", {3, 5}, {4}, false},
      {"below", {3, 5}, {2}, true},
      {"above", {3, 5}, {6}, true},
      {"below and above", {3, 5}, {2, 6, 1, 9}, true},
      {"tied with the least", {3, 5}, {3}, false},
      {"tied with the greatest", {3, 5}, {5}, false},
      {"tied with one between", {3, 4, 5}, {4}, false},
      {"equal priorities in the group", {7, 7}, {}, true},
      {"equal priorities, one tied", {7, 7}, {7}, false},
      {"the largest priority", {4294967294, 4294967295}, {0}, true},
      {"the largest priority, tied", {4294967294, 4294967295}, {4294967295}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ConditionalFormatBlock> blocks;
    // Each group member gets its own cell A1, A2 and so on, so that only priorities decide the
    // outcome.
    for (size_t i = 0; i < c.group.size(); ++i) blocks.push_back(block("A" + std::to_string(i + 1), c.group[i]));
    auto scan = scan_of(blocks, c.others);
    EXPECT_EQ(analyse_conditional_formats(scan).has_value(), c.merged);
  }
}

// The merged element stands where the first fragment stood, so the later fragments move
// up past the blocks between; LibreOffice lets the block first in the document win on a
// cell that two share, so no fragment may pass a block that shares a cell with it.
TEST(ConditionalFormats, NoFragmentMovesPastABlockThatSharesACellWithIt) {
  // Each entry is one block in document order; nullopt is a block without a sqref.
  struct Case {
    const char* name;
    std::vector<std::optional<std::string>> sqrefs;  // "*" marks a fragment of the group
    bool merged;
  };
  const Case cases[] = {
      {"between, on the later fragment", {"*A1:A10", "A11:A20", "*A11:A20"}, false},
      {"between, on part of the later fragment", {"*A1:A10", "B12 A15:C15", "*A11:A20"}, false},
      {"between, on the first fragment only", {"*A1:A10", "A1:A10", "*A11:A20"}, true},
      {"between, elsewhere", {"*A1:A10", "C1:C30", "*A11:A20"}, true},
      {"between, touching but not sharing", {"*A1:A10", "B11:B20", "*A11:A20"}, true},
      {"between, ranges that do not read", {"*A1:A10", "A:A", "*A11:A20"}, false},
      {"between, no sqref", {"*A1:A10", std::nullopt, "*A11:A20"}, false},
      {"before the group", {"A11:A20", "*A1:A10", "*A11:A20"}, true},
      {"after the group", {"*A1:A10", "*A11:A20", "A11:A20"}, true},
      {"after the second of three, on the first", {"*A1:A10", "*A11:A20", "A1:A5", "*A21:A30"}, true},
      {"after the second of three, on the third", {"*A1:A10", "*A11:A20", "A25", "*A21:A30"}, false},
      {"after the first of three, on the third", {"*A1:A10", "A25", "*A11:A20", "*A21:A30"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ConditionalFormatBlock> blocks;
    std::set<uint64_t> fragments;
    // Fragments get priorities 1, 2, 3 and the others 100, so no priority lies inside the group's
    // span.
    uint32_t priority = 1;
    for (const auto& sqref : c.sqrefs) {
      // The '*' is stripped before the sqref is stored.
      if (sqref && sqref->starts_with('*')) {
        fragments.insert(blocks.size());
        blocks.push_back(block(sqref->substr(1), priority++));
      } else {
        // Another rule, ranked after the group so that only document order is at stake.
        blocks.push_back(block(sqref, 100, "expression"));
      }
    }
    auto merge = analyse_conditional_formats(scan_of(blocks));
    ASSERT_EQ(merge.has_value(), c.merged);
    if (merge) {
      // Only the starred blocks are merged; the blocks between keep their place.
      EXPECT_EQ(merge->merged_blocks, fragments);
    }
  }
}

TEST(ConditionalFormats, JoinsTheRangesOfTheFragments) {
  struct Case {
    std::string first, second, expected;
  };
  // For example, A1:B5 with A6:B9 share columns and meet at row 6, so they join into A1:B9. A1:A5
  // with A7:A9 leave row 6 out and stay two ranges. Dollar signs drop, reversed corners are put in
  // order, and the list is sorted by column.
  const Case cases[] = {
      {"A1:A5", "C1:C5", "A1:A5 C1:C5"},
      {"A1:B5", "A6:B9", "A1:B9"},
      {"A1:A5", "A7:A9", "A1:A5 A7:A9"},
      {"A1:A5", "A3:A8", "A1:A8"},
      {"B2", "B2", "B2"},
      {"$A$1:$A$5", "A$6:$A7", "A1:A7"},
      {"A5:A1", "A6", "A1:A6"},
      {"B5:A1", "A6:B6", "A1:B6"},
      {"C3  A1", "A2", "A1:A2 C3"},
      {"XFD1", "A1", "A1 XFD1"},
      {"AA10:AB12", "AA13:AB20", "AA10:AB20"},
      // The last row of a range is the largest row number: the next row does not exist.
      {"A1:A4294967295", "A5:A6", "A1:A4294967295"},
      {"A4294967295", "A4294967294", "A4294967294:A4294967295"},
  };
  // The first fragment's element and its priority 1 give the merged text; only the sqref varies.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + " + " + c.second);
    auto merge = analyse_conditional_formats(scan_of({block(c.first, 1), block(c.second, 2)}));
    ASSERT_TRUE(merge);
    EXPECT_EQ(merged_text(*merge, 0), R"(<conditionalFormatting sqref=")" + c.expected +
                                          R"("><cfRule type="cellIs" dxfId="0" priority="1" operator="greaterThan">)" +
                                          kRuleBody + "</conditionalFormatting>");
  }
}

TEST(ConditionalFormats, FragmentsWhoseRangesDoNotAllReadStayApart) {
  // A merged list would lose what does not read as a cell range.
  for (std::string sqref : {"A:A", "A1:A5 total", "A1:B2:C3", "a1:a5", "A1:"}) {
    SCOPED_TRACE(sqref);
    EXPECT_FALSE(analyse_conditional_formats(scan_of({block(sqref, 1), block("A6:A9", 2)})));
  }
}

TEST(ConditionalFormats, OnlyRangeIndependentRulesWithConstantFormulasMerge) {
  struct Case {
    std::string type;
    bool constant;
    bool mergeable;
  };
  // Type names are matched exactly, so "CellIs" and an empty type are not mergeable.
  const Case cases[] = {
      {"cellIs", true, true},         {"beginsWith", true, true},
      {"endsWith", true, true},       {"timePeriod", true, true},
      {"containsText", true, true},   {"notContainsText", true, true},
      {"containsBlanks", true, true}, {"notContainsBlanks", true, true},
      {"containsErrors", true, true}, {"notContainsErrors", true, true},
      {"cellIs", false, false},       {"expression", true, false},
      {"top10", true, false},         {"duplicateValues", true, false},
      {"colorScale", true, false},    {"dataBar", true, false},
      {"iconSet", true, false},       {"", true, false},
      {"CellIs", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The predicate is checked on its own and then through a full analysis of two fragments.
    EXPECT_EQ(is_mergeable_rule(ConditionalFormatRule{c.type, "x", 1, c.constant}), c.mergeable);
    auto a = block("A1:A5", 1, c.type);
    auto b = block("A6:A9", 2, c.type);
    // Both fragments get the case's constant flag so that only the rule kind is under test.
    a.rules[0].constant_formulas = b.rules[0].constant_formulas = c.constant;
    EXPECT_EQ(analyse_conditional_formats(scan_of({a, b})).has_value(), c.mergeable);
  }
}

TEST(ConditionalFormats, BlocksThatTakeNoPart) {
  // Two rules in one block: never merged, but their priorities still count.
  auto two_rules = block("B1:B5", 4);
  // The copied rule makes a block of two rules, which no group may take.
  two_rules.rules.push_back(two_rules.rules.front());
  EXPECT_FALSE(analyse_conditional_formats(scan_of({block("A1:A5", 3), two_rules, block("A6:A9", 5)})));
  // The same two-rule block twice still merges nothing.
  EXPECT_FALSE(analyse_conditional_formats(scan_of({two_rules, two_rules})));
  // Without a sqref attribute.
  EXPECT_FALSE(analyse_conditional_formats(scan_of({block(std::nullopt, 1), block(std::nullopt, 2)})));
  // A lone fragment.
  EXPECT_FALSE(analyse_conditional_formats(scan_of({block("A1:A5", 1), block("A6:A9", 2, "endsWith")})));
  // A block that holds more than its rule would lose the rest in a merge.
  for (const char* extra : {"<extLst><ext uri=\"x\"/></extLst>", "<!-- note -->", "<x/>", "text"}) {
    auto fuller = block("A6:A9", 4);
    fuller.events = owned_events("<conditionalFormatting sqref=\"A6:A9\">" + rule_xml("cellIs", 4) + extra +
                                 "</conditionalFormatting>");
    EXPECT_FALSE(analyse_conditional_formats(scan_of({block("A1:A5", 3), fuller}))) << extra;
  }
  // A rule without a priority has no known place in the evaluation order.
  auto unranked = block("A6:A9", 0);
  unranked.events = owned_events("<conditionalFormatting sqref=\"A6:A9\">" + rule_xml("cellIs", std::nullopt) +
                                 "</conditionalFormatting>");
  auto scan = scan_of({block("A1:A5", 4)});
  // Pushed after scan_of, so cf_priorities never gets an entry for this block.
  scan.cf_blocks.push_back(unranked);  // the scan counts no priority for it
  EXPECT_FALSE(analyse_conditional_formats(scan));
  // A pivot table's format, whichever fragment it is, keeps its block and priority.
  for (const char* flag : {R"( pivot="1")", R"( pivot="true")"}) {
    // The pivot flag blocks the merge whether it sits on the first or the second fragment.
    EXPECT_FALSE(analyse_conditional_formats(scan_of({block("A1:A5", 3, "cellIs", flag), block("A6:A9", 4)}))) << flag;
    EXPECT_FALSE(analyse_conditional_formats(scan_of({block("A1:A5", 3), block("A6:A9", 4, "cellIs", flag)}))) << flag;
  }
  // White space around the rule is no content.
  auto spaced = block("A6:A9", 4);
  // Newlines and indentation around the rule must not count as the extra content that blocks a
  // merge.
  spaced.events = owned_events("<conditionalFormatting sqref=\"A6:A9\">\n  " + rule_xml("cellIs", 4) +
                               "\n</conditionalFormatting>");
  EXPECT_TRUE(analyse_conditional_formats(scan_of({block("A1:A5", 3), spaced})));
}

TEST(ConditionalFormats, GroupsNeedNotBeAdjacentAndKeepTheFirstElementsAttributes) {
  // Two groups interleaved. pivot="0" is not a pivot flag, so block 0 may merge. The x14:id on
  // block 2 is lost because the first element's attributes are kept.
  auto scan = scan_of({block("A1:A5", 2, "cellIs", R"( pivot="0")"), block("C1:C5", 9, "beginsWith"),
                       block("A6:A9", 2, "cellIs", R"( x14:id='q')"), block("C6:C9", 9, "beginsWith")});
  auto merge = analyse_conditional_formats(scan);
  ASSERT_TRUE(merge);
  EXPECT_EQ(merge->merged_blocks, (std::set<uint64_t>{0, 1, 2, 3}));
  ASSERT_EQ(merge->replacements.size(), 2u);
  // Equal priorities merge, and the group keeps that priority.
  EXPECT_EQ(
      merged_text(*merge, 0),
      R"(<conditionalFormatting sqref="A1:A9" pivot="0"><cfRule type="cellIs" dxfId="0" priority="2" operator="greaterThan">)" +
          kRuleBody + "</conditionalFormatting>");
  // The second group's replacement is keyed by its first block, at index 1.
  EXPECT_TRUE(merged_text(*merge, 1).starts_with(
      R"(<conditionalFormatting sqref="C1:C9"><cfRule type="beginsWith" dxfId="0" priority="9")"));
}

TEST(SetStartTagAttribute, ReplacesInPlaceOrAppends) {
  struct Case {
    std::string tag, attribute, value, expected;
  };
  // The rewrite drops the spaces around '=', keeps the old quote style and keeps other attributes.
  // A prefixed x:sqref does not match "sqref", so a new attribute is appended, and the line break
  // between attributes becomes one space. Escaped values pass through unchanged.
  const Case cases[] = {
      {R"(<cfRule type="cellIs" priority="12" dxfId='3'>)", "priority", "4",
       R"(<cfRule type="cellIs" priority="4" dxfId='3'>)"},
      {R"(<cfRule type='cellIs' priority = '12'/>)", "priority", "4", R"(<cfRule type='cellIs' priority='4'/>)"},
      {R"(<x:conditionalFormatting  x:sqref="Z9"
          pivot="1">)",
       "sqref", "A1", R"(<x:conditionalFormatting x:sqref="Z9" pivot="1" sqref="A1">)"},
      {R"(<cfRule>)", "priority", "1", R"(<cfRule priority="1">)"},
      {R"(<cfRule a="&amp;&quot;">)", "priority", "1", R"(<cfRule a="&amp;&quot;" priority="1">)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    auto tag = test::first_event(c.tag);
    auto set = set_start_tag_attribute(tag, c.attribute, c.value);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->bytes(), c.expected);
    // A self-closing tag stays self-closing and a start tag stays a start tag.
    EXPECT_EQ(set->kind(), tag.kind());
  }
}

TEST(SetStartTagAttribute, RefusesATagWhoseAttributesDoNotRead) {
  // A duplicated attribute or an unquoted value makes the whole tag unreadable.
  for (std::string xml : {R"(<cfRule a="1" a="2">)", R"(<cfRule a=1>)"}) {
    SCOPED_TRACE(xml);
    EXPECT_FALSE(set_start_tag_attribute(test::first_event(xml), "priority", "1"));
  }
}

TEST(ConditionalFormats, AGroupWhoseTagsDoNotReadIsLeftAlone) {
  auto a = block("A1:A5", 1);
  // The duplicate attribute on the first element leaves the group whole and untouched.
  a.events = owned_events(
      R"(<conditionalFormatting sqref="A1:A5" a="1" a="2"><cfRule type="cellIs" priority="1"/></conditionalFormatting>)");
  EXPECT_FALSE(analyse_conditional_formats(scan_of({a, block("A6:A9", 2)})));
}

TEST(ConditionalFormats, AnEmptyRuleElementGetsThePriorityToo) {
  auto a = block("A1:A5", 7);
  a.events = owned_events(
      R"(<conditionalFormatting sqref="A1:A5"><cfRule type="cellIs" priority="7"/></conditionalFormatting>)");
  // The A6:A9 block comes first here, so its element is kept and a's priority 7 is dropped for 6.
  auto merge = analyse_conditional_formats(scan_of({block("A6:A9", 6), a}));
  ASSERT_TRUE(merge);
  // The first block in document order gives the element; the least priority is 6.
  EXPECT_TRUE(merged_text(*merge, 0).find(R"(priority="6")") != std::string::npos);
  // Now a comes first: its self-closing rule is kept and its priority 7 is rewritten to 6.
  auto later = scan_of({a, block("A6:A9", 6)});
  auto merge2 = analyse_conditional_formats(later);
  ASSERT_TRUE(merge2);
  EXPECT_EQ(merged_text(*merge2, 0),
            R"(<conditionalFormatting sqref="A1:A9"><cfRule type="cellIs" priority="6"/></conditionalFormatting>)");
}

TEST(ConditionalFormats, PlansOneEditPerSheetWithSomethingToMerge) {
  test::PlanInputs in;
  in.sheet_scans["xl/worksheets/sheet2.xml"] = scan_of({block("A1:A5", 1), block("A6:A9", 2)});
  // A mergeable fragment beside an expression rule has no partner, so this sheet gets no edit.
  in.sheet_scans["xl/worksheets/sheet1.xml"] = scan_of({block("A1:A5", 1), block("A6:A9", 2, "expression")});
  in.sheet_scans["xl/worksheets/sheet3.xml"] = scan_of({block("B1", 1), block("B2", 2)});
  auto planned = plan_conditional_formats(in.context());
  ASSERT_TRUE(planned);
  const std::vector<Edit>& edits = *planned;
  // Only sheet2 and sheet3 have something to merge, and they are expected in that order.
  ASSERT_EQ(test::edit_summaries(edits), (std::vector<std::string>{"WorksheetEdit xl/worksheets/sheet2.xml",
                                                                   "WorksheetEdit xl/worksheets/sheet3.xml"}));
  for (const Edit& e : edits) {
    const WorksheetEditPlan& plan = *std::get<WorksheetEdit>(e).plan;
    EXPECT_TRUE(plan.cf_merge);
    // The plan carries only the merge; every other worksheet rewrite stays unset.
    EXPECT_FALSE(plan.used_range || plan.last_row || plan.last_column || plan.dimension ||
                 plan.dimension_without_empty_strings || plan.drop_empty_strings);
    EXPECT_TRUE(plan.column_hoist.empty());
  }
}

// Planning a sheet of many blocks gives the heartbeat as it goes (one unit per block and
// per group), so a stop is seen before planning ends; a plan shorter than one heartbeat
// never sees it, as a short scan does not.
TEST(ConditionalFormats, PlanningManyBlocksSeesAStop) {
  struct Case {
    size_t blocks;
    bool stopped;
    const char* outcome;
  };
  // With a stop requested, 4200 blocks are cancelled while 4000 finish and merge. The heartbeat
  // therefore first falls between about 4001 and 4201 units, counting one unit per block plus one
  // for the group.
  const Case cases[] = {
      {4200, false, "merged"},
      {4200, true, "Cancelled"},
      {4000, true, "merged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.blocks) + (c.stopped ? " stopped" : ""));
    std::vector<ConditionalFormatBlock> blocks;
    // Block i covers row i + 1 at priority i + 1, so all blocks form one group over contiguous
    // rows.
    for (size_t i = 0; i < c.blocks; ++i)
      blocks.push_back(block("A" + std::to_string(i + 1), static_cast<uint32_t>(i + 1)));
    test::TestRun wb;
    // The stop is set before planning begins, so only a heartbeat inside planning can see it.
    if (c.stopped) wb.stop();
    test::PlanInputs in;
    in.run = &wb.ctx;
    in.sheet_scans["xl/worksheets/sheet1.xml"] = scan_of(std::move(blocks));
    auto planned = plan_conditional_formats(in.context());
    // A cancelled plan is accepted only when the case expects it; any other error kind fails here.
    if (!planned) {
      EXPECT_EQ(planned.error().kind(), ErrorKind::Cancelled);
      EXPECT_STREQ(c.outcome, "Cancelled");
      continue;
    }
    EXPECT_STREQ(c.outcome, "merged");
    ASSERT_EQ(planned->size(), 1u);
    const auto& merge = *std::get<WorksheetEdit>(planned->front()).plan->cf_merge;
    EXPECT_EQ(merge.merged_blocks.size(), c.blocks);
    // The rows join into one range, A1 to the last row.
    EXPECT_NE(merged_text(merge, 0).find("sqref=\"A1:A" + std::to_string(c.blocks) + "\""), std::string::npos);
  }
}

}  // namespace
}  // namespace corvane
