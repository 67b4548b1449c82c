// The ids of the ten reductions and a choice of them: what the options of a run select
// and what its results credit savings to. What each reduction is and does is the
// registry's (reductions/registry.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>

namespace corvane {

// The order of ReductionId is the order in which reductions are planned, attributed and
// listed everywhere.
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

using ReductionSet = std::set<ReductionId>;

// Compressed bytes credited to one reduction.
struct ReductionSaving {
  ReductionId id;
  uint64_t bytes = 0;

  bool operator==(const ReductionSaving&) const = default;
};

}  // namespace corvane
