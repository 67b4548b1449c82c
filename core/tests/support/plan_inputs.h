// Planning contexts built by hand for the reduction tests: a member table, the metadata
// kept in memory, worksheet scans and blank styles, and short texts of edits for table
// comparisons.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/package_limits.h"
#include "package/inspect.h"
#include "reductions/edit.h"
#include "reductions/reduction.h"
#include "sheet/scan.h"
#include "sheet/styles.h"

namespace corvane::test {

struct PlanInputs {
  InspectedPackage package;
  PackageLimits limits;
  SheetScans sheet_scans;
  BlankStyles blank_styles;
  RunContext* run = nullptr;  // none: plans see no stop

  PlanContext context() const { return {package, package.metadata_parts, limits, sheet_scans, blank_styles, run}; }

  // Appends a member to the table.
  PartEntry& add_part(std::string name, std::string kind = "other", std::optional<std::string> content_type = {},
                      uint64_t compressed_size = 0);
  void add_directory(std::string name);
  // Keeps bytes in memory under the member's lower-cased name.
  void keep(std::string_view name, std::string bytes);
  // A member whose bytes are kept.
  PartEntry& add_kept_part(std::string name, std::string kind, std::string bytes);
};

// "RemovePart xl/calcChain.xml", "SetRootAttribute x saveData=0", "WorksheetEdit s", ...
std::string edit_summary(const Edit& edit);
std::vector<std::string> edit_summaries(const std::vector<Edit>& edits);

// The text reads to its end with the strict XML reader, with one root element and every
// element closed.
::testing::AssertionResult is_well_formed_xml(std::string_view text);

}  // namespace corvane::test
