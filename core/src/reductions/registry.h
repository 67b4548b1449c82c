// The fixed list of the ten reductions: id texts, safety levels and descriptions, over
// the ids of base/reduction_ids.h.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/reduction_ids.h"

namespace corvane {

// Ordered from the mildest level to the harshest.
enum class Safety : uint8_t {
  Lossless = 0,
  VisiblyLossless = 1,
  Recoverable = 2,
  RequiresRefresh = 3,
  Destructive = 4,
};

struct ReductionInfo {
  std::string_view slug;
  std::string_view describe;
  ReductionId id;
  Safety safety;
  bool default_on;
};

// All ten ids in ascending order.
const std::array<ReductionId, kReductionCount>& all_reduction_ids();

std::string_view reduction_slug(ReductionId id);
std::string_view reduction_description(ReductionId id);
Safety reduction_safety(ReductionId id);
bool reduction_needs_sheet_scan(ReductionId id);
std::string_view safety_name(Safety safety);

// The reduction whose id text equals `text` byte for byte, or nothing.
std::optional<ReductionId> parse_reduction_id(std::string_view text);

// calc-chain and every reduction whose safety is at most Recoverable.
ReductionSet default_reductions();

// The selection a list of items names, the items taken in order: "all" makes the set all
// ten reductions, "lossless" the default selection (default_reductions), "none" empty;
// any other item must be an id text, which is added. Compared exactly. The one reading
// of these keywords, for the run command and the benchmarks alike. Fails with the first
// item that is none of these.
std::expected<ReductionSet, std::string> parse_reduction_selection(std::span<const std::string> items);

// The ten catalogue entries in id order.
std::vector<ReductionInfo> reduction_catalogue();

}  // namespace corvane
