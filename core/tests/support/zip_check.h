// An independent reader for tests: walks a whole archive as the strict inspector demands
// of a written candidate (plain layout from offset 0, version needed 2.0 in both headers,
// equal flags, no extra fields, comments or data descriptors, central directory right
// after the entries, end record last) and inflates every member with zlib.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::test {

struct CheckedEntry {
  std::string name;
  uint16_t version_made_by = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t dos_time = 0;
  uint16_t dos_date = 0;
  uint32_t crc32 = 0;
  uint64_t compressed_size = 0;
  uint32_t external_attributes = 0;
  std::string data;  // decompressed
};

// The entries in central directory order, or the first broken rule.
std::expected<std::vector<CheckedEntry>, std::string> check_plain_archive(std::string_view archive);

// Each member's name and decompressed bytes, in order. An archive that breaks a rule fails
// the running test and gives none.
std::vector<std::pair<std::string, std::string>> archive_members(std::string_view archive);

// The compressed size of the member of that name; 0 when there is none (or the archive
// breaks a rule).
uint64_t member_compressed_size(std::string_view archive, std::string_view name);

}  // namespace corvane::test
