/*
 * Works out what a recompressed member keeps from its source central entry: Unix permission bits
 * taken from the external attributes, or from DOS attribute bits when the host is DOS, and the DOS
 * date and time when they form a real date. source_unix_mode reads the raw mode, member_unix_mode
 * masks it and falls back to defaults, and member_options puts both results into the writer's
 * EntryOptions.
 */
#include "zip/member_options.h"

#include "zip/format.h"

namespace corvane {

namespace {

bool is_leap(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned days_in_month(unsigned year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap(year)) return 29;
  // The caller has already checked month is 1 to 12, so month - 1 is always a valid index.
  return kDays[month - 1];
}

uint8_t host_of(const CentralEntry& entry) { return static_cast<uint8_t>(entry.version_made_by >> 8); }

}  // namespace

std::optional<uint32_t> source_unix_mode(const CentralEntry& entry) {
  const uint32_t attributes = entry.external_attributes;
  if (attributes == 0) return std::nullopt;
  if (uint32_t high = attributes >> 16; high != 0) return high;
  if (host_of(entry) != kHostDos) return std::nullopt;
  // On a read-only entry the 0555 mask keeps only permission bits: a read-only DOS file gives 0444
  // and a read-only directory 0555.
  uint32_t mode = (attributes & kDosDirectoryFlag) ? 0040775 : 0100664;
  if (attributes & kDosReadOnlyFlag) mode &= 0555;
  return mode;
}

uint32_t member_unix_mode(const CentralEntry& entry, bool is_directory) {
  const uint32_t fallback = is_directory ? kDefaultDirectoryMode : kDefaultFileMode;
  std::optional<uint32_t> mode = source_unix_mode(entry);
  if (!mode) return fallback;
  uint32_t permissions = *mode & 0777;
  // Example: high bits 0100000 (a regular file with no permission bits) on a Unix host give 0
  // here, so the member gets 0644 instead.
  if (permissions == 0 && host_of(entry) == kHostUnix) return fallback;
  return permissions;
}

bool is_valid_dos_date_time(uint16_t dos_date, uint16_t dos_time) {
  const unsigned day = dos_date & 0x1F;
  const unsigned month = (dos_date >> 5) & 0x0F;
  // The 7-bit year field gives years 1980 to 2107, and all of them are accepted.
  const unsigned year = 1980 + (dos_date >> 9);
  const unsigned two_seconds = dos_time & 0x1F;
  const unsigned minute = (dos_time >> 5) & 0x3F;
  const unsigned hour = dos_time >> 11;
  if (month < 1 || month > 12) return false;
  if (day < 1 || day > days_in_month(year, month)) return false;
  return hour <= 23 && minute <= 59 && two_seconds <= 29;
}

EntryOptions member_options(const CentralEntry& entry, bool is_directory) {
  EntryOptions options;
  options.unix_mode = member_unix_mode(entry, is_directory);
  // On an invalid stamp the date and time stay as EntryOptions initialises them.
  if (is_valid_dos_date_time(entry.dos_date, entry.dos_time)) {
    options.dos_date = entry.dos_date;
    options.dos_time = entry.dos_time;
  }
  return options;
}

}  // namespace corvane
