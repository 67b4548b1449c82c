#include <gtest/gtest.h>

#include <array>
#include <string>

#include "base/hash.h"
#include "package/inspect.h"
#include "support/memory_file.h"
#include "support/metadata_fixtures.h"
#include "support/workbook_builder.h"

namespace corvane {
namespace {

using test::minimal_workbook;
using test::PackageSpec;
using test::TestRun;
using test::ZipBuilder;

Result<InspectedPackage> inspect_bytes(const std::string& bytes) {
  TestRun run;
  File file = test::memory_file(bytes);
  return inspect_package(file, PackageLimits{}, run.ctx);
}

// `prefix` followed by four bytes chosen so that the whole has the CRC-32 `target`.
// The CRC of the last four bytes is an affine bijection of their 32 bits, so the bits
// are found by Gaussian elimination over GF(2).
std::string with_crc(const std::string& prefix, uint32_t target) {
  auto crc_with = [&](uint32_t x) {
    std::string s = prefix;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((x >> (8 * i)) & 0xFF);
    return crc32_of(s);
  };
  uint32_t base = crc_with(0);
  std::array<uint32_t, 32> column{};  // the CRC change of each input bit
  for (int i = 0; i < 32; ++i) column[i] = crc_with(uint32_t{1} << i) ^ base;
  // Solve sum(x_i * column_i) = target ^ base: eliminate on (column, unit) pairs.
  std::array<uint32_t, 32> unit{};
  for (int i = 0; i < 32; ++i) unit[i] = uint32_t{1} << i;
  uint32_t want = target ^ base, x = 0;
  for (int bit = 0; bit < 32; ++bit) {
    int pivot = -1;
    for (int i = bit; i < 32 && pivot < 0; ++i)
      if ((column[i] >> bit) & 1) pivot = i;
    if (pivot < 0) std::abort();
    std::swap(column[bit], column[pivot]);
    std::swap(unit[bit], unit[pivot]);
    for (int i = 0; i < 32; ++i)
      if (i != bit && ((column[i] >> bit) & 1)) {
        column[i] ^= column[bit];
        unit[i] ^= unit[bit];
      }
  }
  for (int bit = 0; bit < 32; ++bit)
    if ((want >> bit) & 1) x ^= unit[bit];
  std::string out = prefix;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((x >> (8 * i)) & 0xFF);
  if (crc32_of(out) != target) std::abort();
  return out;
}

// A valid package whose end record comment holds a second, complete archive of the same
// members (same names, sizes and CRC-32s) whose image member has other bytes. The
// container walk sees the real archive: the only end record whose comment reaches the
// end of the file. A reader that takes the last end record that merely fits inside the
// file sees the hidden one.
std::string package_with_hidden_archive(std::string& real_image, std::string& hidden_image) {
  real_image = std::string(60, 'A') + "real";
  hidden_image = with_crc(std::string(60, 'B'), crc32_of(real_image));
  PackageSpec spec = minimal_workbook();
  spec.replace("[Content_Types].xml", "</Types>", "<Default Extension=\"png\" ContentType=\"image/png\"/></Types>");
  auto archive = [&](const std::string& image, std::string prefix) {
    ZipBuilder z = spec.zip();
    z.add_stored("xl/media/image1.png", image);
    z.prefix = std::move(prefix);
    return z;
  };
  size_t real_length = archive(real_image, "").build().size();  // the comment is still empty
  std::string hidden = archive(hidden_image, std::string(real_length, '\0')).build().substr(real_length);
  ZipBuilder real = archive(real_image, "");
  real.comment = hidden + "!";  // the hidden end record does not reach the end
  return real.build();
}

TEST(InspectPackageReview, ReaderThatReadsAnotherDirectoryIsRefused) {
  std::string real_image, hidden_image;
  std::string bytes = package_with_hidden_archive(real_image, hidden_image);
  ASSERT_NE(blake3_hex(real_image), blake3_hex(hidden_image));
  auto r = inspect_bytes(bytes);
  ASSERT_FALSE(r) << "accepted, image digest " << r->parts.back().digest << " (real " << blake3_hex(real_image)
                  << ", hidden " << blake3_hex(hidden_image) << ")";
  EXPECT_EQ(r.error().display(), "invalid package: ZIP readers disagree about member metadata");
}

}  // namespace
}  // namespace corvane
