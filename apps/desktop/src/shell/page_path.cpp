/*
 * Turns a path's bytes into page text and back. Bytes that are valid UTF-8 pass through unchanged.
 * Any other bytes become a NUL followed by two lower-case hex digits per byte. The reverse step
 * decodes only text of exactly that shape whose bytes are not UTF-8; it returns any other text as
 * it is.
 */
#include "page_path.h"

#include <optional>

#include "base/text.h"

namespace corvane {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Lower case only, as kHex writes; a text holding 'A' to 'F' is returned unchanged by
// path_of_page_text.
std::optional<int> hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return std::nullopt;
}

}  // namespace

std::string page_text_of_path(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  // Example: the single byte 0xE9 becomes the three characters NUL, 'e', '9'.
  std::string text(1, '\0');
  text.reserve(1 + 2 * bytes.size());
  for (unsigned char b : bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 0xf];
  }
  return text;
}

std::string path_of_page_text(std::string_view text) {
  // A NUL plus two digits per byte always gives an odd length, e.g. 3 for one byte; any other
  // length cannot be encoded text.
  if (text.empty() || text.front() != '\0' || text.size() % 2 != 1) return std::string(text);
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 1; i < text.size(); i += 2) {
    std::optional<int> high = hex_value(text[i]);
    std::optional<int> low = hex_value(text[i + 1]);
    if (!high || !low) return std::string(text);
    bytes += static_cast<char>(*high << 4 | *low);
  }
  // Only what page_text_of_path writes is read back: the bytes of a path that is not UTF-8.
  if (is_valid_utf8(bytes)) return std::string(text);
  return bytes;
}

}  // namespace corvane
