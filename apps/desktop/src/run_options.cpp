/*
 * Turns the run command's page arguments into one batch's RunOptions. Reduction items become a
 * checked set and the percent becomes a fraction, while the limits and the absent deadline stay
 * fixed.
 */
#include "run_options.h"

namespace corvane {

PackageLimits fixed_package_limits() { return PackageLimits{}; }

std::expected<ReductionSet, std::string> reduction_set_from(const std::vector<std::string>& items) {
  auto set = parse_reduction_selection(items);
  if (!set) return std::unexpected("Unknown reduction: " + set.error());
  return set;
}

RunOptions batch_run_options(const std::string& output, ReductionSet reductions, double min_saving_percent,
                             StopFlag stop_flag) {
  RunOptions options;
  options.output_dir = std::filesystem::path(output);
  options.deadline = std::nullopt;
  options.reductions = std::move(reductions);
  options.limits = fixed_package_limits();
  // The page sends a percent, so 12.5 becomes 0.125 here.
  options.min_saving_fraction = min_saving_percent / 100.0;
  options.stop_flag = std::move(stop_flag);
  return options;
}

}  // namespace corvane
