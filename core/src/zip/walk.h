// The ZIP container walk that runs before any member is decompressed. It accepts only a
// plain, single-disk, unencrypted ZIP file whose every byte is accounted for: local
// entries back to back from offset 0, the central directory right after them, and the
// end record ending exactly at the end of the file. The first broken rule ends the walk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/core_error.h"
#include "base/package_limits.h"
#include "base/run.h"
#include "platform/file.h"
#include "zip/format.h"

namespace corvane {

// What the central directory pass keeps of one entry.
struct CentralEntry {
  std::string name;  // as stored
  uint64_t compressed_size = 0;
  uint64_t uncompressed_size = 0;
  uint64_t local_header_offset = 0;
  uint32_t crc32 = 0;
  uint16_t method = 0;
  uint16_t flags = 0;
  // Kept for member recompression.
  uint16_t version_made_by = 0;
  uint16_t dos_time = 0;
  uint16_t dos_date = 0;
  uint32_t external_attributes = 0;
};

struct ZipLayout {
  std::vector<CentralEntry> entries;  // central directory order
  uint64_t file_length = 0;
  uint64_t cd_offset = 0;
  uint64_t end_offset = 0;
};

inline constexpr size_t kSniffBytes = 4096;

// Files that travel under workbook names but are no package: Unsupported "encrypted
// workbook or legacy binary workbook (OLE compound file)" for a prefix that begins with
// the compound file signature (D0 CF 11 E0 A1 B1 1A E1: a password-protected workbook is
// one); NotWorkbook with advice for SpreadsheetML 2003 and MHTML files; success when the
// prefix is none of these.
Status sniff_non_zip_workbook(std::string_view prefix);

// The position of the end record within the tail (the last bytes of the file): the one
// nearest the end whose comment reaches exactly to the end.
std::optional<size_t> find_end_record(std::string_view tail);

// The part-name rules, for member names, relationship targets and override part names.
Status check_part_name(std::string_view name);

// Refuses truncated records, ZIP64, AES and Unicode-path extra fields.
Status check_zip_extra_field(std::string_view extra);

struct DescriptorValues {
  uint32_t crc32 = 0;
  uint64_t compressed_size = 0;
  uint64_t uncompressed_size = 0;
};

// True when a local value is nonzero and differs from the central one at its place.
bool descriptor_values_conflict(const DescriptorValues& local, const DescriptorValues& central);

// The whole walk: sniffing, end record, central directory pass, local header pass.
// Reads only headers, names and extra fields; reports progress once per entry per pass.
Result<ZipLayout> walk_container(const File& file, uint64_t length, const PackageLimits& limits, RunContext& ctx);

}  // namespace corvane
