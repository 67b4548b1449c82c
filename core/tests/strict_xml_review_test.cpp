#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/metadata_fixtures.h"
#include "xml/strict.h"

namespace corvane {
namespace {

using test::outcome;
using test::TestRun;

std::string read(std::string_view xml) {
  TestRun run;
  return outcome(read_strict_xml(xml, XmlBudget::metadata(PackageLimits{}), run.ctx,
                                 [](const StrictElement&, std::span<const OpenElement>) { return ok(); }));
}

// Documents that XML 1.0 (with namespaces) does not allow are refused, and their close
// neighbours that it allows are accepted.
TEST(StrictXmlReview, RefusesWhatXmlDoesNotAllow) {
  struct Case {
    std::string xml;
    std::string result;
  };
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
      {"<a\xC3\x97" "b/>", "Package: metadata XML: invalid character in a tag name"},
      {"<\xC2\xB7" "a/>", "Package: metadata XML: invalid character in a tag name"},
      {"<a><?\xC3\x97 x?></a>", "Package: metadata XML: invalid processing instruction target"},
      {"<a b\xC3\x97='1'/>", "Package: XML attribute: invalid character in an attribute name"},
      {"<a xmlns:p\xC3\x97='urn:p'/>", "Package: XML attribute: invalid character in an attribute name"},
      {"<\xC3\xA9l\xC2\xB7\xE4\xB8\xAD \xC3\xA9='1' x\xCC\x81='2'/>", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.xml), c.result) << c.xml;
}

// A prefix declared again at several depths resolves to the innermost declaration, and
// each end tag gives back the one before it, whatever else was declared in between.
TEST(StrictXmlReview, RedeclaredPrefixesUnwindInOrder) {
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
  EXPECT_EQ(seen, (std::vector<std::string>{"a=urn:1", "b=urn:2", "c=urn:3", "c2=", "d=urn:2", "e=urn:d1",
                                            "f=urn:1", "g=urn:d1", "h=urn:q2"}));
  EXPECT_EQ(read("<a><b xmlns:q='urn:q'/><q:c/></a>"), "Package: undeclared XML namespace prefix");
}

}  // namespace
}  // namespace corvane
