// The entry options a recompressed member keeps from its source entry: its permissions
// and its modification time, with ordinary defaults where the source gives none or gives
// nonsense.
#pragma once

#include <cstdint>
#include <optional>

#include "zip/central_entry.h"
#include "zip/writer.h"

namespace corvane {

inline constexpr uint32_t kDefaultFileMode = 0644;
inline constexpr uint32_t kDefaultDirectoryMode = 0755;

// The Unix mode recorded for a source entry, or none: none when its external attributes
// are 0; the high 16 bits when they are not 0; else by host: a DOS host gives 0100664
// (040775 with the DOS directory flag), write bits cleared when the DOS read-only flag is
// set; a Unix host or any other host gives none, since zero mode bits mean the host
// recorded none rather than "nobody may read".
std::optional<uint32_t> source_unix_mode(const CentralEntry& entry);

// The permission bits (0o777) a recompressed member gets: the source mode masked, or
// 0644 for a file and 0755 for a directory when the source records none. A Unix-host
// entry whose permission bits come out 0 gets the defaults as well.
uint32_t member_unix_mode(const CentralEntry& entry, bool is_directory);

// A real date and time: month 1-12, day 1 to the month's length (leap years counted), hour
// at most 23, minute at most 59, two-second count at most 29; any year field.
bool is_valid_dos_date_time(uint16_t dos_date, uint16_t dos_time);

// The options for writing the member: its permissions, and its DOS date and time when
// valid, else 1980-01-01 00:00:00.
EntryOptions member_options(const CentralEntry& entry, bool is_directory);

}  // namespace corvane
