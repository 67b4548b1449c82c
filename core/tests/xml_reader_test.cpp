/*
 * Tests an XML reader and its helpers. The helpers drive XmlReader over text held in memory or
 * over a MemorySource, copy each event's kind, raw bytes and name, and keep the error code and the
 * byte count consumed. The XmlReader tests check several things: the events join back into the
 * input byte for byte; each failure has its own error code; errors and the end are repeated on
 * later calls; and the depth, token-size and attribute bounds apply in every feeding mode. Later
 * tests cover AttributeIterator and AttributeWalk over a tag's attribute text, the value helpers
 * unescape, decode_attribute_value and declaration_version/encoding, and OwnedXmlEvent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "xml/reader.h"

namespace corvane {
namespace {

using K = XmlEventKind;
using E = XmlErrorCode;

// One delivered event, with raw and name copied into std::string so that later reads cannot affect
// them. The defaulted == lets whole token vectors be compared with EXPECT_EQ.
struct Token {
  K kind;
  std::string raw;
  std::string name;
  bool operator==(const Token&) const = default;
};

// Result of one drain: error is set only when next() failed, and consumed is read after the loop
// ends.
struct Outcome {
  std::vector<Token> tokens;  // up to the end of input or the error
  std::optional<E> error;
  uint64_t consumed = 0;
};

// Calls next() until it fails or returns EndOfInput, so tokens never holds an event after an
// error, and it holds EndOfInput only on success.
Outcome drain(XmlReader& reader) {
  Outcome out;
  for (;;) {
    auto e = reader.next();
    if (!e) {
      out.error = e.error().code;
      break;
    }
    // Every event must end exactly where the reader has consumed up to. With a byte-order mark
    // before "<a>", bytes_consumed is 6 and raw is 3 bytes, so the offset must be 3: the skipped
    // mark still counts as consumed.
    EXPECT_EQ(e->offset, reader.bytes_consumed() - e->raw.size());
    out.tokens.push_back({e->kind, std::string(e->raw), std::string(e->name)});
    if (e->kind == K::EndOfInput) break;
  }
  out.consumed = reader.bytes_consumed();
  return out;
}

// Reads the whole text from memory; only strict differs from the default options.
Outcome read_memory(std::string_view text, bool strict = false) {
  XmlReader reader(text, XmlReaderOptions{.strict = strict});
  return drain(reader);
}

// Reads through a MemorySource given chunk, with the reader's buffer_size set to buffer, so one
// text can arrive split in many different ways.
Outcome read_stream(std::string_view text, size_t buffer, size_t chunk, bool strict = false) {
  MemorySource source(text, chunk);
  XmlReader reader(source, XmlReaderOptions{.strict = strict, .buffer_size = buffer});
  return drain(reader);
}

// Joins the raw bytes of all tokens; EndOfInput adds nothing because its raw is empty, so the
// result equals the input when no byte is lost or repeated.
std::string concatenated(const Outcome& o) {
  std::string all;
  for (const auto& t : o.tokens) all += t.raw;
  return all;
}

// Every way of feeding the reader must give the same events.
void expect_same_in_every_mode(std::string_view text, bool strict = false) {
  // The in-memory run is the reference. The seven buffer sizes times four chunk sizes give 28
  // stream runs per text, and the tiny sizes force tokens to straddle refills.
  Outcome whole = read_memory(text, strict);
  const size_t buffers[] = {1, 2, 3, 5, 8, 13, 8192};
  const size_t chunks[] = {1, 2, 7, 1 << 20};
  for (size_t b : buffers) {
    for (size_t c : chunks) {
      Outcome s = read_stream(text, b, c, strict);
      EXPECT_EQ(s.tokens, whole.tokens) << "buffer " << b << " chunk " << c << " text " << text;
      EXPECT_EQ(s.error, whole.error) << "buffer " << b << " chunk " << c << " text " << text;
      EXPECT_EQ(s.consumed, whole.consumed) << "buffer " << b << " chunk " << c << " text " << text;
    }
  }
}

// Covers one event of each kind, including a DOCTYPE whose '>' inside a quoted entity value and
// inside a comment does not end it, an end tag with a blank before '>', and references whose name
// keeps the '#' or '#x'.
TEST(XmlReader, DeliversEveryKindWithExactBytesAndNames) {
  std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<?xml-stylesheet href=\"a.xsl\"?>"
      "<!DOCTYPE r [ <!ENTITY e '>'> <!-- ' > --> ]>"
      "<x:r a='1' b = \"2\" >t1&amp;t2&#65;&#x42;&nbsp;"
      "<![CDATA[<&>]]><!-- c -->"
      "<e/><e a=\"&lt;\" /><?pi data?></x:r >\n";
  Outcome o = read_memory(doc);
  ASSERT_FALSE(o.error);
  std::vector<Token> expected = {
      {K::Declaration, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "xml"},
      {K::Text, "\n", ""},
      {K::ProcessingInstruction, "<?xml-stylesheet href=\"a.xsl\"?>", "xml-stylesheet"},
      {K::Doctype, "<!DOCTYPE r [ <!ENTITY e '>'> <!-- ' > --> ]>", ""},
      {K::StartTag, "<x:r a='1' b = \"2\" >", "x:r"},
      {K::Text, "t1", ""},
      {K::Reference, "&amp;", "amp"},
      {K::Text, "t2", ""},
      {K::Reference, "&#65;", "#65"},
      {K::Reference, "&#x42;", "#x42"},
      {K::Reference, "&nbsp;", "nbsp"},
      {K::CData, "<![CDATA[<&>]]>", ""},
      {K::Comment, "<!-- c -->", ""},
      {K::EmptyElement, "<e/>", "e"},
      {K::EmptyElement, "<e a=\"&lt;\" />", "e"},
      {K::ProcessingInstruction, "<?pi data?>", "pi"},
      {K::EndTag, "</x:r >", "x:r"},
      {K::Text, "\n", ""},
      {K::EndOfInput, "", ""},
  };
  EXPECT_EQ(o.tokens, expected);
  // No byte-order mark here, so the events rebuild the document exactly.
  EXPECT_EQ(concatenated(o), doc);
  expect_same_in_every_mode(doc);
}

// content() drops the delimiters, and attribute_text is what follows the tag name. That keeps the
// blank before "/>", and the DOCTYPE content keeps its leading blank.
TEST(XmlReader, ContentStripsDelimitersAndAttributeTextIsTheTagRest) {
  struct Case {
    std::string text;
    std::string content;
    std::string attributes;
  };
  const Case cases[] = {
      {"<a b='1'>", "a b='1'", " b='1'"},
      {"<a b='1' />", "a b='1' ", " b='1' "},
      {"<a/>", "a", ""},
      {"<![CDATA[x]]>", "x", ""},
      {"<!--x-->", "x", ""},
      {"<?pi x?>", "pi x", ""},
      {"<!DOCTYPE a>", " a", ""},
      {"&amp;", "amp", ""},
  };
  for (const auto& c : cases) {
    XmlReader reader(c.text);
    auto e = reader.next();
    ASSERT_TRUE(e) << c.text;
    EXPECT_EQ(e->content(), c.content) << c.text;
    EXPECT_EQ(e->attribute_text, c.attributes) << c.text;
  }
  // The end tag is read after its start tag; alone it would be EndTagWithoutStart.
  XmlReader end_tag("<a></a>");
  ASSERT_TRUE(end_tag.next());
  EXPECT_EQ(end_tag.next()->content(), "a");
}

// Whatever the buffer, each side of the reference comes as one Text event of 100000 bytes. The six
// events are start tag, text, reference, text, end tag and EndOfInput.
TEST(XmlReader, TextRunsAreMaximalWhateverTheBuffer) {
  std::string long_text(100000, 'x');
  std::string doc = "<a>" + long_text + "&amp;" + long_text + "</a>";
  for (size_t buffer : {size_t{1}, size_t{16}, size_t{8192}}) {
    Outcome o = read_stream(doc, buffer, 4096);
    ASSERT_FALSE(o.error);
    ASSERT_EQ(o.tokens.size(), 6u);
    EXPECT_EQ(o.tokens[1], (Token{K::Text, long_text, ""}));
    EXPECT_EQ(o.tokens[2], (Token{K::Reference, "&amp;", "amp"}));
    EXPECT_EQ(o.tokens[3], (Token{K::Text, long_text, ""}));
  }
  // A tag and a comment that span many refills are assembled too.
  std::string big_tag = "<a v=\"" + long_text + "\"><!--" + long_text + "--></a>";
  // Four events: the start tag with its 100000-byte value, the comment, the end tag and
  // EndOfInput.
  Outcome o = read_stream(big_tag, 8, 3);
  ASSERT_FALSE(o.error);
  EXPECT_EQ(concatenated(o), big_tag);
  EXPECT_EQ(o.tokens.size(), 4u);
}

// The mark is skipped without an event but still counted in consumed, so the concatenation is the
// input minus its first three bytes.
TEST(XmlReader, ByteOrderMarkIsSkippedOnlyAtTheStart) {
  std::string doc = "\xEF\xBB\xBF<a>\xEF\xBB\xBF</a>";
  Outcome o = read_memory(doc);
  ASSERT_FALSE(o.error);
  EXPECT_EQ(o.tokens[0], (Token{K::StartTag, "<a>", "a"}));
  EXPECT_EQ(o.tokens[1], (Token{K::Text, "\xEF\xBB\xBF", ""}));
  EXPECT_EQ(concatenated(o), doc.substr(3));
  EXPECT_EQ(o.consumed, doc.size());
  expect_same_in_every_mode(doc);
  expect_same_in_every_mode("\xEF\xBB");  // a cut-off mark is text
  // Empty input must behave the same in all 28 stream modes.
  expect_same_in_every_mode("");
}

// A UTF-16 text, with or without its byte-order mark, is refused before any event as
// what it is, rather than as a syntax fault of a text read as UTF-8.
TEST(XmlReader, Utf16TextIsRefusedAsSuch) {
  // Builds the declaration as UTF-16 in both byte orders, with and without a byte-order mark, by
  // pairing each byte with a zero byte.
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>";
  std::string le = "\xFF\xFE", be = "\xFE\xFF", bare_le, bare_be;
  for (char c : declaration) {
    le += std::string{c, '\0'};
    be += std::string{'\0', c};
    bare_le += std::string{c, '\0'};
    bare_be += std::string{'\0', c};
  }
  for (const std::string& text : {le, be, bare_le, bare_be}) {
    for (bool strict : {false, true}) {
      Outcome o = read_memory(text, strict);
      EXPECT_EQ(o.error, E::Utf16Text);
      EXPECT_TRUE(o.tokens.empty());
      expect_same_in_every_mode(text, strict);
    }
  }
  // starts_as_utf16 is also exposed on its own; a UTF-8 mark or plain '<' does not trigger it.
  EXPECT_TRUE(starts_as_utf16(le));
  EXPECT_TRUE(starts_as_utf16(bare_be));
  EXPECT_FALSE(starts_as_utf16("\xEF\xBB\xBF<a/>"));
  EXPECT_FALSE(starts_as_utf16("<a/>"));
  EXPECT_FALSE(starts_as_utf16(std::string("a\0", 2)));
  // Not UTF-16 after all: one byte of it is text.
  EXPECT_EQ(read_memory("\xFF").error, std::nullopt);
}

// Declaration is chosen only for the exact lowercase target "xml" followed by a blank or "?>".
// Longer targets and "XML" are processing instructions.
TEST(XmlReader, DeclarationOnlyForTheTargetXml) {
  struct Case {
    std::string text;
    K kind;
  };
  const Case cases[] = {
      {"<?xml version='1.0'?>", K::Declaration},  {"<?xml?>", K::Declaration},
      {"<?xml\tversion='1.0'?>", K::Declaration}, {"<?xml-stylesheet href='x'?>", K::ProcessingInstruction},
      {"<?xmlfoo?>", K::ProcessingInstruction},   {"<?XML version='1.0'?>", K::ProcessingInstruction},
  };
  for (const auto& c : cases) {
    XmlReader reader(c.text);
    auto e = reader.next();
    ASSERT_TRUE(e) << c.text;
    EXPECT_EQ(e->kind, c.kind) << c.text;
  }
  // A declaration after the root is still a declaration (callers judge its place).
  Outcome o = read_memory("<a/><?xml version='1.0'?>");
  ASSERT_FALSE(o.error);
  EXPECT_EQ(o.tokens[1].kind, K::Declaration);
}

// Each case is a document that fails with exactly one error code. "<!--->" counts as unterminated
// because its '-' cannot be part of the closing "-->", and the double-hyphen cases fail only in
// strict mode.
TEST(XmlReader, ErrorsHaveTheirOwnCodes) {
  struct Case {
    std::string text;
    E code;
    bool strict = false;
  };
  const Case cases[] = {
      {"<a", E::UnterminatedTag},
      {"<a b='1", E::UnterminatedTag},
      {"<a></b>", E::MismatchedEndTag},
      {"<a><b></a></b>", E::MismatchedEndTag},
      {"</a>", E::EndTagWithoutStart},
      {"<a/></a>", E::EndTagWithoutStart},
      {"<a>x & y</a>", E::BareAmpersand},
      {"<a>x &</a>", E::BareAmpersand},
      {"<a>&;</a>", E::BareAmpersand},
      {"<a>&</a>", E::BareAmpersand},
      {"&", E::BareAmpersand},
      {"<a>&amp </a>", E::MalformedReference},
      {"<a>&#;</a>", E::MalformedReference},
      {"<a>&#x;</a>", E::MalformedReference},
      {"<a>&#12a;</a>", E::MalformedReference},
      {"<a>&amp", E::UnterminatedReference},
      {"<a>&#12", E::UnterminatedReference},
      {"<a b='x<y'/>", E::LtInAttributeValue},
      {"<a b=\"<\"", E::LtInAttributeValue},
      {"<a <b/>", E::LtInTag},
      {"< a/>", E::InvalidCharacterAfterLt},
      {"<1a/>", E::InvalidCharacterAfterLt},
      {"<", E::UnterminatedTag},
      {"<a\"b\"/>", E::InvalidTagName},
      {"<a></ a>", E::MalformedEndTag},
      {"<a></a b>", E::MalformedEndTag},
      {"<a></a", E::UnterminatedTag},
      {"<!x>", E::InvalidMarkup},
      {"<!doctype a>", E::InvalidMarkup},
      {"<!-", E::InvalidMarkup},
      {"<!-- x", E::UnterminatedComment},
      {"<!--->", E::UnterminatedComment},
      {"<![CDATA[x]]", E::UnterminatedCData},
      {"<!DOCTYPE a [ ", E::UnterminatedDoctype},
      {"<!DOCTYPE a '>", E::UnterminatedDoctype},
      {"<!DOCTYPEa>", E::MalformedDoctype},
      {"<!DOCTYPE a <b>>", E::MalformedDoctype},
      {"<? x?>", E::InvalidProcessingInstruction},
      {"<?a!?>", E::InvalidProcessingInstruction},
      {"<?a x", E::UnterminatedProcessingInstruction},
      {"<?xml", E::UnterminatedProcessingInstruction},
      {"<a><!-- a -- b --></a>", E::DoubleHyphenInComment, true},
      {"<a><!-- a ---></a>", E::DoubleHyphenInComment, true},
  };
  // Each case is also run in all 28 stream modes, so the error and the position where it is found
  // must not depend on the buffer.
  for (const auto& c : cases) {
    Outcome o = read_memory(c.text, c.strict);
    EXPECT_EQ(o.error, c.code) << c.text;
    // Up to the error the events are the input, byte for byte.
    EXPECT_EQ(c.text.substr(0, concatenated(o).size()), concatenated(o)) << c.text;
    expect_same_in_every_mode(c.text, c.strict);
  }
}

// Without strict, a double hyphen in a comment, unclosed elements at the end and unknown entity
// names are all accepted. Strict mode still accepts unclosed elements.
TEST(XmlReader, DefaultSettingLeavesCommentsAndOpenElementsToCallers) {
  for (std::string text : {"<a><!-- a -- b --></a>", "<a><b>", "<a>&unknown;</a>"}) {
    Outcome o = read_memory(text);
    EXPECT_FALSE(o.error) << text;
    EXPECT_EQ(o.tokens.back().kind, K::EndOfInput) << text;
  }
  Outcome strict_open = read_memory("<a><b>", true);
  EXPECT_FALSE(strict_open.error);
}

// After an error every later next() returns the same code again. After EndOfInput, next() keeps
// returning EndOfInput.
TEST(XmlReader, ErrorsAndEndOfInputAreSticky) {
  XmlReader reader("<a></b><c/>");
  ASSERT_TRUE(reader.next());
  auto first = reader.next();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().text(), "end tag does not match the open element");
  auto again = reader.next();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, E::MismatchedEndTag);

  XmlReader done("<a/>");
  ASSERT_TRUE(done.next());
  EXPECT_EQ(done.next()->kind, K::EndOfInput);
  EXPECT_EQ(done.next()->kind, K::EndOfInput);
}

// Walks every enum value from UnterminatedTag to Utf16Text as an integer; the set rejects any text
// that two codes share.
TEST(XmlReader, EveryErrorCodeHasItsOwnText) {
  std::set<std::string> seen;
  for (int c = static_cast<int>(E::UnterminatedTag); c <= static_cast<int>(E::Utf16Text); ++c) {
    std::string text(xml_error_text(static_cast<E>(c)));
    EXPECT_FALSE(text.empty()) << c;
    EXPECT_TRUE(seen.insert(text).second) << text;
  }
}

// Five nested starts with max_depth 4: four StartTag events arrive, then the fifth fails, so there
// is no EndOfInput token. A max_depth of 0 means no limit.
TEST(XmlReader, DepthLimitIsAnOption) {
  std::string deep;
  for (int i = 0; i < 5; ++i) deep += "<a>";
  XmlReader limited(deep, XmlReaderOptions{.max_depth = 4});
  Outcome o = drain(limited);
  EXPECT_EQ(o.error, E::NestingTooDeep);
  EXPECT_EQ(o.tokens.size(), 4u);
  XmlReader unlimited(deep, XmlReaderOptions{.max_depth = 0});
  EXPECT_FALSE(drain(unlimited).error);
  // Empty elements do not count as open.
  XmlReader flat("<a><b/><b/><b/><b/><b/></a>", XmlReaderOptions{.max_depth = 1});
  EXPECT_FALSE(drain(flat).error);
}

// A token of exactly the bound passes and one byte more is refused, whatever its kind
// and however the reader is fed; so are the attributes of one tag, namespace
// declarations among them.
TEST(XmlReader, TokenAndAttributeBoundsAreOptions) {
  // Each case pads the token with 'x' so that its whole length, delimiters included, is 40 or 41.
  // For a comment that is 40 - 4 - 3 = 33 'x' bytes between "<!--" and "-->".
  constexpr size_t kBound = 40;
  struct Case {
    std::string open, close;    // around the padding, both part of the token
    std::string before, after;  // the rest of the document
  };
  const Case cases[] = {
      {"", "", "<r>", "</r>"},                // text
      {"<e a='", "'/>", "<r>", "</r>"},       // empty element
      {"<e a=\"", "\">", "<r>", "</e></r>"},  // start tag
      {"<!--", "-->", "<r>", "</r>"},         // comment
      {"<![CDATA[", "]]>", "<r>", "</r>"},    // CDATA section
      {"<?pi ", "?>", "<r>", "</r>"},         // processing instruction
      {"<!DOCTYPE r '", "'>", "", "<r/>"},    // document type declaration
  };
  for (const Case& c : cases) {
    for (size_t length : {kBound, kBound + 1}) {
      std::string token = c.open + std::string(length - c.open.size() - c.close.size(), 'x') + c.close;
      std::string doc = c.before + token + c.after;
      // Only the 41-byte token is refused; the 40-byte one passes in memory and in each stream
      // mode.
      std::optional<E> expected = length > kBound ? std::optional(E::TokenTooLarge) : std::nullopt;
      XmlReader memory(doc, XmlReaderOptions{.max_token_bytes = kBound});
      EXPECT_EQ(drain(memory).error, expected) << doc;
      // A source chunk of 3 with buffers of 1, 7 and 8192 splits the same document in three
      // different ways.
      for (size_t buffer : {1, 7, 8192}) {
        MemorySource source(doc, 3);
        XmlReader stream(source, XmlReaderOptions{.buffer_size = buffer, .max_token_bytes = kBound});
        EXPECT_EQ(drain(stream).error, expected) << doc << " buffer " << buffer;
      }
    }
  }
  // A token that has not ended when the bound and the look-ahead are seen is too large,
  // in every mode, even one that would end in a syntax error further on.
  for (std::string doc :
       {"<r><e a='" + std::string(60, 'x'), "<r><!--" + std::string(60, 'x') + "<-->", "<r>" + std::string(60, 'x')}) {
    // None of these tokens ends within 60 bytes, and the comment would later fail on syntax. The
    // size bound must be reported first.
    XmlReader memory(doc, XmlReaderOptions{.max_token_bytes = kBound});
    EXPECT_EQ(drain(memory).error, E::TokenTooLarge) << doc;
    for (size_t buffer : {1, 7, 8192}) {
      MemorySource source(doc, 3);
      XmlReader stream(source, XmlReaderOptions{.buffer_size = buffer, .max_token_bytes = kBound});
      EXPECT_EQ(drain(stream).error, E::TokenTooLarge) << doc << " buffer " << buffer;
    }
  }
  // The xmlns declaration counts as an attribute: with count 3 the tag has xmlns:p, a1 and a2 and
  // passes the limit of 3, while count 4 adds a3 and is refused.
  for (int count : {3, 4}) {
    std::string tag = "<r xmlns:p='urn:p'";
    for (int i = 1; i < count; ++i) tag += " a" + std::to_string(i) + "=''";
    tag += "/>";
    std::optional<E> expected = count > 3 ? std::optional(E::TooManyAttributes) : std::nullopt;
    XmlReader memory(tag, XmlReaderOptions{.max_tag_attributes = 3});
    EXPECT_EQ(drain(memory).error, expected) << tag;
    MemorySource source(tag, 2);
    XmlReader stream(source, XmlReaderOptions{.buffer_size = 4, .max_tag_attributes = 3});
    EXPECT_EQ(drain(stream).error, expected) << tag;
  }
}

// A source that counts the bytes it delivers.
class CountingSource final : public ByteSource {
 public:
  // Counts delivered bytes around a MemorySource built with only the bytes.
  explicit CountingSource(std::string_view bytes) : inner_(bytes) {}
  Result<size_t> read(char* buf, size_t n) override {
    auto got = inner_.read(buf, n);
    // Only successful reads add to delivered.
    if (got) delivered += *got;
    return got;
  }
  size_t delivered = 0;

 private:
  MemorySource inner_;
};

// The buffer of a stream grows only to the bound: a text far longer than it is refused
// once the bound and the few bytes of look-ahead are read, not after the whole text.
TEST(XmlReader, StreamStopsReadingAtTheTokenBound) {
  // A text of one MiB against a bound of 1000. Delivered bytes may be at most the bound plus 16
  // bytes of look-ahead, or one buffer if that is larger, plus the three bytes of "<r>". That is
  // 1019 for buffer 16 and 8195 for buffer 8192.
  const std::string doc = "<r>" + std::string(1 << 20, 'x') + "</r>";
  for (size_t buffer : {16, 8192}) {
    CountingSource source(doc);
    XmlReader reader(source, XmlReaderOptions{.buffer_size = buffer, .max_token_bytes = 1000});
    EXPECT_EQ(drain(reader).error, E::TokenTooLarge);
    EXPECT_LE(source.delivered, std::max<size_t>(buffer, 1000 + 16) + 3) << buffer;
  }
}

// The bounds reach the callers as the resource limits they are, naming the part; every
// other reader error is a fault of the part's syntax.
TEST(XmlReader, BoundErrorsAreResourceLimits) {
  // xml_bound_error turns the two size bounds into a resource-limit error naming the part. It
  // returns nothing for NestingTooDeep and for syntax codes.
  auto bound = xml_bound_error(XmlError{E::TokenTooLarge, 0, {}}, "xl/worksheets/sheet1.xml");
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->display(), "resource limit exceeded: XML bytes in one event in xl/worksheets/sheet1.xml");
  bound = xml_bound_error(XmlError{E::TooManyAttributes, 0, {}}, "xl/worksheets/sheet1.xml");
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->display(), "resource limit exceeded: attributes in one XML tag in xl/worksheets/sheet1.xml");
  EXPECT_FALSE(xml_bound_error(XmlError{E::NestingTooDeep, 0, {}}, "x"));
  EXPECT_FALSE(xml_bound_error(XmlError{E::UnterminatedTag, 0, {}}, "x"));
}

// The first read that asks for at least 3 bytes gets "<a>"; every other call fails with EIO.
class FailingSource : public ByteSource {
 public:
  Result<size_t> read(char* buf, size_t n) override {
    // calls_ counts every call, so a first call asking for fewer than 3 bytes fails at once.
    if (calls_++ == 0 && n >= 3) {
      buf[0] = '<';
      buf[1] = 'a';
      buf[2] = '>';
      return 3;
    }
    return fail(IoError::from_errno(EIO));
  }

 private:
  int calls_ = 0;
};

// The start tag arrives whole; the next event needs more bytes, and the read failure becomes
// SourceFailed. The IO error is kept and can be read back through source_error().
TEST(XmlReader, SourceFailureCarriesTheSourceError) {
  FailingSource source;
  XmlReader reader(source, XmlReaderOptions{.buffer_size = 3});
  auto first = reader.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->raw, "<a>");
  auto second = reader.next();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code, E::SourceFailed);
  ASSERT_TRUE(reader.source_error());
  EXPECT_EQ(reader.source_error()->kind(), ErrorKind::Io);
  EXPECT_EQ(second.error().text(), reader.source_error()->display());
}

// 200000 pairs of text and reference give 400000 events, plus the start tag, the end tag and
// EndOfInput: 400003.
TEST(XmlReader, ManyReferencesInLongTextStayLinear) {
  // Each reference splits the text; the search for '<' must not restart every time.
  std::string doc = "<a>";
  for (int i = 0; i < 200000; ++i) doc += "x&amp;";
  doc += "</a>";
  XmlReader reader(doc);
  Outcome o = drain(reader);
  ASSERT_FALSE(o.error);
  EXPECT_EQ(o.tokens.size(), 400003u);
}

// Attribute iteration

struct Attr {
  // The name, the value as written between the quotes (references not decoded), and the quote
  // character used.
  std::string name, value;
  char quote;
  bool operator==(const Attr&) const = default;
};
using AttrStep = std::variant<Attr, E>;

// Records each step of an attribute walk as an Attr or an error code until next() returns an empty
// optional. The 100-step cap ends a walk that would never stop.
template <class Walk = AttributeIterator>
std::vector<AttrStep> walk(std::string_view attribute_text) {
  std::vector<AttrStep> out;
  Walk it(attribute_text);
  while (auto a = it.next()) {
    if (*a) out.push_back(Attr{std::string((*a)->name), std::string((*a)->raw_value), (*a)->quote});
    else out.push_back((*a).error().code);
    if (out.size() > 100) break;
  }
  return out;
}

// An attribute needs a blank before it. After an error the walk resumes at the next attribute, so
// in " a='1'b='2' c='3'" the b='2' is lost to the error. The quoted value after "a!" is skipped as
// a whole, blank included. Repeats are matched on the full qualified name, so x:a, y:a and a are
// distinct.
TEST(AttributeIterator, ReadsAttributesAndResumesAfterErrors) {
  struct Case {
    std::string text;
    std::vector<AttrStep> steps;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {" a='1' b=\"2\"", {Attr{"a", "1", '\''}, Attr{"b", "2", '"'}}},
      {" a = '1'\n\tb\r=\"x'y\" ", {Attr{"a", "1", '\''}, Attr{"b", "x'y", '"'}}},
      {" a=''", {Attr{"a", "", '\''}}},
      {" x:a='&amp;'", {Attr{"x:a", "&amp;", '\''}}},
      {"a='1'", {E::AttributeBlankMissing}},
      {" a='1'b='2' c='3'", {Attr{"a", "1", '\''}, E::AttributeBlankMissing, Attr{"c", "3", '\''}}},
      {" a b='2'", {E::AttributeEqualsExpected, Attr{"b", "2", '\''}}},
      {" a=b c='3'", {E::AttributeQuoteExpected, Attr{"c", "3", '\''}}},
      {" a=", {E::AttributeQuoteExpected}},
      {" a", {E::AttributeEqualsExpected}},
      {" 1a='1' b='2'", {E::AttributeNameExpected, Attr{"b", "2", '\''}}},
      {" / ", {E::AttributeNameExpected}},
      {" a='1' a='2' a='3'", {Attr{"a", "1", '\''}, E::DuplicateAttribute, E::DuplicateAttribute}},
      {" x:a='1' y:a='2' a='3'", {Attr{"x:a", "1", '\''}, Attr{"y:a", "2", '\''}, Attr{"a", "3", '\''}}},
      {" a!='1 2' b='2'", {E::AttributeEqualsExpected, Attr{"b", "2", '\''}}},
  };
  for (const auto& c : cases) EXPECT_EQ(walk(c.text), c.steps) << c.text;
}

TEST(AttributeIterator, ARepeatedNameIsReportedWhereItStands) {
  // The second argument is added to error offsets. The repeated "a" is at index 14 of the text, so
  // its offset is 100 + 14 = 114, and nothing follows it.
  AttributeIterator it(" a='1'  b='2' a='3'", 100);
  ASSERT_TRUE(it.next());
  ASSERT_TRUE(it.next());
  auto repeated = it.next();
  ASSERT_TRUE(repeated && !*repeated);
  EXPECT_EQ(repeated->error().code, E::DuplicateAttribute);
  EXPECT_EQ(repeated->error().offset, 114u);
  EXPECT_FALSE(it.next());
}

// AttributeWalk checks only syntax. It reports the same errors and resumes at the same places as
// AttributeIterator, but it delivers repeated names as ordinary attributes.
TEST(AttributeIterator, TheWalkBySyntaxAloneDeliversRepeatedNames) {
  struct Case {
    std::string text;
    std::vector<AttrStep> steps;
  };
  const Case cases[] = {
      {" a='1' a='2' a='3'", {Attr{"a", "1", '\''}, Attr{"a", "2", '\''}, Attr{"a", "3", '\''}}},
      {" a='1' b='2' a='3'", {Attr{"a", "1", '\''}, Attr{"b", "2", '\''}, Attr{"a", "3", '\''}}},
      // The syntax errors are the same, and the walk resumes at the same place.
      {" a='1'b='2' a='3'", {Attr{"a", "1", '\''}, E::AttributeBlankMissing, Attr{"a", "3", '\''}}},
      {" a b='2' b='3'", {E::AttributeEqualsExpected, Attr{"b", "2", '\''}, Attr{"b", "3", '\''}}},
  };
  // Every case of the iterator reads the same but for its repeated names.
  for (std::string_view text : {" a='1' b=\"2\"", " a=b c='3'", " 1a='1' b='2'", " a!='1 2' b='2'", " a"})
    EXPECT_EQ(walk<AttributeWalk>(text), walk(text)) << text;
  // Each case repeats names that AttributeIterator would reject.
  for (const auto& c : cases) EXPECT_EQ(walk<AttributeWalk>(c.text), c.steps) << c.text;
  // However many names come before.
  std::string text;
  // Forty distinct names, then a3 again, which AttributeWalk delivers as the 41st attribute.
  for (int i = 0; i < 40; ++i) text += " a" + std::to_string(i) + "='v'";
  text += " a3='again'";
  auto steps = walk<AttributeWalk>(text);
  ASSERT_EQ(steps.size(), 41u);
  EXPECT_EQ(steps[40], AttrStep(Attr{"a3", "again", '\''}));
}

// The two repeats, a3 and a35, are both caught after forty distinct names, and each is reported as
// an error in its own place.
TEST(AttributeIterator, FindsDuplicatesAmongManyAttributes) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += " a" + std::to_string(i) + "='v'";
  text += " a3='again' a35='again'";
  auto steps = walk(text);
  ASSERT_EQ(steps.size(), 42u);
  EXPECT_EQ(steps[40], AttrStep(E::DuplicateAttribute));
  EXPECT_EQ(steps[41], AttrStep(E::DuplicateAttribute));
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(std::holds_alternative<Attr>(steps[i])) << i;
}

// attributes() on an event walks that event's attribute_text.
TEST(AttributeIterator, WorksOnEventsFromTheReader) {
  XmlReader reader("<a x='1' y=\"2\"/>");
  auto e = reader.next();
  ASSERT_TRUE(e);
  auto it = e->attributes();
  auto x = it.next();
  ASSERT_TRUE(x && *x);
  EXPECT_EQ((*x)->name, "x");
  auto y = it.next();
  ASSERT_TRUE(y && *y);
  EXPECT_EQ((*y)->raw_value, "2");
  EXPECT_FALSE(it.next());
}

// Values

TEST(XmlValues, UnescapeResolvesOnlyPredefinedEntitiesAndCharacters) {
  // Only the five predefined entities and decimal or lowercase-x hexadecimal character references
  // are resolved, and characters are written as UTF-8. Zero, control characters other than tab,
  // newline and carriage return, surrogates, U+FFFE, values above U+10FFFF and overflowing numbers
  // are refused. "&amp;amp;" is decoded once only.
  struct Case {
    std::string raw;
    std::variant<std::string, E> result;
  };
  const Case cases[] = {
      {"plain", std::string("plain")},
      {"", std::string("")},
      {"a&lt;b&gt;c&amp;d&apos;e&quot;f", std::string("a<b>c&d'e\"f")},
      {"&#65;&#x42;&#x0043;&#0068;", std::string("ABCD")},
      {"&#xE9;&#x20AC;&#x1F600;", std::string("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80")},
      {"&#9;&#10;&#13;", std::string("\t\n\r")},
      {"&amp;amp;", std::string("&amp;")},
      {"&nbsp;", E::UndefinedEntity},
      {"&AMP;", E::UndefinedEntity},
      {"&#0;", E::InvalidCharacterReference},
      {"&#x1;", E::InvalidCharacterReference},
      {"&#xD800;", E::InvalidCharacterReference},
      {"&#xFFFE;", E::InvalidCharacterReference},
      {"&#x110000;", E::InvalidCharacterReference},
      {"&#99999999999999999999;", E::InvalidCharacterReference},
      {"a & b", E::BareAmpersand},
      {"a&", E::BareAmpersand},
      {"&amp", E::MalformedReference},
      {"&#;", E::MalformedReference},
      {"&#X41;", E::MalformedReference},
  };
  for (const auto& c : cases) {
    auto r = unescape(c.raw);
    if (auto* s = std::get_if<std::string>(&c.result)) {
      ASSERT_TRUE(r) << c.raw;
      EXPECT_EQ(*r, *s) << c.raw;
    } else {
      ASSERT_FALSE(r) << c.raw;
      EXPECT_EQ(r.error().code, std::get<E>(c.result)) << c.raw;
    }
  }
}

// Any reference that unescape would reject makes the whole value come back raw, never half
// decoded.
TEST(XmlValues, DecodeAttributeValueDecodesWholeOrNotAtAll) {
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
  for (const auto& [raw, decoded] : cases) {
    EXPECT_EQ(decode_attribute_value(raw), decoded) << raw;
    // Without a copy: the same value, viewing the raw text when it has no reference.
    std::string scratch;
    // The overload with scratch returns a view. With no '&' in the text, that view points into the
    // raw text itself.
    const std::string_view view = decode_attribute_value(raw, scratch);
    EXPECT_EQ(view, decoded) << raw;
    if (raw.find('&') == std::string::npos) {
      EXPECT_EQ(view.data(), raw.data()) << raw;
    }
  }
}

// The version is a string or an error. The encoding is an optional inside a result: empty when
// absent, and an error when it is empty, badly formed, unquoted or not preceded by a blank.
TEST(XmlValues, DeclarationVersionAndEncoding) {
  struct Case {
    std::string declaration;
    std::variant<std::string, E> version;
    std::variant<std::string, std::monostate, E> encoding;
  };
  const Case cases[] = {
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", std::string("1.0"), std::string("UTF-8")},
      {"<?xml version='1.1'?>", std::string("1.1"), std::monostate{}},
      {"<?xml version='1.0' standalone='yes'?>", std::string("1.0"), std::monostate{}},
      {"<?xml version = '1.0'  encoding = 'utf-16' ?>", std::string("1.0"), std::string("utf-16")},
      {"<?xml?>", E::DeclarationVersionMissing, std::monostate{}},
      {"<?xml encoding='UTF-8'?>", E::DeclarationVersionMissing, std::monostate{}},
      {"<?xml version=''?>", E::DeclarationVersionInvalid, std::monostate{}},
      {"<?xml version='1 0'?>", E::DeclarationVersionInvalid, std::monostate{}},
      {"<?xml version=1.0?>", E::DeclarationVersionInvalid, std::monostate{}},
      {"<?xml version='1.0' encoding=''?>", std::string("1.0"), E::DeclarationEncodingInvalid},
      {"<?xml version='1.0' encoding='8bit'?>", std::string("1.0"), E::DeclarationEncodingInvalid},
      {"<?xml version='1.0' encoding=UTF-8?>", std::string("1.0"), E::DeclarationEncodingInvalid},
      {"<?xml version='1.0'encoding='UTF-8'?>", std::string("1.0"), E::DeclarationEncodingInvalid},
  };
  for (const auto& c : cases) {
    XmlReader reader(c.declaration);
    auto e = reader.next();
    ASSERT_TRUE(e) << c.declaration;
    ASSERT_EQ(e->kind, K::Declaration) << c.declaration;
    auto v = declaration_version(*e);
    if (auto* s = std::get_if<std::string>(&c.version)) {
      ASSERT_TRUE(v) << c.declaration;
      EXPECT_EQ(*v, *s);
    } else {
      ASSERT_FALSE(v) << c.declaration;
      EXPECT_EQ(v.error().code, std::get<E>(c.version)) << c.declaration;
    }
    auto enc = declaration_encoding(*e);
    if (auto* s = std::get_if<std::string>(&c.encoding)) {
      ASSERT_TRUE(enc && *enc) << c.declaration;
      EXPECT_EQ(**enc, *s);
    } else if (std::holds_alternative<std::monostate>(c.encoding)) {
      ASSERT_TRUE(enc) << c.declaration;
      EXPECT_FALSE(*enc) << c.declaration;
    } else {
      ASSERT_FALSE(enc) << c.declaration;
      EXPECT_EQ(enc.error().code, std::get<E>(c.encoding)) << c.declaration;
    }
  }
}

// OwnedXmlEvent keeps the bytes, name and attributes of an event after the reader has moved on.
// Here it is built before the next read, and it is moved before use.
TEST(OwnedXmlEvent, KeepsBytesNameAndAttributes) {
  XmlReader reader("<x:c r=\"A1\" s='2'>text</x:c>");
  auto start = reader.next();
  ASSERT_TRUE(start);
  OwnedXmlEvent owned(*start);
  auto text = reader.next();
  ASSERT_TRUE(text);
  OwnedXmlEvent owned_text(*text);
  EXPECT_EQ(owned.kind(), K::StartTag);
  EXPECT_EQ(owned.bytes(), "<x:c r=\"A1\" s='2'>");
  OwnedXmlEvent moved = std::move(owned);
  XmlEvent view = moved.view();
  EXPECT_EQ(view.name, "x:c");
  auto it = view.attributes();
  auto r = it.next();
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->raw_value, "A1");
  EXPECT_EQ(owned_text.view().kind, K::Text);
  EXPECT_EQ(owned_text.view().raw, "text");

  XmlReader again("<x:c r=\"A1\" s='2'><x:c r=\"A1\" s='2'/>");
  auto same = again.next();
  // An owned copy of the same start tag from another reader compares equal. The empty element with
  // the same name and attributes does not, because its kind differs.
  EXPECT_EQ(OwnedXmlEvent(*same), moved);
  auto empty = again.next();
  EXPECT_FALSE(OwnedXmlEvent(*empty) == moved);  // other kind
  EXPECT_TRUE(same_event(moved.view(), moved.view()));
}

}  // namespace
}  // namespace corvane
