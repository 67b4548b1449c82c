/*
 * Table-driven tests for the ZIP walk's standalone rule helpers: part-name checks, extra-field
 * parsing in central and local headers, the version-needed field, the end-record search,
 * descriptor conflicts and sniffing of non-ZIP workbook formats. Each table pairs an input with
 * either no error or an exact ErrorKind and message, and expect_status compares the returned
 * Status with that expectation. Many inputs break more than one rule, so the expected message also
 * fixes which rule fires first. rec and end_record build little-endian binary records by hand, so
 * a declared size can be forged apart from the payload it describes.
 */
#include <gtest/gtest.h>

#include "zip/walk_rules.h"

namespace corvane {
namespace {

// An expected failure: the error kind and the exact message text it must carry.
struct Expect {
  ErrorKind kind;
  std::string text;
};

// With no expectation, the status must be a success, and on failure its display text is printed.
// With one, ASSERT_FALSE returns from this helper only, so error() is never read on a success and
// the calling loop moves on to the next case.
void expect_status(const Status& s, const std::optional<Expect>& e, const std::string& label) {
  if (!e) {
    EXPECT_TRUE(s) << label << ": " << s.error().display();
    return;
  }
  ASSERT_FALSE(s) << label;
  EXPECT_EQ(s.error().kind(), e->kind) << label;
  EXPECT_EQ(s.error().text(), e->text) << label;
}

TEST(CheckPartName, RulesInOrder) {
  const auto U = ErrorKind::Unsupported;
  const auto P = ErrorKind::Package;
  struct Case {
    std::string name;
    std::optional<Expect> error;
  };
  // Rows are grouped by the rule that fires: URI-unsafe characters, then non-canonical names
  // (spaces, "?", "#", percent escapes, a drive prefix, backslashes, a leading slash, the empty
  // name, non-ASCII bytes), then bad segments, then ambiguous directories. "xl//" has an empty
  // segment but gets the directory message, while "xl//a.xml" gets the segment message, so a
  // trailing-slash name is judged by the directory rule. The empty name leaves nothing after the
  // message's trailing space.
  const Case cases[] = {
      {"xl/workbook.xml", std::nullopt},
      {"xl/", std::nullopt},
      {"xl/worksheets/", std::nullopt},
      {"XL/Workbook.XML", std::nullopt},
      {"[Content_Types].xml", std::nullopt},
      {"xl/a{b}.xml", Expect{U, "part name outside URI-safe subset"}},
      {"xl/a|b.xml", Expect{U, "part name outside URI-safe subset"}},
      {"a<b", Expect{U, "part name outside URI-safe subset"}},
      // the URI-unsafe test comes before the canonical one
      {"/a{b", Expect{U, "part name outside URI-safe subset"}},
      {"xl/worksheets/sheet 1.xml", Expect{U, "non-canonical/unsupported part name xl/worksheets/sheet 1.xml"}},
      {"xl/a?.xml", Expect{U, "non-canonical/unsupported part name xl/a?.xml"}},
      {"xl/a#b", Expect{U, "non-canonical/unsupported part name xl/a#b"}},
      {"xl/a%20b", Expect{U, "non-canonical/unsupported part name xl/a%20b"}},
      {"c:/a", Expect{U, "non-canonical/unsupported part name c:/a"}},
      {"xl\\a.xml", Expect{U, "non-canonical/unsupported part name xl\\a.xml"}},
      {"/xl/a.xml", Expect{U, "non-canonical/unsupported part name /xl/a.xml"}},
      {"", Expect{U, "non-canonical/unsupported part name "}},
      {"xl/caf\xC3\xA9.xml", Expect{U, "non-canonical/unsupported part name xl/caf\xC3\xA9.xml"}},
      {"xl/a\x7F", Expect{U, "non-canonical/unsupported part name xl/a\x7F"}},
      {"xl//a.xml", Expect{P, "empty, dot, or trailing-dot part-name segment"}},
      {"./a.xml", Expect{P, "empty, dot, or trailing-dot part-name segment"}},
      {"xl/../a.xml", Expect{P, "empty, dot, or trailing-dot part-name segment"}},
      {"xl/a.", Expect{P, "empty, dot, or trailing-dot part-name segment"}},
      {"xl./a.xml", Expect{P, "empty, dot, or trailing-dot part-name segment"}},
      {"xl//", Expect{P, "ambiguous directory name"}},
      {"a///", Expect{P, "ambiguous directory name"}},
  };
  // The name doubles as the failure label, so a failure of the empty-name row prints an empty
  // label.
  for (const auto& c : cases) expect_status(check_part_name(c.name), c.error, c.name);
}

// Builds one extra-field record: a 2-byte id, a 2-byte size, both little-endian, then the payload.
// A non-negative size_override replaces the declared size. For example, rec(0x5455, "ab", 3)
// declares 3 bytes but supplies 2, which makes a truncated payload.
std::string rec(uint16_t id, std::string payload, int size_override = -1) {
  uint16_t size = size_override >= 0 ? static_cast<uint16_t>(size_override) : static_cast<uint16_t>(payload.size());
  std::string r;
  r += static_cast<char>(id & 0xFF);
  r += static_cast<char>(id >> 8);
  r += static_cast<char>(size & 0xFF);
  r += static_cast<char>(size >> 8);
  return r + payload;
}

TEST(CheckZipExtraField, SizesBeforeIds) {
  const auto U = ErrorKind::Unsupported;
  const auto P = ErrorKind::Package;
  struct Case {
    std::string label, extra;
    std::optional<Expect> error;
  };
  // The 4-byte record header is checked first: "three bytes" cannot hold one, and neither can the
  // single byte left after a complete record. Payload length is checked before the id is acted on,
  // which is why the short zip64 record at the end reports truncation instead of the ZIP64
  // refusal.
  const Case cases[] = {
      {"empty", "", std::nullopt},
      {"timestamp", rec(0x5455, "\x03\x01\x02\x03\x04"), std::nullopt},
      {"two records", rec(0x000a, std::string(32, 'x')) + rec(0x7875, "\x01\x04"), std::nullopt},
      {"three bytes", "\x55\x54\x05", Expect{P, "truncated ZIP extra field"}},
      {"trailing byte", rec(0x5455, "ab") + "x", Expect{P, "truncated ZIP extra field"}},
      {"payload short", rec(0x5455, "ab", 3), Expect{P, "truncated ZIP extra payload"}},
      {"zip64", rec(0x0001, std::string(16, '\0')), Expect{U, "ZIP64/encrypted extra fields"}},
      {"aes", rec(0x9901, std::string(7, '\0')), Expect{U, "ZIP64/encrypted extra fields"}},
      {"unicode path",
       rec(0x7075,
           "\x01"
           "abcdx"),
       Expect{U, "Unicode path ZIP extra field"}},
      {"truncated zip64 reports truncation", rec(0x0001, "ab", 16), Expect{P, "truncated ZIP extra payload"}},
  };
  for (const auto& c : cases) expect_status(check_zip_extra_field(c.extra), c.error, c.label);
}

TEST(CheckZipExtraField, ALocalZip64SlotWhoseSizesAreNotInUse) {
  const auto U = ErrorKind::Unsupported;
  const auto P = ErrorKind::Package;
  // Crc 0x1234, compressed size 300, uncompressed size 1000. The cases show this order: a slot of
  // le64(1000) + le64(300) matches, so the slot's first value is the uncompressed size and its
  // second is the compressed size.
  const DescriptorValues central{0x1234, 300, 1000};
  const DescriptorValues local = central;
  // Both sizes hold 0xFFFFFFFF, the ZIP64 marker in the 32-bit fields, so the slot's values would
  // be in use.
  const DescriptorValues markers{0x1234, 0xFFFFFFFF, 0xFFFFFFFF};
  // Eight bytes, lowest first. For example, 300 (0x12C) becomes 0x2C, 0x01 and six zero bytes.
  auto le64 = [](uint64_t v) {
    std::string b;
    for (int i = 0; i < 8; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
  };
  struct Case {
    std::string label, extra;
    DescriptorValues local;
    std::optional<Expect> error;
  };
  // Each slot value must be zero or equal its central counterpart: le64(0) + le64(301) is refused
  // on the second value alone. Only 8- or 16-byte payloads pass. Both 28 bytes and 0 bytes are
  // refused, and so is any slot whose local header carries a marker. Records with other ids keep
  // their central-header outcome.
  const Case cases[] = {
      {"zero-filled", rec(0x0001, std::string(16, '\0')), local, std::nullopt},
      {"zero-filled, uncompressed size only", rec(0x0001, std::string(8, '\0')), local, std::nullopt},
      {"the central sizes", rec(0x0001, le64(1000) + le64(300)), local, std::nullopt},
      {"zero sizes under a descriptor", rec(0x0001, std::string(16, '\0')), DescriptorValues{}, std::nullopt},
      {"another uncompressed size", rec(0x0001, le64(999) + le64(300)), local,
       Expect{U, "ZIP64/encrypted extra fields"}},
      {"another compressed size", rec(0x0001, le64(0) + le64(301)), local, Expect{U, "ZIP64/encrypted extra fields"}},
      {"with offset and disk", rec(0x0001, std::string(28, '\0')), local, Expect{U, "ZIP64/encrypted extra fields"}},
      {"empty payload", rec(0x0001, ""), local, Expect{U, "ZIP64/encrypted extra fields"}},
      {"sizes in use", rec(0x0001, le64(1000) + le64(300)), markers, Expect{U, "ZIP64/encrypted extra fields"}},
      {"one size in use", rec(0x0001, std::string(16, '\0')), DescriptorValues{0x1234, 300, 0xFFFFFFFF},
       Expect{U, "ZIP64/encrypted extra fields"}},
      {"aes stays refused", rec(0x9901, std::string(7, '\0')), local, Expect{U, "ZIP64/encrypted extra fields"}},
      {"unicode path stays refused",
       rec(0x7075,
           "\x01"
           "abcdx"),
       local, Expect{U, "Unicode path ZIP extra field"}},
      {"truncation first", rec(0x0001, "ab", 16), local, Expect{P, "truncated ZIP extra payload"}},
  };
  // The local values and the central values are passed separately, so each row can vary the local
  // header while the central one stays fixed.
  for (const auto& c : cases) expect_status(check_local_zip_extra_field(c.extra, c.local, central), c.error, c.label);
}

// Only the low byte counts: 0x0314 gives 0x14 = 20, and 0x0B2D gives 0x2D = 45. The high byte is
// discarded.
TEST(ZipVersionNeeded, TheLowByteIsTheVersion) {
  EXPECT_EQ(zip_version_needed(20), 20);
  EXPECT_EQ(zip_version_needed(0x0314), 20);
  EXPECT_EQ(zip_version_needed(0x0B2D), 45);
}

// The 4-byte end-record signature, 16 zero bytes for the disk, count, size and offset fields, then
// a little-endian comment length, which makes 22 bytes before any comment.
std::string end_record(uint16_t comment_length) {
  std::string r = "PK\x05\x06";
  r += std::string(16, '\0');
  r += static_cast<char>(comment_length & 0xFF);
  r += static_cast<char>(comment_length >> 8);
  return r;
}

// The search yields the record's offset, or nothing if no record's declared comment ends exactly
// at the last byte.
TEST(FindEndRecord, NearestRecordWhoseCommentReachesTheEnd) {
  EXPECT_EQ(find_end_record(end_record(0)), 0u);
  EXPECT_EQ(find_end_record("data" + end_record(0)), 4u);
  EXPECT_EQ(find_end_record(end_record(3) + "abc"), 0u);
  // Trailing data is not skipped: a record must reach the end of the input through its comment.
  // "short" has five bytes, fewer than the 22 a record needs.
  EXPECT_FALSE(find_end_record(end_record(0) + "x"));    // trailing byte
  EXPECT_FALSE(find_end_record(end_record(4) + "abc"));  // comment runs past the end
  EXPECT_FALSE(find_end_record("short"));
  // A comment that itself contains a valid-looking record: the later one wins.
  std::string inner = end_record(0);
  // The outer record at offset 0 declares a 22-byte comment that is exactly the inner record, so
  // both records reach the end. The inner one at offset 22 is chosen as the nearer to the end.
  std::string outer = end_record(static_cast<uint16_t>(inner.size())) + inner;
  EXPECT_EQ(find_end_record(outer), 22u);
}

// A zero local field counts as unknown and is never compared. Only nonzero local fields must equal
// the central ones, so {0x1235, 0, 0} conflicts on the crc alone.
TEST(DescriptorValuesConflict, ZerosInTheLocalHeaderAreAccepted) {
  DescriptorValues central{0x1234, 10, 20};
  EXPECT_FALSE(descriptor_values_conflict({0, 0, 0}, central));
  EXPECT_FALSE(descriptor_values_conflict(central, central));
  EXPECT_FALSE(descriptor_values_conflict({0x1234, 0, 20}, central));
  EXPECT_TRUE(descriptor_values_conflict({0x1235, 0, 0}, central));
  EXPECT_TRUE(descriptor_values_conflict({0, 11, 0}, central));
  EXPECT_TRUE(descriptor_values_conflict({0, 0, 21}, central));
}

TEST(SniffNonZipWorkbook, SpreadsheetMlAndMhtml) {
  // Leading bytes, CRLF breaks and an upper-case XML declaration do not stop recognition.
  std::string spreadsheet_ml =
      "\xEF\xBB\xBF\r\n<?XML version=\"1.0\"?>\r\n<?mso-application progid=\"Excel.Sheet\"?>\r\n<Workbook/>";
  auto r = sniff_non_zip_workbook(spreadsheet_ml);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::NotWorkbook);
  // The exact length fixes the whole explanatory message, and the namespace-only variant below
  // must produce the same length.
  EXPECT_EQ(r.error().text().size(), 309u);
  EXPECT_TRUE(r.error().text().starts_with("this file is SpreadsheetML 2003"));

  auto ns =
      sniff_non_zip_workbook("<?xml version='1.0'?><Workbook xmlns='urn:schemas-microsoft-com:office:spreadsheet'/>");
  ASSERT_FALSE(ns);
  EXPECT_EQ(ns.error().text().size(), 309u);

  std::string mhtml = "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"x\"\r\n";
  auto m = sniff_non_zip_workbook(mhtml);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().text().size(), 280u);
  EXPECT_TRUE(m.error().text().starts_with("this file is an MHTML web archive"));
  // The MHTML message names the save-as file type to pick, quoted.
  EXPECT_NE(m.error().text().find("\"Excel Workbook (.xlsx)\""), std::string::npos);

  // The marker after the first 4096 bytes is not seen.
  std::string late = "MIME-Version: 1.0\r\n" + std::string(5000, 'x') + "multipart/related";
  // Success means the sniffer found nothing to reject, which leaves the bytes to the ZIP checks.
  EXPECT_TRUE(sniff_non_zip_workbook(std::string_view(late).substr(0, 4096)));
  // None of these is rejected: the start of a ZIP local header, empty input, whitespace, a bare or
  // generic XML declaration, and a lower-case MIME line with no multipart marker.
  for (std::string other : {std::string("PK\x03\x04"), std::string(""), std::string("   \n"), std::string("<?xml"),
                            std::string("<?xml version='1.0'?><root/>"), std::string("mime-version: 1.0")})
    EXPECT_TRUE(sniff_non_zip_workbook(other)) << other;
}

}  // namespace
}  // namespace corvane
