// Incremental BLAKE3 (32-byte digest, shown as 64 lower-case hex characters) and the
// ZIP CRC-32, fed the same chunks as member data streams past.
#pragma once

#include <blake3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

// BLAKE3's C dispatcher finds the CPU's SIMD features on its first compression and keeps
// them in a plain static that later compressions read. Left to itself, the first hash of
// every thread would test and write that static while other threads read it: a data race
// (harmless in value, since every thread finds the same features, but a race all the
// same). This runs the detection exactly once, on the first Blake3 made in the process,
// and every later Blake3 passes the same once-only guard first, so the detection's write
// happens before any thread's hash reads the features and none writes them again.
void detect_blake3_features_once();

class Blake3 {
 public:
  Blake3() {
    detect_blake3_features_once();
    blake3_hasher_init(&state_);
  }
  void update(std::string_view bytes) { blake3_hasher_update(&state_, bytes.data(), bytes.size()); }
  // 64 lower-case hexadecimal characters.
  std::string hex_digest() const;

 private:
  blake3_hasher state_;
};

std::string blake3_hex(std::string_view bytes);

class Crc32 {
 public:
  void update(std::string_view bytes);
  uint32_t value() const { return value_; }

 private:
  uint32_t value_ = 0;
};

uint32_t crc32_of(std::string_view bytes);

}  // namespace corvane
