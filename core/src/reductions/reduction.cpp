/*
 * Binds each reduction id to its plan function through one stateless template instance and gathers
 * the instances in a table indexed by ReductionId. plan_reductions walks the ids in order and runs
 * every plan, but keeps edits and touched parts only for the selected reductions.
 * attribute_savings compares the source and candidate member tables part by part, turns each
 * shrink into a credit, splits that credit among the part's reductions by weight, and finally caps
 * the totals at what the whole file saved.
 */
#include "reductions/reduction.h"

#include <algorithm>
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

// reduction() and plan_reductions index this array by the numeric value of the id, so entry i must
// be the instance whose Id has value i, and this order must follow ReductionId's.
const ReductionTable kTable{&kCalcChain,         &kConditionalFormats, &kUsedRange,     &kShapes,
                            &kDefinedNames,      &kEmptyStrings,       &kExternalLinks, &kUsedRangeAggressive,
                            &kPivotCacheRecords, &kDataModel};

// Stored name -> the first member of that name.
std::unordered_map<std::string_view, const PartEntry*> members_by_name(const InspectedPackage& package) {
  std::unordered_map<std::string_view, const PartEntry*> members;
  // emplace leaves an existing key alone, so with duplicate stored names the first member wins;
  // the keys view part.name, so the package must outlive the map.
  for (const PartEntry& part : package.parts) members.emplace(part.name, &part);
  return members;
}

const PartEntry* find_member(const std::unordered_map<std::string_view, const PartEntry*>& members,
                             std::string_view name) {
  auto it = members.find(name);
  return it == members.end() ? nullptr : it->second;
}

// What the edits of a part that shrank by `saved` compressed bytes are credited (see
// attribute_savings).
uint64_t edits_credit(const PartEntry& before, const PartEntry* after, uint64_t saved) {
  // A member the candidate no longer holds was removed outright, and the caller passes its whole
  // source compressed size as `saved`.
  if (!after) return saved;
  if (after->size >= before.size) return 0;
  // The compressed size is scaled by the fraction of decompressed bytes removed; 128-bit
  // arithmetic keeps the product of two 64-bit sizes from overflowing. Example: compressed 1000,
  // size 10000 -> 6000 gives 1000 x 4000 / 10000 = 400, then capped at `saved`.
  const auto share = static_cast<unsigned __int128>(before.compressed_size) * (before.size - after->size) / before.size;
  return static_cast<uint64_t>(std::min<unsigned __int128>(share, saved));
}

// `amount` x `part` / `whole`, rounded down (`part` at most `whole`, `whole` not 0).
uint64_t scaled(uint64_t amount, uint64_t part, uint64_t whole) {
  // Example: scaled(100, 1, 3) = 33; the 128-bit product cannot overflow before the division.
  return static_cast<uint64_t>(static_cast<unsigned __int128>(amount) * part / whole);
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
    // Such a reduction yields no edits even when selected, and its plan never runs on missing
    // scans.
    if (r.needs_sheet_scan() && context.sheet_scans.empty()) continue;
    if (context.run) TRY(heartbeat(*context.run, ProgressStage::Read));
    // Every reduction is planned, selected or not: a workbook one of them cannot read
    // fails whatever the selection.
    TRY_ASSIGN(std::vector<Edit> edits, r.plan(context));
    // Edits of unselected reductions are dropped only after a successful plan, so their errors
    // still stop planning.
    if (!selection.contains(id)) continue;
    for (Edit& edit : edits) {
      // A part is keyed by the name the edit carries, and the set collects every selected
      // reduction whose edits name it.
      planned.touched_parts[edit_part_name(edit)].insert(id);
      planned.edits.push_back(std::move(edit));
    }
  }
  return planned;
}

std::vector<ReductionSaving> attribute_savings(const InspectedPackage& source, const InspectedPackage& candidate,
                                               const ChangedParts& changed_parts) {
  const auto source_members = members_by_name(source);
  const auto candidate_members = members_by_name(candidate);
  std::map<ReductionId, uint64_t> totals;
  for (const auto& [part_name, weights] : changed_parts) {
    const PartEntry* before = find_member(source_members, part_name);
    // A part absent from the source has nothing to credit, and one without weights has nobody to
    // credit.
    if (!before || weights.empty()) continue;
    const PartEntry* after = find_member(candidate_members, part_name);
    const uint64_t after_size = after ? after->compressed_size : 0;
    // No totals entry is created here, so a reduction whose parts never shrank is left out of the
    // result.
    if (after_size >= before->compressed_size) continue;
    const uint64_t credit = edits_credit(*before, after, before->compressed_size - after_size);
    uint64_t weight_sum = 0;
    for (const auto& [id, weight] : weights) weight_sum += weight;
    uint64_t given = 0;
    for (const auto& [id, weight] : weights) {
      // Example: credit 10 with weights {A:1, B:2} gives A 3 and B 6; with all weights 0 and three
      // reductions each gets 3.
      const uint64_t share = weight_sum == 0 ? credit / weights.size() : scaled(credit, weight, weight_sum);
      totals[id] += share;
      given += share;
    }
    // The map is ordered by id, so begin() is the lowest id; in the example above A also takes the
    // 1 left over.
    totals[weights.begin()->first] += credit - given;
  }
  uint64_t credited = 0;
  for (const auto& [id, bytes] : totals) credited += bytes;
  // A candidate file no smaller than the source gives a file saving of 0, which scales every total
  // to 0.
  const uint64_t file_saving = source.file_bytes > candidate.file_bytes ? source.file_bytes - candidate.file_bytes : 0;
  std::vector<ReductionSaving> savings;
  for (const auto& [id, bytes] : totals)
    savings.push_back(ReductionSaving{id, credited > file_saving ? scaled(bytes, file_saving, credited) : bytes});
  return savings;
}

std::vector<ReductionSaving> attribute_savings(const InspectedPackage& source, const InspectedPackage& candidate,
                                               const TouchedParts& touched_parts) {
  ChangedParts equal;
  for (const auto& [part_name, ids] : touched_parts) {
    auto& weights = equal[part_name];
    // Every touching reduction gets weight 1, so each part's credit is split evenly.
    for (ReductionId id : ids) weights[id] = 1;
  }
  return attribute_savings(source, candidate, equal);
}

}  // namespace corvane
