#include "run_options.h"

namespace corvane {

PackageLimits fixed_package_limits() {
  PackageLimits l;
  l.max_input_bytes = 536'870'912;
  l.max_output_bytes = 553'648'128;
  l.max_entries = 10'000;
  l.max_central_directory_bytes = 16'777'216;
  l.max_member_bytes = 1'073'741'824;
  l.max_total_bytes = 2'147'483'648;
  l.max_metadata_part_bytes = 33'554'432;
  l.max_total_metadata_bytes = 33'554'432;
  l.max_drawing_part_bytes = 67'108'864;
  l.max_total_drawing_bytes = 268'435'456;
  l.max_workbook_part_bytes = 67'108'864;
  l.max_workbook_xml_events = 4'000'000;
  l.max_xml_depth = 64;
  l.max_metadata_xml_events = 500'000;
  l.max_relationships = 200'000;
  return l;
}

std::expected<ReductionSet, std::string> reduction_set_from(const std::vector<std::string>& items) {
  ReductionSet set;
  for (const std::string& item : items) {
    if (item == "all") {
      set = ReductionSet(all_reduction_ids().begin(), all_reduction_ids().end());
    } else if (item == "lossless") {
      set = default_reductions();
    } else if (item == "none") {
      set.clear();
    } else if (auto id = parse_reduction_id(item)) {
      set.insert(*id);
    } else {
      return std::unexpected("Unknown reduction: " + item);
    }
  }
  return set;
}

RunOptions batch_run_options(const std::string& output, ReductionSet reductions, double min_saving_percent,
                             StopFlag stop_flag) {
  RunOptions options;
  options.output_dir = std::filesystem::path(output);
  options.deadline = std::nullopt;
  options.reductions = std::move(reductions);
  options.limits = fixed_package_limits();
  options.min_saving_fraction = min_saving_percent / 100.0;
  options.stop_flag = std::move(stop_flag);
  return options;
}

}  // namespace corvane
