/*
 * Tests read_strict_xml. It reads a whole XML string under an XmlBudget and the run context of a
 * fresh TestRun, and calls a rule once for each start element, passing the resolved element and
 * the stack of its open ancestors. outcome turns the returned Status into "ok" or "Kind: message",
 * so every expectation is an exact string. The tables pin down which documents are refused and,
 * where two faults meet, which is reported first. The remaining tests cover inclusive budget
 * limits, the per-tag attribute bound, what the rule receives, rule failures and cancellation,
 * progress reporting, attribute lookups and namespace scoping.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/metadata_fixtures.h"
#include "xml/reader.h"
#include "xml/strict.h"

namespace corvane {
namespace {

using test::outcome;
using test::TestRun;

// Approves every element, so only the reader's own checks decide the outcome.
Status accept_all(const StrictElement&, std::span<const OpenElement>) { return ok(); }

// Builds a new TestRun on each call, so no stop request or progress from one case reaches the
// next.
std::string read_with(std::string_view xml, const XmlBudget& budget) {
  TestRun run;
  return outcome(read_strict_xml(xml, budget, run.ctx, accept_all));
}

// The budget's name "metadata" is the word that appears in its ResourceLimit messages; the
// workbook budget gives "workbook" instead.
XmlBudget metadata_budget() { return XmlBudget::metadata(PackageLimits{}); }

std::string read(std::string_view xml) { return read_with(xml, metadata_budget()); }

// Where a document breaks two rules, its expected message shows which check runs first. For
// example, "<a/>\0" is reported as NUL/UTF-16 rather than as an encoding error. "<a x y:z='1'/>"
// reports the missing '=' rather than the undeclared prefix that follows it.
TEST(StrictXml, AcceptsAndRefusesAsSpecifiedPerEvent) {
  struct Case {
    std::string xml;
    std::string result;
  };
  const Case cases[] = {
      {"<a/>", "ok"},
      {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", "ok"},
      {"<?xml version='1.0' encoding='utf-8'?>\n<!-- c --><?pi x?>\n<a>t&amp;<![CDATA[x]]></a>\n", "ok"},
      {"<!-- c --> <?xml version='1.0'?><a/>", "ok"},
      {"\xC2\xA0<a/>\xE2\x80\x83", "ok"},  // Unicode white space around the root
      {"", "Package: missing or incomplete XML root"},
      {"<?xml version='1.0'?><!-- only -->", "Package: missing or incomplete XML root"},
      {"<a>", "Package: missing or incomplete XML root"},
      {"<a><b></b>", "Package: missing or incomplete XML root"},
      {"<a\xFF/>", "Unsupported: metadata XML must be UTF-8"},
      {std::string("<a/>\0", 5), "Unsupported: NUL/UTF-16 metadata XML"},
      {std::string("<\0a\0/\0>\0", 8), "Unsupported: NUL/UTF-16 metadata XML"},
      // UTF-16 with its byte-order mark is named as such, though its bytes are not UTF-8.
      {std::string("\xFF\xFE<\0a\0/\0>\0", 10), "Unsupported: NUL/UTF-16 metadata XML"},
      {std::string("\xFE\xFF\0<\0a\0/\0>", 10), "Unsupported: NUL/UTF-16 metadata XML"},
      {std::string("\0<\0a\0/\0>", 8), "Unsupported: NUL/UTF-16 metadata XML"},
      {"<?xml version='1.1'?><a/>", "Unsupported: XML version other than 1.0"},
      {"<?xml version='1.0' encoding='UTF-16'?><a/>", "Unsupported: metadata encoding other than UTF-8"},
      {"<?xml version='1.0' encoding='uTf-8'?><a/>", "ok"},
      {"<?xml encoding='UTF-8'?><a/>", "Package: XML declaration without a version"},
      {"<?xml version='1.0' encoding='8'?><a/>", "Package: unreadable encoding in the XML declaration"},
      {"<?xml version='1.0'?><?xml version='1.0'?><a/>", "Package: misplaced XML declaration"},
      {"<a><?xml version='1.0'?></a>", "Package: misplaced XML declaration"},
      {"<a/><?xml version='1.0'?>", "Package: misplaced XML declaration"},
      {"<a/><b/>", "Package: multiple XML roots"},
      {"<a/>x", "Package: text outside XML root"},
      {"x<a/>", "Package: text outside XML root"},
      {"<a/><![CDATA[ ]]>", "Package: CDATA outside XML root"},
      {"<a/>&amp;", "Package: entity outside XML root"},
      {"<a>&nbsp;</a>", "Package: XML entity: undefined entity"},
      {"<a>&#0;</a>", "Package: XML entity: character reference to a character XML does not allow"},
      {"<!DOCTYPE a><a/>", "Unsupported: DTD in metadata XML"},
      {"<a/><!DOCTYPE a>", "Unsupported: DTD in metadata XML"},
      {"<a><!-- x -- y --></a>", "Package: metadata XML: '--' inside a comment"},
      {"<a></b>", "Package: metadata XML: end tag does not match the open element"},
      {"</a>", "Package: metadata XML: end tag without an open element"},
      {"<a>&</a>", "Package: metadata XML: '&' that starts no reference"},
      {"<p:a/>", "Package: undeclared XML namespace prefix"},
      {"<p:a xmlns:p='urn:p'/>", "ok"},
      {"<a xmlns:p='urn:p'><p:b/></a><!-- -->", "ok"},
      {"<a><b xmlns:p='urn:p'/><p:c/></a>", "Package: undeclared XML namespace prefix"},
      {"<a p:x='1'/>", "Package: undeclared XML namespace prefix"},
      {"<a xml:lang='en'/>", "ok"},
      {"<a:b:c xmlns:a='urn:a'/>", "Package: metadata XML: malformed qualified name"},
      {"<a x='1' x='2'/>", "Package: XML attribute: attribute name repeated in one tag"},
      {"<a x/>", "Package: XML attribute: '=' expected after an attribute name"},
      {"<a x='1'y='2'/>", "Package: XML attribute: white space missing before an attribute"},
      {"<a xmlns:p='urn:n' xmlns:q='urn:n' p:x='1' q:x='2'/>", "Package: duplicate expanded XML attribute"},
      {"<a xmlns='urn:n' x='1' xmlns:q='urn:n' q:x='2'/>", "ok"},  // no default namespace for attributes
      {"<a x='&bad;'/>", "Package: XML attribute value: undefined entity"},
      {"<a x='a & b'/>", "Package: XML attribute value: '&' that starts no reference"},
      {"<a xmlns:xml='urn:other'/>", "Package: XML attribute: the xml prefix bound to another namespace"},
      {"<a xmlns:p=''/>", "Package: XML attribute: a prefix bound to the empty namespace name"},
      // The bad attribute is met before the undeclared attribute prefix after it.
      {"<a x y:z='1'/>", "Package: XML attribute: '=' expected after an attribute name"},
      // The element's own prefix is judged before its attributes.
      {"<p:a x/>", "Package: undeclared XML namespace prefix"},
  };
  // Streaming the input into the failure message identifies the failing case, because the table
  // has no case names.
  for (const auto& c : cases) EXPECT_EQ(read(c.xml), c.result) << c.xml;
}

// The XmlBudget aggregate is filled in as name, byte limit, event limit, depth limit. Each limit
// is tested at its exact value, which passes, and one above it, which fails.
TEST(StrictXml, BudgetLimitsAreInclusive) {
  XmlBudget budget{"metadata", 10, 1000, 64};
  // "<abcdefg/>" is 1 + 7 + 2 = 10 bytes, equal to the limit of 10, so it is accepted. The 11-byte
  // "<abcdefgh/>" is refused.
  EXPECT_EQ(read_with("<abcdefg/>", budget), "ok");  // exactly 10 bytes
  EXPECT_EQ(read_with("<abcdefgh/>", budget), "ResourceLimit: metadata XML bytes");

  XmlBudget events{"metadata", 1000, 2, 64};
  // "<a/>" gives two events, the element and the end of input, which meets the limit of 2. The
  // trailing space adds a third event and is refused.
  EXPECT_EQ(read_with("<a/>", events), "ok");  // the element and the end of input
  EXPECT_EQ(read_with("<a/> ", events), "ResourceLimit: metadata XML event count");

  // Builds n opening tags followed by n closing tags. For example, nested(2) is "<e><e></e></e>".
  auto nested = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "<e>";
    for (int i = 0; i < n; ++i) s += "</e>";
    return s;
  };
  // With default PackageLimits, the metadata budget accepts 64 nested levels and refuses 65.
  EXPECT_EQ(read(nested(64)), "ok");
  EXPECT_EQ(read(nested(65)), "ResourceLimit: metadata XML nesting depth");
  // The same document under the workbook budget is also refused at 65 levels, and the message
  // names that budget.
  EXPECT_EQ(read_with(nested(65), XmlBudget::workbook(PackageLimits{})), "ResourceLimit: workbook XML nesting depth");
  // Depth is tested before the root, the prefix and the attributes.
  XmlBudget flat{"metadata", 1000, 1000, 0};
  // A depth limit of 0 refuses even the root. This document also has an undeclared prefix and an
  // attribute without '=', yet only the depth error is reported.
  EXPECT_EQ(read_with("<p:a x/>", flat), "ResourceLimit: metadata XML nesting depth");
}

// The attributes of one tag are bounded, namespace declarations counted, so that no tag
// costs more than a fixed amount of work; a part in memory is never refused for the
// length of one token.
TEST(StrictXml, AttributesOfOneTagAreBounded) {
  // The namespace declaration is the first of the n attributes, followed by n - 1 prefixed ones.
  // For example, root(3) is "<a xmlns:p='urn:p' p:x1='' p:x2=''/>". This shows that declarations
  // count toward the bound.
  auto root = [](size_t attributes) {
    std::string s = "<a xmlns:p='urn:p'";
    for (size_t i = 1; i < attributes; ++i) s += " p:x" + std::to_string(i) + "=''";
    return s + "/>";
  };
  EXPECT_EQ(read(root(kMaxXmlTagAttributes)), "ok");
  EXPECT_EQ(read(root(kMaxXmlTagAttributes + 1)), "ResourceLimit: metadata XML attributes in one tag");
  // Both budgets share the kMaxXmlTagAttributes bound; only the budget name in the message
  // differs.
  EXPECT_EQ(read_with(root(kMaxXmlTagAttributes + 1), XmlBudget::workbook(PackageLimits{})),
            "ResourceLimit: workbook XML attributes in one tag");
  const std::string long_text = "<a>" + std::string(kMaxXmlTokenBytes + 1, ' ') + "</a>";
  // The byte budget equals the document's own size, so the only thing that could refuse it is a
  // single text token of kMaxXmlTokenBytes + 1 bytes. The read succeeds.
  EXPECT_EQ(read_with(long_text, XmlBudget{"metadata", long_text.size(), 10, 64}), "ok");
}

// Holds a copy of what the rule was handed, with each open ancestor flattened to
// "namespace|local", so that everything can be checked after the read returns.
struct Seen {
  uint64_t depth;
  std::string ns, local;
  StrictAttributes attributes;
  bool is_empty;
  std::vector<std::string> open;
};

TEST(StrictXml, RuleReceivesResolvedElementsAndTheOpenStack) {
  // The root declares a default namespace and the prefix p. It carries an unprefixed attribute, a
  // p-prefixed one and an xml: one. Element t undeclares the default namespace with xmlns=''.
  std::string xml =
      "<r xmlns='urn:d' xmlns:p='urn:p' a='1' p:a='2' xml:space='preserve'>"
      "<p:s b='x&lt;y'><t xmlns=''/></p:s></r>";
  std::vector<Seen> seen;
  TestRun run;
  Status s = read_strict_xml(xml, metadata_budget(), run.ctx,
                             [&](const StrictElement& e, std::span<const OpenElement> open) -> Status {
                               Seen v{e.depth, e.namespace_name, e.local_name, e.attributes, e.is_empty, {}};
                               for (const auto& o : open) v.open.push_back(o.namespace_name + "|" + o.local_name);
                               seen.push_back(v);
                               return ok();
                             });
  ASSERT_TRUE(s);
  // Three start elements give exactly three calls; end tags do not call the rule.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].depth, 0u);
  EXPECT_EQ(seen[0].ns, "urn:d");
  EXPECT_EQ(seen[0].local, "r");
  EXPECT_FALSE(seen[0].is_empty);
  // Namespace declarations are not reported as attributes. An unprefixed attribute gets the empty
  // namespace even though a default namespace is declared. The xml prefix resolves to the fixed
  // XML namespace without any declaration. Attributes keep their order in the tag.
  StrictAttributes root_attributes = {{{"", "a"}, "1"},
                                      {{"urn:p", "a"}, "2"},
                                      {{"http://www.w3.org/XML/1998/namespace", "space"}, "preserve"}};
  EXPECT_EQ(seen[0].attributes, root_attributes);
  // The open stack lists ancestors only, so the root's stack is empty.
  EXPECT_TRUE(seen[0].open.empty());
  EXPECT_EQ(seen[1].ns, "urn:p");
  EXPECT_EQ(seen[1].local, "s");
  // The &lt; reference in the attribute value arrives decoded as "<".
  EXPECT_EQ(seen[1].attributes, (StrictAttributes{{{"", "b"}, "x<y"}}));
  EXPECT_EQ(seen[1].open, (std::vector<std::string>{"urn:d|r"}));
  // Depth counts from 0 at the root: r is 0, s is 1 and t is 2.
  EXPECT_EQ(seen[2].depth, 2u);
  EXPECT_EQ(seen[2].ns, "");  // default namespace undeclared
  // Only the self-closing <t/> is empty; <r> has content and is not.
  EXPECT_TRUE(seen[2].is_empty);
  EXPECT_EQ(seen[2].open, (std::vector<std::string>{"urn:d|r", "urn:p|s"}));
}

TEST(StrictXml, RuleErrorsEndTheRead) {
  TestRun run;
  int calls = 0;
  Status s = read_strict_xml("<a><b/><c/></a>", metadata_budget(), run.ctx,
                             [&](const StrictElement& e, std::span<const OpenElement>) -> Status {
                               ++calls;
                               // The failure on b ends the read before c is reached.
                               if (e.local_name == "b") return fail(CoreError::package("no b"));
                               return ok();
                             });
  // The rule's own error is returned unchanged, with no XML prefix added.
  EXPECT_EQ(outcome(s), "Package: no b");
  // Two calls, for a and b, show that c was never visited.
  EXPECT_EQ(calls, 2);
}

TEST(StrictXml, ProgressPerEventAndStopAtTheNextEvent) {
  TestRun run;
  // The 1000 spaces between the two elements move the consumed byte count well forward, so
  // progress can be seen to grow.
  std::string xml = "<a>" + std::string(1000, ' ') + "<b/></a>";
  int elements = 0;
  Status s = read_strict_xml(xml, metadata_budget(), run.ctx, [&](const StrictElement&, std::span<const OpenElement>) {
    // Stopping during b's call takes effect at the next event, so the rule is not called again.
    // The result is "Cancelled: " with an empty message.
    if (++elements == 2) run.stop();
    return ok();
  });
  EXPECT_EQ(outcome(s), "Cancelled: ");
  EXPECT_EQ(elements, 2);
  // Progress reached the stage Read and grew with the bytes consumed.
  ASSERT_FALSE(run.sink.steps.empty());
  // Progress values are fractions of the whole run. This read's steps start at 0.05 or above,
  // rise, and stay at or below 0.15.
  EXPECT_GE(run.sink.steps.front(), 0.05);
  EXPECT_GT(run.sink.steps.back(), run.sink.steps.front());
  EXPECT_LE(run.sink.steps.back(), 0.15);
}

TEST(StrictXml, AttributeLookups) {
  // The lookups match by local name among attributes with no namespace only. "Target" lies in
  // urn:x, so it is reported missing by required_attribute and absent by optional_attribute.
  StrictAttributes a = {{{"", "Type"}, "t"}, {{"urn:x", "Target"}, "x"}};
  EXPECT_EQ(*required_attribute(a, "Type"), "t");
  EXPECT_EQ(outcome(required_attribute(a, "Target")), "Package: missing Target attribute");
  EXPECT_FALSE(optional_attribute(a, "Target"));
  EXPECT_EQ(*optional_attribute(a, "Type"), "t");
}

// Documents that XML 1.0 (with namespaces) does not allow are refused, and their close
// neighbours that it allows are accepted.
TEST(StrictXml, RefusesWhatXmlDoesNotAllow) {
  struct Case {
    std::string xml;
    std::string result;
  };
  // Several accepted cases show that "]]>" is allowed everywhere except raw character data: in an
  // attribute value, escaped as "]]&gt;", split across text and a CDATA section, and inside a
  // comment. Errors in attribute names carry "XML attribute:" and not the budget name.
  const Case cases[] = {
      // Processing instruction targets: "xml" in any other letter case is reserved; no colon.
      {"<?XML version='1.0'?><a/>", "Package: metadata XML: invalid processing instruction target"},
      {"<a><?Xml x?></a>", "Package: metadata XML: invalid processing instruction target"},
      {"<a><?p:q x?></a>", "Package: metadata XML: invalid processing instruction target"},
      {"<a><?xml-stylesheet x?><?xmlx?></a>", "ok"},
      // The declaration holds a version, an optional encoding, an optional standalone of
      // yes or no, in that order, and nothing else.
      {"<?xml version='1.0' encoding='UTF-8' standalone='yes' ?><a/>", "ok"},
      {"<?xml version=\"1.0\" standalone=\"no\"?><a/>", "ok"},
      {"<?xml version='1.0' standalone='yes' encoding='UTF-16'?><a/>", "Package: malformed XML declaration"},
      {"<?xml version='1.0' foo='bar'?><a/>", "Package: malformed XML declaration"},
      {"<?xml version='1.0' encoding='UTF-8' standalone='maybe'?><a/>", "Package: malformed XML declaration"},
      {"<?xml version='1.0' encoding='UTF-8' junk?><a/>", "Package: malformed XML declaration"},
      {"<?xml version='1.0' encoding='UTF-8' standalone='no' standalone='no'?><a/>",
       "Package: malformed XML declaration"},
      // "]]>" never appears in character data.
      {"<a>x]]>y</a>", "Package: metadata XML: ']]>' in character data"},
      {"<a x=']]>'>]]&gt;]]<![CDATA[]]]]><!--]]>--></a>", "ok"},
      // Characters outside the XML character range, raw in any token of the root.
      {"<a>\x01</a>", "Package: metadata XML: character XML does not allow"},
      {"<a>\x0B</a>", "Package: metadata XML: character XML does not allow"},
      {"<a x='\x1F'/>", "Package: metadata XML: character XML does not allow"},
      {"<a><!--\x0C--></a>", "Package: metadata XML: character XML does not allow"},
      {"<a><![CDATA[\x02]]></a>", "Package: metadata XML: character XML does not allow"},
      {"<a><?p \x1B?></a>", "Package: metadata XML: character XML does not allow"},
      {"<a>\xEF\xBF\xBE</a>", "Package: metadata XML: character XML does not allow"},
      {"<a x='\xEF\xBF\xBF'/>", "Package: metadata XML: character XML does not allow"},
      {"<a>\t\n\r \xC2\x85\xEF\xBF\xBD\xF0\x9F\x98\x80</a>", "ok"},
      // Outside the root the white-space test stands: vertical tab and form feed are
      // white space there; other characters are text outside the root.
      {"\x0B<a/>\x0C", "ok"},
      {"<a/>\x01", "Package: text outside XML root"},
      // Names are XML names: U+00D7 may not appear in one, U+00B7 may not start one.
      {"<a\xC3\x97"
       "b/>",
       "Package: metadata XML: invalid character in a tag name"},
      {"<\xC2\xB7"
       "a/>",
       "Package: metadata XML: invalid character in a tag name"},
      {"<a><?\xC3\x97 x?></a>", "Package: metadata XML: invalid processing instruction target"},
      {"<a b\xC3\x97='1'/>", "Package: XML attribute: invalid character in an attribute name"},
      {"<a xmlns:p\xC3\x97='urn:p'/>", "Package: XML attribute: invalid character in an attribute name"},
      {"<\xC3\xA9l\xC2\xB7\xE4\xB8\xAD \xC3\xA9='1' x\xCC\x81='2'/>", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.xml), c.result) << c.xml;
}

// A prefix declared again at several depths resolves to the innermost declaration, and
// each end tag gives back the one before it, whatever else was declared in between.
TEST(StrictXml, RedeclaredPrefixesUnwindInOrder) {
  // The expected results follow each scope. Inside p:b, p is urn:2. Inside p:c, p is urn:3 and
  // xmlns='' leaves c2 with no namespace. Closing p:c restores urn:2 and urn:d1, and closing p:b
  // restores urn:1. q:h declares q on its own tag, and that declaration already applies to h's
  // name.
  std::string xml =
      "<p:a xmlns:p='urn:1' xmlns='urn:d1'>"
      "<p:b xmlns:q='urn:q' xmlns:p='urn:2'>"
      "<p:c xmlns:p='urn:3' xmlns=''><c2/></p:c>"
      "<p:d/><e/>"
      "</p:b>"
      "<p:f/><g/><q:h xmlns:q='urn:q2'/>"
      "</p:a>";
  std::vector<std::string> seen;
  TestRun run;
  Status s = read_strict_xml(xml, XmlBudget::metadata(PackageLimits{}), run.ctx,
                             [&](const StrictElement& e, std::span<const OpenElement>) {
                               seen.push_back(e.local_name + "=" + e.namespace_name);
                               return ok();
                             });
  ASSERT_TRUE(s) << s.error().display();
  // Elements are reported in document order of their start tags.
  EXPECT_EQ(seen, (std::vector<std::string>{"a=urn:1", "b=urn:2", "c=urn:3", "c2=", "d=urn:2", "e=urn:d1", "f=urn:1",
                                            "g=urn:d1", "h=urn:q2"}));
  // A prefix declared on the self-closing b goes out of scope as soon as b ends, so q:c fails.
  EXPECT_EQ(read("<a><b xmlns:q='urn:q'/><q:c/></a>"), "Package: undeclared XML namespace prefix");
}

}  // namespace
}  // namespace corvane
