/*
 * Implements the helpers for the XML pull reader's events: a full Name check over UTF-8 code
 * points, the fixed error texts, and attribute reading by syntax with recovery after an error.
 * AttributeIterator wraps AttributeWalk and adds duplicate-name tracking over views into the tag's
 * bytes. content() strips each kind's fixed delimiters from raw. OwnedXmlEvent stores the name and
 * attribute text as positions within its own copy of raw, so view() can rebuild an event over that
 * copy.
 */
#include "xml/event.h"

#include <algorithm>

#include "base/text.h"

namespace corvane {
namespace {

// Code-point ranges of the characters that may start a Name, the exact set is_xml_name uses rather
// than the byte classes of the header.
bool is_name_start_code(char32_t c) {
  return c == ':' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

// Every start character, plus the extra ranges allowed after the first code point.
bool is_name_code(char32_t c) {
  return is_name_start_code(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

}  // namespace

bool is_xml_name(std::string_view name) {
  if (name.empty()) return false;
  // Decodes one code point per step, advancing by its byte length. Only the first one (pos 0) uses
  // the start rules, so "a1" passes and "1a" fails. Bytes that are not UTF-8 fail at once.
  for (size_t pos = 0; pos < name.size();) {
    auto d = decode_utf8_at(name, pos);
    if (!d || !(pos == 0 ? is_name_start_code(d->code_point) : is_name_code(d->code_point))) return false;
    pos += d->length;
  }
  return true;
}

std::string_view xml_error_text(XmlErrorCode code) {
  switch (code) {
    // Empty because XmlError::text() shows the detail for this code instead.
    case XmlErrorCode::SourceFailed: return "";
    case XmlErrorCode::UnterminatedTag: return "input ends inside a tag";
    case XmlErrorCode::UnterminatedComment: return "input ends inside a comment";
    case XmlErrorCode::UnterminatedCData: return "input ends inside a CDATA section";
    case XmlErrorCode::UnterminatedProcessingInstruction: return "input ends inside a processing instruction";
    case XmlErrorCode::UnterminatedDoctype: return "input ends inside a document type declaration";
    case XmlErrorCode::UnterminatedReference: return "input ends inside a reference";
    case XmlErrorCode::InvalidCharacterAfterLt: return "invalid character after '<'";
    case XmlErrorCode::InvalidTagName: return "invalid character in a tag name";
    case XmlErrorCode::LtInTag: return "'<' inside a tag";
    case XmlErrorCode::LtInAttributeValue: return "'<' in an attribute value";
    case XmlErrorCode::MalformedEndTag: return "malformed end tag";
    case XmlErrorCode::MismatchedEndTag: return "end tag does not match the open element";
    case XmlErrorCode::EndTagWithoutStart: return "end tag without an open element";
    case XmlErrorCode::InvalidMarkup: return "invalid markup after '<!'";
    case XmlErrorCode::DoubleHyphenInComment: return "'--' inside a comment";
    case XmlErrorCode::InvalidProcessingInstruction: return "invalid processing instruction target";
    case XmlErrorCode::MalformedDoctype: return "malformed document type declaration";
    case XmlErrorCode::NestingTooDeep: return "elements nested too deeply";
    case XmlErrorCode::TokenTooLarge: return "token too large";
    case XmlErrorCode::TooManyAttributes: return "too many attributes in one tag";
    case XmlErrorCode::BareAmpersand: return "'&' that starts no reference";
    case XmlErrorCode::MalformedReference: return "malformed reference";
    case XmlErrorCode::UndefinedEntity: return "undefined entity";
    case XmlErrorCode::InvalidCharacterReference: return "character reference to a character XML does not allow";
    case XmlErrorCode::AttributeNameExpected: return "attribute name expected";
    case XmlErrorCode::AttributeBlankMissing: return "white space missing before an attribute";
    case XmlErrorCode::AttributeEqualsExpected: return "'=' expected after an attribute name";
    case XmlErrorCode::AttributeQuoteExpected: return "quoted attribute value expected";
    case XmlErrorCode::DuplicateAttribute: return "attribute name repeated in one tag";
    case XmlErrorCode::DeclarationVersionMissing: return "XML declaration without a version";
    case XmlErrorCode::DeclarationVersionInvalid: return "unreadable version in the XML declaration";
    case XmlErrorCode::DeclarationEncodingInvalid: return "unreadable encoding in the XML declaration";
    case XmlErrorCode::MalformedQualifiedName: return "malformed qualified name";
    case XmlErrorCode::XmlPrefixRebound: return "the xml prefix bound to another namespace";
    case XmlErrorCode::XmlnsPrefixDeclared: return "the xmlns prefix declared";
    case XmlErrorCode::EmptyPrefixNamespace: return "a prefix bound to the empty namespace name";
    case XmlErrorCode::ReservedNamespaceBound: return "a reserved namespace bound to another prefix";
    case XmlErrorCode::InvalidCharacter: return "character XML does not allow";
    case XmlErrorCode::CDataEndInText: return "']]>' in character data";
    case XmlErrorCode::DeclarationMalformed: return "malformed XML declaration";
    case XmlErrorCode::InvalidAttributeName: return "invalid character in an attribute name";
    case XmlErrorCode::Utf16Text: return "the text is UTF-16, which is not read";
  }
  // Reached only for a value outside the enumerators, for example one cast from a raw uint8_t.
  return "XML error";
}

std::string XmlError::text() const {
  if (code == XmlErrorCode::SourceFailed) return detail;
  return std::string(xml_error_text(code));
}

std::optional<XmlResult<XmlAttribute>> AttributeWalk::next() {
  // `start` records where this step began, so an attribute with no blank before it can be detected
  // after the blanks are skipped.
  size_t start = pos_;
  while (pos_ < text_.size() && is_xml_blank(text_[pos_])) ++pos_;
  // Only blanks remain, so the tag has no more attributes.
  if (pos_ == text_.size()) return std::nullopt;
  size_t at = pos_;
  // Every error rewinds to the failing attribute's first byte and resyncs from there, so the next
  // call resumes after it. The error offset is that byte's stream offset.
  auto error = [&](XmlErrorCode code) -> std::optional<XmlResult<XmlAttribute>> {
    pos_ = at;
    resync();
    return xml_fail(code, offset_ + at);
  };
  // For example, in " x='1'y='2'" the walk reaches y right after x's closing quote with no blank
  // skipped, so y is refused.
  if (pos_ == start) return error(XmlErrorCode::AttributeBlankMissing);
  // Names are checked by byte class only, so any byte of 0x80 or above is accepted here.
  if (!is_xml_name_start(static_cast<unsigned char>(text_[pos_]))) return error(XmlErrorCode::AttributeNameExpected);
  size_t name_end = pos_ + 1;
  while (name_end < text_.size() && is_xml_name_char(static_cast<unsigned char>(text_[name_end]))) ++name_end;
  std::string_view name = text_.substr(pos_, name_end - pos_);
  size_t p = name_end;
  while (p < text_.size() && is_xml_blank(text_[p])) ++p;
  if (p == text_.size() || text_[p] != '=') return error(XmlErrorCode::AttributeEqualsExpected);
  ++p;
  while (p < text_.size() && is_xml_blank(text_[p])) ++p;
  if (p == text_.size() || (text_[p] != '"' && text_[p] != '\'')) return error(XmlErrorCode::AttributeQuoteExpected);
  char quote = text_[p];
  // The value ends at the next quote of the same kind; the other quote kind and '<' are taken as
  // ordinary value bytes.
  size_t close = text_.find(quote, p + 1);
  if (close == std::string_view::npos) return error(XmlErrorCode::AttributeQuoteExpected);
  pos_ = close + 1;
  return XmlAttribute{name, text_.substr(p + 1, close - p - 1), quote};
}

// Skips to the next blank outside quotes. An unclosed quote consumes the rest, so the next call
// returns nothing. For example, with "x=1 y='2'" the error at x leaves pos_ at the space, and the
// next call yields y.
void AttributeWalk::resync() {
  while (pos_ < text_.size() && !is_xml_blank(text_[pos_])) {
    char c = text_[pos_];
    if (c == '"' || c == '\'') {
      size_t close = text_.find(c, pos_ + 1);
      pos_ = close == std::string_view::npos ? text_.size() : close + 1;
    } else {
      ++pos_;
    }
  }
}

std::optional<XmlResult<XmlAttribute>> AttributeIterator::next() {
  auto attribute = walk_.next();
  // Only attributes that were read successfully are checked; syntax errors pass through unchanged.
  // A duplicate is reported at its name's offset.
  if (attribute && *attribute && seen_before((*attribute)->name))
    return xml_fail(XmlErrorCode::DuplicateAttribute, walk_.offset_of((*attribute)->name.data()));
  return attribute;
}

// Records the name and returns whether it was already met. The first 8 names go into the fixed
// array and are found by a linear scan, with no allocation. The names are views, so the tag's
// bytes must outlive the iterator.
bool AttributeIterator::seen_before(std::string_view name) {
  if (name_count_ < first_names_.size()) {
    if (std::find(first_names_.begin(), first_names_.begin() + name_count_, name) != first_names_.begin() + name_count_)
      return true;
    first_names_[name_count_++] = name;
    return false;
  }
  // Once the array is full, a name is still searched there first, because the hash set holds only
  // the later names.
  if (std::find(first_names_.begin(), first_names_.end(), name) != first_names_.end()) return true;
  if (!more_names_) more_names_ = std::make_unique<std::unordered_set<std::string_view>>();
  return !more_names_->insert(name).second;
}

std::string_view XmlEvent::content() const {
  auto inner = [&](size_t open, size_t close) {
    // Returns an empty view when raw is shorter than both delimiters together.
    if (raw.size() < open + close) return std::string_view();
    return raw.substr(open, raw.size() - open - close);
  };
  switch (kind) {
    // For example, "<a x='1'>" loses one byte at each end, leaving "a x='1'".
    case XmlEventKind::StartTag: return inner(1, 1);
    case XmlEventKind::EndTag: return inner(2, 1);
    case XmlEventKind::EmptyElement: return inner(1, 2);
    case XmlEventKind::Text: return raw;
    // "<![CDATA[" is 9 bytes and "]]>" is 3.
    case XmlEventKind::CData: return inner(9, 3);
    case XmlEventKind::Comment: return inner(4, 3);
    case XmlEventKind::Declaration:
    // Both kinds share the "<?" and "?>" delimiters.
    case XmlEventKind::ProcessingInstruction: return inner(2, 2);
    case XmlEventKind::Doctype: return inner(9, 1);
    case XmlEventKind::Reference: return inner(1, 1);
    case XmlEventKind::EndOfInput: return {};
  }
  return {};
}

// Ignores offset, name and attribute_text, which all follow from raw for events of the same kind.
bool same_event(const XmlEvent& a, const XmlEvent& b) { return a.kind == b.kind && a.raw == b.raw; }

OwnedXmlEvent::OwnedXmlEvent(const XmlEvent& e) : kind_(e.kind), bytes_(e.raw) {
  // A non-empty part must point into e.raw; an empty one is stored at position 0. For example, for
  // raw "<a x='1'/>", name "a" becomes (1, 1) and attribute_text " x='1'" becomes (2, 6).
  auto position = [&](std::string_view part, size_t& pos, size_t& len) {
    len = part.size();
    pos = part.empty() ? 0 : static_cast<size_t>(part.data() - e.raw.data());
  };
  position(e.name, name_pos_, name_len_);
  position(e.attribute_text, attrs_pos_, attrs_len_);
}

XmlEvent OwnedXmlEvent::view() const {
  std::string_view all(bytes_);
  // Offset 0, since the copy has no stream position. substr throws std::out_of_range if a stored
  // position exceeds the size of bytes_.
  return XmlEvent{kind_, all, all.substr(name_pos_, name_len_), all.substr(attrs_pos_, attrs_len_), 0};
}

OwnedXmlEvent make_owned_event(XmlEventKind kind, std::string bytes, size_t name_pos, size_t name_len, size_t attrs_pos,
                               size_t attrs_len) {
  // The positions are stored unchecked; view() relies on them lying within `bytes`.
  OwnedXmlEvent e;
  e.kind_ = kind;
  e.bytes_ = std::move(bytes);
  e.name_pos_ = name_pos;
  e.name_len_ = name_len;
  e.attrs_pos_ = attrs_pos;
  e.attrs_len_ = attrs_len;
  return e;
}

}  // namespace corvane
