/*
 * End-to-end tests of walk_container, which reads a ZIP workbook from a File and returns either a
 * ZipLayout or a typed error. Most cases build a valid three-member package with ZipBuilder,
 * change one field, and expect an exact error kind and message. run_cases runs every case on a
 * small package and on one longer than kMaxTail, so both ways the walk reads headers must agree.
 * The tests follow the walk's passes (sniffing and end record, central directory, local headers),
 * and some cases break two passes at once to fix which fault is reported first. Further tests
 * check the layout fields, limits at and just above their value, a short file, and cancellation
 * through the stop flag.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "support/memory_file.h"
#include "support/test_run.h"
#include "support/zip_builder.h"
#include "zip/walk.h"

namespace corvane {
namespace {

using test::Descriptor;
using test::TestRun;
using test::ZipBuilder;

// The declared length is always bytes.size() here, so file and length agree. Each call gets a
// fresh TestRun context, so no progress or stop state carries over between cases.
Result<ZipLayout> walk(std::string_view bytes, const PackageLimits& limits = {}) {
  File file = test::memory_file(bytes);
  TestRun h;
  return walk_container(file, bytes.size(), limits, h.ctx);
}

// A small package: a deflated part, a directory and another deflated part. Made large,
// its first part carries 80 KB of random bytes, so that the file is longer than the
// tail searched for the end record and its headers are read from the file one by one
// rather than from the tail.
ZipBuilder base(bool large = false) {
  ZipBuilder z;
  std::string types = "<Types xmlns=\"urn:x\"/>";
  if (large) {
    // The fixed seed keeps the large package identical from run to run. Random bytes barely
    // compress, so the deflated part stays large enough to push the file past kMaxTail.
    std::mt19937 gen(1);
    // The cast keeps only the low byte of each generated value.
    for (int i = 0; i < 80000; ++i) types += static_cast<char>(gen());
  }
  // Cases refer to members by index: 0 is this types part, 1 is the xl/ directory, 2 is the
  // workbook part.
  z.add("[Content_Types].xml", types);
  z.add_directory("xl/");
  z.add("xl/workbook.xml", "<workbook><sheets/></workbook>");
  return z;
}

using Mutation = std::function<void(ZipBuilder&)>;

// The bytes of a case, in the small or the large form of the package.
using CaseBytes = std::function<std::string(bool large)>;

// Each call rebuilds the base package before applying the mutation, so the small and large runs
// never share edits. The mutation is captured by value, so the returned function outlives the
// argument.
CaseBytes with(Mutation m) {
  return [m](bool large) {
    ZipBuilder z = base(large);
    m(z);
    return z.build();
  };
}

// The size flag is ignored, so a raw case is checked twice on the same bytes.
CaseBytes raw(std::string bytes) {
  return [bytes](bool) { return bytes; };
}

struct Expect {
  ErrorKind kind;
  std::string text;
};

// Short aliases for the two error kinds most cases expect.
constexpr auto P = ErrorKind::Package;
constexpr auto U = ErrorKind::Unsupported;

struct Case {
  std::string label;
  CaseBytes bytes;
  std::optional<Expect> error;
};

// Each case on the small package and on the large one, with the same outcome.
void run_cases(const std::vector<Case>& cases) {
  // Guards the premise of the large run: if that package fit in the tail, it would only repeat the
  // small path. The fatal assertion returns from run_cases before any case runs.
  ASSERT_GT(base(true).build().size(), kMaxTail);
  for (bool large : {false, true})
    for (const Case& c : cases) {
      // Tags each failure in this iteration with the package size it came from.
      SCOPED_TRACE(large ? "large" : "small");
      auto r = walk(c.bytes(large));
      if (!c.error) {
        EXPECT_TRUE(r) << c.label << ": " << r.error().display();
        continue;
      }
      // An accepted input cannot have error() read, so the case is failed and skipped.
      if (r) {
        ADD_FAILURE() << c.label << ": accepted";
        continue;
      }
      EXPECT_EQ(r.error().kind(), c.error->kind) << c.label << ": " << r.error().display();
      // NotWorkbook messages are long explanations, so only their opening is compared. Every other
      // kind must match exactly.
      if (c.error->kind == ErrorKind::NotWorkbook) EXPECT_TRUE(r.error().text().starts_with(c.error->text)) << c.label;
      else EXPECT_EQ(r.error().text(), c.error->text) << c.label;
    }
}

// Same record layout as rec in the rules test, always declaring the true payload size.
std::string extra_record(uint16_t id, std::string payload) {
  std::string r;
  r += static_cast<char>(id & 0xFF);
  r += static_cast<char>(id >> 8);
  r += static_cast<char>(payload.size() & 0xFF);
  r += static_cast<char>(payload.size() >> 8);
  return r + payload;
}

TEST(WalkContainer, SniffingAndEndRecord) {
  // Shared by every case where no end record reaches the end of the file.
  const std::string missing = "missing ZIP end record or unsupported trailing data";
  std::string mhtml_late = "MIME-Version: 1.0\r\n" + std::string(5000, 'x') + "multipart/related";
  const std::string kCompoundFile("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  const std::string ole = "encrypted workbook or legacy binary workbook (OLE compound file)";
  // A 21-byte file is one byte short of an end record and counts as not a ZIP at all, while a lone
  // 22-byte end record is an empty ZIP. The compound-file signature decides the result only when
  // it is complete and at offset 0. Cut short or shifted by a byte, the bytes fall through to the
  // end-record search and fail there. The count, size and offset markers each trigger the ZIP64
  // refusal, and a directory size that does not meet the end record fails the boundary check.
  run_cases({
      {"valid", with([](ZipBuilder&) {}), std::nullopt},
      {"21-byte file", raw(std::string("PK\x05\x06", 4) + std::string(17, '\0')), Expect{P, "not a ZIP workbook"}},
      {"22-byte empty ZIP", [](bool) { return ZipBuilder().build(); }, Expect{P, "empty ZIP"}},
      {"SpreadsheetML 2003", raw("<?xml version=\"1.0\"?><?mso-application progid=\"Excel.Sheet\"?><Workbook/>"),
       Expect{ErrorKind::NotWorkbook, "this file is SpreadsheetML 2003"}},
      {"MHTML marker after 4096 bytes", raw(mhtml_late), Expect{P, missing}},
      // A password-protected workbook: an OLE compound file, whatever follows its
      // signature, even when the file is too short to be a ZIP file.
      {"OLE compound file", raw(kCompoundFile + std::string(504, '\0') + "PK\x05\x06" + std::string(18, '\0')),
       Expect{U, ole}},
      {"OLE signature alone", raw(kCompoundFile), Expect{U, ole}},
      {"OLE signature cut short", raw(kCompoundFile.substr(0, 7) + std::string(40, '\0')), Expect{P, missing}},
      {"OLE signature after a byte", raw(" " + kCompoundFile + std::string(40, '\0')), Expect{P, missing}},
      {"one trailing byte", with([](ZipBuilder& z) { z.trailing = "x"; }), Expect{P, missing}},
      {"comment to the end", with([](ZipBuilder& z) { z.comment = "made by hand"; }), std::nullopt},
      {"comment length past the end", with([](ZipBuilder& z) {
         // The record declares 4 comment bytes but only 3 follow, so its comment would run past
         // the file end and no record qualifies.
         z.comment = "abc";
         z.comment_length = 4;
       }),
       Expect{P, missing}},
      {"disk number", with([](ZipBuilder& z) { z.disk_number = 1; }), Expect{U, "split/multi-disk ZIP"}},
      {"directory disk", with([](ZipBuilder& z) { z.central_directory_disk = 1; }), Expect{U, "split/multi-disk ZIP"}},
      {"entries on disk differ", with([](ZipBuilder& z) { z.entries_on_disk = 2; }), Expect{U, "split/multi-disk ZIP"}},
      {"entry count marker", with([](ZipBuilder& z) { z.entries_on_disk = z.total_entries = 0xFFFF; }),
       Expect{U, "ZIP64"}},
      {"directory size marker", with([](ZipBuilder& z) { z.central_directory_size = 0xFFFFFFFF; }), Expect{U, "ZIP64"}},
      {"directory offset marker", with([](ZipBuilder& z) { z.central_directory_offset = 0xFFFFFFFF; }),
       Expect{U, "ZIP64"}},
      {"bytes between directory and end record", with([](ZipBuilder& z) { z.after_central = "xxxx"; }),
       Expect{P, "central directory boundaries or unsupported ZIP trailer"}},
      {"directory size too small", with([](ZipBuilder& z) { z.central_directory_size = 100; }),
       Expect{P, "central directory boundaries or unsupported ZIP trailer"}},
  });
}

TEST(WalkContainer, CentralDirectoryPass) {
  // A count above the real number of central headers runs the walk off the directory, and a count
  // below it leaves bytes over. Flag bit 1 is refused on a stored member but accepted on a
  // deflated one, as are bits 2 and 11. A valid UTF-8 name still goes on to the part-name rules,
  // whose message then appears.
  run_cases({
      {"count above the directory", with([](ZipBuilder& z) { z.entries_on_disk = z.total_entries = 4; }),
       Expect{P, "truncated central directory"}},
      {"count below the directory", with([](ZipBuilder& z) { z.entries_on_disk = z.total_entries = 2; }),
       Expect{P, "central count/length mismatch"}},
      {"bad signature", with([](ZipBuilder& z) { z.entry(1).central_signature = 0x02014b51; }),
       Expect{P, "bad central directory signature"}},
      {"encrypted", with([](ZipBuilder& z) { z.entry(2).flags = 0x0001; }),
       Expect{U, "encrypted or unsupported ZIP flags"}},
      {"strong encryption", with([](ZipBuilder& z) { z.entry(2).flags = 0x0040; }),
       Expect{U, "encrypted or unsupported ZIP flags"}},
      {"masked directory", with([](ZipBuilder& z) { z.entry(2).flags = 0x2000; }),
       Expect{U, "encrypted or unsupported ZIP flags"}},
      {"stored with bit 1", with([](ZipBuilder& z) { z.entry(1).flags = 0x0002; }),
       Expect{U, "encrypted or unsupported ZIP flags"}},
      {"deflated with bit 1", with([](ZipBuilder& z) { z.entry(2).flags = 0x0002; }), std::nullopt},
      {"deflated with bits 2 and 11", with([](ZipBuilder& z) { z.entry(2).flags = 0x0804; }), std::nullopt},
      {"method 12", with([](ZipBuilder& z) { z.entry(2).method = 12; }), Expect{U, "ZIP compression method 12"}},
      {"method 9", with([](ZipBuilder& z) { z.entry(2).method = 9; }), Expect{U, "ZIP compression method 9"}},
      {"version needed 45", with([](ZipBuilder& z) { z.entry(0).version_needed = 45; }),
       Expect{U, "ZIP version or disk"}},
      {"disk number start", with([](ZipBuilder& z) { z.entry(0).disk_number_start = 1; }),
       Expect{U, "ZIP version or disk"}},
      // The high byte of the version needed is the writer's host system (3 for Unix).
      {"version needed 2.0 from a Unix host", with([](ZipBuilder& z) {
         // Every entry gets 0x0314, so no member keeps the default. The low byte 20 passes even
         // though the high byte is nonzero.
         for (size_t i = 0; i < z.size(); ++i) z.entry(i).version_needed = 0x0314;
       }),
       std::nullopt},
      {"version needed 4.5 from a Unix host", with([](ZipBuilder& z) { z.entry(0).version_needed = 0x032D; }),
       Expect{U, "ZIP version or disk"}},
      {"compressed size marker", with([](ZipBuilder& z) { z.entry(2).compressed_size = 0xFFFFFFFF; }),
       Expect{U, "ZIP64 entry"}},
      {"uncompressed size marker", with([](ZipBuilder& z) { z.entry(2).uncompressed_size = 0xFFFFFFFF; }),
       Expect{U, "ZIP64 entry"}},
      {"offset marker", with([](ZipBuilder& z) { z.entry(2).local_header_offset = 0xFFFFFFFF; }),
       Expect{U, "ZIP64 entry"}},
      {"stored lengths differ", with([](ZipBuilder& z) { z.add_stored("xl/a.bin", "abc").uncompressed_size = 4; }),
       Expect{P, "stored entry lengths differ"}},
      {"comment past the directory", with([](ZipBuilder& z) { z.entry(2).comment_length = 100; }),
       Expect{P, "central variable fields exceed directory"}},
      {"invalid UTF-8 name", with([](ZipBuilder& z) { z.add("xl/\xFF.xml", "x"); }),
       Expect{U, "non-UTF-8 member name"}},
      {"overlong UTF-8 name", with([](ZipBuilder& z) { z.add("xl/\xC0\xAF.xml", "x"); }),
       Expect{U, "non-UTF-8 member name"}},
      {"surrogate in name", with([](ZipBuilder& z) { z.add("xl/\xED\xA0\x80.xml", "x"); }),
       Expect{U, "non-UTF-8 member name"}},
      {"UTF-8 name fails the part-name rules", with([](ZipBuilder& z) { z.add("xl/caf\xC3\xA9.xml", "x"); }),
       Expect{U, "non-canonical/unsupported part name xl/caf\xC3\xA9.xml"}},
      {"space in name", with([](ZipBuilder& z) { z.add("xl/worksheets/sheet 1.xml", "x"); }),
       Expect{U, "non-canonical/unsupported part name xl/worksheets/sheet 1.xml"}},
      {"question mark in name", with([](ZipBuilder& z) { z.add("xl/a?.xml", "x"); }),
       Expect{U, "non-canonical/unsupported part name xl/a?.xml"}},
      {"brace in name", with([](ZipBuilder& z) { z.add("xl/{a}.xml", "x"); }),
       Expect{U, "part name outside URI-safe subset"}},
      {"directory xl/worksheets/", with([](ZipBuilder& z) { z.add_directory("xl/worksheets/"); }), std::nullopt},
      {"directory xl//", with([](ZipBuilder& z) { z.add_directory("xl//"); }), Expect{P, "ambiguous directory name"}},
      {"empty segment", with([](ZipBuilder& z) { z.add("xl//a.xml", "x"); }),
       Expect{P, "empty, dot, or trailing-dot part-name segment"}},
      {"dot segment", with([](ZipBuilder& z) { z.add("./a.xml", "x"); }),
       Expect{P, "empty, dot, or trailing-dot part-name segment"}},
      {"trailing dot", with([](ZipBuilder& z) { z.add("xl/a.", "x"); }),
       Expect{P, "empty, dot, or trailing-dot part-name segment"}},
      {"case alias", with([](ZipBuilder& z) { z.add("xl/Workbook.xml", "x"); }),
       Expect{P, "duplicate or case-aliased member name"}},
      {"exact duplicate", with([](ZipBuilder& z) { z.add("xl/workbook.xml", "x"); }),
       Expect{P, "duplicate or case-aliased member name"}},
      {"timestamp extra field",
       with([](ZipBuilder& z) { z.entry(2).extra = extra_record(0x5455, "\x01\x02\x03\x04\x05"); }), std::nullopt},
      {"ZIP64 extra field", with([](ZipBuilder& z) { z.entry(2).extra = extra_record(0x0001, std::string(16, '\0')); }),
       Expect{U, "ZIP64/encrypted extra fields"}},
      {"truncated extra field", with([](ZipBuilder& z) { z.entry(2).extra = "\x55\x54\x05"; }),
       Expect{P, "truncated ZIP extra field"}},
      {"symlink", with([](ZipBuilder& z) { z.entry(2).unix_mode(0120777); }),
       Expect{U, "symlink or special ZIP member"}},
      {"fifo", with([](ZipBuilder& z) { z.entry(2).unix_mode(0010644); }), Expect{U, "symlink or special ZIP member"}},
      {"character device", with([](ZipBuilder& z) { z.entry(2).unix_mode(0020644); }),
       Expect{U, "symlink or special ZIP member"}},
      {"socket", with([](ZipBuilder& z) { z.entry(2).unix_mode(0140755); }),
       Expect{U, "symlink or special ZIP member"}},
      {"DOS attributes", with([](ZipBuilder& z) { z.entry(2).dos_attributes(0x20); }), std::nullopt},
      {"no mode bits at all", with([](ZipBuilder& z) { z.entry(2).external_attributes = 0; }), std::nullopt},
      {"nonempty directory", with([](ZipBuilder& z) { z.add("xl/dir/", "x"); }), Expect{P, "nonempty directory entry"}},
      {"central faults come before local ones", with([](ZipBuilder& z) {
         // Two faults: a broken local signature on entry 0 and a central case alias. The alias is
         // reported, so every central header is checked before any local header is read.
         z.entry(0).local_signature = 0;
         z.add("XL/WORKBOOK.XML", "x");
       }),
       Expect{P, "duplicate or case-aliased member name"}},
      {"end record faults come before central ones", with([](ZipBuilder& z) {
         // An unsupported method in the directory plus a trailing byte: the end-record fault wins,
         // because the directory is not read until an end record is found.
         z.entry(2).method = 12;
         z.trailing = "x";
       }),
       Expect{P, "missing ZIP end record or unsupported trailing data"}},
  });
}

TEST(WalkContainer, LocalHeaderPass) {
  // Shared by the prefix, the gap, two members at one offset and a local member absent from the
  // directory. In each, the local entries do not tile the file from offset 0.
  const std::string gap = "overlapping entries, archive prefix, or unexplained ZIP gap";
  // Deflates the data again with the same helper the layout test uses to check compressed_size, so
  // it gives the size the builder wrote.
  auto deflated_size = [](const test::ZipEntrySpec& e) {
    return static_cast<uint32_t>(test::raw_deflate(e.data).size());
  };
  // A central order unlike the file order is accepted, so the local pass does not require the two
  // orders to match. A central compressed size 100 bytes too large carries entry 2's data into the
  // directory. Local extra fields go through the same checks as central ones, giving the same
  // messages.
  run_cases({
      {"8-byte prefix", with([](ZipBuilder& z) { z.prefix = "PREFIX!!"; }), Expect{P, gap}},
      {"gap between entries", with([](ZipBuilder& z) { z.entry(2).gap_before = "junk"; }), Expect{P, gap}},
      {"two entries at one offset", with([](ZipBuilder& z) { z.entry(2).local_header_offset = 0; }), Expect{P, gap}},
      {"local entry missing from the directory", with([](ZipBuilder& z) { z.entry(1).in_central = false; }),
       Expect{P, gap}},
      {"central order differs from local order",
       with([](ZipBuilder& z) { z.central_order = std::vector<size_t>{2, 0, 1}; }), std::nullopt},
      {"bad local signature", with([](ZipBuilder& z) { z.entry(2).local_signature = 0x04034b51; }),
       Expect{P, "local/central header mismatch"}},
      {"local flags differ", with([](ZipBuilder& z) { z.entry(2).local_flags = 0x0800; }),
       Expect{P, "local/central header mismatch"}},
      {"local method differs", with([](ZipBuilder& z) { z.entry(2).local_method = 0; }),
       Expect{P, "local/central header mismatch"}},
      {"local version 45", with([](ZipBuilder& z) { z.entry(2).local_version_needed = 45; }),
       Expect{U, "local ZIP version"}},
      {"local version 2.0 from a Unix host", with([](ZipBuilder& z) {
         // Sets 0x0314 on every local header. The low byte 20 passes, and the high byte is ignored
         // as in the central pass.
         for (size_t i = 0; i < z.size(); ++i) z.entry(i).local_version_needed = 0x0314;
       }),
       std::nullopt},
      {"local version 4.5 from a Unix host", with([](ZipBuilder& z) { z.entry(2).local_version_needed = 0x032D; }),
       Expect{U, "local ZIP version"}},
      {"data past the central directory",
       with([=](ZipBuilder& z) { z.entry(2).compressed_size = deflated_size(z.entry(2)) + 100; }),
       Expect{P, "entry data exceeds local file area"}},
      {"local name in other case", with([](ZipBuilder& z) { z.entry(2).local_name = "xl/Workbook.xml"; }),
       Expect{P, "local/central filename mismatch"}},
      {"local name shorter", with([](ZipBuilder& z) { z.entry(2).local_name = "xl/workbook.xm"; }),
       Expect{P, "local/central filename mismatch"}},
      {"truncated local extra field", with([](ZipBuilder& z) { z.entry(2).local_extra = "\x55\x54\x05"; }),
       Expect{P, "truncated ZIP extra field"}},
      {"Unicode path local extra field",
       with([](ZipBuilder& z) { z.entry(0).local_extra = extra_record(0x7075, "\x01xyzw"); }),
       Expect{U, "Unicode path ZIP extra field"}},
      {"local CRC differs", with([](ZipBuilder& z) { z.entry(2).local_crc32 = 1; }),
       Expect{P, "local/central CRC or length mismatch"}},
      {"local size differs", with([](ZipBuilder& z) { z.entry(0).local_uncompressed_size = 1; }),
       Expect{P, "local/central CRC or length mismatch"}},
      {"signed descriptors", with([](ZipBuilder& z) {
         // Every member, including the directory, gets a signed descriptor, and the walk still
         // accepts the package.
         for (size_t i = 0; i < z.size(); ++i) z.entry(i).descriptor = Descriptor::Signed;
       }),
       std::nullopt},
      {"unsigned descriptors", with([](ZipBuilder& z) {
         for (size_t i = 0; i < z.size(); ++i) z.entry(i).descriptor = Descriptor::Unsigned;
       }),
       std::nullopt},
      {"descriptor with the sizes also in the local header", with([=](ZipBuilder& z) {
         // The descriptor is present, yet the local header also carries the real crc and sizes.
         // Matching nonzero values do not conflict, so the package is accepted.
         auto& e = z.entry(2);
         e.descriptor = Descriptor::Signed;
         e.local_crc32 = test::zip_crc32(e.data);
         e.local_compressed_size = deflated_size(e);
         e.local_uncompressed_size = static_cast<uint32_t>(e.data.size());
       }),
       std::nullopt},
      {"descriptor-backed local CRC differs", with([](ZipBuilder& z) {
         // With a descriptor, a wrong local crc gets its own message, not the plain local/central
         // mismatch.
         z.entry(2).descriptor = Descriptor::Signed;
         z.entry(2).local_crc32 = 1;
       }),
       Expect{P, "inconsistent descriptor-backed local header"}},
      {"descriptor CRC differs", with([](ZipBuilder& z) {
         // The unsigned descriptor itself holds crc 1, which disagrees with the central crc.
         z.entry(0).descriptor = Descriptor::Unsigned;
         z.entry(0).descriptor_crc32 = 1;
       }),
       Expect{P, "data descriptor mismatch"}},
      {"signed descriptor size differs", with([](ZipBuilder& z) {
         // The signed descriptor's uncompressed size of 1 disagrees with the central value.
         z.entry(0).descriptor = Descriptor::Signed;
         z.entry(0).descriptor_uncompressed_size = 1;
       }),
       Expect{P, "data descriptor mismatch"}},
      {"bit 3 without a descriptor", with([](ZipBuilder& z) { z.entry(2).flags = 0x0008; }),
       Expect{P, "truncated data descriptor"}},
      {"signed descriptor cut short", with([](ZipBuilder& z) {
         // Flag 0x0008 promises a descriptor, but only the signature and 8 zero bytes follow: 12
         // bytes, short of the 16 a signed descriptor takes in the layout test.
         z.entry(2).flags = 0x0008;
         z.entry(2).raw_descriptor = std::string("PK\x07\x08", 4) + std::string(8, '\0');
       }),
       Expect{P, "truncated signed descriptor"}},
      {"bytes before the central directory", with([](ZipBuilder& z) { z.before_central = "xx"; }),
       Expect{P, "local data does not meet central directory"}},
  });
}

// A streaming writer reserves a ZIP64 slot in each local header and leaves it zero when
// the 32-bit sizes suffice; the central headers carry no such record. Only a slot whose
// sizes are not in use is accepted.
TEST(WalkContainer, UnusedZip64SlotsInLocalHeaders) {
  const std::string zip64 = "ZIP64/encrypted extra fields";
  // Eight bytes, lowest first.
  auto le64 = [](uint64_t v) {
    std::string b;
    for (int i = 0; i < 8; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
  };
  // Uncompressed size first, then compressed, the order in which the slot is compared with the
  // central header.
  auto sizes_of = [=](const test::ZipEntrySpec& e) {
    return le64(e.data.size()) + le64(test::raw_deflate(e.data).size());
  };
  // Adds the same slot to every local header, including the directory's, whose sizes are zero.
  auto slot_everywhere = [](std::string payload) {
    return [payload](ZipBuilder& z) {
      for (size_t i = 0; i < z.size(); ++i) z.entry(i).local_extra = extra_record(0x0001, payload);
    };
  };
  run_cases({
      {"zero-filled slots", with(slot_everywhere(std::string(16, '\0'))), std::nullopt},
      {"zero-filled slot of one size", with(slot_everywhere(std::string(8, '\0'))), std::nullopt},
      {"slot holding the central sizes",
       with([=](ZipBuilder& z) { z.entry(2).local_extra = extra_record(0x0001, sizes_of(z.entry(2))); }), std::nullopt},
      {"slot beside another record", with([](ZipBuilder& z) {
         // The slot follows another record, so it does not have to come first in the extra field.
         z.entry(2).local_extra =
             extra_record(0x5455, "\x01\x02\x03\x04\x05") + extra_record(0x0001, std::string(16, '\0'));
       }),
       std::nullopt},
      {"zero-filled slot under a data descriptor", with([](ZipBuilder& z) {
         // Under a descriptor, the local sizes are zero, and a zero-filled slot still passes.
         for (size_t i = 0; i < z.size(); ++i) {
           z.entry(i).descriptor = Descriptor::Unsigned;
           z.entry(i).local_extra = extra_record(0x0001, std::string(16, '\0'));
         }
       }),
       std::nullopt},
      {"slot whose size disagrees",
       with([=](ZipBuilder& z) { z.entry(2).local_extra = extra_record(0x0001, le64(7) + std::string(8, '\0')); }),
       Expect{U, zip64}},
      {"slot with offset and disk", with(slot_everywhere(std::string(28, '\0'))), Expect{U, zip64}},
      {"sizes in the slot, markers in the header", with([=](ZipBuilder& z) {
         // The slot holds the real sizes, but the header fields now carry markers, so the slot is
         // in use and is refused.
         auto& e = z.entry(2);
         e.local_extra = extra_record(0x0001, sizes_of(e));
         e.local_compressed_size = e.local_uncompressed_size = 0xFFFFFFFF;
       }),
       Expect{U, zip64}},
      {"the same slot in the central header", with([](ZipBuilder& z) {
         // The central header gets the same record, and any central zip64 record is refused, even
         // a zero-filled one.
         z.entry(2).local_extra = z.entry(2).extra = extra_record(0x0001, std::string(16, '\0'));
       }),
       Expect{U, zip64}},
      {"slot with a local size that disagrees", with([](ZipBuilder& z) {
         // The zero-filled slot passes, but the local size of 1 still fails the ordinary header
         // comparison.
         z.entry(2).local_extra = extra_record(0x0001, std::string(16, '\0'));
         z.entry(2).local_uncompressed_size = 1;
       }),
       Expect{P, "local/central CRC or length mismatch"}},
  });
}

TEST(WalkContainer, LayoutOfAValidArchive) {
  ZipBuilder z = base();
  // The descriptor sets flag 0x0008, which the layout reports for entry 0 below.
  z.entry(0).descriptor = Descriptor::Signed;
  // Time and date values that must come through unchanged into the layout.
  z.entry(2).dos_time = 0x6000;
  z.entry(2).dos_date = 0x5821;
  z.entry(2).flags = 0x0800;
  // A one-byte comment makes the end record 22 + 1 bytes, hence end_offset is the file size minus
  // 23.
  z.comment = "c";
  std::string bytes = z.build();
  auto r = walk(bytes);
  ASSERT_TRUE(r) << r.error().display();
  const ZipLayout& layout = *r;
  EXPECT_EQ(layout.file_length, bytes.size());
  EXPECT_EQ(layout.end_offset, bytes.size() - 23);
  ASSERT_EQ(layout.entries.size(), 3u);
  const CentralEntry& types = layout.entries[0];
  EXPECT_EQ(types.name, "[Content_Types].xml");
  EXPECT_EQ(types.flags, 0x0008);
  EXPECT_EQ(types.method, 8);
  EXPECT_EQ(types.uncompressed_size, z.entry(0).data.size());
  EXPECT_EQ(types.compressed_size, test::raw_deflate(z.entry(0).data).size());
  EXPECT_EQ(types.crc32, test::zip_crc32(z.entry(0).data));
  EXPECT_EQ(types.local_header_offset, 0u);
  const CentralEntry& dir = layout.entries[1];
  EXPECT_EQ(dir.name, "xl/");
  EXPECT_EQ(dir.method, 0);
  // Directory mode 040755 in the high 16 bits, plus the DOS directory attribute 0x10 in the low
  // byte.
  EXPECT_EQ(dir.external_attributes, (040755u << 16) | 0x10);
  // The directory follows the 16-byte descriptor of the first entry.
  EXPECT_EQ(dir.local_header_offset, 30 + 19 + types.compressed_size + 16);
  // The workbook entry has no descriptor or local extra. The directory therefore starts right
  // after its 30-byte fixed header, its 15-byte name "xl/workbook.xml" and its data.
  const CentralEntry& book = layout.entries[2];
  EXPECT_EQ(book.version_made_by, 0x0314);
  EXPECT_EQ(book.dos_time, 0x6000);
  EXPECT_EQ(book.dos_date, 0x5821);
  // A regular file with mode 0100644 in the high 16 bits and no DOS bits.
  EXPECT_EQ(book.external_attributes, 0100644u << 16);
  EXPECT_EQ(book.flags, 0x0800);
  EXPECT_EQ(layout.cd_offset, book.local_header_offset + 30 + 15 + book.compressed_size);
}

TEST(WalkContainer, LimitsPassAtTheirValueAndFailAbove) {
  std::string bytes = base().build();
  auto layout = walk(bytes);
  ASSERT_TRUE(layout);
  // The central directory runs from cd_offset up to the end record.
  uint64_t cd_size = layout->end_offset - layout->cd_offset;
  uint64_t declared = 0;
  for (const auto& e : layout->entries) declared += e.uncompressed_size;
  // Entry 2 holds the largest part. The types part declares 22 bytes, the directory 0 and the
  // workbook 30, so declared totals 52 and largest is 30.
  uint64_t largest = layout->entries[2].uncompressed_size;

  struct Case {
    std::string label;
    PackageLimits limits;
    std::optional<std::string> error;
  };
  // Starts from the default limits and changes one field, so each row tests one limit alone.
  auto limits = [](auto set) {
    PackageLimits l;
    set(l);
    return l;
  };
  const Case cases[] = {
      {"entries at the limit", limits([](PackageLimits& l) { l.max_entries = 3; }), std::nullopt},
      {"entries above", limits([](PackageLimits& l) { l.max_entries = 2; }), "entry count"},
      {"directory at the limit", limits([&](PackageLimits& l) { l.max_central_directory_bytes = cd_size; }),
       std::nullopt},
      {"directory above", limits([&](PackageLimits& l) { l.max_central_directory_bytes = cd_size - 1; }),
       "central directory bytes"},
      {"member at the limit", limits([&](PackageLimits& l) { l.max_member_bytes = largest; }), std::nullopt},
      {"member above", limits([&](PackageLimits& l) { l.max_member_bytes = largest - 1; }),
       "declared decompressed bytes"},
      {"total at the limit", limits([&](PackageLimits& l) { l.max_total_bytes = declared; }), std::nullopt},
      {"total above", limits([&](PackageLimits& l) { l.max_total_bytes = declared - 1; }),
       "declared decompressed bytes"},
  };
  for (const Case& c : cases) {
    auto r = walk(bytes, c.limits);
    if (!c.error) {
      EXPECT_TRUE(r) << c.label;
      continue;
    }
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().kind(), ErrorKind::ResourceLimit) << c.label;
    EXPECT_EQ(r.error().text(), *c.error) << c.label;
  }

  // Declared sizes count, not data: a bomb that declares a huge size is refused
  // before anything is inflated.
  ZipBuilder big = base();
  // Declares 1'073'741'825 (2^30 + 1) uncompressed bytes for an empty part, so only the declared
  // size can trigger the refusal.
  big.add("xl/worksheets/sheet1.xml", "").uncompressed_size = 1'073'741'825;
  auto r = walk(big.build());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "declared decompressed bytes");
}

TEST(WalkContainer, ShortFileIsAnIoError) {
  std::string bytes = base().build();
  File file = test::memory_file(bytes);
  TestRun h;
  // The declared length is 10 bytes beyond the data, so reading up to the claimed end fails as an
  // Io error with the reader's message.
  auto r = walk_container(file, bytes.size() + 10, PackageLimits{}, h.ctx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Io);
  EXPECT_EQ(r.error().text(), "failed to fill whole buffer");
}

TEST(WalkContainer, StopFlagMakesTheWalkCancelled) {
  std::string bytes = base().build();
  File file = test::memory_file(bytes);
  TestRun h;
  // The flag is already set before the walk starts, so it is cancelled without accepting the
  // package.
  h.options.stop_flag = std::make_shared<std::atomic<bool>>(true);
  auto r = walk_container(file, bytes.size(), PackageLimits{}, h.ctx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Cancelled);
}

TEST(WalkContainer, StopRequestedDuringTheCentralPassIsSeenAtTheNextEntry) {
  ZipBuilder z;
  // Two hundred stored members make the central pass long enough to report progress.
  for (int i = 0; i < 200; ++i) z.add_stored("xl/media/image" + std::to_string(i) + ".bin", "x");
  std::string bytes = z.build();
  File file = test::memory_file(bytes);

  TestRun free_run;
  // A run without a stop flag must succeed and report at least one progress step, which the second
  // run relies on.
  ASSERT_TRUE(walk_container(file, bytes.size(), PackageLimits{}, free_run.ctx));
  ASSERT_FALSE(free_run.sink.steps.empty());
  for (double f : free_run.sink.steps) EXPECT_LE(f, 0.05);  // all within the Inspect stage

  TestRun h;
  h.options.stop_flag = std::make_shared<std::atomic<bool>>(false);
  int steps_seen = 0;
  // The first progress step sets the stop flag. steps_seen staying 1 shows the walk checks the
  // flag before it reports another step.
  h.sink.on_step = [&](double) {
    ++steps_seen;
    h.options.stop_flag->store(true);
  };
  auto r = walk_container(file, bytes.size(), PackageLimits{}, h.ctx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Cancelled);
  EXPECT_EQ(steps_seen, 1);
}

}  // namespace
}  // namespace corvane
