/*
 * Pins the default PackageLimits, the two XmlBudget presets built from them along with their error
 * texts, and how charge_metadata_bytes checks a single metadata part's size against a running
 * total.
 */
#include <gtest/gtest.h>

#include "base/package_limits.h"

namespace corvane {
namespace {

TEST(PackageLimits, DefaultsAreTheFixedValues) {
  PackageLimits l;
  // Listed in field order; the sizes are in bytes: 512 MiB of input, 528 MiB of output, 16 MiB of
  // central directory, 1 GiB per member, 2 GiB in total, and 32 MiB per metadata part and in
  // total.
  const uint64_t expected[] = {536870912, 553648128, 10000,    16777216, 1073741824, 2147483648, 33554432, 33554432,
                               67108864,  268435456, 67108864, 4000000,  64,         500000,     200000};
  const uint64_t actual[] = {l.max_input_bytes,
                             l.max_output_bytes,
                             l.max_entries,
                             l.max_central_directory_bytes,
                             l.max_member_bytes,
                             l.max_total_bytes,
                             l.max_metadata_part_bytes,
                             l.max_total_metadata_bytes,
                             l.max_drawing_part_bytes,
                             l.max_total_drawing_bytes,
                             l.max_workbook_part_bytes,
                             l.max_workbook_xml_events,
                             l.max_xml_depth,
                             l.max_metadata_xml_events,
                             l.max_relationships};
  // Adding a field to PackageLimits changes its size and stops the build here until both arrays
  // list it.
  static_assert(sizeof(PackageLimits) == 15 * sizeof(uint64_t));
  for (size_t i = 0; i < 15; ++i) EXPECT_EQ(actual[i], expected[i]) << "field " << i;
  // 553648128 - 536870912 = 16777216, so output may exceed input by 16 MiB.
  EXPECT_EQ(l.max_output_bytes - l.max_input_bytes, 16u << 20);
}

TEST(XmlBudget, TwoBudgetsAndTheirTexts) {
  PackageLimits l;
  // Both presets share max_xml_depth, while their byte and event limits come from their own
  // fields.
  XmlBudget m = XmlBudget::metadata(l), w = XmlBudget::workbook(l);
  EXPECT_EQ(m.max_bytes, l.max_metadata_part_bytes);
  EXPECT_EQ(m.max_events, l.max_metadata_xml_events);
  EXPECT_EQ(m.max_depth, l.max_xml_depth);
  EXPECT_EQ(w.max_bytes, l.max_workbook_part_bytes);
  EXPECT_EQ(w.max_events, l.max_workbook_xml_events);
  EXPECT_EQ(w.max_depth, l.max_xml_depth);
  // display() puts the resource-limit prefix before the text that text() returns.
  EXPECT_EQ(m.bytes_exceeded().display(), "resource limit exceeded: metadata XML bytes");
  EXPECT_EQ(m.events_exceeded().text(), "metadata XML event count");
  EXPECT_EQ(m.depth_exceeded().text(), "metadata XML nesting depth");
  EXPECT_EQ(w.bytes_exceeded().text(), "workbook XML bytes");
  EXPECT_EQ(w.events_exceeded().text(), "workbook XML event count");
  EXPECT_EQ(w.depth_exceeded().text(), "workbook XML nesting depth");
}

TEST(ChargeMetadataBytes, PartLimitTotalLimitAndOverflow) {
  PackageLimits l;
  struct Case {
    uint64_t start, size;
    const char* error;  // nullptr: accepted
    uint64_t total_after;
  };
  // The part limit is checked against the size alone, before the total is touched. A size within
  // it is then added and stored, even when the sum passes the total limit: 33554422 + 10 equals
  // the limit and passes, while + 11 is refused with 33554433 stored. A sum that would wrap past
  // UINT64_MAX is refused and the total is left as it was.
  const Case cases[] = {
      {0, 33554432, nullptr, 33554432},
      {0, 33554433, "metadata part bytes", 0},
      {100, 33554433, "metadata part bytes", 100},            // total unchanged
      {33554432 - 10, 10, nullptr, 33554432},                 // equal to the limit passes
      {33554432 - 10, 11, "total metadata bytes", 33554433},  // stored, then refused
      {UINT64_MAX - 5, 6, "metadata size overflow", UINT64_MAX - 5},
  };
  for (const auto& c : cases) {
    uint64_t total = c.start;
    auto r = charge_metadata_bytes(c.size, total, l);
    if (c.error) {
      ASSERT_FALSE(r) << c.size;
      EXPECT_EQ(r.error().kind(), ErrorKind::ResourceLimit);
      EXPECT_EQ(r.error().text(), c.error);
    } else {
      EXPECT_TRUE(r) << c.size;
    }
    EXPECT_EQ(total, c.total_after);
  }
}

TEST(ChargeMetadataBytes, SuccessiveCharges) {
  PackageLimits l;
  uint64_t total = 0;
  // Four charges of 8388608 bring the total to exactly 33554432, which is allowed. One more byte
  // then crosses the total limit, not the part limit.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(charge_metadata_bytes(8388608, total, l)) << i;
  auto r = charge_metadata_bytes(1, total, l);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "total metadata bytes");
}

}  // namespace
}  // namespace corvane
