#include "engine/reduction_stages.h"

#include <map>
#include <string_view>
#include <unordered_map>

#include "engine/edited_copies.h"
#include "engine/element_removal.h"
#include "package/checked_source.h"
#include "sheet/verify.h"
#include "xml/reader.h"
#include "zip/byte_streams.h"
#include "zip/reader.h"

namespace corvane {
namespace {

constexpr std::string_view kChangedWhileChecking = "source changed while checking ";

// The members by stored name, the first of each name, so that finding one of thousands
// of touched or streamed members costs a lookup, not a walk of the member table.
class PartsByName {
 public:
  explicit PartsByName(const std::vector<PartEntry>& parts) {
    for (const PartEntry& p : parts) by_name_.emplace(p.name, &p);
  }
  const PartEntry* find(const std::string& name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<std::string_view, const PartEntry*> by_name_;
};

// Opens one member on each side by its stored name and hands the checked source stream
// and the candidate stream to `check`; then proves the source member unchanged, a proof
// that fails standing before a failure of the check.
template <class Check>
Status with_both_members(const ZipArchive& source, const ZipArchive& candidate, const PartsByName& parts,
                         const std::string& name, RunContext& ctx, Check check) {
  const PartEntry* part = parts.find(name);
  if (!part) return fail(CoreError::verification(std::string(kChangedWhileChecking) + name));
  TRY_ASSIGN(ZipEntryStream source_stream, source.open_entry_by_name(name));
  TRY_ASSIGN(ZipEntryStream candidate_stream, candidate.open_entry_by_name(name));
  CheckedSource checked(source_stream, *part, std::string(kChangedWhileChecking));
  MeteredSource metered(checked, ctx.meter);
  ZipEntrySource written(candidate_stream);
  TRY(checked.finish_after(check(metered, written)));
  ctx.meter.finish_member(part->size);
  return ok();
}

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

ChangedParts changed_parts(const ReductionStages& stages, const std::map<std::string, RewriteEffects>& effects,
                           const std::vector<PartEntry>& source, const std::vector<PartEntry>& candidate) {
  ChangedParts changed;
  const PartsByName source_parts(source);
  const PartsByName candidate_parts(candidate);
  for (const auto& [name, ids] : stages.touched_parts) {
    const PartEntry* before = source_parts.find(name);
    const PartEntry* after = candidate_parts.find(name);
    if (before && after && before->size == after->size && before->digest == after->digest) continue;
    std::map<ReductionId, uint64_t> credited;
    if (auto plan = stages.edits.worksheet_plans.find(name); plan != stages.edits.worksheet_plans.end()) {
      if (auto done = effects.find(name); done != effects.end())
        for (const auto& [id, weight] : changed_by(done->second, plan->second))
          if (ids.contains(id)) credited.emplace(id, weight);
    } else {
      for (ReductionId id : ids) credited.emplace(id, 1);
    }
    if (!credited.empty()) changed.emplace(name, std::move(credited));
  }
  return changed;
}

const WorksheetScan& scan_of(const SheetScans& scans, const std::string& part_name) {
  static const WorksheetScan kEmpty;
  auto it = scans.find(part_name);
  return it == scans.end() ? kEmpty : it->second;
}

Result<ReductionStages> prepare_reductions(const File& source, const InspectedPackage& package, RunContext& ctx,
                                           IdleSheets idle_sheets) {
  const RunOptions& options = ctx.options;
  ReductionStages stages;
  if (auto styles = package.metadata_parts.find("xl/styles.xml"); styles != package.metadata_parts.end())
    stages.blank_styles = analyse_styles(styles->second);
  if (any_needs_sheet_scan(options.reductions)) {
    TRY_ASSIGN(stages.scans, scan_worksheets(source, package.parts, package.metadata_parts, stages.blank_styles,
                                             options.limits, ctx));
  }
  const PlanContext context{package, package.metadata_parts, options.limits, stages.scans, stages.blank_styles,
                            &ctx, idle_sheets};
  TRY_ASSIGN(PlannedReductions planned, plan_reductions(context, options.reductions));
  stages.touched_parts = std::move(planned.touched_parts);

  TRY_ASSIGN(ZipArchive archive, ZipArchive::open(source));
  TRY_ASSIGN(stages.edits, apply_part_edits(archive, package.parts, package.metadata_parts, std::move(planned.edits),
                                            options.limits.max_metadata_part_bytes, ctx));
  TRY(check_edited_copies(stages.edits, package.metadata_parts, archive, options.limits.max_metadata_part_bytes, ctx));
  return stages;
}

Status check_streamed_members(const File& source, const File& candidate, const std::vector<PartEntry>& parts,
                              const ReductionStages& stages, RunContext& ctx) {
  const PartEdits& edits = stages.edits;
  if (edits.worksheet_plans.empty() && edits.element_removals.empty()) return ok();
  TRY_ASSIGN(ZipArchive source_archive, ZipArchive::open(source));
  TRY_ASSIGN(ZipArchive candidate_archive, ZipArchive::open(candidate));
  const PartsByName by_name(parts);

  for (const auto& [name, plan] : edits.worksheet_plans) {
    TRY(with_both_members(source_archive, candidate_archive, by_name, name, ctx, [&](ByteSource& src, ByteSource& cand) {
      XmlReader source_reader(src);
      XmlReader candidate_reader(cand);
      return verify_worksheet(source_reader, candidate_reader, plan, scan_of(stages.scans, name), name, ctx);
    }));
  }
  for (const auto& [name, element] : edits.element_removals) {
    TRY(with_both_members(source_archive, candidate_archive, by_name, name, ctx, [&](ByteSource& src, ByteSource& cand) {
      return verify_element_removal(src, cand, element, name, ctx);
    }));
  }
  return ok();
}

}  // namespace corvane
