/*
 * Checks the XML writer four ways. Writing every event read from a document must give back its
 * exact bytes. Tags from build_tag and from the writer must read back as an equal event, with the
 * same attributes in order. Attributes that could not read back are refused before anything
 * reaches the sink. A sink's own error must come back unchanged.
 */
#include <gtest/gtest.h>

#include <vector>

#include "xml/reader.h"
#include "xml/writer.h"

namespace corvane {
namespace {

TEST(XmlWriter, WritingEveryEventAsReadReproducesTheInput) {
  // The document mixes a CRLF after the declaration, a doctype, spaces around '=' and before '>',
  // a tab, an entity, CDATA, a comment, a processing instruction and an empty element, so equality
  // shows the writer keeps each event's bytes as read instead of normalising them.
  std::string doc = "<?xml version=\"1.0\"?>\r\n<!DOCTYPE a><a  x = '1'\t>t&amp;<![CDATA[c]]><!--m--><?p q?><b/></a >";
  MemorySource source(doc, 5);
  XmlReader reader(source, XmlReaderOptions{.buffer_size = 4});
  StringSink sink;
  XmlWriter writer(sink);
  for (;;) {
    auto e = reader.next();
    ASSERT_TRUE(e);
    ASSERT_TRUE(writer.write(*e));
    // EndOfInput is written too before the loop stops, and since the sink must still equal the
    // document afterwards, writing it adds no bytes.
    if (e->kind == XmlEventKind::EndOfInput) break;
  }
  EXPECT_EQ(sink.text(), doc);
}

TEST(XmlWriter, BuiltTagsReadBackAsEqualEvents) {
  struct Case {
    XmlEventKind kind;
    std::string name;
    std::vector<XmlAttribute> attributes;
    std::string bytes;
  };
  // The third field of each attribute is its quote; the last case puts double quotes and an entity
  // inside single quotes, which reads back because only the enclosing quote ends a value.
  const Case cases[] = {
      {XmlEventKind::StartTag, "x:dimension", {{"ref", "A1:B2", '"'}}, "<x:dimension ref=\"A1:B2\">"},
      {XmlEventKind::EmptyElement,
       "dimension",
       {{"a", "1", '\''}, {"ref", "A1", '"'}},
       "<dimension a='1' ref=\"A1\"/>"},
      {XmlEventKind::EmptyElement, "c", {}, "<c/>"},
      {XmlEventKind::StartTag, "c", {}, "<c>"},
      {XmlEventKind::StartTag, "c", {{"v", "a&amp;\"b\"", '\''}}, "<c v='a&amp;\"b\"'>"},
  };
  for (const auto& c : cases) {
    auto built = build_tag(c.kind, c.name, c.attributes);
    ASSERT_TRUE(built) << c.bytes;
    EXPECT_EQ(built->bytes(), c.bytes);
    XmlEvent view = built->view();
    EXPECT_EQ(view.name, c.name);

    StringSink sink;
    XmlWriter writer(sink);
    Status written = c.kind == XmlEventKind::StartTag ? writer.write_start_tag(c.name, c.attributes)
                                                      : writer.write_empty_element(c.name, c.attributes);
    ASSERT_TRUE(written);
    EXPECT_EQ(sink.text(), c.bytes);

    XmlReader reader(sink.text());
    auto read = reader.next();
    ASSERT_TRUE(read) << c.bytes;
    // The bytes the writer produced must parse into an event equal to the built one, and its
    // attribute iterator must give each name, raw value and quote in order, with n checked
    // afterwards so no attribute is missing.
    EXPECT_EQ(OwnedXmlEvent(*read), *built) << c.bytes;
    size_t n = 0;
    auto it = read->attributes();
    while (auto a = it.next()) {
      ASSERT_TRUE(*a);
      ASSERT_LT(n, c.attributes.size());
      EXPECT_EQ((*a)->name, c.attributes[n].name);
      EXPECT_EQ((*a)->raw_value, c.attributes[n].raw_value);
      EXPECT_EQ((*a)->quote, c.attributes[n].quote);
      ++n;
    }
    EXPECT_EQ(n, c.attributes.size());
  }
  EXPECT_EQ(build_end_tag("x:c").bytes(), "</x:c>");
  EXPECT_EQ(build_end_tag("x:c").view().name, "x:c");
}

TEST(XmlWriter, RefusesAttributesThatWouldNotReadBack) {
  // Each set cannot read back: a value holding its own quote would end early, a raw '<' may not
  // stand in an attribute value, and a backtick is not an XML quote.
  const std::vector<XmlAttribute> bad[] = {
      {{"a", "x\"y", '"'}},
      {{"a", "x'y", '\''}},
      {{"a", "x<y", '"'}},
      {{"a", "x", '`'}},
  };
  for (const auto& attributes : bad) {
    StringSink sink;
    XmlWriter writer(sink);
    Status s = writer.write_start_tag("c", attributes);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind(), ErrorKind::Other);
    // Refusal comes before any byte is written, so the sink stays empty.
    EXPECT_TRUE(sink.text().empty());
  }
  // build_tag builds only tags, so a Text kind yields no result.
  EXPECT_FALSE(build_tag(XmlEventKind::Text, "c", {}));
}

// Fails every write, so any call that reaches the sink fails.
class FullSink : public ByteSink {
 public:
  Status write(std::string_view) override { return fail(IoError::custom("output byte limit exceeded")); }
};

TEST(XmlWriter, SinkErrorsPassThrough) {
  FullSink sink;
  XmlWriter writer(sink);
  Status s = writer.write_end_tag("a");
  ASSERT_FALSE(s);
  // The sink's failure is handed back as it came, still of Io kind and with its own text.
  EXPECT_EQ(s.error().kind(), ErrorKind::Io);
  EXPECT_EQ(s.error().display(), "I/O error: output byte limit exceeded");
}

}  // namespace
}  // namespace corvane
