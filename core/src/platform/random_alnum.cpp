#include <array>
#include <chrono>

#include "platform/fs.h"

namespace corvane {

namespace {

constexpr unsigned kAcceptBelow = 4 * kAlnumCount;  // 248: the largest multiple of 62 in a byte

// Seed material from the system's random source; std::random_device when that fails, so
// that names stay hard to guess. Exclusive creation keeps the candidate safe either way.
void fill_seed(std::array<uint32_t, 8>& words) {
  if (system_random_bytes(words.data(), sizeof words)) return;
  std::random_device device;
  for (auto& w : words) w = device();
  words[0] ^= static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

}  // namespace

RandomAlnum::RandomAlnum() { reseed(); }

void RandomAlnum::reseed() {
  std::array<uint32_t, 8> words{};
  fill_seed(words);
  std::seed_seq seq(words.begin(), words.end());
  engine_.seed(seq);
  bytes_left_ = 0;
}

uint8_t RandomAlnum::next_byte() {
  if (bytes_left_ == 0) {
    word_ = engine_();
    bytes_left_ = 8;
  }
  auto b = static_cast<uint8_t>(word_);
  word_ >>= 8;
  --bytes_left_;
  return b;
}

std::string RandomAlnum::draw(size_t count) {
  std::string out;
  out.reserve(count);
  while (out.size() < count) {
    uint8_t b = next_byte();
    if (b < kAcceptBelow) out.push_back(kAlnumAlphabet[b % kAlnumCount]);
  }
  return out;
}

}  // namespace corvane
