#include "zip/writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>

#include <optional>
#include <random>

#include "platform/fs.h"
#include "platform/limited_output.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "support/zip_check.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct Member {
  std::string name;
  bool directory = false;
  std::string data;
  EntryOptions options;
  size_t chunk = 65536;  // the size of the pieces the data is written in
};

std::string random_bytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

constexpr uint16_t dos_date_of(unsigned year, unsigned month, unsigned day) {
  return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}
constexpr uint16_t dos_time_of(unsigned hour, unsigned minute, unsigned second) {
  return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}

// An output file in a temporary folder with a writer over it.
struct Archive {
  TempDir dir;
  fs::path path = dir / "out.zip";
  File file;
  LimitedOutput out;
  ZipWriter writer;

  explicit Archive(uint64_t limit = 1ull << 32)
      : file(std::move(*create_new_file(path))), out(file, limit), writer(out) {}

  // Writes the members and finishes; the first error, if any.
  Status write(const std::vector<Member>& members) {
    for (const Member& m : members) {
      if (m.directory) {
        TRY(writer.add_directory(m.name, m.options));
        continue;
      }
      TRY(writer.start_file(m.name, m.options));
      std::string_view rest = m.data;
      while (!rest.empty()) {
        size_t n = std::min(rest.size(), m.chunk);
        TRY(writer.write(rest.substr(0, n)));
        rest.remove_prefix(n);
      }
      TRY(writer.finish_file());
    }
    return writer.finish();
  }
  std::string bytes() const { return test::read_file(path); }
};

// Python's zipfile and Info-ZIP's unzip both read the archive and find the same members.
void expect_oracles_agree(const fs::path& archive, const std::vector<Member>& members) {
  TempDir expected;
  std::string manifest;
  for (size_t i = 0; i < members.size(); ++i) {
    std::string name = members[i].name;
    if (members[i].directory && name.back() != '/') name += '/';
    manifest += name + "\n";
    if (!members[i].directory) test::write_file(expected / std::to_string(i), members[i].data);
  }
  test::write_file(expected / "manifest", manifest);
  const std::string script =
      "import zipfile, sys, os\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "names = open(os.path.join(sys.argv[2], 'manifest'), encoding='utf-8').read().splitlines()\n"
      "infos = z.infolist()\n"
      "assert [i.filename for i in infos] == names, [i.filename for i in infos]\n"
      "for n, i in enumerate(infos):\n"
      "    p = os.path.join(sys.argv[2], str(n))\n"
      "    if i.is_dir():\n"
      "        assert not os.path.exists(p) and i.file_size == 0\n"
      "    else:\n"
      "        assert z.read(i) == open(p, 'rb').read(), i.filename\n"
      "print('ok')\n";
  auto py =
      test::run_command("/usr/bin/python3 -c " + test::shell_quote(script) + " " + test::shell_quote(archive.string()) +
                        " " + test::shell_quote(expected.path().string()) + " 2>&1");
  EXPECT_EQ(py.exit_code, 0) << py.output;
  EXPECT_EQ(py.output, "ok\n");
  auto unzip = test::run_command("unzip -tq " + test::shell_quote(archive.string()) + " 2>&1");
  EXPECT_EQ(unzip.exit_code, 0) << unzip.output;
}

TEST(ZipWriter, WritesAPlainArchiveThatOtherReadersAccept) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "<row r=\"" + std::to_string(i) + "\"><c t=\"s\"><v>7</v></c></row>";
  const std::vector<Member> members = {
      {"[Content_Types].xml", false, "<Types/>", {dos_time_of(12, 30, 10), dos_date_of(2024, 2, 29), 0644}},
      {"xl", true, "", {0, 0x0021, 0755}},
      {"xl/worksheets/", true, "", {0, 0x0021, 0700}},
      {"xl/empty.bin", false, "", {0, 0x0021, 0600}},
      {"xl/worksheets/sheet1.xml", false, text, {}, 7777},
      {"xl/media/noise.bin", false, random_bytes(3 << 20, 7), {}, 100000},
      {"xl/one-byte-chunks.xml", false, text.substr(0, 3000), {}, 1},
      {"docProps/caf\xC3\xA9.xml", false, "x", {}},
  };
  Archive a;
  ASSERT_TRUE(a.write(members)) << a.writer.finish().error().display();
  const std::string bytes = a.bytes();
  auto entries = test::check_plain_archive(bytes);
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    const Member& m = members[i];
    const test::CheckedEntry& e = (*entries)[i];
    SCOPED_TRACE(m.name);
    EXPECT_EQ(e.name, m.directory && m.name.back() != '/' ? m.name + "/" : m.name);
    EXPECT_EQ(e.version_made_by, 0x0314);  // Unix host
    EXPECT_EQ(e.flags, m.name.find('\xC3') != std::string::npos ? 0x0800 : 0);
    EXPECT_EQ(e.method, m.directory ? 0 : 8);
    EXPECT_EQ(e.dos_time, m.options.dos_time);
    EXPECT_EQ(e.dos_date, m.options.dos_date);
    const uint32_t expected_attributes =
        m.directory ? ((040000u | m.options.unix_mode) << 16) | 0x10 : (0100000u | m.options.unix_mode) << 16;
    EXPECT_EQ(e.external_attributes, expected_attributes);
    EXPECT_EQ(e.data, m.data);
  }
  // However the data is cut into chunks, the compressed stream is the one a single level-9
  // deflate of the whole member gives: nothing is flushed early.
  const auto& sheet = (*entries)[4];
  EXPECT_EQ(sheet.compressed_size, test::raw_deflate(text, 9).size());
  const auto& empty = (*entries)[3];
  EXPECT_EQ(empty.compressed_size, 2u);  // an empty deflate stream
  expect_oracles_agree(a.path, members);
}

TEST(ZipWriter, FinishesAnOpenEntryBeforeTheNextOne) {
  Archive a;
  ASSERT_TRUE(a.writer.start_file("a.xml", {}));
  ASSERT_TRUE(a.writer.write("first"));
  ASSERT_TRUE(a.writer.add_directory("d/", {}));
  ASSERT_TRUE(a.writer.start_file("b.xml", {}));
  ASSERT_TRUE(a.writer.write("second"));
  ASSERT_TRUE(a.writer.finish());
  auto entries = test::check_plain_archive(a.bytes());
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].data, "first");
  EXPECT_EQ((*entries)[1].name, "d/");
  EXPECT_EQ((*entries)[2].data, "second");
}

// A member small enough is written in one piece with its CRC and sizes in its header, a
// larger one is written as it comes and its header patched: members of random bytes
// around the size where the one gives way to the other (a header and its data of 4 KiB)
// make the same archive whatever pieces their data arrives in, each header carrying the
// values of its central header, its data the single level-9 stream.
TEST(ZipWriter, MembersAroundTheHeldSizeAreWrittenAlike) {
  std::vector<Member> members;
  for (size_t n : {0, 1, 3000, 4030, 4040, 4045, 4050, 4055, 4060, 4070, 4100, 5000, 70000}) {
    members.push_back({"m" + std::to_string(n) + ".bin", false, random_bytes(n, static_cast<uint32_t>(n)), {}});
    members.push_back({"t" + std::to_string(n) + ".xml", false, "<t>" + std::to_string(n) + "</t>", {}});
  }
  std::string first;
  for (size_t piece : {size_t{65536}, size_t{1000}, size_t{1}}) {
    SCOPED_TRACE(piece);
    for (Member& m : members) m.chunk = piece;
    Archive a;
    ASSERT_TRUE(a.write(members));
    const std::string bytes = a.bytes();
    auto entries = test::check_plain_archive(bytes);
    ASSERT_TRUE(entries) << entries.error();
    ASSERT_EQ(entries->size(), members.size());
    for (size_t i = 0; i < members.size(); ++i) {
      SCOPED_TRACE(members[i].name);
      EXPECT_EQ((*entries)[i].data, members[i].data);
      EXPECT_EQ((*entries)[i].compressed_size, test::raw_deflate(members[i].data, 9).size());
    }
    if (first.empty()) {
      first = bytes;
      expect_oracles_agree(a.path, members);
    } else {
      EXPECT_EQ(bytes, first);
    }
  }
}

// The limit refusing a member's data or the next header while a member is held: the
// error is the one a member written piece by piece gets, and the file holds every byte
// before the refused write.
TEST(ZipWriter, ALimitInsideAHeldMemberRefusesTheSameByte) {
  const std::vector<Member> members = {
      {"a.bin", false, random_bytes(2000, 5), {}},
      {"b.xml", false, "hello hello hello", {}},
  };
  Archive whole;
  ASSERT_TRUE(whole.write(members));
  const std::string full = whole.bytes();
  const uint64_t a_header = 30 + 5;
  const uint64_t b_offset = a_header + test::raw_deflate(members[0].data, 9).size();
  struct Case {
    const char* label;
    uint64_t limit;
    ErrorKind kind;
    std::string text;
    uint64_t kept;                        // bytes of the full archive on disk after the refusal
    std::optional<uint64_t> open_header;  // the header among them still to be patched
  };
  const Case cases[] = {
      {"inside the first header", 20, ErrorKind::Zip, "i/o error: output byte limit exceeded", 0, std::nullopt},
      {"inside the first member's data", a_header + 100, ErrorKind::Io, "output byte limit exceeded", a_header, 0},
      {"inside the second header", b_offset + 10, ErrorKind::Zip, "i/o error: output byte limit exceeded", b_offset,
       std::nullopt},
      {"inside the second member's data", b_offset + 36, ErrorKind::Io, "output byte limit exceeded", b_offset + 35,
       b_offset},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Archive a(c.limit);
    auto r = a.write(members);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), c.kind);
    EXPECT_EQ(r.error().text(), c.text);
    const std::string kept = a.bytes();
    EXPECT_EQ(kept.size(), c.kept);
    // What is on disk is the archive's own start; the header of the member cut short
    // still has 0 for its CRC and sizes, as when it was first written.
    std::string expected = full.substr(0, c.kept);
    if (c.open_header) expected.replace(*c.open_header + 14, 12, 12, '\0');
    EXPECT_EQ(kept, expected);
  }
}

// A device that refuses every byte: the first member, held or not, fails as a header
// that cannot be written, and the writer is done.
TEST(ZipWriter, AFullDeviceFailsTheFirstHeader) {
  for (size_t n : {size_t{10}, size_t{100000}}) {
    SCOPED_TRACE(n);
    File file(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(file.is_open());
    LimitedOutput out(file, 1ull << 32);
    ZipWriter writer(out);
    auto r = [&]() -> Status {
      TRY(writer.start_file("a.bin", {}));
      TRY(writer.write(random_bytes(n, 9)));
      TRY(writer.finish_file());
      return writer.finish();
    }();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::Zip);
    EXPECT_EQ(r.error().text(), "i/o error: " + IoError::from_errno(ENOSPC).text());
    auto again = writer.finish();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), r.error().text());
  }
}

// The size of the archive below and where its central directory begins.
struct Layout {
  uint64_t total;
  uint64_t cd_offset;
};

const std::vector<Member>& limit_members() {
  static const std::vector<Member> members = {
      {"a.xml", false, "hello hello hello", {}},
      {"d/", true, "", {}},
      {"noise.bin", false, random_bytes(300000, 3), {}},
  };
  return members;
}

Layout limit_layout() {
  Archive a;
  EXPECT_TRUE(a.write(limit_members()));
  std::string bytes = a.bytes();
  uint32_t cd = static_cast<unsigned char>(bytes[bytes.size() - 6]) |
                static_cast<unsigned char>(bytes[bytes.size() - 5]) << 8 |
                static_cast<unsigned char>(bytes[bytes.size() - 4]) << 16 |
                static_cast<uint32_t>(static_cast<unsigned char>(bytes[bytes.size() - 3])) << 24;
  return {bytes.size(), cd};
}

TEST(ZipWriter, APassedLimitIsIoForDataAndZipForHeaders) {
  const Layout full = limit_layout();
  struct Case {
    const char* label;
    uint64_t limit;
    ErrorKind kind;
    std::string text;
  };
  const Case cases[] = {
      {"first local header", 10, ErrorKind::Zip, "i/o error: output byte limit exceeded"},
      // every header and the small member fit, the noise does not
      {"member data", 1000, ErrorKind::Io, "output byte limit exceeded"},
      {"central directory", full.cd_offset + 10, ErrorKind::Zip, "i/o error: output byte limit exceeded"},
      {"end record", full.total - 1, ErrorKind::Zip, "i/o error: output byte limit exceeded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Archive a(c.limit);
    auto r = a.write(limit_members());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), c.kind);
    EXPECT_EQ(r.error().text(), c.text);
    EXPECT_LE(a.bytes().size(), c.limit);
    // The writer is done: every later call reports the same error.
    auto again = a.writer.finish();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind(), c.kind);
    EXPECT_EQ(again.error().text(), c.text);
  }
  Archive exact(full.total);
  EXPECT_TRUE(exact.write(limit_members()));
}

TEST(ZipWriter, RefusesDataWithoutAnOpenEntry) {
  Archive a;
  auto r = a.writer.write("x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Zip);
}

}  // namespace
}  // namespace corvane
