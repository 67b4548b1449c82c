// The rules of the container walk that need no file: telling other files that travel
// under workbook names from a ZIP package, finding the end record in the file's tail,
// the part-name rules, the extra fields the walk accepts and the data descriptor check.
// The walk applies them as it goes; the writer and the package checks share the
// part-name rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/core_error.h"

namespace corvane {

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

}  // namespace corvane
