#include "reductions/reduction.h"

#include <unordered_map>

#include "reductions/calc_chain.h"
#include "reductions/conditional_formats.h"
#include "reductions/data_model.h"
#include "reductions/defined_names.h"
#include "reductions/empty_strings.h"
#include "reductions/external_links.h"
#include "reductions/pivot_cache_records.h"
#include "reductions/shapes.h"
#include "reductions/used_range.h"

namespace corvane {
namespace {

// A reduction reached through its plan function; its fixed values come from the
// registry. No data: one constant instance per reduction.
template <ReductionId Id, auto PlanFunction>
class PlannedBy final : public Reduction {
 public:
  ReductionId id() const override { return Id; }
  Safety safety() const override { return reduction_safety(Id); }
  std::string_view description() const override { return reduction_description(Id); }
  bool needs_sheet_scan() const override { return reduction_needs_sheet_scan(Id); }
  Result<std::vector<Edit>> plan(const PlanContext& context) const override { return PlanFunction(context); }
};

const PlannedBy<ReductionId::CalcChain, plan_calc_chain> kCalcChain;
const PlannedBy<ReductionId::ConditionalFormats, plan_conditional_formats> kConditionalFormats;
const PlannedBy<ReductionId::UsedRange, plan_used_range_visible> kUsedRange;
const PlannedBy<ReductionId::Shapes, plan_shapes> kShapes;
const PlannedBy<ReductionId::DefinedNames, plan_defined_names> kDefinedNames;
const PlannedBy<ReductionId::EmptyStrings, plan_empty_strings> kEmptyStrings;
const PlannedBy<ReductionId::ExternalLinks, plan_external_links> kExternalLinks;
const PlannedBy<ReductionId::UsedRangeAggressive, plan_used_range_aggressive> kUsedRangeAggressive;
const PlannedBy<ReductionId::PivotCacheRecords, plan_pivot_cache_records> kPivotCacheRecords;
const PlannedBy<ReductionId::DataModel, plan_data_model> kDataModel;

const ReductionTable kTable{&kCalcChain,    &kConditionalFormats, &kUsedRange,           &kShapes,
                            &kDefinedNames, &kEmptyStrings,       &kExternalLinks,       &kUsedRangeAggressive,
                            &kPivotCacheRecords, &kDataModel};

// Stored name -> compressed size of the first member of that name.
std::unordered_map<std::string_view, uint64_t> compressed_sizes(const InspectedPackage& package) {
  std::unordered_map<std::string_view, uint64_t> sizes;
  for (const PartEntry& part : package.parts) sizes.emplace(part.name, part.compressed_size);
  return sizes;
}

uint64_t size_or_zero(const std::unordered_map<std::string_view, uint64_t>& sizes, std::string_view name) {
  auto it = sizes.find(name);
  return it == sizes.end() ? 0 : it->second;
}

}  // namespace

Status plan_heartbeat(const PlanContext& context, uint64_t& work) {
  ++work;
  if (!context.run) return ok();
  return heartbeat_if_due(*context.run, ProgressStage::Read, work);
}

const ReductionTable& reduction_table() { return kTable; }

const Reduction& reduction(ReductionId id) { return *kTable[static_cast<size_t>(id)]; }

bool any_needs_sheet_scan(const ReductionSet& selection) { return any_needs_sheet_scan(selection, kTable); }

bool any_needs_sheet_scan(const ReductionSet& selection, const ReductionTable& table) {
  for (ReductionId id : selection)
    if (table[static_cast<size_t>(id)]->needs_sheet_scan()) return true;
  return false;
}

Result<PlannedReductions> plan_reductions(const PlanContext& context, const ReductionSet& selection) {
  return plan_reductions(context, selection, kTable);
}

Result<PlannedReductions> plan_reductions(const PlanContext& context, const ReductionSet& selection,
                                          const ReductionTable& table) {
  PlannedReductions planned;
  for (ReductionId id : all_reduction_ids()) {
    const Reduction& r = *table[static_cast<size_t>(id)];
    if (r.needs_sheet_scan() && context.sheet_scans.empty()) continue;
    if (context.run) TRY(heartbeat(*context.run, ProgressStage::Read));
    // Every reduction is planned, selected or not: a workbook one of them cannot read
    // fails whatever the selection.
    TRY_ASSIGN(std::vector<Edit> edits, r.plan(context));
    if (!selection.contains(id)) continue;
    for (Edit& edit : edits) {
      planned.touched_parts[edit_part_name(edit)].insert(id);
      planned.edits.push_back(std::move(edit));
    }
  }
  return planned;
}

std::vector<ReductionSaving> attribute_savings(const InspectedPackage& source, const InspectedPackage& candidate,
                                               const TouchedParts& touched_parts) {
  auto source_sizes = compressed_sizes(source);
  auto candidate_sizes = compressed_sizes(candidate);
  std::map<ReductionId, uint64_t> totals;
  for (const auto& [part_name, ids] : touched_parts) {
    uint64_t before = size_or_zero(source_sizes, part_name);
    uint64_t after = size_or_zero(candidate_sizes, part_name);
    if (after >= before || ids.empty()) continue;
    uint64_t saved = before - after;
    uint64_t share = saved / ids.size();
    uint64_t remainder = saved % ids.size();
    bool first = true;
    for (ReductionId id : ids) {
      totals[id] += first ? share + remainder : share;
      first = false;
    }
  }
  std::vector<ReductionSaving> savings;
  for (const auto& [id, bytes] : totals) savings.push_back(ReductionSaving{id, bytes});
  return savings;
}

}  // namespace corvane
