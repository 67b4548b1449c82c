// One entry of a ZIP central directory. The container walk keeps one per entry it checks,
// the reader reads its own (and hands one out with each member stream) and the writer
// keeps one for each entry it has written until it writes the directory.
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

struct CentralEntry {
  std::string name;  // the name bytes as stored
  uint64_t compressed_size = 0;
  uint64_t uncompressed_size = 0;
  uint64_t local_header_offset = 0;
  uint32_t crc32 = 0;
  uint16_t method = 0;
  uint16_t flags = 0;
  // Kept for member recompression.
  uint16_t version_made_by = 0;  // host in the upper byte (0 DOS, 3 Unix)
  uint16_t dos_time = 0;
  uint16_t dos_date = 0;
  uint32_t external_attributes = 0;  // Unix mode in the upper 16 bits
};

}  // namespace corvane
