#include "engine/checks.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "base/side_task.h"
#include "engine/element_removal.h"
#include "engine/parts_by_name.h"
#include "engine/verify_candidate.h"
#include "package/checked_source.h"
#include "sheet/verify.h"
#include "xml/reader.h"
#include "zip/byte_streams.h"

namespace corvane {
namespace {

constexpr std::string_view kChangedWhileChecking = "source changed while checking ";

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

// The source bytes the checks read: every streamed member and every member copied
// unchanged (a body rewritten in memory is checked by its digest alone).
uint64_t checked_bytes(const std::vector<PartEntry>& parts, const PartEdits& edits,
                       const std::set<std::string>& streamed) {
  uint64_t total = 0;
  for (const PartEntry& part : parts)
    if (!edits.removed.contains(part.name) && (streamed.contains(part.name) || !edits.rewritten.contains(part.name)))
      total += part.size;
  return total;
}

}  // namespace

PackageLimits candidate_limits(const PackageLimits& limits) {
  PackageLimits candidate = limits;
  candidate.max_input_bytes = limits.max_output_bytes;
  return candidate;
}

CoreError copy_inspection_error(CoreError error) {
  switch (error.kind()) {
    case ErrorKind::Zip:
    case ErrorKind::Package:
    case ErrorKind::Other:
    case ErrorKind::Unsupported:
    case ErrorKind::NotWorkbook:
      return CoreError::verification("the written copy failed its own inspection: " + error.display());
    case ErrorKind::Io:
    case ErrorKind::ResourceLimit:
    case ErrorKind::Verification:
    case ErrorKind::Cancelled: break;
  }
  return error;
}

Status check_streamed_members(const ZipArchive& source, const ZipArchive& candidate,
                              const std::vector<PartEntry>& parts, const WorkbookPlan& plan,
                              const PackageLimits& limits, RunContext& ctx) {
  const PartEdits& edits = plan.edits;
  if (edits.worksheet_plans.empty() && edits.element_removals.empty()) return ok();
  const PartsByName by_name(parts);
  // Each member's check is a pass of its own, offered to the pool; they are taken in
  // order, so the first that fails in that order is the error.
  std::vector<std::unique_ptr<SideTask<std::monostate>>> checks;
  auto offer = [&](const std::string& name, auto check) {
    checks.push_back(
        std::make_unique<SideTask<std::monostate>>(ctx, [&, name, check](RunContext& c) -> Result<std::monostate> {
          TRY(with_both_members(source, candidate, by_name, name, c,
                                [&](ByteSource& src, ByteSource& cand) { return check(src, cand, c); }));
          return std::monostate{};
        }));
  };
  for (const auto& [name, sheet_plan] : edits.worksheet_plans) {
    offer(name, [&, &name = name, &sheet_plan = sheet_plan](ByteSource& src, ByteSource& cand, RunContext& c) {
      XmlReader source_reader(src);
      XmlReader candidate_reader(cand);
      return verify_worksheet(source_reader, candidate_reader, sheet_plan, scan_of(plan.scans, name), name, limits, c);
    });
  }
  for (const auto& [name, element] : edits.element_removals) {
    offer(name, [&, &name = name, &element = element](ByteSource& src, ByteSource& cand, RunContext& c) {
      return verify_element_removal(src, cand, element, name, c);
    });
  }
  for (auto& check : checks) TRY(check->take());
  return ok();
}

Result<InspectedFile> check_candidate(const InspectedFile& source, const File& candidate, const WorkbookPlan& plan,
                                      const PackageLimits& limits, RunContext& ctx) {
  const PartEdits& edits = plan.edits;
  const std::vector<PartEntry>& parts = source.package.parts;
  const std::set<std::string> streamed = streamed_members(edits);
  const std::vector<const PartEntry*> unchanged = unchanged_members(parts, edits.removed, edits.rewritten, streamed);

  // The streamed checks and the reading of the unchanged members need only the
  // candidate's reader: they start once its inspection has opened it and checked its
  // metadata, and run beside the rest of that inspection; they are taken once it has
  // succeeded, their errors coming after its own as they would in order.
  std::optional<SideTask<std::monostate>> streamed_pass;
  std::optional<SideTask<UnchangedComparison>> compare_pass;
  std::optional<Status> streamed_result;
  std::optional<UnchangedComparison> compared;
  BesideInspection beside;
  beside.start = [&](const InspectedPackage&, const ZipArchive& written) -> BesideInspection::Wait {
    streamed_pass.emplace(ctx, [&](RunContext& c) -> Result<std::monostate> {
      TRY(check_streamed_members(source.archive, written, parts, plan, limits, c));
      return std::monostate{};
    });
    compare_pass.emplace(ctx, [&](RunContext& c) -> Result<UnchangedComparison> {
      return compare_unchanged_members(source.archive, written, unchanged, c);
    });
    return [&](bool succeeded) {
      if (!succeeded) {
        streamed_pass->drop();
        compare_pass->drop();
        return;
      }
      MeteredStage stage(ctx.meter, ProgressStage::Verify, checked_bytes(parts, edits, streamed));
      auto checked = streamed_pass->take();
      streamed_result = checked ? ok() : Status(fail(std::move(checked.error())));
      compared.emplace(std::move(*compare_pass->take()));
    };
  };

  ctx.meter.share(ProgressStage::Verify, 2);
  auto written = inspect_candidate_file(candidate, limits, ctx, beside);
  if (!written) return fail(copy_inspection_error(std::move(written.error())));
  TRY(*streamed_result);
  TRY(judge_candidate(parts, written->package.parts, edits.removed, edits.rewritten, streamed, *compared));
  return std::move(*written);
}

}  // namespace corvane
