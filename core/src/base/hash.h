// Incremental BLAKE3 (32-byte digest, shown as 64 lower-case hex characters) and the
// ZIP CRC-32, fed the same chunks as member data streams past.
#pragma once

#include <blake3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

class Blake3 {
 public:
  Blake3() { blake3_hasher_init(&state_); }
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
