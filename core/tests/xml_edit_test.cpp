/*
 * Table tests for text-level XML edits that work on bytes rather than on a parsed tree.
 * find_attribute_value and decode_attribute_value read one attribute of one tag, and
 * find_root_start_tag skips the prologue to reach the first element. set_root_attribute and
 * remove_root_attribute rewrite that root tag. find_element_spans returns byte offsets that
 * cut_spans then removes, together with the blanks in front of each span.
 * drop_content_type_override and drop_relationships_to each answer the new text, no value when
 * nothing matched, or an error, and the shown() helpers put those three outcomes into one string
 * column.
 */
#include "xml_edit.h"

#include <gtest/gtest.h>

#include "support/metadata_fixtures.h"

namespace corvane {
namespace {

using test::outcome;

// "nothing", the new text, or the error, for table comparisons.
std::string shown(const Result<std::optional<std::string>>& r) {
  // A failed result shows as its error text, so a table can put an expected message in the same
  // column as an expected edited text.
  if (!r) return outcome(r);
  // A success that holds no text means the edit found nothing to change, and the row expects the
  // word "nothing" rather than an unchanged copy of the input.
  return *r ? **r : "nothing";
}
// The overload for edits that always produce text when they succeed, such as set_root_attribute.
std::string shown(const Result<std::string>& r) { return r ? *r : outcome(r); }

TEST(FindAttributeValue, FindsOnlyWholeAttributesWithQuotedValues) {
  // One lookup: value is nullopt when the attribute must not be found at all, which is distinct
  // from a found empty value.
  struct Case {
    std::string tag;
    std::string name;
    std::optional<std::string> value;
  };
  // The rows cover blanks and tabs around "=", prefixed names that must not match their local
  // part, names inside longer names ("ab", "named", "rename"), both quote kinds, unquoted or
  // unclosed values, a tag cut short after "=" or after the name, and an empty name.
  const Case cases[] = {
      {"<pivotCacheDefinition refreshOnLoad = '1'>", "refreshOnLoad", "1"},
      {"<a x:id=\"rId1\">", "id", std::nullopt},  // only the local part of a prefixed attribute
      {"<Relationship TargetMode=\"External\" Target=\"x.xml\"/>", "Target", "x.xml"},
      {"<a b=1 b=\"2\">", "b", std::nullopt},  // unquoted: no later occurrence is tried
      {"<a b=\"1\">", "c", std::nullopt},
      {"<a ab=\"1\" b=\"2\">", "b", "2"},
      {"<a\tb\n=\n\"v&amp;\">", "b", "v&amp;"},      // undecoded
      {"<a\xC2\xA0" "b=\"nb\">", "b", "nb"},           // after U+00A0
      {"<a\xE3\x80\x80" "b\xE3\x80\x80=\"x\">", "b", "x"},  // U+3000 on both sides
      {"<a b=\"unclosed>", "b", std::nullopt},
      {"<a b=\"\">", "b", ""},
      {"<a b=", "b", std::nullopt},
      {"<a b", "b", std::nullopt},
      {"b='first' b='second'", "b", "first"},  // at offset 0
      {"<a b=\"1\">", "", std::nullopt},
      {"<s name=\"a\" x:name=\"b\">", "name", "a"},
      {"<s p:Id=\"1\" Id=\"2\">", "Id", "2"},
      {"<s name = 'a\"b'>", "name", "a\"b"},  // only the opening quote closes
      {"<s named=\"x\" name=\"y\">", "name", "y"},
      {"<s rename=\"x\">", "name", std::nullopt},
      {"<s Name=\"x\">", "name", std::nullopt},  // letter case counts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag + " / " + c.name);
    auto v = find_attribute_value(c.tag, c.name);
    // Presence is compared first, so the row with b="" passes only if an empty value is found
    // rather than nothing.
    ASSERT_EQ(v.has_value(), c.value.has_value());
    if (v) {
      EXPECT_EQ(*v, *c.value);
    }
  }
}

// The answer is a view into the caller's tag, not a copy. In "<a b='xy'>" the opening quote sits
// at offset 5, so the value starts at offset 6.
TEST(FindAttributeValue, AnswersASliceOfTheTag) {
  const std::string tag = "<a b='xy'>";
  auto v = find_attribute_value(tag, "b");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->data(), tag.data() + 6);
}

// A value decodes fully or not at all: one unknown, out-of-range, zero, surrogate, overlong or
// unterminated reference leaves the whole text raw, including the references before it that would
// have decoded.
TEST(DecodeAttributeValue, DecodesWholeOrNotAtAll) {
  const std::pair<std::string, std::string> cases[] = {
      {"a&amp;b", "a&b"},
      {"&#x41;", "A"},
      {"&#65;&#x42;&#x0043;", "ABC"},
      {"&lt;&gt;&apos;&quot;", "<>'\""},
      {"/xl/&#x63;alcChain.xml", "/xl/calcChain.xml"},
      {"&#xE9;&#x20AC;&#x1F600;", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"plain", "plain"},
      {"", ""},
      // Anything that is not one of the references: the raw text, nothing half decoded.
      {"a & b", "a & b"},
      {"&amp;&nbsp;", "&amp;&nbsp;"},
      {"&amp;&#0;", "&amp;&#0;"},
      {"&#xD800;&amp;", "&#xD800;&amp;"},
      {"&#x110000;", "&#x110000;"},
      {"&#99999999999999999999;", "&#99999999999999999999;"},
      {"&#;&#x;", "&#;&#x;"},
      {"&#X41;", "&#X41;"},
      {"&#x4G;", "&#x4G;"},
      {"&#-65;", "&#-65;"},
      {"&amp", "&amp"},
  };
  // Each row passes the raw text as the failure message, so a broken row names its input.
  for (const auto& [raw, decoded] : cases) EXPECT_EQ(decode_attribute_value(raw), decoded) << raw;
}

// Comments, processing instructions and a document type declaration before the root are skipped,
// and a quoted ">" inside the root tag does not end it.
TEST(FindRootStartTag, PassesOverThePrologue) {
  struct Case {
    std::string text;
    std::string result;  // the tag, or the error
  };
  const Case cases[] = {
      {"<?xml version=\"1.0\"?>\n<!-- c -->\n<!DOCTYPE r>\n<r a=\"1\"><x/></r>", "<r a=\"1\">"},
      {"<r/>", "<r/>"},
      {"<?xml version=\"1.0\"?>", "Package: XML part has no elements"},
      {"", "Package: XML part has no elements"},
      {"<!-- open <r/>", "Package: unterminated XML prologue"},  // a comment ends only at "-->"
      {"<!-- a > <x b='1'> --><r a=\"1\"/>", "<r a=\"1\"/>"},
      {"<!-- open", "Package: unterminated XML prologue"},
      {"<?xml", "Package: unterminated XML prologue"},
      {"<?xml?><r a='1'", "Package: unterminated root start tag"},
      {"<r a='x>y' b=\"'>\"><c/></r>", "<r a='x>y' b=\"'>\">"},
      {"<r a='x>", "Package: unterminated root start tag"},
  };
  for (const auto& c : cases) {
    auto r = find_root_start_tag(c.text);
    // start and end are offsets into the text, and end is one past the tag's ">". For "<r/>" that
    // gives start 0 and end 4, so the substring is the whole tag.
    EXPECT_EQ(r ? c.text.substr(r->start, r->end - r->start) : outcome(r), c.result) << c.text;
  }
}

TEST(SetRootAttribute, SplicesOnlyTheRootStartTag) {
  // The prologue uses CRLF line ends, and the expected texts repeat it unchanged, so any rewrite
  // of bytes before the root fails the row.
  const std::string prologue = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- a comment -->\r\n";
  struct Case {
    std::string text;
    std::string name;
    std::string value;
    std::string result;
  };
  // An existing value is replaced inside its own quotes, with the quote kind and the blanks around
  // "=" kept. A new attribute is appended before ">" in double quotes. A matching attribute on a
  // child is never touched, and a self-closing root is refused.
  const Case cases[] = {
      {prologue + "<p saveData='1' x=\"2\">\r\n<c saveData=\"1\"/></p>", "saveData", "0",
       prologue + "<p saveData='0' x=\"2\">\r\n<c saveData=\"1\"/></p>"},
      {prologue + "<p x=\"2\">\n</p>", "refreshOnLoad", "1", prologue + "<p x=\"2\" refreshOnLoad=\"1\">\n</p>"},
      {"<p>", "a", "", "<p a=\"\">"},
      {"<p a = \"long value\">", "a", "v", "<p a = \"v\">"},
      // A ">" inside a quoted value does not end the tag.
      {"<p a=\"x>y\">", "saveData", "0", "<p a=\"x>y\" saveData=\"0\">"},
      {"<p a='>' saveData=\"1\"><c/></p>", "saveData", "0", "<p a='>' saveData=\"0\"><c/></p>"},
      {"<p a='>'/>", "a", "1", "Package: root element is self-closing"},
      {"<p/>", "a", "1", "Package: root element is self-closing"},
      {"<p a='1'/>", "a", "1", "Package: root element is self-closing"},
      {"<p\xFF>", "a", "1", "Package: XML part is not valid UTF-8"},
      {"<?xml version='1.0'?>", "a", "1", "Package: XML part has no elements"},
      {"<!-- x", "a", "1", "Package: unterminated XML prologue"},
      {"<p a='1'", "a", "1", "Package: unterminated root start tag"},
  };
  // Each row compares either the whole rewritten text or the error text, so a single string column
  // covers both outcomes.
  for (const auto& c : cases) EXPECT_EQ(shown(set_root_attribute(c.text, c.name, c.value)), c.result) << c.text;
}

// Removal also takes the blanks in front of the attribute, and unlike set_root_attribute it
// accepts a self-closing root. The full qualified name, such as "r:id", is what is matched.
TEST(RemoveRootAttribute, TakesTheBlanksBeforeIt) {
  struct Case {
    std::string text;
    std::string name;
    std::string result;
  };
  const Case cases[] = {
      {"<p a=\"1\" b=\"2\" c=\"3\"><b b=\"x\"/></p>", "b", "<p a=\"1\" c=\"3\"><b b=\"x\"/></p>"},
      {"<p a=\"1\"\n\t  recordCount='7'/>", "recordCount", "<p a=\"1\"/>"},  // self-closing is fine
      {"<p a=\"1\"\x0B" "b=\"2\">", "b", "<p a=\"1\"\x0B>"},  // vertical tab is not a blank
      {"<p r:id=\"rId1\" a=\"1\">", "r:id", "<p a=\"1\">"},
      {"<p a=\">\" recordCount=\"3\"><c/></p>", "recordCount", "<p a=\">\"><c/></p>"},
      {"<p a=\"1\">", "b", "nothing"},
      {"<p><c b=\"1\"/></p>", "b", "nothing"},  // only the root counts
      {"<p\xC0\x80>", "b", "Package: XML part is not valid UTF-8"},
      {"<?xml version='1.0'?>", "b", "Package: XML part has no elements"},
      {"<p b='1'", "b", "Package: unterminated root start tag"},
  };
  // "nothing" marks rows where the root has no such attribute, even when a child element has one.
  for (const auto& c : cases) EXPECT_EQ(shown(remove_root_attribute(c.text, c.name)), c.result) << c.text;
}

// Only elements whose local name matches exactly are returned, with or without a prefix.
// OverrideX, Overrides, comments, processing instructions and a stray end tag are passed over, and
// a blank before "/>" still closes the tag.
TEST(FindElementSpans, FindsWholeElementsOfOneLocalName) {
  const std::string text =
      "<Types><Override PartName=\"/a\"/><x:Override PartName=\"/b\">t</x:Override>"
      "</Override><OverrideX/><Overrides/><!--Override--><?Override?><Override\n/></Types>";
  auto spans = find_element_spans(text, "Override");
  ASSERT_TRUE(spans) << spans.error().display();
  std::vector<std::string> found;
  for (const auto& s : *spans) {
    found.push_back(text.substr(s.start, s.end - s.start));
    // tag_end is one past the ">" of the start tag, so for a self-closing element it equals end.
    EXPECT_EQ(text[s.tag_end - 1], '>');
  }
  EXPECT_EQ(found, (std::vector<std::string>{"<Override PartName=\"/a\"/>",
                                             "<x:Override PartName=\"/b\">t</x:Override>", "<Override\n/>"}));
  // name keeps the prefix as written, and the end tag must repeat that same name.
  EXPECT_EQ((*spans)[1].name, "x:Override");
  EXPECT_EQ(text.substr((*spans)[1].start, (*spans)[1].tag_end - (*spans)[1].start), "<x:Override PartName=\"/b\">");
}

// After a match, the search resumes at the end of that element, so the inner <a/> at offset 6 is
// never reported.
TEST(FindElementSpans, NestedElementsAreNotLookedAt) {
  const std::string text = "<r><a><a/></a><a>x</a></r>";
  auto spans = find_element_spans(text, "a");
  ASSERT_TRUE(spans);
  ASSERT_EQ(spans->size(), 2u);
  // The fields are start, end, tag_end and name. For the first <a>, start is 3, the ">" at 5 gives
  // tag_end 6, and "</a>" ends at 14.
  EXPECT_EQ((*spans)[0], (ElementSpan{3, 14, 6, "a"}));
  EXPECT_EQ((*spans)[1], (ElementSpan{14, 22, 17, "a"}));
}

TEST(FindElementSpans, RunsOfLessThanSignsAreReadInOnePass) {
  // Every "<" of a run without white space, "/" or ">" starts a name that runs to the end
  // of the run; reading each of them anew would take quadratic time on a part whose
  // comment holds millions of them.
  const std::string text = "<Types><!--" + std::string(3'000'000, '<') + "--><!--" + [] {
    std::string prefixed;
    for (int i = 0; i < 1'000'000; ++i) prefixed += "<p:";
    return prefixed;
  }() + "--><<<Override PartName=\"/a\"/><p:<q:Override/></Types>";
  auto spans = find_element_spans(text, "Override");
  ASSERT_TRUE(spans) << spans.error().display();
  std::vector<std::string> found;
  for (const auto& s : *spans) found.push_back(text.substr(s.start, s.end - s.start));
  // The first "<" of a run names what follows it up to the run's end.
  EXPECT_EQ(found, (std::vector<std::string>{"<Override PartName=\"/a\"/>", "<p:<q:Override/>"}));
}

// An unfinished start tag and a missing end tag give different errors. "</Override>" does not
// close "<x:Override>", and an unclosed quote swallows the rest of the text as part of the tag.
TEST(FindElementSpans, Errors) {
  const std::pair<std::string, std::string> cases[] = {
      {"<r><Override PartName=\"/a\"", "Package: unterminated XML start tag"},
      {"<r><Override PartName=\"/a\"></r>", "Package: unterminated XML element"},
      {"<r><x:Override></Override></r>", "Package: unterminated XML element"},
      {"<r><Override a='>'></r>", "Package: unterminated XML element"},
      {"<r><Override a='>/></r>", "Package: unterminated XML start tag"},
      {"<r>no elements of that name</r>", "ok"},
  };
  // "ok" is the outcome text of a success, including one that finds no elements.
  for (const auto& [text, result] : cases) EXPECT_EQ(outcome(find_element_spans(text, "Override")), result) << text;
}

// Blanks before a span are cut with it, which in the first text takes "\n  " before <b/> and
// leaves the other lines as they were.
TEST(CutSpans, RemovedElementsTakeTheirIndentationAlong) {
  const std::string text = "<p>\n  <a/>\n  <b/>\n  <c/>\n</p>";
  const size_t b = text.find("<b/>");
  const TextSpan middle[] = {{b, b + 4}};
  EXPECT_EQ(cut_spans(text, middle), "<p>\n  <a/>\n  <c/>\n</p>");

  // Adjacent spans: the blanks after one span and before the next go; the blanks after
  // the last stay; nothing reaches back into an earlier span.
  const std::string two = "<p> <a/> <b/> </p>";
  const TextSpan both[] = {{4, 8}, {9, 13}};
  EXPECT_EQ(cut_spans(two, both), "<p> </p>");
  const TextSpan none[] = {{0, 0}};
  // An empty span removes nothing, not even the blanks in front of it.
  EXPECT_EQ(cut_spans("  x", none), "  x");
  EXPECT_EQ(cut_spans("abc", {}), "abc");
  const TextSpan vt[] = {{3, 4}};
  // The tab before "X" goes with it, but the backward reach stops at the vertical tab, which does
  // not count as a blank.
  EXPECT_EQ(cut_spans("a\x0B\tX", vt), "a\x0B");
  // Spans that overlap or pass the end cut nothing twice and read nothing outside.
  const TextSpan overlapping[] = {{1, 3}, {2, 4}};
  // The overlapping spans cut their union, offsets 1 to 4, so "bcd" goes once and "aef" is left.
  EXPECT_EQ(cut_spans("abcdef", overlapping), "aef");
  const TextSpan outside[] = {{10, 12}};
  // A span that starts past the end of the text is ignored rather than clamped.
  EXPECT_EQ(cut_spans("abc", outside), "abc");
}

// Part names match regardless of letter case and of any leading slashes on the argument, after the
// PartName value is decoded. Overrides with no PartName, or naming other parts, stay, and an
// element with an end tag is removed whole.
TEST(DropContentTypeOverride, RemovesEveryOverrideNamingThePart) {
  const std::string other = "<Override PartName=\"/xl/workbook.xml\" ContentType=\"w\"/>";
  const std::string no_name = "<Override ContentType=\"x\"/>";
  struct Case {
    std::string body;
    std::string part;
    std::string result;
  };
  const Case cases[] = {
      {"<Types>" + other + "<Override PartName=\"/XL/CalcChain.XML\"/><Override PartName='/xl/calcChain.xml'/>" +
           no_name + "</Types>",
       "xl/calcChain.xml", "<Types>" + other + no_name + "</Types>"},
      {"<Types><Override PartName=\"/xl/calcChain.xml\"/></Types>", "//xl/calcChain.xml", "<Types></Types>"},
      {"<Types><Override PartName=\"/xl/calcChain.xml\"/></Types>", "/xl/calcChain.xml", "<Types></Types>"},
      {"<Types><Override PartName=\"/xl/&#x63;alcChain.xml\"/></Types>", "xl/calcChain.xml", "<Types></Types>"},
      {"<Types><Override PartName=\"/xl/calcChain.xml\"></Override></Types>", "xl/calcChain.xml", "<Types></Types>"},
      {"<Types>" + other + no_name + "</Types>", "xl/calcChain.xml", "nothing"},
      // A ">" inside a quoted value neither ends the tag nor lets the element run on to
      // the end tag of another.
      {"<Types><Override PartName=\"/xl/calcChain.xml\" Note=\"a>b\"/><Override PartName=\"/xl/d.xml\">"
       "</Override></Types>",
       "xl/calcChain.xml", "<Types><Override PartName=\"/xl/d.xml\"></Override></Types>"},
      {"<Types>\xFF</Types>", "xl/calcChain.xml", "Package: package metadata part is not valid UTF-8"},
      {"<Types><Override PartName=\"/a\"", "a", "Package: unterminated XML start tag"},
      {"<Types><Override PartName=\"/a\"></Types>", "a", "Package: unterminated XML element"},
  };
  // The UTF-8 error names the package metadata part, unlike the root-attribute edits, which name
  // an XML part.
  for (const auto& c : cases) EXPECT_EQ(shown(drop_content_type_override(c.body, c.part)), c.result) << c.body;
}

// The removed element takes its indentation, while the newline before it stays, so the lines
// around it are left byte for byte.
TEST(DropContentTypeOverride, LeavesTheOtherLinesOfAnIndentedPartAlone) {
  const std::string body =
      "<?xml version=\"1.0\"?>\n<Types>\n  <Default Extension=\"xml\" ContentType=\"a\"/>\n"
      "  <Override PartName=\"/xl/calcChain.xml\" ContentType=\"c\"/>\n"
      "  <Override PartName=\"/xl/workbook.xml\" ContentType=\"w\"/>\n</Types>\n";
  EXPECT_EQ(shown(drop_content_type_override(body, "xl/calcChain.xml")),
            "<?xml version=\"1.0\"?>\n<Types>\n  <Default Extension=\"xml\" ContentType=\"a\"/>\n"
            "  <Override PartName=\"/xl/workbook.xml\" ContentType=\"w\"/>\n</Types>\n");
}

// Targets resolve against the source part derived from the .rels name: "../drawings/drawing1.xml"
// from xl/worksheets/sheet1.xml gives xl/drawings/drawing1.xml, and targets in _rels/.rels resolve
// from the package root. Absolute targets, letter case and decoded references also match.
TEST(DropRelationshipsTo, RemovesInternalRelationshipsThatResolveToThePart) {
  const std::string chart = "<Relationship Id=\"rId2\" Type=\"t\" Target=\"../charts/chart1.xml\"/>";
  struct Case {
    std::string rels_name;
    std::string body;
    std::string part;
    std::string result;
  };
  const Case cases[] = {
      {"xl/worksheets/_rels/sheet1.xml.rels",
       "<Relationships>\n  <Relationship Id=\"rId1\" Type=\"t\" Target=\"../drawings/drawing1.xml\"/>\n  " + chart +
           "\n</Relationships>",
       "xl/drawings/drawing1.xml", "<Relationships>\n  " + chart + "\n</Relationships>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships><Relationship Id=\"r\" Target=\"CALCCHAIN.xml\"/><Relationship Id=\"s\" "
       "Target=\"/xl/calcChain.xml\"/><Relationship Id=\"u\" Target=\"calc&#x43;hain.xml\"/></Relationships>",
       "xl/calcChain.xml", "<Relationships></Relationships>"},
      {"XL/_RELS/Workbook.xml.rels", "<Relationships><Relationship Target=\"calcChain.xml\"/></Relationships>",
       "xl/calcChain.xml", "<Relationships></Relationships>"},
      {"_rels/.rels", "<Relationships><Relationship Target=\"xl/workbook.xml\"/></Relationships>",
       "xl/workbook.xml", "<Relationships></Relationships>"},
      // External relationships stay, whatever the case of the mode.
      {"xl/_rels/workbook.xml.rels",
       "<Relationships><Relationship TargetMode=\"external\" Target=\"calcChain.xml\"/></Relationships>",
       "xl/calcChain.xml", "nothing"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships><Relationship TargetMode=\"External\" Target=\"calcChain.xml\"/></Relationships>",
       "xl/calcChain.xml", "nothing"},
      // Relationships without a Target, or with one that does not resolve, stay.
      {"xl/_rels/workbook.xml.rels",
       "<Relationships><Relationship Id=\"a\"/><Relationship Target=\"../../calcChain.xml\"/>"
       "<Relationship Target=\"calcChain.xml#x\"/></Relationships>",
       "xl/calcChain.xml", "nothing"},
      {"xl/_rels/workbook.xml.rels", "<Relationships>" + chart + "</Relationships>", "xl/calcChain.xml", "nothing"},
      // No source part can be derived: passed over, even when the body is broken.
      {"xl/workbook.xml.rels", "\xFF", "xl/calcChain.xml", "nothing"},
      {"xl/_rels/.rels", "<Relationships><Relationship Target=\"x\"", "x", "nothing"},
      {"xl/_rels/workbook.xml.rels", "\xFF", "xl/calcChain.xml",
       "Package: package metadata part is not valid UTF-8"},
      {"xl/_rels/workbook.xml.rels", "<Relationships><Relationship Target=\"x\"", "x",
       "Package: unterminated XML start tag"},
      {"xl/_rels/workbook.xml.rels", "<Relationships><Relationship Target=\"x\"></Relationships>", "x",
       "Package: unterminated XML element"},
  };
  // Both the relationships name and the body go into the failure message, because the same body
  // can give different results under different names.
  for (const auto& c : cases)
    EXPECT_EQ(shown(drop_relationships_to(c.body, c.rels_name, c.part)), c.result) << c.rels_name << " " << c.body;
}

}  // namespace
}  // namespace corvane
