/*
 * Resolves entity and character references in XML text and reads the version, encoding and
 * standalone pseudo-attributes of an XML declaration event. append_unescaped finds each "&",
 * copies the bytes between, and hands each reference to resolve_reference, which appends its
 * expansion and returns how many bytes it used. unescape and both decode_attribute_value overloads
 * build on it; decode_attribute_value falls back to the raw text on any failure. The three
 * declaration readers each walk a fresh AttributeIterator over the bytes after "xml" and expect
 * the pseudo-attributes in the fixed order version, encoding, standalone.
 */
#include "xml/values.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"

namespace corvane {
namespace {

// Besides the controls other than tab, LF and CR, the surrogates D800 to DFFF and FFFE and FFFF
// fail here, so "&#xD800;" is refused.
bool is_xml_char(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// -1 for any other byte, which ends the digit loop of resolve_reference, as ";" does.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Resolves the reference that starts at raw[pos] == '&'; returns its length.
XmlResult<size_t> resolve_reference(std::string& out, std::string_view raw, size_t pos) {
  // An "&" that is the last byte starts no reference at all.
  size_t p = pos + 1;
  if (p == raw.size()) return xml_fail(XmlErrorCode::BareAmpersand, pos);
  if (raw[p] == '#') {
    ++p;
    // Only a lowercase "x" marks hex: in "&#X41;" the "X" is no decimal digit, so no digit is read
    // and the reference is malformed.
    bool hex = p < raw.size() && raw[p] == 'x';
    if (hex) ++p;
    size_t digits_start = p;
    uint32_t value = 0;
    bool too_big = false;
    for (; p < raw.size(); ++p) {
      int d = hex ? hex_digit(raw[p]) : (raw[p] >= '0' && raw[p] <= '9' ? raw[p] - '0' : -1);
      if (d < 0) break;
      value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
      // Pinning at 0x110000 keeps the next step at most 0x1100000 + 15, so the uint32 never wraps
      // however many digits follow; too_big remembers the overflow.
      if (value > 0x10FFFF) {
        too_big = true;
        value = 0x110000;
      }
    }
    // Syntax is checked before range, so "&#;" and "&#65" are malformed, while "&#1114112;" is
    // well formed but not allowed.
    if (p == digits_start || p == raw.size() || raw[p] != ';') return xml_fail(XmlErrorCode::MalformedReference, pos);
    // 0 is not an XML character, so "&#0;" fails here.
    if (too_big || !is_xml_char(value)) return xml_fail(XmlErrorCode::InvalidCharacterReference, pos);
    append_utf8(out, static_cast<char32_t>(value));
    // The length from "&" through ";": "&#x41;" at pos 0 leaves p at 5 and returns 6.
    return p + 1 - pos;
  }
  // "& " or "&1" start no name, so they read as a bare "&", not as a broken reference.
  if (!is_xml_name_start(static_cast<unsigned char>(raw[p]))) return xml_fail(XmlErrorCode::BareAmpersand, pos);
  size_t name_start = p;
  while (p < raw.size() && is_xml_name_char(static_cast<unsigned char>(raw[p]))) ++p;
  // The name runs to the first non-name byte, which must be ";".
  if (p == raw.size() || raw[p] != ';') return xml_fail(XmlErrorCode::MalformedReference, pos);
  std::string_view name = raw.substr(name_start, p - name_start);
  if (name == "lt") out.push_back('<');
  else if (name == "gt") out.push_back('>');
  else if (name == "amp") out.push_back('&');
  else if (name == "apos") out.push_back('\'');
  else if (name == "quot") out.push_back('"');
  else return xml_fail(XmlErrorCode::UndefinedEntity, pos);
  return p + 1 - pos;
}

// The pseudo-attributes of a declaration: the bytes after its target "xml".
AttributeIterator declaration_attributes(const XmlEvent& declaration) {
  // Dropping the 3 bytes of the target "xml"; the 5 added to the offset count "<?xml", so the
  // iterator's positions line up with the document.
  std::string_view content = declaration.content();
  // Shorter content gives an empty range, so the iterator yields nothing and the version reads as
  // missing.
  std::string_view rest = content.size() >= 3 ? content.substr(3) : std::string_view();
  return AttributeIterator(rest, declaration.offset + 5);
}

// True for an empty string; callers that need a value check emptiness themselves.
bool all_of(std::string_view s, bool (*pred)(char)) {
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_version_char(char c) { return is_ascii_alnum(c) || c == '_' || c == '.' || c == ':' || c == '-'; }
// Unlike a version, an encoding may not hold ":".
bool is_encoding_char(char c) { return is_ascii_alnum(c) || c == '_' || c == '.' || c == '-'; }

}  // namespace

XmlResult<void> append_unescaped(std::string& out, std::string_view raw) {
  size_t pos = 0;
  while (pos < raw.size()) {
    // memchr jumps straight to the next "&", so each run of plain text is appended in one piece.
    const void* hit = std::memchr(raw.data() + pos, '&', raw.size() - pos);
    size_t amp = hit ? static_cast<size_t>(static_cast<const char*>(hit) - raw.data()) : raw.size();
    out.append(raw.substr(pos, amp - pos));
    // No "&" left: the tail has been copied. An empty raw never enters the loop and succeeds with
    // out unchanged.
    if (amp == raw.size()) break;
    auto length = resolve_reference(out, raw, amp);
    if (!length) return std::unexpected(std::move(length.error()));
    // For "a&lt;b": amp is 1, length 4, so scanning resumes at 5 with "b".
    pos = amp + *length;
  }
  return {};
}

XmlResult<std::string> unescape(std::string_view raw) {
  std::string out;
  // Every reference is at least as long as its expansion ("&lt;" 4 bytes for 1, "&#x10000;" 9 for
  // 4), so this reserve covers the whole result.
  out.reserve(raw.size());
  auto r = append_unescaped(out, raw);
  if (!r) return std::unexpected(std::move(r.error()));
  return out;
}

std::string decode_attribute_value(std::string_view raw) {
  auto decoded = unescape(raw);
  return decoded ? std::move(*decoded) : std::string(raw);
}

std::string_view decode_attribute_value(std::string_view raw, std::string& scratch) {
  // Only a reference changes a value, and every reference starts with "&". A plain loop:
  // the values read this way are short.
  if (std::find(raw.begin(), raw.end(), '&') == raw.end()) return raw;
  // Overwrites scratch, so a view returned earlier from the same scratch no longer holds its old
  // value.
  scratch = decode_attribute_value(raw);
  return scratch;
}

XmlResult<std::string_view> declaration_version(const XmlEvent& declaration) {
  AttributeIterator it = declaration_attributes(declaration);
  // An empty result means no pseudo-attributes at all; a present but failed one means one that did
  // not read.
  auto first = it.next();
  if (!first) return xml_fail(XmlErrorCode::DeclarationVersionMissing, declaration.offset);
  if (!*first) {
    // A first pseudo-attribute that does not read at all cannot be a version either.
    return xml_fail(XmlErrorCode::DeclarationVersionInvalid, declaration.offset);
  }
  if ((*first)->name != "version") return xml_fail(XmlErrorCode::DeclarationVersionMissing, declaration.offset);
  std::string_view value = (*first)->raw_value;
  // The raw value is checked as written: references are not resolved, so "1&#46;0" fails on its
  // "&" and "#".
  if (value.empty() || !all_of(value, is_version_char))
    return xml_fail(XmlErrorCode::DeclarationVersionInvalid, declaration.offset);
  return value;
}

XmlResult<std::optional<std::string_view>> declaration_encoding(const XmlEvent& declaration) {
  AttributeIterator it = declaration_attributes(declaration);
  auto first = it.next();  // the version, read by declaration_version
  // Without a first pseudo-attribute there is no encoding; the missing version is
  // declaration_version's error to report.
  if (!first) return std::optional<std::string_view>();
  auto second = it.next();
  if (!second) return std::optional<std::string_view>();
  if (!*second) return xml_fail(XmlErrorCode::DeclarationEncodingInvalid, declaration.offset);
  // For example, standalone directly after the version: no encoding, and no error.
  if ((*second)->name != "encoding") return std::optional<std::string_view>();
  std::string_view value = (*second)->raw_value;
  // "UTF-8" passes; "8bit" fails on its first byte.
  bool letter_first = !value.empty() && ((value[0] >= 'a' && value[0] <= 'z') || (value[0] >= 'A' && value[0] <= 'Z'));
  if (!letter_first || !all_of(value, is_encoding_char))
    return xml_fail(XmlErrorCode::DeclarationEncodingInvalid, declaration.offset);
  return std::optional<std::string_view>(value);
}

XmlResult<void> check_declaration_end(const XmlEvent& declaration) {
  AttributeIterator it = declaration_attributes(declaration);
  auto next = it.next();  // the version
  // The version is skipped whatever it held; encoding and standalone are each taken only when the
  // next one carries that name.
  if (next) next = it.next();
  if (next && *next && (*next)->name == "encoding") next = it.next();
  if (next && *next && (*next)->name == "standalone") {
    std::string_view value = (*next)->raw_value;
    // Case matters: "Yes" is malformed.
    if (value != "yes" && value != "no") return xml_fail(XmlErrorCode::DeclarationMalformed, declaration.offset);
    next = it.next();
  }
  // Anything left over, including a pseudo-attribute that did not read, makes the declaration
  // malformed.
  if (next) return xml_fail(XmlErrorCode::DeclarationMalformed, declaration.offset);
  return {};
}

}  // namespace corvane
