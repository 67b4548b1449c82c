/*
 * Checks the test ZipBuilder against an independent reader and a size bound. Python's zipfile must
 * open the built archive, pass every member's CRC-32 and list each member's name, size and method.
 * The builder mixes deflated, stored, directory, descriptor and hand-made bomb members. A second
 * test bounds how large a deflate bomb for 1 GiB comes out.
 */
#include "support/zip_builder.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <filesystem>

#include "support/temp_dir.h"

namespace corvane::test {
namespace {

// Where no interpreter sits at this path the test is skipped rather than failed.
constexpr const char* kPython = "/usr/bin/python3";

// Python's zipfile checks every member's CRC-32 and prints name, size and method.
constexpr const char* kPythonCheck = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    if bad is not None:
        print("bad", bad)
        sys.exit(1)
    for i in z.infolist():
        print(i.filename, i.file_size, i.compress_type)
)";

// CRC-32 of n zero bytes, found through zlib's crc32_z in pieces of 1 MiB that each continue from
// the previous value, starting from 0, so the bomb's CRC is right without holding all n bytes.
uint32_t crc_of_zeros(uint64_t n) {
  std::string zeros(1 << 20, '\0');
  uint32_t crc = 0;
  for (uint64_t left = n; left > 0;) {
    size_t k = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
    crc = static_cast<uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(zeros.data()), k));
    left -= k;
  }
  return crc;
}

TEST(ZipBuilder, DefaultOutputIsValidForPythonZipfile) {
  if (!std::filesystem::exists(kPython)) GTEST_SKIP() << "python3 not available";
  // 3 MiB plus 5 is 3 × 1048576 + 5 = 3145733, the size the check expects, and leaves a last piece
  // of 5 bytes in crc_of_zeros.
  const uint64_t zeros = (uint64_t{3} << 20) + 5;
  ZipBuilder z;
  z.add("[Content_Types].xml", "<Types/>");
  z.add_directory("xl/");
  z.add("xl/workbook.xml", std::string(70000, 'w')).descriptor = Descriptor::Signed;
  z.add_stored("xl/media/image1.png", "\x89PNG\r\n").descriptor = Descriptor::Unsigned;
  // The member is added empty and then given raw deflate data, size and CRC by hand, so all three
  // describe the bomb.
  auto& bomb = z.add("xl/zeros.bin", "");
  bomb.raw_data = deflate_bomb(zeros);
  bomb.uncompressed_size = static_cast<uint32_t>(zeros);
  bomb.crc32 = crc_of_zeros(zeros);
  z.comment = "built by the tests";

  TempDir dir;
  write_file(dir / "a.zip", z.build());
  auto r = run_command(std::string(kPython) + " -c " + shell_quote(kPythonCheck) + " " +
                       shell_quote((dir / "a.zip").string()));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  // Method 8 is deflate and 0 stored; the directory entry lists size 0 with method 0.
  EXPECT_EQ(r.output,
            "[Content_Types].xml 8 8\n"
            "xl/ 0 0\n"
            "xl/workbook.xml 70000 8\n"
            "xl/media/image1.png 6 0\n"
            "xl/zeros.bin 3145733 8\n");
}

TEST(ZipBuilder, GigabyteBombTakesAboutAMegabyte) {
  std::string bomb = deflate_bomb(uint64_t{1} << 30);
  // The bound runs from 512 KiB to 1.5 MiB (3 << 19 is 1572864 bytes).
  EXPECT_GT(bomb.size(), size_t{512} << 10);
  EXPECT_LT(bomb.size(), size_t{3} << 19);
}

}  // namespace
}  // namespace corvane::test
