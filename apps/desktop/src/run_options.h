// What `run_batch` makes of the page's arguments: the reduction set from ids and
// selection keywords, the fixed resource limits, and the batch's RunOptions.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "base/package_limits.h"
#include "base/run.h"
#include "reductions/registry.h"

namespace corvane {

// The limits of every batch: the defaults of PackageLimits, which hold the values; no
// setting, file or argument changes them.
PackageLimits fixed_package_limits();

// parse_reduction_selection of the items. Fails with "Unknown reduction: {item}".
std::expected<ReductionSet, std::string> reduction_set_from(const std::vector<std::string>& items);

// The options of one batch: the output folder as given, no deadline, the fixed limits,
// min_saving_fraction = percent / 100 (no range check), and the shared stop flag.
RunOptions batch_run_options(const std::string& output, ReductionSet reductions, double min_saving_percent,
                             StopFlag stop_flag);

}  // namespace corvane
