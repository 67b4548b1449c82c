// The fixed list of the ten reductions: ids, id texts, safety levels and descriptions.
// The order of ReductionId is the order in which reductions are planned, attributed and
// listed everywhere.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace corvane {

enum class ReductionId : uint8_t {
  CalcChain = 0,
  ConditionalFormats = 1,
  UsedRange = 2,
  Shapes = 3,
  DefinedNames = 4,
  EmptyStrings = 5,
  ExternalLinks = 6,
  UsedRangeAggressive = 7,
  PivotCacheRecords = 8,
  DataModel = 9,
};

inline constexpr size_t kReductionCount = 10;

// Ordered from the mildest level to the harshest.
enum class Safety : uint8_t {
  Lossless = 0,
  VisiblyLossless = 1,
  Recoverable = 2,
  RequiresRefresh = 3,
  Destructive = 4,
};

using ReductionSet = std::set<ReductionId>;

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

// The ten catalogue entries in id order.
std::vector<ReductionInfo> reduction_catalogue();

}  // namespace corvane
