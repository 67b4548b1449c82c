// Little-endian integers at byte positions, as ZIP headers store them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane {

inline uint16_t le16(const char* p) {
  return static_cast<uint16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8));
}

inline uint32_t le32(const char* p) {
  return static_cast<uint32_t>(le16(p)) | (static_cast<uint32_t>(le16(p + 2)) << 16);
}

inline uint64_t le64(const char* p) {
  return static_cast<uint64_t>(le32(p)) | (static_cast<uint64_t>(le32(p + 4)) << 32);
}

}  // namespace corvane
