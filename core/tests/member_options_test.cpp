/*
 * Checks how a ZIP central directory entry becomes extraction options: the Unix permission mode,
 * taken from the host byte of version_made_by and the external attributes, and the DOS date and
 * time, which are kept when valid and replaced otherwise. Each mode row is run through both
 * member_unix_mode and member_options, so the two must agree on every row.
 */
#include "zip/member_options.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The high byte of version_made_by names the host system and the low byte the specification
// version; 3, 0 and 10 are the ZIP host codes for Unix, MS-DOS and NTFS.
constexpr uint16_t kUnix = 3 << 8 | 30;
constexpr uint16_t kDos = 0 << 8 | 20;
constexpr uint16_t kNtfs = 10 << 8 | 20;

CentralEntry entry(uint16_t made_by, uint32_t attributes) {
  CentralEntry e;
  e.version_made_by = made_by;
  e.external_attributes = attributes;
  return e;
}

TEST(MemberUnixMode, FollowsTheSourceHostAndAttributes) {
  struct Case {
    const char* label;
    uint16_t made_by;
    uint32_t attributes;
    bool directory;
    uint32_t mode;
  };
  // Attributes of zero give 0644 or 0755 on any host. On a Unix host the mode is the upper 16 bits
  // masked to 0777, so 0104755 loses its file type and set-uid bit and gives 0755; if no
  // permission bit is set, the defaults apply. A DOS host uses those high bits when present, else
  // the read-only bit 0x01 picks 0444 or 0555 over 0664 or 0775. Any other host gets the defaults.
  const Case cases[] = {
      {"no attributes: file default", kUnix, 0, false, 0644},
      {"no attributes: directory default", kDos, 0, true, 0755},
      {"unix mode kept", kUnix, 0100600u << 16, false, 0600},
      {"unix directory mode kept", kUnix, (0040750u << 16) | 0x10, true, 0750},
      {"set-id bits and type dropped", kUnix, 0104755u << 16, false, 0755},
      {"high bits win on a DOS host", kDos, (0100640u << 16) | 0x20, false, 0640},
      {"unix host with no mode bits: ordinary file", kUnix, 0x20, false, 0644},
      {"unix host with no mode bits: ordinary directory", kUnix, 0x10, true, 0755},
      {"unix host with only a type: ordinary file", kUnix, 0100000u << 16, false, 0644},
      {"DOS file", kDos, 0x20, false, 0664},
      {"DOS read-only file", kDos, 0x21, false, 0444},
      {"DOS directory", kDos, 0x10, true, 0775},
      {"DOS read-only directory", kDos, 0x11, true, 0555},
      {"other host: file default", kNtfs, 0x20, false, 0644},
      {"other host: directory default", kNtfs, 0x10, true, 0755},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(member_unix_mode(entry(c.made_by, c.attributes), c.directory), c.mode) << c.label;
    EXPECT_EQ(member_options(entry(c.made_by, c.attributes), c.directory).unix_mode, c.mode) << c.label;
  }
}

// Packs years since 1980 into bits 9 to 15, the month into bits 5 to 8 and the day into bits 0 to
// 4, so 2023-06-15 gives 43 << 9 | 6 << 5 | 15 = 22223. Month 13 still fits in its four bits,
// which is how the invalid rows are built.
constexpr uint16_t dos_date(unsigned year, unsigned month, unsigned day) {
  return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}
// Seconds are counted in two-second units, so dos_time(23, 59, 29) is 23:59:58 and a count of 30
// means second 60.
constexpr uint16_t dos_time(unsigned hour, unsigned minute, unsigned two_seconds) {
  return static_cast<uint16_t>(hour << 11 | minute << 5 | two_seconds);
}

TEST(MemberOptions, KeepsAValidDosTimeAndReplacesAnInvalidOne) {
  struct Case {
    const char* label;
    uint16_t date;
    uint16_t time;
    bool valid;
  };
  // 0x0021 is 1980, month 1, day 1, the earliest date. An invalid entry is given that date with
  // time 0. The year 2100 is common because it is a century not divisible by 400.
  const Case cases[] = {
      {"ordinary", dos_date(2023, 6, 15), dos_time(12, 34, 28), true},
      {"leap day", dos_date(2024, 2, 29), dos_time(0, 0, 0), true},
      {"leap day of a century divisible by 400", dos_date(2000, 2, 29), 0, true},
      {"last moment representable", dos_date(2107, 12, 31), dos_time(23, 59, 29), true},
      {"first day representable", 0x0021, 0, true},
      {"February 29 of a common year", dos_date(2023, 2, 29), 0, false},
      {"February 29 of 2100", dos_date(2100, 2, 29), 0, false},
      {"April 31", dos_date(2023, 4, 31), 0, false},
      {"month 13", dos_date(2023, 13, 1), 0, false},
      {"month 0", dos_date(2023, 0, 1), 0, false},
      {"day 0", dos_date(2023, 1, 0), 0, false},
      {"all zero", 0, 0, false},
      {"hour 24", dos_date(2023, 1, 1), dos_time(24, 0, 0), false},
      {"minute 60", dos_date(2023, 1, 1), dos_time(1, 60, 0), false},
      {"second 60", dos_date(2023, 1, 1), dos_time(1, 1, 30), false},
  };
  for (const auto& c : cases) {
    CentralEntry e = entry(kUnix, 0100644u << 16);
    e.dos_date = c.date;
    e.dos_time = c.time;
    EXPECT_EQ(is_valid_dos_date_time(c.date, c.time), c.valid) << c.label;
    EntryOptions o = member_options(e, false);
    EXPECT_EQ(o.dos_date, c.valid ? c.date : 0x0021) << c.label;
    EXPECT_EQ(o.dos_time, c.valid ? c.time : 0) << c.label;
  }
}

}  // namespace
}  // namespace corvane
