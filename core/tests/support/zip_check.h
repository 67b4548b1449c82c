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

// What the attribution credits the edits of one member of a copy, worked out from the two
// archives: the source member's compressed size scaled by the share of its decompressed
// bytes the copy's member lost, at most what its compressed size dropped (all of it for a
// member the copy lacks).
uint64_t edits_credit(std::string_view source, std::string_view copy, std::string_view name);

}  // namespace corvane::test
