#include "xml/markup_scan.h"

#include <gtest/gtest.h>

#include "support/metadata_fixtures.h"

namespace corvane {
namespace {

using test::outcome;

// The tags of a text as "name" for a start tag, "name/" for a self-closing tag and
// "/name" for an end tag, or the reader's error.
std::string tags_of(std::string_view text) {
  MarkupTagReader reader(text);
  std::string out;
  for (;;) {
    auto tag = reader.next();
    if (!tag) return outcome(tag);
    if (!*tag) return out;
    const MarkupTag& t = **tag;
    EXPECT_EQ(t.text, text.substr(t.start, t.end - t.start));
    EXPECT_EQ(t.text.front(), '<');
    EXPECT_EQ(t.text.back(), '>');
    if (!out.empty()) out += ' ';
    out += (t.is_end ? "/" : "") + std::string(t.name) + (t.self_closing ? "/" : "");
  }
}

TEST(MarkupTagReader, ReadsTagsAndPassesOverMarkupWhole) {
  struct Case {
    std::string text;
    std::string tags;
  };
  const Case cases[] = {
      {"<x:a b='>' c=\"'\">t<!--<z>--><x:b/>\xE2\x80\x83<c\xE2\x80\x83"
       "d=\"1\"></x:a\t><//e/>",
       "x:a x:b/ c /x:a /e"},
      // A tag ends at the first ">" outside its quoted values: a ">" in a value neither
      // ends the tag nor hides an attribute after it.
      {"<worksheetSource sheet=\"Data\" note=\">\" r:id=\"rId2\"/><x/>", "worksheetSource/ x/"},
      // None of these ends early at a ">" inside it, so a "<" after that ">" is no tag.
      {"<a><![CDATA[><b>]]><?pi ><c>?><!--><d>--><!x></a>", "a /a"},
      // A comment inside an element, holding the element's end tag, is passed over.
      {"<Override PartName=\"/a\"><!--</Override>--></Override>", "Override /Override"},
      // A document type declaration with an internal subset: quoted ">", comments and
      // processing instructions inside it are passed over with it.
      {"<!DOCTYPE r [<!ENTITY e \"x> <fake a='1'>\"><!-- ' <g> --><?p <h>?>]><r/>", "r/"},
      {"<!DOCTYPE r SYSTEM 'a>b'><r/>", "r/"},
      {"no markup at all", ""},
      {"<a><!-- never closed", "Package: unterminated XML comment"},
      {"<a><!--->", "Package: unterminated XML comment"},
      {"<a><?pi", "Package: unterminated XML prologue"},
      {"<a><?pi > never closed", "Package: unterminated XML prologue"},
      {"<a><![CDATA[ > never closed", "Package: unterminated XML prologue"},
      {"<a><!DOCTYPE", "Package: unterminated XML prologue"},
      {"<!DOCTYPE r [<!ENTITY e 'x'> <r/>", "Package: unterminated XML prologue"},
      {R"(<a b=">)", "Package: unterminated XML tag"},
      {"<a", "Package: unterminated XML tag"},
  };
  for (const Case& c : cases) EXPECT_EQ(tags_of(c.text), c.tags) << c.text;
}

TEST(MarkupTagReader, ManyTagsAndMarkupAreReadInOnePass) {
  // A comment holding millions of "<" and a run of millions of tags: each byte is looked
  // at a fixed number of times.
  std::string text = "<r><!--" + std::string(3'000'000, '<') + "-->";
  for (int i = 0; i < 1'000'000; ++i) text += "<p:a/>";
  text += "</r>";
  MarkupTagReader reader(text);
  size_t count = 0;
  for (;;) {
    auto tag = reader.next();
    ASSERT_TRUE(tag);
    if (!*tag) break;
    ++count;
  }
  EXPECT_EQ(count, 1'000'002u);
}

TEST(ElementCloser, FindsTheEndTagOfTheSameQualifiedName) {
  // For each start tag of the text, the index of the tag that closes it; -1 when none.
  const std::string text = "<a><a/><b><a></a></b></a><c><x:c></c></x:c><d></e>";
  std::vector<MarkupTag> tags;
  MarkupTagReader reader(text);
  while (auto tag = *reader.next()) tags.push_back(*tag);
  std::vector<int> closing;
  for (size_t i = 0; i < tags.size(); ++i) {
    if (tags[i].is_end || tags[i].self_closing) continue;
    ElementCloser closer(tags[i].name);
    int found = -1;
    for (size_t j = i + 1; j < tags.size() && found < 0; ++j)
      if (closer.closes(tags[j])) found = static_cast<int>(j);
    closing.push_back(found);
  }
  //              tags: a0 a/1 b2 a3 /a4 /b5 /a6 c7 x:c8 /c9 /x:c10 d11 /e12
  EXPECT_EQ(closing, (std::vector<int>{6, 5, 4, 9, 10, -1}));
}

TEST(FindAttributeValue, FindsOnlyWholeAttributesWithQuotedValuesOutsideOtherValues) {
  struct Case {
    std::string tag;
    std::string name;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"<pivotCacheDefinition refreshOnLoad = '1'>", "refreshOnLoad", "1"},
      // White space around "=" is allowed everywhere, a shape's macro included.
      {"<xdr:sp macro = \"M1\">", "macro", "M1"},
      {"<xdr:sp macro='M1'>", "macro", "M1"},
      {"<xdr:sp xmacro=\"M1\" macro=\"M2\">", "macro", "M2"},
      // A name inside another attribute's value is not the attribute.
      {"<xdr:sp descr=\"x macro=''\" macro=\"M1\">", "macro", "M1"},
      {"<Override ContentType=\"a PartName='/x'\" PartName=\"/y\"/>", "PartName", "/y"},
      {"<s a=' b=\"1\"' >", "b", std::nullopt},
      {"<a x:id=\"rId1\">", "id", std::nullopt},  // only the local part of a prefixed attribute
      {"<Relationship TargetMode=\"External\" Target=\"x.xml\"/>", "Target", "x.xml"},
      {"<a b=1 b=\"2\">", "b", std::nullopt},  // unquoted: no later occurrence is tried
      {"<xdr:sp macro=M1 other=\"x\">", "macro", std::nullopt},
      {"<a b=\"1\">", "c", std::nullopt},
      {"<a ab=\"1\" b=\"2\">", "b", "2"},
      {"<a\tb\n=\n\"v&amp;\">", "b", "v&amp;"},  // undecoded
      {"<a\xC2\xA0"
       "b=\"nb\">",
       "b", "nb"},  // after U+00A0
      {"<a\xE3\x80\x80"
       "b\xE3\x80\x80=\"x\">",
       "b", "x"},  // U+3000 on both sides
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
    EXPECT_EQ(v ? std::optional<std::string>(*v) : std::nullopt, c.value);
  }
}

TEST(FindAttributeValue, AnswersASliceOfTheTag) {
  const std::string tag = "<a b='xy'>";
  auto v = find_attribute_value(tag, "b");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->data(), tag.data() + 6);
}

std::optional<std::string> own(std::optional<std::string_view> v) {
  return v ? std::optional<std::string>(*v) : std::nullopt;
}

TEST(FindStartTag, FindsTheFirstStartTagOfTheElementWithAnyPrefix) {
  struct Case {
    std::string text, element;
    std::optional<std::string> tag;
  };
  const Case cases[] = {
      {"<a><sheet name='x'/></a>", "sheet", "<sheet name='x'/>"},
      {"<sheets><sheet/></sheets>", "sheet", "<sheet/>"},
      {"<sheetX/><sheet>", "sheet", "<sheet>"},
      {"<x:sheet name='a'>", "sheet", "<x:sheet name='a'>"},
      {"<a b='x:sheet c'>", "sheet", std::nullopt},
      {"<a>text sheet></a>", "sheet", std::nullopt},
      {"<sheet", "sheet", std::nullopt},
      {"<sheet name='a'", "sheet", std::nullopt},
      {"<sheet\xE2\x80\x83"
       "a>",
       "sheet",
       "<sheet\xE2\x80\x83"
       "a>"},
      {"<Sheet/>", "sheet", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(own(find_start_tag(c.text, c.element)), c.tag);
  }
}

TEST(FindStartTag, LookalikesAfterAColonAreScannedOnce) {
  // Every ":sheet/" below needs the walk back to the last "<" or blank; done afresh for
  // each, the search would take quadratic time.
  std::string text = "<a v=\"";
  for (int i = 0; i < 200'000; ++i) text += "b:sheet/";
  text += "\"/><x:sheet name='s'/>";
  EXPECT_EQ(own(find_start_tag(text, "sheet")), "<x:sheet name='s'/>");
  EXPECT_EQ(collect_attribute_values(text, "sheet", "name"), (std::set<std::string>{"s"}));
}

TEST(CollectAttributeValues, TakesTheValuesOfEveryStartTagOfTheElement) {
  EXPECT_EQ(collect_attribute_values("<sheets><sheet name='b'/><x:sheet name=\"a\"/><sheet/><sheet name='b'/></sheets>",
                                     "sheet", "name"),
            (std::set<std::string>{"a", "b"}));
  EXPECT_TRUE(collect_attribute_values("<sheets/>", "sheet", "name").empty());
}

// The elements find_element_spans finds, as text, or the error.
std::string spans_of(const std::string& text, std::string_view local) {
  auto spans = find_element_spans(text, local);
  if (!spans) return outcome(spans);
  std::string out;
  for (const ElementSpan& s : *spans) {
    EXPECT_EQ(text[s.tag_end - 1], '>');
    EXPECT_EQ(text.substr(s.start, s.tag_end - s.start).substr(1, s.name.size()), s.name);
    out += "[" + text.substr(s.start, s.end - s.start) + "]";
  }
  return out;
}

TEST(FindElementSpans, FindsWholeElementsOfOneLocalName) {
  const std::pair<std::string, std::string> cases[] = {
      {"<Types><Override PartName=\"/a\"/><x:Override PartName=\"/b\">t</x:Override>"
       "</Override><OverrideX/><Overrides/><!--Override--><?Override?><Override\n/></Types>",
       "[<Override PartName=\"/a\"/>][<x:Override PartName=\"/b\">t</x:Override>][<Override\n/>]"},
      // Elements inside a found element are not looked at.
      {"<r><Override><Override/></Override><Override>x</Override></r>",
       "[<Override><Override/></Override>][<Override>x</Override>]"},
      // An element of the name nested in one of the same name ends with the outer one.
      {"<r><Override><Override></Override></Override></r>", "[<Override><Override></Override></Override>]"},
      // Nothing inside a comment is an element, and a comment inside an element does not
      // end it.
      {"<Types><!-- <Override PartName=\"/a\"/> --><Override PartName=\"/b\"/></Types>",
       "[<Override PartName=\"/b\"/>]"},
      {"<Types><Override PartName=\"/a\"><!--</Override>--></Override><Override PartName=\"/b\"/></Types>",
       "[<Override PartName=\"/a\"><!--</Override>--></Override>][<Override PartName=\"/b\"/>]"},
      {"<Types><Override PartName=\"/a\"><![CDATA[</Override>]]></Override></Types>",
       "[<Override PartName=\"/a\"><![CDATA[</Override>]]></Override>]"},
      // An end tag with blanks before its ">" ends the element.
      {"<Types><Override PartName=\"/a\"></Override ></Types>", "[<Override PartName=\"/a\"></Override >]"},
      {"<Types><Override a='>'/></Types>", "[<Override a='>'/>]"},
      {"<r>no elements of that name</r>", ""},
      {"<r><Override PartName=\"/a\"", "Package: unterminated XML tag"},
      {"<r><Override PartName=\"/a\"></r>", "Package: unterminated XML element"},
      {"<r><x:Override></Override></r>", "Package: unterminated XML element"},
      {"<r><Override a='>'></r>", "Package: unterminated XML element"},
      {"<r><Override a='>/></r>", "Package: unterminated XML tag"},
      {"<r><!-- <Override/>", "Package: unterminated XML comment"},
  };
  for (const auto& [text, found] : cases) EXPECT_EQ(spans_of(text, "Override"), found) << text;
}

TEST(FindElementSpans, AnswersTheOffsetsAndTheQualifiedName) {
  const std::string text = "<r><a><a/></a><x:a>x</x:a></r>";
  auto spans = find_element_spans(text, "a");
  ASSERT_TRUE(spans);
  EXPECT_EQ(*spans, (std::vector<ElementSpan>{{3, 14, 6, "a"}, {14, 26, 19, "x:a"}}));
}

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
  EXPECT_EQ(cut_spans("  x", none), "  x");
  EXPECT_EQ(cut_spans("abc", {}), "abc");
  // Spans that overlap or pass the end cut nothing twice and read nothing outside.
  const TextSpan overlapping[] = {{1, 3}, {2, 4}};
  EXPECT_EQ(cut_spans("abcdef", overlapping), "aef");
  const TextSpan outside[] = {{10, 12}};
  EXPECT_EQ(cut_spans("abc", outside), "abc");
}

TEST(CutSpans, TakesAlongXmlWhiteSpaceAndNothingElse) {
  // One set of blanks for every cut: XML's white space. A form feed or a vertical tab is
  // no white space to XML; one in front of a removed element stays where it was.
  const std::pair<std::string, std::string> cases[] = {
      {"a \t\r\nX", "a"},          {"a\fX", "a\f"}, {"a\f \nX", "a\f"}, {"a\x0B\tX", "a\x0B"},
      {"a\xC2\xA0X", "a\xC2\xA0"},  // nor any other Unicode white space
  };
  for (const auto& [text, cut] : cases) {
    const TextSpan x[] = {{text.size() - 1, text.size()}};
    EXPECT_EQ(cut_spans(text, x), cut) << text;
  }
}

}  // namespace
}  // namespace corvane
