// What the XML pull reader delivers: events as raw byte spans of the input, the errors
// of the reader with their texts, the lazy attribute iterator of a tag, and owned copies
// of events for the callers that keep them past the next read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace corvane {

enum class XmlEventKind : uint8_t {
  StartTag,               // <name attrs>
  EndTag,                 // </name>
  EmptyElement,           // <name attrs/>, one event
  Text,                   // a maximal run of character data between markup and references
  CData,                  // <![CDATA[...]]>
  Comment,                // <!--...-->
  Declaration,            // <?xml ...?> wherever it stands
  ProcessingInstruction,  // <?target ...?> for any other target (xml-stylesheet among them)
  Doctype,                // <!DOCTYPE ...>, internal subset included, never processed
  Reference,              // &name; &#digits; &#xhex; as its own event
  EndOfInput,             // no bytes
};

enum class XmlErrorCode : uint8_t {
  SourceFailed,
  UnterminatedTag,
  UnterminatedComment,
  UnterminatedCData,
  UnterminatedProcessingInstruction,
  UnterminatedDoctype,
  UnterminatedReference,
  InvalidCharacterAfterLt,
  InvalidTagName,
  LtInTag,
  LtInAttributeValue,
  MalformedEndTag,
  MismatchedEndTag,
  EndTagWithoutStart,
  InvalidMarkup,
  DoubleHyphenInComment,
  InvalidProcessingInstruction,
  MalformedDoctype,
  NestingTooDeep,
  TokenTooLarge,
  TooManyAttributes,
  BareAmpersand,
  MalformedReference,
  UndefinedEntity,
  InvalidCharacterReference,
  AttributeNameExpected,
  AttributeBlankMissing,
  AttributeEqualsExpected,
  AttributeQuoteExpected,
  DuplicateAttribute,
  DeclarationVersionMissing,
  DeclarationVersionInvalid,
  DeclarationEncodingInvalid,
  MalformedQualifiedName,
  XmlPrefixRebound,
  XmlnsPrefixDeclared,
  EmptyPrefixNamespace,
  ReservedNamespaceBound,
  InvalidCharacter,
  CDataEndInText,
  DeclarationMalformed,
  InvalidAttributeName,
  Utf16Text,
};

// A reader error. `text()` is the short fixed text that messages embed; for
// SourceFailed it is the source's own error as displayed.
struct XmlError {
  XmlErrorCode code = XmlErrorCode::SourceFailed;
  uint64_t offset = 0;  // byte offset of the token (or attribute) at fault
  std::string detail;   // SourceFailed only

  std::string text() const;
};

// The fixed text of a code (empty for SourceFailed, whose text is its detail).
std::string_view xml_error_text(XmlErrorCode code);

template <class T>
using XmlResult = std::expected<T, XmlError>;

inline std::unexpected<XmlError> xml_fail(XmlErrorCode code, uint64_t offset = 0) {
  return std::unexpected<XmlError>(XmlError{code, offset, {}});
}

// One attribute as written: its qualified name, its value between the quotes (references
// not resolved) and the quote character (' or ").
struct XmlAttribute {
  std::string_view name;
  std::string_view raw_value;
  char quote = '"';
};

// Walks the attributes of one tag in document order by their syntax alone. Each step
// returns the next attribute, or the syntax error of the next one (name, optional blanks,
// "=", optional blanks, quoted value; blanks are space, tab, CR and LF, and one is needed
// before each attribute). After an error the walk can go on: it resumes at the next blank
// outside quotes. A repeated name comes again like any other: a caller that takes the
// first attribute of each name it wants, or asks only whether some name is present, reads
// the same as through AttributeIterator, and the walk keeps no names. It views the
// event's bytes and is valid as long as they are.
class AttributeWalk {
 public:
  AttributeWalk() = default;
  // `text` is the tag's bytes after its name up to (not including) ">" or "/>";
  // `offset` is the stream offset of its first byte, for error offsets.
  explicit AttributeWalk(std::string_view text, uint64_t offset = 0) : text_(text), offset_(offset) {}

  // Nothing at the end of the tag.
  std::optional<XmlResult<XmlAttribute>> next();

  // The stream offset of a byte of the text.
  uint64_t offset_of(const char* byte) const { return offset_ + static_cast<uint64_t>(byte - text_.data()); }

 private:
  void resync();

  std::string_view text_;
  uint64_t offset_ = 0;
  size_t pos_ = 0;
};

// The attribute walk that also returns the error DuplicateAttribute, in place of the
// attribute, for a qualified name already met in the tag. The iterator views the event's
// bytes and is valid as long as they are.
class AttributeIterator {
 public:
  AttributeIterator() = default;
  // As AttributeWalk's.
  explicit AttributeIterator(std::string_view text, uint64_t offset = 0) : walk_(text, offset) {}

  // Nothing at the end of the tag.
  std::optional<XmlResult<XmlAttribute>> next();

 private:
  bool seen_before(std::string_view name);

  AttributeWalk walk_;
  std::array<std::string_view, 8> first_names_{};
  size_t name_count_ = 0;
  std::unique_ptr<std::unordered_set<std::string_view>> more_names_;  // past the first 8
};

// One event, viewing the reader's buffer: valid until the reader's next read.
struct XmlEvent {
  XmlEventKind kind = XmlEventKind::EndOfInput;
  // Every byte of the event exactly as in the input ("<a x='1'/>", "&amp;", the text).
  std::string_view raw;
  // Tags: the qualified name as written. Processing instruction and declaration: the
  // target ("xml" for a declaration). Reference: the bytes between "&" and ";".
  // Empty for the other kinds.
  std::string_view name;
  // Start tag and empty element: the bytes after the name up to ">" or "/>"; else empty.
  std::string_view attribute_text;
  // Stream offset of the first byte (a skipped byte-order mark counts).
  uint64_t offset = 0;

  bool is_start_or_empty() const { return kind == XmlEventKind::StartTag || kind == XmlEventKind::EmptyElement; }
  AttributeIterator attributes() const {
    if (attribute_text.empty()) return AttributeIterator();
    return AttributeIterator(attribute_text, attribute_offset());
  }
  // The attributes by their syntax alone (see AttributeWalk).
  AttributeWalk attribute_walk() const {
    if (attribute_text.empty()) return AttributeWalk();
    return AttributeWalk(attribute_text, attribute_offset());
  }
  // The stream offset of the attribute text.
  uint64_t attribute_offset() const { return offset + static_cast<uint64_t>(attribute_text.data() - raw.data()); }
  // The bytes between the delimiters: tags without "<", "</", ">" and "/>"; CDATA,
  // comment, declaration and processing instruction without their openers and closers;
  // a document type declaration after "<!DOCTYPE" (its leading blanks included) and
  // before ">"; a reference between "&" and ";"; text as it is.
  std::string_view content() const;
};

// Same kind and same bytes (where the events stand does not count).
bool same_event(const XmlEvent& a, const XmlEvent& b);

// An event that owns its bytes, for captures and comparisons past the next read.
// Equality is the same kind and the same bytes.
class OwnedXmlEvent {
 public:
  OwnedXmlEvent() = default;
  explicit OwnedXmlEvent(const XmlEvent& event);

  XmlEventKind kind() const { return kind_; }
  const std::string& bytes() const { return bytes_; }
  // The event viewing this copy's bytes (offset 0); valid while this copy lives unchanged.
  XmlEvent view() const;

  friend bool operator==(const OwnedXmlEvent& a, const OwnedXmlEvent& b) {
    return a.kind_ == b.kind_ && a.bytes_ == b.bytes_;
  }

 private:
  friend OwnedXmlEvent make_owned_event(XmlEventKind, std::string, size_t, size_t, size_t, size_t);

  XmlEventKind kind_ = XmlEventKind::EndOfInput;
  std::string bytes_;
  size_t name_pos_ = 0, name_len_ = 0;
  size_t attrs_pos_ = 0, attrs_len_ = 0;
};

// Builds an owned event from its bytes and the positions of its name and attribute text
// within them (used by the writer's tag builders).
OwnedXmlEvent make_owned_event(XmlEventKind kind, std::string bytes, size_t name_pos, size_t name_len, size_t attrs_pos,
                               size_t attrs_len);

// XML name characters as the reader accepts them: ASCII letters, "_", ":" and every byte
// of 0x80 and above may start a name; digits, "-" and "." may follow.
namespace xml_detail {
inline constexpr std::array<uint8_t, 256> kNameClass = [] {
  std::array<uint8_t, 256> t{};  // 1: may start a name, 2: may follow only
  for (int c = 0; c < 256; ++c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80) t[c] = 1;
    else if ((c >= '0' && c <= '9') || c == '-' || c == '.') t[c] = 2;
  }
  return t;
}();
}  // namespace xml_detail

inline bool is_xml_name_start(unsigned char b) { return xml_detail::kNameClass[b] == 1; }
inline bool is_xml_name_char(unsigned char b) { return xml_detail::kNameClass[b] != 0; }

// XML's white space: space, tab, line feed, carriage return. What separates attributes
// and what a cut of the text scanners takes along in front of a removed element or
// attribute; a form feed or vertical tab (no white space to XML, and not allowed in a
// part at all) is not one.
inline bool is_xml_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A Name of XML 1.0 (fifth edition): the exact start and name characters, not only the
// byte classes above. False for bytes that are not UTF-8.
bool is_xml_name(std::string_view name);

}  // namespace corvane
