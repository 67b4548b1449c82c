// The ceilings that bound everything the core reads or keeps from an untrusted file.
// Every comparison is "greater than": a value equal to its limit passes.
#pragma once

#include <cstdint>
#include <string>

#include "base/core_error.h"

namespace corvane {

// The metadata part and relationship limits leave room for a sheet at Excel's own
// hyperlink maximum: 65,530 hyperlinks, whose relationships part Excel writes at about
// 11 MB (more with longer addresses).
struct PackageLimits {
  uint64_t max_input_bytes = 536'870'912;   // 512 MiB
  uint64_t max_output_bytes = 553'648'128;  // 528 MiB
  uint64_t max_entries = 10'000;
  uint64_t max_central_directory_bytes = 16'777'216;  // 16 MiB
  uint64_t max_member_bytes = 1'073'741'824;          // 1 GiB
  uint64_t max_total_bytes = 2'147'483'648;           // 2 GiB
  uint64_t max_metadata_part_bytes = 33'554'432;      // 32 MiB
  uint64_t max_total_metadata_bytes = 33'554'432;     // 32 MiB
  uint64_t max_drawing_part_bytes = 67'108'864;       // 64 MiB
  uint64_t max_total_drawing_bytes = 268'435'456;     // 256 MiB
  uint64_t max_workbook_part_bytes = 67'108'864;      // 64 MiB
  uint64_t max_workbook_xml_events = 4'000'000;
  uint64_t max_xml_depth = 64;
  uint64_t max_metadata_xml_events = 500'000;
  uint64_t max_relationships = 200'000;
};

// The limits one strict XML parse obeys. `kind` fills the budget texts
// "{} XML bytes", "{} XML event count" and "{} XML nesting depth".
struct XmlBudget {
  std::string kind;
  uint64_t max_bytes = 0;
  uint64_t max_events = 0;
  uint64_t max_depth = 0;

  static XmlBudget metadata(const PackageLimits& limits);
  static XmlBudget workbook(const PackageLimits& limits);

  CoreError bytes_exceeded() const;
  CoreError events_exceeded() const;
  CoreError depth_exceeded() const;
};

// Charges the declared size of one metadata part against the package's running total.
// The total is unchanged when the part alone is too large; otherwise it is updated before
// the total limit is tested.
Status charge_metadata_bytes(uint64_t size, uint64_t& running_total, const PackageLimits& limits);

}  // namespace corvane
