/*
 * Tests the Zip reader on archives from Python's zipfile, both seekable and streamed to a pipe,
 * and from the test builder. Its own reading of the central directory must match walk_container's,
 * field by field. Each member must stream back its exact bytes in any chunk size. A stream
 * delivers what the compressed data holds whatever the sizes or CRC declare, bombs included.
 * Further cases cover damaged deflate data, empty deflated members, one inflater shared by
 * successive streams, and the Zip errors of opening an archive or a member.
 */
#include "zip/reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "base/hash.h"
#include "engine/progress_events.h"
#include "support/memory_file.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "zip/walk.h"

namespace corvane {
namespace {

using test::Descriptor;
using test::ZipBuilder;

constexpr const char* kPython = "/usr/bin/python3";

struct Member {
  std::string name;
  std::string data;
};

// 50000 empty rows numbered from 1, the same text the script builds with range(1, 50001).
std::string sheet_rows() {
  std::string s;
  for (int i = 1; i <= 50000; ++i) s += "<row r=\"" + std::to_string(i) + "\"/>";
  return s;
}

// 300 copies of every byte value in order, as bytes(range(256)) * 300 in the script.
std::string byte_ramp() {
  std::string s;
  for (int k = 0; k < 300; ++k)
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

// What the Python script below writes, in order.
std::vector<Member> python_members() {
  return {{"[Content_Types].xml", "<Types/>"},
          {"xl/", ""},
          {"xl/worksheets/sheet1.xml", sheet_rows()},
          {"xl/media/image1.bin", byte_ramp()},
          {"xl/empty.xml", ""}};
}

// Writes the members with Python's zipfile, to argv[1] or (given "-") to an unseekable
// pipe, where zipfile puts CRC and sizes in signed data descriptors.
constexpr const char* kPythonWriter = R"(
import sys, zipfile
target = sys.argv[1]
out = sys.stdout.buffer if target == "-" else target
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    z.comment = b"made by python"
    z.writestr("[Content_Types].xml", b"<Types/>")
    z.writestr("xl/", b"")
    z.writestr("xl/worksheets/sheet1.xml", b"".join(b'<row r="%d"/>' % i for i in range(1, 50001)))
    z.writestr("xl/media/image1.bin", bytes(range(256)) * 300, compress_type=zipfile.ZIP_STORED)
    z.writestr("xl/empty.xml", b"")
)";

// Gives nullopt when python3 is absent or the script exits non-zero, so callers skip instead of
// failing; a streamed archive is taken from the command's output, otherwise from the written file.
std::optional<std::string> python_archive(bool streamed) {
  if (!std::filesystem::exists(kPython)) return std::nullopt;
  test::TempDir dir;
  std::string target = streamed ? "-" : (dir / "book.xlsx").string();
  auto r = test::run_command(std::string(kPython) + " -c " + test::shell_quote(kPythonWriter) + " " +
                             test::shell_quote(target));
  if (r.exit_code != 0) return std::nullopt;
  return streamed ? r.output : test::read_file(target);
}

// Reads until a read returns 0 and appends only the n bytes each read gave; the first error
// returns at once through TRY_ASSIGN, discarding what was read so far.
Result<std::string> read_all(ZipEntryStream& s, size_t chunk) {
  std::string out;
  std::string buf(chunk, '\0');
  for (;;) {
    TRY_ASSIGN(size_t n, s.read(buf.data(), buf.size()));
    if (n == 0) return out;
    out.append(buf, 0, n);
  }
}

// Runs walk_container with default package limits, through a run context assembled from locals of
// this call.
Result<ZipLayout> walk(const File& file, uint64_t length) {
  RunOptions options;
  NullSink sink;
  std::filesystem::path path = "book.xlsx";
  uint8_t last = 0;
  RunContext ctx{last, sink, path, options};
  return walk_container(file, length, PackageLimits{}, ctx);
}

// The reader's own reading of the directory must give what the walk found.
void expect_agreement(const ZipLayout& layout, const ZipArchive& archive) {
  // Entries are compared by index, so both readings must also list members in the same order.
  ASSERT_EQ(archive.entry_count(), layout.entries.size());
  for (size_t i = 0; i < layout.entries.size(); ++i) {
    const CentralEntry& w = layout.entries[i];
    const CentralEntry& r = archive.entry(i);
    EXPECT_EQ(r.name, w.name);
    EXPECT_EQ(r.compressed_size, w.compressed_size) << w.name;
    EXPECT_EQ(r.uncompressed_size, w.uncompressed_size) << w.name;
    EXPECT_EQ(r.crc32, w.crc32) << w.name;
    EXPECT_EQ(r.method, w.method) << w.name;
    EXPECT_EQ(r.flags, w.flags) << w.name;
    EXPECT_EQ(r.version_made_by, w.version_made_by) << w.name;
    EXPECT_EQ(r.dos_time, w.dos_time) << w.name;
    EXPECT_EQ(r.dos_date, w.dos_date) << w.name;
    EXPECT_EQ(r.external_attributes, w.external_attributes) << w.name;
    EXPECT_EQ(r.local_header_offset, w.local_header_offset) << w.name;
  }
}

void expect_python_archive(bool streamed) {
  auto bytes = python_archive(streamed);
  // The skip returns only from this helper, which then ends, so the calling test is reported as
  // skipped.
  if (!bytes) GTEST_SKIP() << "python3 zipfile not available";
  File file = test::memory_file(*bytes);
  auto layout = walk(file, bytes->size());
  ASSERT_TRUE(layout) << layout.error().display();
  auto archive = ZipArchive::open(file);
  ASSERT_TRUE(archive) << archive.error().display();
  expect_agreement(*layout, *archive);

  auto members = python_members();
  ASSERT_EQ(archive->entry_count(), members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    const CentralEntry& info = archive->entry(i);
    EXPECT_EQ(info.name, members[i].name);
    EXPECT_EQ(info.uncompressed_size, members[i].data.size());
    EXPECT_EQ(info.crc32, crc32_of(members[i].data));
    // Flag bit 3 (0x0008) marks CRC and sizes kept in a data descriptor after the data; it must be
    // set exactly for the archive streamed to a pipe.
    EXPECT_EQ((info.flags & 0x0008) != 0, streamed) << info.name;
    // Each chunk size reopens the member: reads of 7 bytes end at many points inside the data,
    // reads of 65536 take it in large pieces, and both must give the same bytes.
    for (size_t chunk : {size_t{7}, size_t{65536}}) {
      auto stream = archive->open_entry_by_name(members[i].name);
      ASSERT_TRUE(stream) << stream.error().display();
      auto data = read_all(*stream, chunk);
      ASSERT_TRUE(data) << data.error().display();
      EXPECT_EQ(*data, members[i].data) << info.name << " in chunks of " << chunk;
      // bytes_read counts the uncompressed bytes delivered, so after a full read it equals the
      // member's length.
      EXPECT_EQ(stream->bytes_read(), members[i].data.size());
    }
  }
  // The image was written with ZIP_STORED (method 0), the sheet with ZIP_DEFLATED (method 8).
  EXPECT_EQ(archive->entry(3).method, 0);
  EXPECT_EQ(archive->entry(2).method, 8);
}

TEST(ZipReader, ReadsPythonArchivesAndAgreesWithTheWalk) { expect_python_archive(false); }

TEST(ZipReader, ReadsPythonStreamedArchivesWithSignedDescriptors) { expect_python_archive(true); }

TEST(ZipReader, ReadsBuilderArchives) {
  ZipBuilder z;
  z.add("a.xml", std::string(100000, 'a') + "end");
  z.add_stored("b.bin", "stored bytes").descriptor = Descriptor::Unsigned;
  z.add("c.xml", "descriptor").descriptor = Descriptor::Signed;
  z.add("empty.xml", "");
  // A member's header is read with the start of its data: a local extra field that the
  // central header does not show, and members just within and just past what the first
  // read holds (64 KiB with the header).
  z.add("extra.xml", "a local extra field").local_extra = std::string("\xfe\xca\x2c\x01", 4) + std::string(300, 'x');
  std::mt19937 gen(4);
  // The generator seeded with 4 gives the same noise each run, and noise barely compresses, so
  // each member's compressed data stays close to n.
  for (size_t n : {65480, 65500, 65540, 200000}) {
    std::string noise(n, '\0');
    for (char& c : noise) c = static_cast<char>(gen());
    z.add("noise" + std::to_string(n) + ".bin", noise);
  }
  std::string bytes = z.build();
  File file = test::memory_file(bytes);
  auto layout = walk(file, bytes.size());
  ASSERT_TRUE(layout) << layout.error().display();
  auto archive = ZipArchive::open(file);
  ASSERT_TRUE(archive) << archive.error().display();
  expect_agreement(*layout, *archive);

  for (size_t i = 0; i < z.size(); ++i) {
    auto opened = archive->open_entry(i);
    ASSERT_TRUE(opened) << opened.error().display();
    ZipEntryStream stream = std::move(*opened);  // the stream survives a move
    EXPECT_EQ(stream.info().name, z.entry(i).name);
    std::string data(z.entry(i).data.size(), '\0');
    ASSERT_TRUE(stream.read_exact(data.data(), data.size()));
    EXPECT_EQ(data, z.entry(i).data);
    char extra;
    // After exactly the member's bytes, read reports end with 0, while read_exact of one more byte
    // is an Io error.
    auto end = stream.read(&extra, 1);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, 0u) << z.entry(i).name;
    auto past = stream.read_exact(&extra, 1);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().kind(), ErrorKind::Io);
    EXPECT_EQ(past.error().text(), "failed to fill whole buffer");
  }
  // Lookup is exact and case-sensitive: c.xml is the third member added, and its upper-case name
  // is not found.
  EXPECT_EQ(archive->index_of("c.xml"), 2u);
  EXPECT_FALSE(archive->index_of("C.XML"));
}

// The stream delivers what the data holds; checking it against the declaration is the
// caller's work.
TEST(ZipReader, DeliversWhatTheDataHoldsWhateverTheDeclaration) {
  ZipBuilder z;
  auto& deflated = z.add("d.xml", "0123456789");
  // Declares 4 bytes and a CRC of 1 against 10 bytes of data; reading in chunks of 3 still gives
  // all 10, so the stream checks neither.
  deflated.uncompressed_size = 4;
  deflated.crc32 = 1;
  auto& stored = z.add_stored("s.bin", "ABCDE");
  stored.compressed_size = stored.uncompressed_size = 3;  // stored copies exactly 3 bytes
  std::string bytes = z.build();
  File file = test::memory_file(bytes);
  auto archive = ZipArchive::open(file);
  ASSERT_TRUE(archive);
  auto d = archive->open_entry(0);
  ASSERT_TRUE(d);
  EXPECT_EQ(read_all(*d, 3).value(), "0123456789");
  auto s = archive->open_entry(1);
  ASSERT_TRUE(s);
  // For a stored member the compressed size bounds the copy, so only 3 of the 5 bytes come out.
  EXPECT_EQ(read_all(*s, 64).value(), "ABC");
}

TEST(ZipReader, DeflateBombStreamsPastItsDeclaration) {
  ZipBuilder z;
  auto& bomb = z.add("xl/worksheets/sheet1.xml", "");
  // A 1 GiB bomb declared as 1000 bytes; the loop reads 16 MiB, far past the declaration, and
  // every read must still return bytes.
  bomb.raw_data = test::deflate_bomb(uint64_t{1} << 30);
  bomb.uncompressed_size = 1000;
  auto& whole = z.add("xl/worksheets/sheet2.xml", "");
  whole.raw_data = test::deflate_bomb((uint64_t{64} << 20) + 5);
  whole.uncompressed_size = 1000;
  std::string bytes = z.build();
  // The archive stays under 2 MiB although it expands to over 1 GiB.
  EXPECT_LT(bytes.size(), size_t{2} << 20);
  File file = test::memory_file(bytes);
  auto archive = ZipArchive::open(file);
  ASSERT_TRUE(archive);

  auto s = archive->open_entry(0);
  ASSERT_TRUE(s);
  // The buffer starts as 0x7f, so finding only zeros afterwards shows the reads wrote the bomb's
  // zeros over all of it.
  std::string buf(65536, '\x7f');
  while (s->bytes_read() < (uint64_t{16} << 20)) {
    auto n = s->read(buf.data(), buf.size());
    ASSERT_TRUE(n) << n.error().display();
    ASSERT_GT(*n, 0u);
  }
  EXPECT_EQ(buf.find_first_not_of('\0'), std::string::npos);

  auto w = archive->open_entry(1);
  ASSERT_TRUE(w);
  for (;;) {
    auto n = w->read(buf.data(), buf.size());
    ASSERT_TRUE(n) << n.error().display();
    if (*n == 0) break;
  }
  // Read to its end, the second member gives exactly 64 MiB plus 5, that is 67108869 bytes,
  // whatever the declared 1000.
  EXPECT_EQ(w->bytes_read(), (uint64_t{64} << 20) + 5);
}

TEST(ZipReader, DamagedDeflateDataIsAnIoErrorWhileStreaming) {
  std::string text;
  // Varied numbers give text whose deflate stream is long enough to cut in the middle.
  for (int i = 0; i < 20000; ++i) text += std::to_string(i * 7919 % 10007) + ",";
  std::string good = test::raw_deflate(text);
  struct Case {
    std::string label, data;
    std::string fragment;
  };
  // Data ending before the stream ends and a stream ending before the data are told apart; for
  // garbage the text continues with a message from the inflater, so only the start of each text is
  // compared.
  const Case cases[] = {
      {"cut short", good.substr(0, good.size() - 3), "compressed data of m.xml ends inside its deflate stream"},
      {"cut in half", good.substr(0, good.size() / 2), "compressed data of m.xml ends inside its deflate stream"},
      {"bytes after the stream", good + "JUNK", "deflate stream of m.xml ends before its compressed data"},
      {"a second stream after the first", good + test::raw_deflate("x"),
       "deflate stream of m.xml ends before its compressed data"},
      {"garbage", std::string(64, '\xff'), "invalid deflate data in m.xml: "},
      {"a single byte", good.substr(0, 1), "compressed data of m.xml ends inside its deflate stream"},
  };
  for (const Case& c : cases) {
    ZipBuilder z;
    z.add("m.xml", text).raw_data = c.data;
    std::string bytes = z.build();
    File file = test::memory_file(bytes);
    auto archive = ZipArchive::open(file);
    ASSERT_TRUE(archive) << c.label;
    auto s = archive->open_entry(0);
    ASSERT_TRUE(s) << c.label;
    auto r = read_all(*s, 4096);
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().kind(), ErrorKind::Io) << c.label;
    EXPECT_TRUE(r.error().text().starts_with(c.fragment)) << c.label << ": " << r.error().text();
    char b;
    EXPECT_FALSE(s->read(&b, 1)) << c.label << ": a failed stream stays failed";
  }
}

// A deflated member of no compressed bytes holds no deflate stream: it reads as empty,
// whatever it declares, and the caller compares that with the declaration.
TEST(ZipReader, ADeflatedMemberOfNoCompressedBytesIsEmpty) {
  ZipBuilder z;
  z.add("docProps/thumbnail.wmf", "").raw_data = "";
  z.add("m.xml", "declared but absent").raw_data = "";
  std::string bytes = z.build();
  File file = test::memory_file(bytes);
  auto archive = ZipArchive::open(file);
  ASSERT_TRUE(archive) << archive.error().display();
  for (size_t i = 0; i < 2; ++i) {
    auto s = archive->open_entry(i);
    ASSERT_TRUE(s) << s.error().display();
    // The member's central entry records no compressed bytes.
    EXPECT_EQ(s->info().compressed_size, 0u);
    auto r = read_all(*s, 4096);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(*r, "");
  }
}

// The members of one archive read one after the other share one inflater: each reads
// exactly as from a fresh one, whatever the stream before it did (read to its end, left
// half-read, failed on damaged data, or was a stored member).
TEST(ZipReader, StreamsReadOneAfterAnotherGiveTheBytesOfFreshOnes) {
  std::string text;
  for (int i = 0; i < 30000; ++i) text += std::to_string(i * 7919 % 10007) + ";";
  ZipBuilder z;
  std::vector<std::string> expected;
  for (int i = 0; i < 12; ++i) {
    // Each member starts 1000 characters further into the text and ends with its index, so no two
    // members are alike.
    const std::string data = text.substr(static_cast<size_t>(i) * 1000) + std::to_string(i);
    // Members 3, 7 and 11 are stored, so stored reads fall between uses of the inflater.
    if (i % 4 == 3) {
      z.add_stored("m" + std::to_string(i), data);
    } else {
      z.add("m" + std::to_string(i), data);
    }
    expected.push_back(data);
  }
  // Member 12 fails with damaged data and member 13 is read right after it, to show a failure
  // leaves nothing behind.
  z.add("broken", text).raw_data = std::string(64, '\xff');
  z.add("after", text);
  const std::string bytes = z.build();
  File file = test::memory_file(bytes);
  auto archive = ZipArchive::open(file);
  ASSERT_TRUE(archive);
  // The second pass repeats everything on the same archive, after the first pass's failure,
  // half-reads and stored reads.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      auto s = archive->open_entry(i);
      ASSERT_TRUE(s);
      // Members 1, 6 and 11 are left after 1000 bytes; 11 is a stored member.
      if (i % 5 == 1) {
        // Left half-read: the next stream starts clean all the same.
        std::string part(1000, '\0');
        ASSERT_TRUE(s->read_exact(part.data(), part.size()));
        EXPECT_EQ(part, expected[i].substr(0, 1000));
        continue;
      }
      auto r = read_all(*s, 3000);
      ASSERT_TRUE(r) << r.error().display();
      EXPECT_TRUE(*r == expected[i]);
    }
    {
      auto s = archive->open_entry(expected.size());
      ASSERT_TRUE(s);
      EXPECT_FALSE(read_all(*s, 4096));
    }
    auto s = archive->open_entry(expected.size() + 1);
    ASSERT_TRUE(s);
    auto r = read_all(*s, 4096);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_TRUE(*r == text);
  }
  // Two streams open at once each have their own.
  auto a = archive->open_entry(0);
  auto b = archive->open_entry(1);
  ASSERT_TRUE(a && b);
  // Both streams are open before either is read, and a is read to its end before b starts.
  auto ra = read_all(*a, 100);
  auto rb = read_all(*b, 100);
  ASSERT_TRUE(ra && rb);
  EXPECT_TRUE(*ra == expected[0]);
  EXPECT_TRUE(*rb == expected[1]);
}

TEST(ZipReader, OpeningFailuresAreZipErrors) {
  // Builds a one-member archive after applying the given change to the builder's fields.
  auto archive_with = [](auto mutate) {
    ZipBuilder z;
    z.add("xl/workbook.xml", "<workbook/>");
    mutate(z);
    return z.build();
  };
  struct Case {
    std::string label, bytes, text;
  };
  const Case archive_cases[] = {
      {"too short", "PK\x05\x06", "invalid Zip archive: file too short to be a Zip archive"},
      {"no end record", std::string(100, 'x'), "invalid Zip archive: could not find central directory end"},
      {"multi-disk", archive_with([](ZipBuilder& z) { z.disk_number = 1; }),
       "unsupported Zip archive: multi-disk archive"},
      {"ZIP64", archive_with([](ZipBuilder& z) { z.central_directory_offset = 0xFFFFFFFF; }),
       "unsupported Zip archive: ZIP64 archive"},
      {"ZIP64 entry", archive_with([](ZipBuilder& z) { z.entry(0).compressed_size = 0xFFFFFFFF; }),
       "unsupported Zip archive: ZIP64 entry"},
      {"directory outside", archive_with([](ZipBuilder& z) { z.central_directory_offset = 5000; }),
       "invalid Zip archive: central directory outside the archive"},
      {"bad central signature", archive_with([](ZipBuilder& z) { z.entry(0).central_signature = 0; }),
       "invalid Zip archive: bad central directory header signature"},
      {"count above the directory", archive_with([](ZipBuilder& z) { z.total_entries = z.entries_on_disk = 2; }),
       "invalid Zip archive: truncated central directory"},
      {"name past the directory", archive_with([](ZipBuilder& z) { z.entry(0).comment_length = 9; }),
       "invalid Zip archive: central directory entry runs past the directory"},
  };
  for (const Case& c : archive_cases) {
    File file = test::memory_file(c.bytes);
    auto r = ZipArchive::open(file);
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().kind(), ErrorKind::Zip) << c.label;
    EXPECT_EQ(r.error().text(), c.text) << c.label;
  }

  ZipBuilder z;
  z.add("xl/workbook.xml", "<workbook/>");
  // These members pass opening the archive and fail only when opened: method 12 is unsupported,
  // flag bit 0 marks encryption, a zero local signature is wrong, and 100000 compressed bytes run
  // past the archive.
  z.add("m12.bin", "abc").method = 12;
  z.add("secret.xml", "abc").flags = 0x0001;
  z.add("bad-local.xml", "abc").local_signature = 0;
  z.add("long.xml", "abc").compressed_size = 100000;
  std::string bytes = z.build();
  File file = test::memory_file(bytes);
  auto archive = ZipArchive::open(file);
  ASSERT_TRUE(archive) << archive.error().display();
  const std::pair<std::string, std::string> entry_cases[] = {
      {"m12.bin", "compression method not supported: 12"},
      {"secret.xml", "unsupported Zip archive: encrypted member"},
      {"bad-local.xml", "invalid Zip archive: bad local file header signature"},
      {"long.xml", "invalid Zip archive: member data runs past the end of the archive"},
      {"XL/WORKBOOK.XML", "specified file not found in archive"},
      {"xl/workbook", "specified file not found in archive"},
  };
  for (const auto& [name, text] : entry_cases) {
    auto r = archive->open_entry_by_name(name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().kind(), ErrorKind::Zip) << name;
    EXPECT_EQ(r.error().text(), text) << name;
  }
  // An index past the last member is refused too, and display puts "invalid ZIP: " before the same
  // text as for a missing name.
  auto past = archive->open_entry(z.size());
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().display(), "invalid ZIP: specified file not found in archive");
}

}  // namespace
}  // namespace corvane
