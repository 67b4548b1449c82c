#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "base/hash.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

// Debian's b3sum is the independent oracle; the sizes cross the 1 KiB chunk and the
// SIMD batch boundaries.
TEST(Blake3, MatchesB3sum) {
  test::TempDir dir;
  for (size_t n : {size_t{0}, size_t{1}, size_t{1023}, size_t{1024}, size_t{1025}, size_t{65536}, size_t{1000003}}) {
    std::string data = pattern(n);
    auto file = dir / ("in" + std::to_string(n));
    test::write_file(file, data);
    auto r = test::run_command("b3sum --no-names " + test::shell_quote(file.string()));
    ASSERT_EQ(r.exit_code, 0) << "b3sum missing? run scripts/install-deps";
    std::string expected = r.output.substr(0, 64);
    EXPECT_EQ(blake3_hex(data), expected) << n;

    Blake3 h;  // the same bytes fed in uneven chunks
    for (size_t pos = 0; pos < n; pos += 7777) h.update(std::string_view(data).substr(pos, 7777));
    EXPECT_EQ(h.hex_digest(), expected) << n;
  }
}

TEST(Blake3, EmptyInputDigest) {
  EXPECT_EQ(blake3_hex(""), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
}

// The first hashes of the process, from many threads released at once: every thread
// meets the detection of the CPU's features, which runs once for all of them. (Run alone,
// as ctest runs each test, nothing has hashed before; under ThreadSanitizer this is the
// case that found the dispatcher's race.)
TEST(Blake3, ManyThreadsHashingFirstGetTheRightDigests) {
  constexpr size_t kThreads = 16;
  const std::vector<size_t> sizes{0, 1, 1024, 1025, 65536, 300007};
  std::vector<std::vector<std::string>> digests(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (size_t n : sizes) digests[t].push_back(blake3_hex(pattern(n)));
    });
  for (std::thread& thread : threads) thread.join();
  std::vector<std::string> expected;
  for (size_t n : sizes) expected.push_back(blake3_hex(pattern(n)));
  EXPECT_EQ(expected.front(), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  for (size_t t = 0; t < kThreads; ++t) EXPECT_EQ(digests[t], expected) << "thread " << t;
}

TEST(Crc32, ZipPolynomialIncrementally) {
  EXPECT_EQ(crc32_of(""), 0u);
  EXPECT_EQ(crc32_of("123456789"), 0xCBF43926u);
  Crc32 c;
  c.update("1234");
  c.update("56789");
  EXPECT_EQ(c.value(), 0xCBF43926u);
}

}  // namespace
}  // namespace corvane
