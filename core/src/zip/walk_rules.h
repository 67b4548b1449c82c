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

// The extra field of a local header whose central header passed check_zip_extra_field:
// the same rules, except that a ZIP64 record (0x0001) is accepted when its sizes are not
// in use, as a streaming writer leaves the slot it reserved: neither 32-bit size of the
// local header (`local`) is 0xFFFFFFFF, and the record holds at most the two sizes (8 or
// 16 bytes, uncompressed first), each 0 or the central value (`central`). Any other
// ZIP64 record is refused as check_zip_extra_field refuses it. Whether the 32-bit sizes
// agree with the central ones is the local header pass's own check.
Status check_local_zip_extra_field(std::string_view extra, const DescriptorValues& local,
                                   const DescriptorValues& central);

// The version a header says is needed to extract its entry, without the byte some
// writers fill with their host system (3 for Unix): the low byte.
inline uint16_t zip_version_needed(uint16_t field) { return field & 0x00FF; }

// True when a local value is nonzero and differs from the central one at its place.
bool descriptor_values_conflict(const DescriptorValues& local, const DescriptorValues& central);

}  // namespace corvane
