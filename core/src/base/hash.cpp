#include "base/hash.h"

#include <zlib.h>

namespace corvane {

void detect_blake3_features_once() {
  // A function-local static is initialised once, by the first thread to get here, and
  // every other thread waits for it and then sees what it wrote. Finalising a hash
  // compresses a block, which is where the dispatcher detects the features.
  static const bool detected = [] {
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    uint8_t out[BLAKE3_OUT_LEN];
    blake3_hasher_finalize(&hasher, out, sizeof out);
    return true;
  }();
  (void)detected;
}

std::string Blake3::hex_digest() const {
  uint8_t out[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&state_, out, sizeof out);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(2 * sizeof out, '0');
  for (size_t i = 0; i < sizeof out; ++i) {
    hex[2 * i] = kHex[out[i] >> 4];
    hex[2 * i + 1] = kHex[out[i] & 0xF];
  }
  return hex;
}

std::string blake3_hex(std::string_view bytes) {
  Blake3 h;
  h.update(bytes);
  return h.hex_digest();
}

void Crc32::update(std::string_view bytes) {
  value_ = static_cast<uint32_t>(
      crc32_z(value_, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<z_size_t>(bytes.size())));
}

uint32_t crc32_of(std::string_view bytes) {
  Crc32 c;
  c.update(bytes);
  return c.value();
}

}  // namespace corvane
