/*
 * Tests the reading of conditional-format rules from XML events. read_cf_rules returns each
 * finished cfRule with its type, its numeric priority, whether all of its formulas are constants,
 * and its text with the priority attribute removed. is_constant_formula_text makes the constant
 * test on one formula's text. ConditionalFormatCapture is built from a conditionalFormatting start
 * event and fed the following events through append until append reports the matching end tag;
 * finish then gives the block's sqref, its events and its rules.
 */
#include "sheet/cf_read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sheet/worksheet_xml.h"
#include "support/xml_events.h"
#include "xml/reader.h"

namespace corvane {
namespace {

using test::owned_events;

// Parses the XML into owned events and reads the rules from them, so each test can start from
// plain markup.
std::vector<ConditionalFormatRule> rules_of(std::string_view xml) { return read_cf_rules(owned_events(xml)); }

TEST(ReadCfRules, OneRuleWithoutItsPriority) {
  // Priority 3 is read into the priority field and left out of the text, while type, dxfId,
  // operator and the formula keep their order and quotes.
  auto rules = rules_of(
      "<conditionalFormatting sqref=\"A1:A10\"><cfRule type=\"cellIs\" dxfId=\"0\" priority=\"3\" "
      "operator=\"greaterThan\"><formula>5</formula></cfRule></conditionalFormatting>");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].rule_type, "cellIs");
  EXPECT_EQ(rules[0].priority, 3u);
  EXPECT_TRUE(rules[0].constant_formulas);
  EXPECT_EQ(rules[0].text,
            "<cfRule type=\"cellIs\" dxfId=\"0\" operator=\"greaterThan\"><formula>5</formula></cfRule>");
}

TEST(ReadCfRules, RulesThatDifferOnlyInPriorityHaveTheSameText) {
  auto a = rules_of("<cfRule priority=\"1\" type=\"cellIs\"><formula>5</formula></cfRule>");
  auto b = rules_of("<cfRule type=\"cellIs\"   priority='77'><formula>5</formula></cfRule>");
  // The prefixed x:priority is not the priority attribute, so it stays in the text and the
  // priority reads as 0.
  auto c = rules_of("<cfRule type=\"cellIs\" x:priority=\"1\"><formula>5</formula></cfRule>");
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(a[0].text, b[0].text);
  EXPECT_EQ(a[0].text, "<cfRule type=\"cellIs\"><formula>5</formula></cfRule>");
  EXPECT_NE(a[0].text, c[0].text);  // only the attribute named exactly "priority" goes
  EXPECT_EQ(c[0].priority, 0u);
}

// The text keeps each value in its own quote character, so a single-quoted value that
// holds a double quote cannot pass for two attributes of another rule.
TEST(ReadCfRules, TextKeepsQuotesAndDropsMalformedAttributes) {
  // In a, the single-quoted operator value holds text that only looks like a dxfId attribute,
  // while b really has two attributes; the texts must differ.
  auto a = rules_of("<cfRule type=\"cellIs\" operator='a\" dxfId=\"5' priority=\"1\"/>");
  auto b = rules_of("<cfRule type=\"cellIs\" operator=\"a\" dxfId=\"5\" priority=\"1\"/>");
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_NE(a[0].text, b[0].text);
  EXPECT_EQ(a[0].text, "<cfRule type=\"cellIs\" operator='a\" dxfId=\"5'/>");
  // The bare "junk" attribute has no value and is dropped from the text, yet the priority after it
  // is still read as 2.
  auto m = rules_of("<cfRule type=\"cellIs\" junk priority=\"2\" dxfId=\"1\"/>");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].text, "<cfRule type=\"cellIs\" dxfId=\"1\"/>");
  EXPECT_EQ(m[0].priority, 2u);
}

// A rule is constant only when every formula element's text passes the constant test. An entity
// reference or CDATA section makes it non-constant, a prefixed formula element still counts, text
// outside formula elements is ignored, and an empty formula element counts as constant while one
// that holds only white space does not.
TEST(ReadCfRules, ConstantFormulas) {
  struct Case {
    const char* body;
    bool constant;
  } cases[] = {
      {"<formula>A1&gt;0</formula>", false},
      {"<formula>A1</formula>", false},
      {"<formula>5</formula>", true},
      {"<formula>-2.5e3</formula>", true},
      {"<formula>\"text\"</formula>", true},
      {"<formula>\"\"</formula>", true},
      {"<formula>\"a\"b\"</formula>", false},
      {"<formula>&quot;a&quot;</formula>", false},  // a reference event
      {"<formula>TRUE</formula><formula>false</formula>", true},
      {"<formula>5</formula><formula>B2</formula>", false},
      {"<formula> </formula>", false},  // white space alone
      {"<formula/>", true},             // no text at all
      {"<formula></formula>", true},
      {"<formula><![CDATA[5]]></formula>", false},
      {"<formula> 7 </formula>", true},
      {"<x:formula>A1</x:formula>", false},
      {"<other>A1</other>", true},  // text outside formulas
      {"", true},                   // no formulas
  };
  for (const auto& c : cases) {
    // Each body is wrapped in a cfRule with priority 1 so that exactly one rule comes back.
    auto rules = rules_of(std::string("<cfRule type=\"cellIs\" priority=\"1\">") + c.body + "</cfRule>");
    ASSERT_EQ(rules.size(), 1u) << c.body;
    EXPECT_EQ(rules[0].constant_formulas, c.constant) << c.body;
  }
}

TEST(ReadCfRules, EmptyRulesPrioritiesAndUnfinishedRules) {
  auto rules = rules_of(
      "<conditionalFormatting sqref=\"B2\"><cfRule type=\"containsBlanks\" priority=\"p1\"/>"
      "<cfRule type=\"expression\" priority=\"4\"><cfRule type=\"top10\" priority=\"+9\"><formula>A1</formula></cfRule>"
      "</cfRule><cfRule priority=\"2\"><formula>1</formula>");  // the last rule never ends
  // Three rules start but only two are returned. The expression rule is discarded by the nested
  // start tag, and the final priority-2 rule never reaches its end tag.
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].rule_type, "containsBlanks");
  EXPECT_EQ(rules[0].priority, 0u);  // p1 is not a number
  EXPECT_TRUE(rules[0].constant_formulas);
  EXPECT_EQ(rules[0].text, "<cfRule type=\"containsBlanks\"/>");
  // The inner start tag discards the open rule; the stray end tag is ignored.
  EXPECT_EQ(rules[1].rule_type, "top10");
  // A leading plus sign is accepted, so "+9" reads as 9, while "p1" above fell back to 0.
  EXPECT_EQ(rules[1].priority, 9u);
  EXPECT_FALSE(rules[1].constant_formulas);
  EXPECT_EQ(rules[1].text, "<cfRule type=\"top10\"><formula>A1</formula></cfRule>");
  // A cfRule with no type attribute still comes back, with an empty rule_type.
  EXPECT_TRUE(rules_of("<cfRule/>")[0].rule_type.empty());
}

// Accepted forms are a signed decimal with digits on at least one side of the point and an
// exponent that must carry digits; inf, infinity and nan in any case with an optional sign; TRUE
// and FALSE in any case; and a quoted string with no inner quote. A leading no-break space is
// allowed, but empty text is not constant.
TEST(ConstantFormulaText, Numbers) {
  struct Case {
    const char* text;
    bool constant;
  } cases[] = {
      {"0", true},
      {"+1", true},
      {"-1", true},
      {"1.", true},
      {".5", true},
      {"1.5e-3", true},
      {"1E+10", true},
      {"inf", true},
      {"-Infinity", true},
      {"NaN", true},
      {"+nan", true},
      {".", false},
      {"e5", false},
      {"1e", false},
      {"1e+", false},
      {"0x10", false},
      {"1,5", false},
      {"nan(1)", false},
      {"--1", false},
      {"1 2", false},
      {"infinit", false},
      {"\"", false},
      {"\"\"", true},
      {"\xC2\xA0"
       "3",
       true},
      {"", false},
      {"TrUe", true},
      {"yes", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_constant_formula_text(c.text), c.constant) << c.text;
}

// The capture keeps every event from the start tag to the first matching end tag, and
// reads its sqref and rules.
TEST(ConditionalFormatCapture, CapturesOneBlock) {
  std::string xml =
      "<x:conditionalFormatting sqref=\"A1:A10 C1\"><x:cfRule type=\"cellIs\" priority=\"3\"><x:formula>5"
      "</x:formula></x:cfRule> </x:conditionalFormatting><after/>";
  XmlReader reader(xml);
  auto start = reader.next();
  ASSERT_TRUE(start);
  ConditionalFormatCapture capture(*start);
  bool done = false;
  while (!done) {
    auto e = reader.next();
    ASSERT_TRUE(e);
    ASSERT_NE(e->kind, XmlEventKind::EndOfInput);
    done = capture.append(*e);
  }
  // bytes counts everything from the start tag through the matching end tag, so it is the input
  // length minus the trailing "<after/>".
  EXPECT_EQ(capture.bytes(), xml.size() - std::string("<after/>").size());
  ConditionalFormatBlock block = std::move(capture).finish();
  EXPECT_EQ(block.sqref, "A1:A10 C1");
  // The 8 events are the block's start tag, the cfRule start, the formula start, the text "5", the
  // formula end, the cfRule end, the space and the block's end tag.
  EXPECT_EQ(block.events.size(), 8u);
  // Writing the captured events back reproduces the block byte for byte.
  EXPECT_EQ(write_events(block.events) + "<after/>", xml);
  ASSERT_EQ(block.rules.size(), 1u);
  EXPECT_EQ(block.rules[0].priority, 3u);
  EXPECT_EQ(block.rules[0].text, "<x:cfRule type=\"cellIs\"><x:formula>5</x:formula></x:cfRule>");

  // A block with no sqref attribute gives an empty sqref, and append returns true at once on its
  // end tag.
  XmlReader no_sqref("<conditionalFormatting></conditionalFormatting>");
  ConditionalFormatCapture bare(*no_sqref.next());
  EXPECT_TRUE(bare.append(*no_sqref.next()));
  EXPECT_EQ(std::move(bare).finish().sqref, "");
}

}  // namespace
}  // namespace corvane
