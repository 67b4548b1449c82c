#include "engine/checks.h"

#include <set>
#include <string>
#include <string_view>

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
  for (const auto& [name, sheet_plan] : edits.worksheet_plans) {
    TRY(with_both_members(source, candidate, by_name, name, ctx, [&](ByteSource& src, ByteSource& cand) {
      XmlReader source_reader(src);
      XmlReader candidate_reader(cand);
      return verify_worksheet(source_reader, candidate_reader, sheet_plan, scan_of(plan.scans, name), name, limits,
                              ctx);
    }));
  }
  for (const auto& [name, element] : edits.element_removals) {
    TRY(with_both_members(source, candidate, by_name, name, ctx, [&](ByteSource& src, ByteSource& cand) {
      return verify_element_removal(src, cand, element, name, ctx);
    }));
  }
  return ok();
}

Result<InspectedFile> check_candidate(const InspectedFile& source, const File& candidate, const WorkbookPlan& plan,
                                      const PackageLimits& limits, RunContext& ctx) {
  ctx.meter.share(ProgressStage::Verify, 2);
  auto written = inspect_candidate_file(candidate, limits, ctx);
  if (!written) return fail(copy_inspection_error(std::move(written.error())));

  const PartEdits& edits = plan.edits;
  const std::vector<PartEntry>& parts = source.package.parts;
  const std::set<std::string> streamed = streamed_members(edits);
  MeteredStage stage(ctx.meter, ProgressStage::Verify, checked_bytes(parts, edits, streamed));
  TRY(check_streamed_members(source.archive, written->archive, parts, plan, limits, ctx));
  TRY(verify_candidate(source.file, candidate, parts, written->package.parts, edits.removed, edits.rewritten, streamed,
                       ctx));
  return std::move(*written);
}

}  // namespace corvane
