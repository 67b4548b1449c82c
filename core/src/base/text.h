// Byte-level text helpers shared by the readers: strict UTF-8 (decoding and encoding),
// Unicode White_Space, ASCII case folding, lossy conversion for display, and full
// Unicode lower case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

struct DecodedChar {
  char32_t code_point;
  size_t length;  // bytes consumed
};

// Decodes the character at `pos`; nothing when the bytes there are not a well-formed
// UTF-8 sequence.
std::optional<DecodedChar> decode_utf8_at(std::string_view bytes, size_t pos);

// Appends the UTF-8 encoding of `code_point` (1 to 4 bytes); the caller gives a Unicode
// scalar value (at most U+10FFFF, no surrogate).
void append_utf8(std::string& out, char32_t code_point);

// Decodes the character that ends just before `end`; nothing when those bytes are not a
// well-formed sequence.
std::optional<DecodedChar> decode_utf8_before(std::string_view bytes, size_t end);

// The Unicode White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_unicode_white_space(char32_t c);

// True when every character is Unicode white space (true for the empty text); false
// when the bytes are not UTF-8.
bool is_all_white_space(std::string_view text);

// The length of the white-space character at `pos`, 0 when there is none.
size_t white_space_length_at(std::string_view text, size_t pos);

// The offset of the first character at or after `pos` that is not white space (the
// text's length when there is none).
size_t skip_white_space(std::string_view text, size_t pos);

// Whether the character that ends just before `pos` is white space.
bool white_space_before(std::string_view text, size_t pos);

// Trims Unicode white space from both ends.
std::string_view trim_white_space(std::string_view text);

// An unsigned 32-bit decimal number: an optional "+", one or more ASCII digits and
// nothing else, at most 4294967295; nothing for anything else. Inline: the worksheet
// readers parse the numbers of every cell with it and take the result in registers.
inline std::optional<uint32_t> parse_u32_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

inline char ascii_lower_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);
bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);

// Replaces each maximal ill-formed subsequence with U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Full Unicode lower case (root locale, with final sigma), for valid UTF-8 input.
std::string unicode_lower(std::string_view utf8);

}  // namespace corvane
