#include "engine/crediting.h"

#include <variant>

#include "engine/parts_by_name.h"

namespace corvane {
namespace {

// The reductions whose pieces of a worksheet's merged plan changed it in the rewrite, each
// weighted by the source bytes its piece left out. The used range goes to the reduction
// whose mode the merged plan holds; under an Aggressive plan that took over a Visible
// one, the visible reduction shares in it too, by what the visible rules alone left out,
// and the aggressive one by all that its own rules left out.
std::map<ReductionId, uint64_t> changed_by(const RewriteEffects& effects, const WorksheetEditPlan& plan) {
  std::map<ReductionId, uint64_t> weights;
  if (effects.merged_conditional_formats) weights[ReductionId::ConditionalFormats] = effects.conditional_format_bytes;
  if (effects.dropped_empty_strings) weights[ReductionId::EmptyStrings] = effects.empty_string_bytes;
  if (effects.trimmed_used_range && plan.used_range) {
    if (std::holds_alternative<UsedRangeAggressive>(*plan.used_range)) {
      weights[ReductionId::UsedRangeAggressive] = effects.visible_trim_bytes + effects.aggressive_trim_bytes;
      if (effects.visible_trim_bytes > 0) weights[ReductionId::UsedRange] = effects.visible_trim_bytes;
    } else {
      weights[ReductionId::UsedRange] = effects.visible_trim_bytes;
    }
  }
  return weights;
}

}  // namespace

ChangedParts changed_parts(const WorkbookPlan& plan, const RewriteEffectsByPart& effects,
                           const std::vector<PartEntry>& source, const std::vector<PartEntry>& candidate) {
  ChangedParts changed;
  const PartsByName source_parts(source);
  const PartsByName candidate_parts(candidate);
  for (const auto& [name, ids] : plan.touched_parts) {
    const PartEntry* before = source_parts.find(name);
    const PartEntry* after = candidate_parts.find(name);
    if (before && after && before->size == after->size && before->digest == after->digest) continue;
    std::map<ReductionId, uint64_t> credited;
    if (auto sheet_plan = plan.edits.worksheet_plans.find(name); sheet_plan != plan.edits.worksheet_plans.end()) {
      if (auto done = effects.find(name); done != effects.end())
        for (const auto& [id, weight] : changed_by(done->second, sheet_plan->second))
          if (ids.contains(id)) credited.emplace(id, weight);
    } else {
      for (ReductionId id : ids) credited.emplace(id, 1);
    }
    if (!credited.empty()) changed.emplace(name, std::move(credited));
  }
  return changed;
}

std::vector<ReductionSaving> credit_savings(const InspectedPackage& source, const InspectedPackage& candidate,
                                            const WorkbookPlan& plan, const RewriteEffectsByPart& effects) {
  return attribute_savings(source, candidate, changed_parts(plan, effects, source.parts, candidate.parts));
}

}  // namespace corvane
