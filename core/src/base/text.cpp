/*
 * Validates, decodes and encodes UTF-8 byte by byte. scan_sequence is the one decoder behind
 * validation, decoding at a position, decoding backward and lossy repair. The white-space helpers
 * build on decoding, so ill-formed bytes count as non-white and end any skip or trim. ASCII case
 * folding is done here; full lower case is left to ICU.
 */
#include "base/text.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>
#include <unicode/utypes.h>

#include <array>

namespace corvane {
namespace {

// Length and first-byte value mask of a sequence led by `b`, 0 when `b` cannot lead.
int sequence_length(unsigned char b) {
  // 0xC0 and 0xC1 could only start overlong two-byte forms, and 0xF5 and above would go past
  // U+10FFFF. Continuation bytes 0x80..0xBF cannot lead either, so all of these give 0.
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// Bounds of the second byte for a lead byte; later continuation bytes are 0x80..0xBF.
void second_byte_range(unsigned char lead, unsigned char& lo, unsigned char& hi) {
  lo = 0x80;
  hi = 0xBF;
  // For example, E0 80 80 would be an overlong U+0000, so after E0 the second byte must be at
  // least A0.
  if (lead == 0xE0) lo = 0xA0;       // no overlongs
  else if (lead == 0xED) hi = 0x9F;  // no surrogates
  else if (lead == 0xF0) lo = 0x90;  // no overlongs
  else if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
}

// Number of bytes at `pos` that form a valid prefix of a sequence (at least 1) when the
// sequence is ill-formed; the whole length when it is well-formed.
size_t scan_sequence(std::string_view s, size_t pos, bool& valid, char32_t& cp) {
  auto b0 = static_cast<unsigned char>(s[pos]);
  int len = sequence_length(b0);
  valid = false;
  if (len == 0) return 1;
  if (len == 1) {
    valid = true;
    cp = b0;
    return 1;
  }
  unsigned char lo, hi;
  second_byte_range(b0, lo, hi);
  // The lead keeps its low 7-len bits. For E2 82 AC (len 3, mask 0x0F) the value goes 2, then
  // 0x82, then 0x20AC.
  char32_t value = b0 & (0x7F >> len);
  for (int i = 1; i < len; ++i) {
    // A truncated or out-of-range byte returns i, the count of bytes that formed a valid prefix.
    // lossy_utf8 replaces exactly that prefix and resumes at the offending byte.
    if (pos + i >= s.size()) return static_cast<size_t>(i);
    auto b = static_cast<unsigned char>(s[pos + i]);
    unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) return static_cast<size_t>(i);
    value = (value << 6) | (b & 0x3F);
  }
  valid = true;
  cp = value;
  return static_cast<size_t>(len);
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    // Fast path over ASCII.
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
      continue;
    }
    bool valid;
    char32_t cp;
    size_t n = scan_sequence(s, pos, valid, cp);
    if (!valid) return false;
    pos += n;
  }
  return true;
}

std::optional<DecodedChar> decode_utf8_at(std::string_view s, size_t pos) {
  if (pos >= s.size()) return std::nullopt;
  bool valid;
  char32_t cp = 0;
  size_t n = scan_sequence(s, pos, valid, cp);
  if (!valid) return std::nullopt;
  return DecodedChar{cp, n};
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::optional<DecodedChar> decode_utf8_before(std::string_view s, size_t end) {
  if (end == 0 || end > s.size()) return std::nullopt;
  size_t start = end;
  // Steps back over at most three continuation bytes to a lead byte, four bytes in all. The decode
  // must end exactly at `end`, so a stray continuation byte, or a sequence that runs past `end`,
  // gives nothing.
  for (int i = 0; i < 4 && start > 0; ++i) {
    --start;
    if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) break;
  }
  auto d = decode_utf8_at(s, start);
  if (!d || start + d->length != end) return std::nullopt;
  return d;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

size_t white_space_length_at(std::string_view text, size_t pos) {
  auto d = decode_utf8_at(text, pos);
  if (!d || !is_unicode_white_space(d->code_point)) return 0;
  return d->length;
}

bool white_space_before(std::string_view text, size_t pos) {
  auto d = decode_utf8_before(text, pos);
  return d && is_unicode_white_space(d->code_point);
}

size_t skip_white_space(std::string_view text, size_t pos) {
  while (pos < text.size()) {
    const size_t n = white_space_length_at(text, pos);
    if (n == 0) break;
    pos += n;
  }
  return pos;
}

// Ill-formed bytes stop the skip short of the end, which is why such text is not all white space.
bool is_all_white_space(std::string_view text) { return skip_white_space(text, 0) >= text.size(); }

std::string_view trim_white_space(std::string_view text) {
  const size_t b = skip_white_space(text, 0);
  size_t e = text.size();
  // The trailing scan stops at b, so text that is all white space trims to an empty view rather
  // than crossing the leading cut.
  while (e > b) {
    auto d = decode_utf8_before(text, e);
    if (!d || !is_unicode_white_space(d->code_point)) break;
    e -= d->length;
  }
  return text.substr(b, e - b);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower_char(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower_char(a[i]) != ascii_lower_char(b[i])) return false;
  return true;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }
bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    bool valid;
    char32_t cp;
    size_t n = scan_sequence(s, pos, valid, cp);
    if (valid) out.append(s.substr(pos, n));
    else out.append("\xEF\xBF\xBD");
    pos += n;
  }
  return out;
}

std::string unicode_lower(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())), sink, nullptr,
                            status);
  // On an ICU failure the input comes back unchanged rather than partly lowered.
  if (U_FAILURE(status)) return std::string(utf8);
  return out;
}

}  // namespace corvane
