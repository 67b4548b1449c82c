/*
 * Tests for the shared text helpers. They cover strict UTF-8 validation, and encoding and decoding
 * at the bounds of each sequence length. They cover lossy repair, which puts one U+FFFD in place
 * of each maximal ill-formed subpart, and the Unicode White_Space property with the checks and
 * trimming built on it. They also cover ASCII lower-casing, which changes only A-Z, against full
 * Unicode lower-casing.
 */
#include <gtest/gtest.h>

#include "base/text.h"

namespace corvane {
namespace {

TEST(Utf8, StrictValidation) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"caf\xC3\xA9", true},
      {"\xE2\x82\xAC", true},       // U+20AC
      {"\xF0\x9F\x98\x80", true},   // U+1F600
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xC0\x80", false},          // overlong NUL
      {"\xC1\xBF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xF0\x80\x80\xAF", false},  // overlong
      {"\xED\xA0\x80", false},      // surrogate U+D800
      {"\xED\xBF\xBF", false},      // surrogate U+DFFF
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\x80", false},  // lone continuation
      {"\xC3", false},  // truncated
      {"\xE2\x82", false},
      {std::string("a\0b", 3), true},  // NUL is valid UTF-8
  };
  // Bytes are printed escaped on failure, since most rows are not printable.
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(Utf8, EncodesEachLengthAtItsBounds) {
  const std::pair<char32_t, std::string> cases[] = {
      {0x0, std::string(1, '\0')},
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  // Each code point is appended after "x", which shows that append_utf8 extends the string.
  // decode_utf8_at is read at offset 1, past that prefix, and must return the same code point with
  // a length equal to the byte count, for example 0x800 giving three bytes.
  for (const auto& [code_point, bytes] : cases) {
    std::string out = "x";
    append_utf8(out, code_point);
    EXPECT_EQ(out, "x" + bytes) << static_cast<uint32_t>(code_point);
    auto decoded = decode_utf8_at(out, 1);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->code_point, code_point);
    EXPECT_EQ(decoded->length, bytes.size());
  }
}

// A stray byte and a truncated prefix each become one replacement character. Each byte of an
// encoded surrogate is rejected on its own, so it gives three.
TEST(Utf8, LossyConversionReplacesMaximalSubparts) {
  EXPECT_EQ(lossy_utf8("ok"), "ok");
  EXPECT_EQ(lossy_utf8("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(lossy_utf8("\xE2\x82"
                       "x"),
            "\xEF\xBF\xBD"
            "x");  // one U+FFFD for the truncated sequence
  EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate: three
}

TEST(WhiteSpace, UnicodeWhiteSpaceProperty) {
  for (char32_t c : {0x09u, 0x0Au, 0x0Bu, 0x0Cu, 0x0Du, 0x20u, 0x85u, 0xA0u, 0x1680u, 0x2000u, 0x200Au, 0x2028u,
                     0x2029u, 0x202Fu, 0x205Fu, 0x3000u})
    EXPECT_TRUE(is_unicode_white_space(c)) << static_cast<uint32_t>(c);
  // Zero-width space, the byte order mark and U+180E lack the White_Space property, so they must
  // test false along with control characters outside it.
  for (char32_t c : {0x00u, 0x08u, 0x0Eu, 0x1Fu, 0x41u, 0x200Bu, 0xFEFFu, 0x180Eu})
    EXPECT_FALSE(is_unicode_white_space(c)) << static_cast<uint32_t>(c);
  // An empty string counts as all white space, and trimming blanks alone gives the empty string.
  EXPECT_TRUE(is_all_white_space(""));
  EXPECT_TRUE(is_all_white_space(" \t\r\n\xC2\xA0\xE3\x80\x80"));
  EXPECT_FALSE(is_all_white_space(" x "));
  EXPECT_FALSE(is_all_white_space("\x85"));  // a lone continuation byte is not U+0085
  EXPECT_EQ(trim_white_space("\xC2\xA0 42\t\n"), "42");
  EXPECT_EQ(trim_white_space("   "), "");
}

TEST(Case, AsciiAndUnicodeLowerCase) {
  EXPECT_EQ(ascii_lower("XL/Workbook.XML\xC3\x89"), "xl/workbook.xml\xC3\x89");  // only A-Z change
  EXPECT_TRUE(ascii_iequals("[Content_Types].xml", "[content_types].XML"));
  // The lengths differ, so a prefix match is not equality.
  EXPECT_FALSE(ascii_iequals("a", "ab"));
  EXPECT_EQ(unicode_lower("Sheet1"), "sheet1");
  EXPECT_EQ(unicode_lower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");  // ÉTÉ
  EXPECT_EQ(unicode_lower("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");    // ΟΣ: final sigma
  EXPECT_EQ(unicode_lower("\xC4\xB0"), "i\xCC\x87");                   // İ: full mapping
}

}  // namespace
}  // namespace corvane
