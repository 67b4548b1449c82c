/*
 * Table-driven tests for the text splices that edit package XML in place: finding the root start
 * tag past the prologue, setting or removing one root attribute, and dropping the content-type
 * overrides and relationships that name dropped parts. Each case pairs an input with one expected
 * string, which is the rewritten text, "nothing" when the function reports no change, or the error
 * message. shown() flattens the result into that one string. The multi-part tests check that
 * dropping a set of parts at once gives exactly the text of dropping them one at a time in either
 * order, and that an empty set still checks the part.
 */
#include "package/text_edits.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/metadata_fixtures.h"

namespace corvane {
namespace {

using test::outcome;

// "nothing", the new text, or the error, for table comparisons.
std::string shown(const Result<std::optional<std::string>>& r) {
  // Failures print as their error message, so a table's expected column can name the error
  // directly beside the successful rows.
  if (!r) return outcome(r);
  // A success holding an empty optional is how these functions report that they left the text
  // unchanged.
  return *r ? **r : "nothing";
}
// Overload for functions that always yield a text on success; errors are shown the same way.
std::string shown(const Result<std::string>& r) { return r ? *r : outcome(r); }

// Builds a DroppedParts from literals by handing each name to add() as written, so the leading
// slashes and case in the tables reach the code under test unchanged.
DroppedParts dropping(std::initializer_list<std::string_view> parts) {
  DroppedParts dropped;
  for (std::string_view part : parts) dropped.add(part);
  return dropped;
}

TEST(FindRootStartTag, PassesOverThePrologue) {
  struct Case {
    std::string text;
    std::string result;  // the tag, or the error
  };
  // Comments, processing instructions and document type declarations are skipped whole, even when
  // they hold something tag-like. A quoted ">" inside an attribute does not end the tag. An end
  // tag met before any start tag gives the no-elements error rather than a later <r/>. Each
  // unterminated construct has its own message.
  const Case cases[] = {
      {"<?xml version=\"1.0\"?>\n<!-- c -->\n<!DOCTYPE r>\n<r a=\"1\"><x/></r>", "<r a=\"1\">"},
      {"<r/>", "<r/>"},
      {"<?xml version=\"1.0\"?>", "Package: XML part has no elements"},
      {"", "Package: XML part has no elements"},
      {"<!-- open <r/>", "Package: unterminated XML comment"},  // a comment ends only at "-->"
      {"<!-- a > <x b='1'> --><r a=\"1\"/>", "<r a=\"1\"/>"},
      // A processing instruction or a document type declaration holding a tag is passed
      // over whole, so its tag is never edited for the root's.
      {"<?pi > <x b='1'> ?><r a=\"1\"/>", "<r a=\"1\"/>"},
      {"<!DOCTYPE r [<!ENTITY e \"> <x b='1'>\">]><r a=\"1\"/>", "<r a=\"1\"/>"},
      {"</x><r/>", "Package: XML part has no elements"},
      {"<!-- open", "Package: unterminated XML comment"},
      {"<?xml", "Package: unterminated XML prologue"},
      {"<?xml?><r a='1'", "Package: unterminated XML tag"},
      {"<r a='x>y' b=\"'>\"><c/></r>", "<r a='x>y' b=\"'>\">"},
      {"<r a='x>", "Package: unterminated XML tag"},
  };
  for (const auto& c : cases) {
    auto r = find_root_start_tag(c.text);
    // start and end are byte offsets into the text, and end lies one past the closing '>': for the
    // first case the substring is exactly <r a="1"> with its '>'.
    EXPECT_EQ(r ? c.text.substr(r->start, r->end - r->start) : outcome(r), c.result) << c.text;
  }
}

TEST(SetRootAttribute, SplicesOnlyTheRootStartTag) {
  // CRLF endings and a comment in the prologue must come through byte for byte; only the root's
  // own tag may differ.
  const std::string prologue = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- a comment -->\r\n";
  struct Case {
    std::string text;
    std::string name;
    std::string value;
    std::string result;
  };
  // When the attribute already exists, only its value changes, keeping its quote character and any
  // blanks around '=' ('1' becomes '0' in single quotes). A missing attribute is appended as
  // name="value" with one space, just before the tag's '>'. A self-closing root is refused even
  // when the attribute already exists. Invalid UTF-8 is rejected before any edit.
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
      {"<!-- x", "a", "1", "Package: unterminated XML comment"},
      {"<p a='1'", "a", "1", "Package: unterminated XML tag"},
      // Only the attribute itself is changed, not a name inside another value.
      {"<p note=\" saveData='1'\">", "saveData", "0", "<p note=\" saveData='1'\" saveData=\"0\">"},
  };
  // Each row is checked separately; the input text is printed on failure to identify the row.
  for (const auto& c : cases) EXPECT_EQ(shown(set_root_attribute(c.text, c.name, c.value)), c.result) << c.text;
}

TEST(RemoveRootAttribute, TakesTheBlanksBeforeIt) {
  struct Case {
    std::string text;
    std::string name;
    std::string result;
  };
  // The attribute goes along with the spaces, tabs and newlines right before it. A vertical tab or
  // form feed there is not a blank and stays. Removal works on a self-closing root too, unlike
  // setting. An attribute that is missing, or present only on a child, gives "nothing". An
  // overlong encoding of NUL counts as invalid UTF-8.
  const Case cases[] = {
      {"<p a=\"1\" b=\"2\" c=\"3\"><b b=\"x\"/></p>", "b", "<p a=\"1\" c=\"3\"><b b=\"x\"/></p>"},
      {"<p a=\"1\"\n\t  recordCount='7'/>", "recordCount", "<p a=\"1\"/>"},  // self-closing is fine
      {"<p a=\"1\"\x0B"
       "b=\"2\">",
       "b", "<p a=\"1\"\x0B>"},                         // vertical tab is not a blank
      {"<p a=\"1\"\f b=\"2\">", "b", "<p a=\"1\"\f>"},  // nor form feed
      {"<p note=\" r:id='x'\" r:id=\"rId1\">", "r:id", "<p note=\" r:id='x'\">"},
      {"<p r:id=\"rId1\" a=\"1\">", "r:id", "<p a=\"1\">"},
      {"<p a=\">\" recordCount=\"3\"><c/></p>", "recordCount", "<p a=\">\"><c/></p>"},
      {"<p a=\"1\">", "b", "nothing"},
      {"<p><c b=\"1\"/></p>", "b", "nothing"},  // only the root counts
      {"<p\xC0\x80>", "b", "Package: XML part is not valid UTF-8"},
      {"<?xml version='1.0'?>", "b", "Package: XML part has no elements"},
      {"<p b='1'", "b", "Package: unterminated XML tag"},
  };
  // Same row-by-row loop as above, over remove_root_attribute.
  for (const auto& c : cases) EXPECT_EQ(shown(remove_root_attribute(c.text, c.name)), c.result) << c.text;
}

TEST(DropContentTypeOverride, RemovesEveryOverrideNamingThePart) {
  // An Override for another part, which every matching row must keep in place.
  const std::string other = "<Override PartName=\"/xl/workbook.xml\" ContentType=\"w\"/>";
  // An Override with no PartName, which can never match and always stays.
  const std::string no_name = "<Override ContentType=\"x\"/>";
  struct Case {
    std::string body;
    std::string part;
    std::string result;
  };
  // Matching ignores ASCII case and extra leading slashes in the dropped name, and a numeric
  // character reference in PartName is resolved before comparing. Both the self-closing form and
  // the start-and-end form are removed whole. Errors here name the package metadata part, not the
  // generic XML part. A start tag whose end tag never comes gives the unterminated element error.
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
      // A comment inside the element neither ends it nor is cut out of it, and an
      // Override inside a comment is none.
      {"<Types><Override PartName=\"/xl/calcChain.xml\" ContentType=\"c\"><!--</Override>--></Override>" + other +
           "</Types>",
       "xl/calcChain.xml", "<Types>" + other + "</Types>"},
      {"<Types><!-- <Override PartName=\"/xl/calcChain.xml\"/> -->" + other + "</Types>", "xl/calcChain.xml",
       "nothing"},
      // Only the PartName attribute counts, not one written inside another value.
      {"<Types><Override ContentType=\"x PartName='/xl/calcChain.xml'\" PartName=\"/xl/d.xml\"/></Types>",
       "xl/calcChain.xml", "nothing"},
      {"<Types>\xFF</Types>", "xl/calcChain.xml", "Package: package metadata part is not valid UTF-8"},
      {"<Types><Override PartName=\"/a\"", "a", "Package: unterminated XML tag"},
      {"<Types><Override PartName=\"/a\"></Types>", "a", "Package: unterminated XML element"},
  };
  // Each row drops one part through the same DroppedParts path that multi-part callers use.
  for (const auto& c : cases)
    EXPECT_EQ(shown(drop_content_type_overrides(c.body, dropping({c.part}))), c.result) << c.body;
}

TEST(DropContentTypeOverride, LeavesTheOtherLinesOfAnIndentedPartAlone) {
  const std::string body =
      "<?xml version=\"1.0\"?>\n<Types>\n  <Default Extension=\"xml\" ContentType=\"a\"/>\n"
      "  <Override PartName=\"/xl/calcChain.xml\" ContentType=\"c\"/>\n"
      "  <Override PartName=\"/xl/workbook.xml\" ContentType=\"w\"/>\n</Types>\n";
  // The removed Override takes the newline and two-space indent in front of it, so the next line
  // keeps its own indent and the final newline survives.
  EXPECT_EQ(shown(drop_content_type_overrides(body, dropping({"xl/calcChain.xml"}))),
            "<?xml version=\"1.0\"?>\n<Types>\n  <Default Extension=\"xml\" ContentType=\"a\"/>\n"
            "  <Override PartName=\"/xl/workbook.xml\" ContentType=\"w\"/>\n</Types>\n");
}

TEST(DropRelationshipsTo, RemovesInternalRelationshipsThatResolveToThePart) {
  // A relationship to a part that is never dropped, so its place and the blanks before it must
  // survive.
  const std::string chart = "<Relationship Id=\"rId2\" Type=\"t\" Target=\"../charts/chart1.xml\"/>";
  struct Case {
    std::string rels_name;
    std::string body;
    std::string part;
    std::string result;
  };
  // A Target resolves from the source part derived from the .rels name.
  // xl/worksheets/_rels/sheet1.xml.rels belongs to xl/worksheets/sheet1.xml, so
  // ../drawings/drawing1.xml names xl/drawings/drawing1.xml, and _rels/.rels resolves from the
  // package root. A leading '/' makes a Target absolute, and ASCII case is ignored in both the
  // rels name and the Target. A Target that climbs above the root or carries a fragment does not
  // resolve. A rels name giving no source part is passed over before its body is read.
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
      {"_rels/.rels", "<Relationships><Relationship Target=\"xl/workbook.xml\"/></Relationships>", "xl/workbook.xml",
       "<Relationships></Relationships>"},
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
      {"xl/_rels/workbook.xml.rels", "\xFF", "xl/calcChain.xml", "Package: package metadata part is not valid UTF-8"},
      // A relationship whose Target a note's value seems to hold is found by its own.
      {"xl/_rels/workbook.xml.rels",
       "<Relationships><Relationship Id=\"a\" Note=\" Target='sheet1.xml'\" Target=\"calcChain.xml\"/>"
       "</Relationships>",
       "xl/calcChain.xml", "<Relationships></Relationships>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships><Relationship Id=\"a\" Target=\"calcChain.xml\"><!--</Relationship>--></Relationship>"
       "<!-- <Relationship Target=\"calcChain.xml\"/> --></Relationships>",
       "xl/calcChain.xml", "<Relationships><!-- <Relationship Target=\"calcChain.xml\"/> --></Relationships>"},
      {"xl/_rels/workbook.xml.rels", "<Relationships><Relationship Target=\"x\"", "x", "Package: unterminated XML tag"},
      {"xl/_rels/workbook.xml.rels", "<Relationships><Relationship Target=\"x\"></Relationships>", "x",
       "Package: unterminated XML element"},
  };
  // Both the rels name and the body are printed on failure, since the name decides how Targets
  // resolve.
  for (const auto& c : cases)
    EXPECT_EQ(shown(drop_relationships_to(c.body, c.rels_name, dropping({c.part}))), c.result)
        << c.rels_name << " " << c.body;
}

// Dropping several parts at once gives the text that dropping them one at a time gives,
// whatever their order: each element takes along only the blanks in front of it, so two
// neighbours removed together leave what one and then the other leave.
TEST(DropsOfSeveralParts, GiveTheTextOfDroppingThemOneByOne) {
  // The layout mixes a space-tab indent, two Overrides sharing a line, a start/end form,
  // upper-case names and a character reference, so the one-by-one comparison meets each way an
  // element and its blanks can leave.
  const std::string types =
      "<?xml version=\"1.0\"?>\n<Types>\n  <Override PartName=\"/xl/a.xml\" ContentType=\"t\"/>\n"
      "  <Override PartName=\"/xl/b.xml\" ContentType=\"t\"/>\n \t<Override PartName=\"/XL/C.xml\" "
      "ContentType=\"t\"></Override>\n  <Default Extension=\"xml\" ContentType=\"a\"/>\n"
      "  <Override PartName=\"/xl/d.xml\" ContentType=\"t\"/><Override PartName=\"/xl/&#x65;.xml\" "
      "ContentType=\"t\"/>\n</Types>\n";
  // Id 3 is External and is never removed. Ids 4 and 5 share a line, so dropping 4 takes the
  // newline and space before it and leaves 5 right after 3's '/>', as the first row expects.
  const std::string rels =
      "<Relationships>\n <Relationship Id=\"1\" Target=\"../a.xml\"/>\n <Relationship Id=\"2\" "
      "Target=\"/xl/b.xml\"/>\n <Relationship Id=\"3\" Target=\"../c.xml\" TargetMode=\"External\"/>\n "
      "<Relationship Id=\"4\" Target=\"../&#x64;.xml\"/><Relationship Id=\"5\" Target=\"../f.xml\"/>\n"
      "</Relationships>";
  // Targets resolve from xl/worksheets, so ../a.xml names xl/a.xml and /xl/b.xml is absolute.
  const std::string rels_name = "xl/worksheets/_rels/sheet1.xml.rels";
  struct Case {
    std::vector<std::string> parts;
    std::string types;  // the content types after the drop, or "nothing"
    std::string rels;   // the relationships part after the drop, or "nothing"
  };
  // The first row drops d, a, an upper-case B and e, where d and e are reached through character
  // references. The second repeats b, writes c with a doubled slash (the rels entry for c is
  // External and stays) and names a part found nowhere. The last rows change nothing and must give
  // "nothing".
  const Case cases[] = {
      {{"xl/d.xml", "xl/a.xml", "xl/B.XML", "xl/e.xml"},
       "<?xml version=\"1.0\"?>\n<Types>\n \t<Override PartName=\"/XL/C.xml\" ContentType=\"t\"></Override>\n"
       "  <Default Extension=\"xml\" ContentType=\"a\"/>\n</Types>\n",
       "<Relationships>\n <Relationship Id=\"3\" Target=\"../c.xml\" TargetMode=\"External\"/><Relationship "
       "Id=\"5\" Target=\"../f.xml\"/>\n</Relationships>"},
      {{"//xl/c.xml", "xl/b.xml", "xl/b.xml", "xl/none.xml"},
       "<?xml version=\"1.0\"?>\n<Types>\n  <Override PartName=\"/xl/a.xml\" ContentType=\"t\"/>\n"
       "  <Default Extension=\"xml\" ContentType=\"a\"/>\n  <Override PartName=\"/xl/d.xml\" "
       "ContentType=\"t\"/><Override PartName=\"/xl/&#x65;.xml\" ContentType=\"t\"/>\n</Types>\n",
       "<Relationships>\n <Relationship Id=\"1\" Target=\"../a.xml\"/>\n <Relationship Id=\"3\" "
       "Target=\"../c.xml\" TargetMode=\"External\"/>\n <Relationship Id=\"4\" Target=\"../&#x64;.xml\"/>"
       "<Relationship Id=\"5\" Target=\"../f.xml\"/>\n</Relationships>"},
      {{"xl/a.xml", "xl/b.xml", "xl/c.xml", "xl/d.xml", "xl/e.xml", "xl/f.xml"},
       "<?xml version=\"1.0\"?>\n<Types>\n  <Default Extension=\"xml\" ContentType=\"a\"/>\n</Types>\n",
       "<Relationships>\n <Relationship Id=\"3\" Target=\"../c.xml\" TargetMode=\"External\"/>\n"
       "</Relationships>"},
      {{"xl/none.xml"}, "nothing", "nothing"},
      {{}, "nothing", "nothing"},
  };
  // Each row checks the single multi-part drop first, then the two one-at-a-time chains.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.parts));
    DroppedParts all;
    for (const std::string& part : c.parts) all.add(part);
    EXPECT_EQ(shown(drop_content_type_overrides(types, all)), c.types);
    EXPECT_EQ(shown(drop_relationships_to(rels, rels_name, all)), c.rels);

    // One at a time, in the order given and in the reverse order.
    for (bool reversed : {false, true}) {
      std::vector<std::string> order = c.parts;
      if (reversed) std::reverse(order.begin(), order.end());
      // Empty until a drop changes something. value_or feeds the untouched original into the next
      // step, so a chain ending empty means no step changed anything, which matches "nothing".
      std::optional<std::string> types_now, rels_now;
      for (const std::string& part : order) {
        auto t = drop_content_type_overrides(types_now.value_or(types), dropping({part}));
        auto r = drop_relationships_to(rels_now.value_or(rels), rels_name, dropping({part}));
        // Every single drop must succeed; ASSERT ends the test before an error result is
        // dereferenced below.
        ASSERT_TRUE(t && r);
        if (*t) types_now = **t;
        if (*r) rels_now = **r;
      }
      EXPECT_EQ(types_now.value_or("nothing"), c.types);
      EXPECT_EQ(rels_now.value_or("nothing"), c.rels);
    }
  }
}

// With no part to drop the part is checked all the same, as a drop of one part checks it.
TEST(DropsOfSeveralParts, CheckThePartWhenNoneIsNamed) {
  struct Case {
    std::string types;
    std::string rels;
    std::string result;
  };
  const Case cases[] = {
      {"<Types><Override PartName=\"/a\"/></Types>", "<Relationships><Relationship Target=\"a\"/></Relationships>",
       "nothing"},
      {"<Types>\xFF</Types>", "<Relationships>\xFF</Relationships>",
       "Package: package metadata part is not valid UTF-8"},
      {"<Types><Override PartName=\"/a\"", "<Relationships><Relationship Target=\"a\"",
       "Package: unterminated XML tag"},
      {"<Types><Override PartName=\"/a\"></Types>", "<Relationships><Relationship Target=\"a\"></Relationships>",
       "Package: unterminated XML element"},
  };
  // An empty DroppedParts still scans the whole part: a well-formed part gives "nothing", and a
  // broken one reports the same error that a one-part drop reports.
  for (const Case& c : cases) {
    EXPECT_EQ(shown(drop_content_type_overrides(c.types, DroppedParts())), c.result) << c.types;
    EXPECT_EQ(shown(drop_relationships_to(c.rels, "xl/_rels/workbook.xml.rels", DroppedParts())), c.result) << c.rels;
  }
}

}  // namespace
}  // namespace corvane
