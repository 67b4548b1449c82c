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

// Opens the source member, then the candidate's bytes of it (`with_written` hands a byte
// source over them to its argument), and hands the checked source stream and those bytes
// to `check`; then proves the source member unchanged, a proof that fails standing before
// a failure of the check.
template <class WithWritten, class Check>
Status with_source_member(const ZipArchive& source, const PartEntry* part, const std::string& name, RunContext& ctx,
                          WithWritten with_written, Check check) {
  if (!part) return fail(CoreError::verification(std::string(kChangedWhileChecking) + name));
  TRY_ASSIGN(ZipEntryStream source_stream, source.open_entry_by_name(name));
  return with_written([&](ByteSource& written) -> Status {
    CheckedSource checked(source_stream, *part, std::string(kChangedWhileChecking));
    MeteredSource metered(checked, ctx.meter);
    TRY(checked.finish_after(check(metered, written)));
    ctx.meter.finish_member(part->size);
    return ok();
  });
}

// The same with the candidate's member, opened by its stored name.
template <class Check>
Status with_both_members(const ZipArchive& source, const ZipArchive& candidate, const PartsByName& parts,
                         const std::string& name, RunContext& ctx, Check check) {
  auto open_candidate = [&](auto then) -> Status {
    TRY_ASSIGN(ZipEntryStream candidate_stream, candidate.open_entry_by_name(name));
    ZipEntrySource written(candidate_stream);
    return then(written);
  };
  return with_source_member(source, parts.find(name), name, ctx, open_candidate, check);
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

// Reads a rewritten worksheet and its source side by side as XML.
Status verify_sheet(ByteSource& src, ByteSource& cand, const WorksheetEditPlan& sheet_plan, const WorksheetScan& scan,
                    const std::string& name, const PackageLimits& limits, RunContext& ctx) {
  XmlReader source_reader(src);
  XmlReader candidate_reader(cand);
  return verify_worksheet(source_reader, candidate_reader, sheet_plan, scan, name, limits, ctx);
}

// The streamed members in the order their checks are taken: every rewritten worksheet,
// then every element removal, each in ascending name order.
std::vector<std::string> streamed_in_order(const PartEdits& edits) {
  std::vector<std::string> names;
  for (const auto& [name, sheet_plan] : edits.worksheet_plans) names.push_back(name);
  for (const auto& [name, element] : edits.element_removals) names.push_back(name);
  return names;
}

struct StreamedFailure {
  std::string name;
  CoreError error;
};

// The checks of the streamed members that `skip` does not name, each read from the
// candidate's archive as a pass of its own offered to the pool; they are taken in order,
// so the first that fails in that order is the one returned (nothing when none fails).
std::optional<StreamedFailure> check_from_files(const ZipArchive& source, const ZipArchive& candidate,
                                                const std::vector<PartEntry>& parts, const WorkbookPlan& plan,
                                                const PackageLimits& limits, RunContext& ctx,
                                                const std::set<std::string>& skip) {
  const PartEdits& edits = plan.edits;
  if (edits.worksheet_plans.empty() && edits.element_removals.empty()) return std::nullopt;
  const PartsByName by_name(parts);
  std::vector<std::pair<std::string, std::unique_ptr<SideTask<std::monostate>>>> checks;
  auto offer = [&](const std::string& name, auto check) {
    if (skip.contains(name)) return;
    checks.emplace_back(
        name,
        std::make_unique<SideTask<std::monostate>>(ctx, [&, name, check](RunContext& c) -> Result<std::monostate> {
          TRY(with_both_members(source, candidate, by_name, name, c,
                                [&](ByteSource& src, ByteSource& cand) { return check(src, cand, c); }));
          return std::monostate{};
        }));
  };
  for (const auto& [name, sheet_plan] : edits.worksheet_plans) {
    offer(name, [&, &name = name, &sheet_plan = sheet_plan](ByteSource& src, ByteSource& cand, RunContext& c) {
      return verify_sheet(src, cand, sheet_plan, scan_of(plan.scans, name), name, limits, c);
    });
  }
  for (const auto& [name, element] : edits.element_removals) {
    offer(name, [&, &name = name, &element = element](ByteSource& src, ByteSource& cand, RunContext& c) {
      return verify_element_removal(src, cand, element, name, c);
    });
  }
  for (auto& [name, check] : checks)
    if (auto r = check->take(); !r) return StreamedFailure{name, std::move(r.error())};
  return std::nullopt;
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

Status check_rewritten_sheet(const ZipArchive& source, const PartEntry* part, const std::string& name,
                             ByteSource& written, const WorksheetEditPlan& sheet_plan, const WorksheetScan& scan,
                             const PackageLimits& limits, RunContext& ctx) {
  auto given = [&](auto then) -> Status { return then(written); };
  return with_source_member(source, part, name, ctx, given, [&](ByteSource& src, ByteSource& cand) {
    return verify_sheet(src, cand, sheet_plan, scan, name, limits, ctx);
  });
}

Status check_streamed_members(const ZipArchive& source, const ZipArchive& candidate,
                              const std::vector<PartEntry>& parts, const WorkbookPlan& plan,
                              const PackageLimits& limits, RunContext& ctx) {
  if (auto failed = check_from_files(source, candidate, parts, plan, limits, ctx, {})) return fail(failed->error);
  return ok();
}

Result<InspectedFile> check_candidate(const InspectedFile& source, const File& candidate, const WorkbookPlan& plan,
                                      const PackageLimits& limits, RunContext& ctx, const WrittenChecks& as_written) {
  const PartEdits& edits = plan.edits;
  const std::vector<PartEntry>& parts = source.package.parts;
  const std::set<std::string> streamed = streamed_members(edits);
  const std::vector<const PartEntry*> unchanged = unchanged_members(parts, edits.removed, edits.rewritten, streamed);
  std::set<std::string> checked_as_written;
  for (const auto& [name, check] : as_written) checked_as_written.insert(name);

  // The streamed checks and the reading of the unchanged members need only the
  // candidate's reader: they start once its inspection has opened it and checked its
  // metadata, and run beside the rest of that inspection; they are taken once it has
  // succeeded, their errors coming after its own as they would in order. A member
  // checked while it was written is not read again here.
  std::optional<SideTask<std::optional<StreamedFailure>>> streamed_pass;
  std::optional<SideTask<UnchangedComparison>> compare_pass;
  std::optional<StreamedFailure> file_failure;
  std::optional<CoreError> pass_error;  // the streamed pass ended without a result
  std::optional<UnchangedComparison> compared;
  BesideInspection beside;
  beside.start = [&](const InspectedPackage&, const ZipArchive& written) -> BesideInspection::Wait {
    streamed_pass.emplace(ctx, [&](RunContext& c) -> Result<std::optional<StreamedFailure>> {
      return check_from_files(source.archive, written, parts, plan, limits, c, checked_as_written);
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
      if (checked) file_failure = std::move(*checked);
      else pass_error = std::move(checked.error());
      compared.emplace(std::move(*compare_pass->take()));
    };
  };

  ctx.meter.share(ProgressStage::Verify, 2);
  auto written = inspect_candidate_file(candidate, limits, ctx, beside);
  if (!written) return fail(copy_inspection_error(std::move(written.error())));
  if (pass_error) return fail(std::move(*pass_error));
  // In the order the checks are taken: a member checked while it was written counts only
  // when the candidate holds exactly the bytes that check read (the same size and
  // digest); otherwise it is read from the candidate now.
  const PartsByName written_parts(written->package.parts);
  const PartsByName source_parts(parts);
  for (const std::string& name : streamed_in_order(edits)) {
    if (auto early = as_written.find(name); early != as_written.end()) {
      const PartEntry* held = written_parts.find(name);
      if (held && held->size == early->second.size && held->digest == early->second.digest) {
        TRY(early->second.status);
      } else {
        TRY(with_both_members(source.archive, written->archive, source_parts, name, ctx,
                              [&](ByteSource& src, ByteSource& cand) {
                                return verify_sheet(src, cand, edits.worksheet_plans.at(name),
                                                    scan_of(plan.scans, name), name, limits, ctx);
                              }));
      }
      continue;
    }
    if (file_failure && file_failure->name == name) return fail(std::move(file_failure->error));
  }
  TRY(judge_candidate(parts, written->package.parts, edits.removed, edits.rewritten, streamed, *compared));
  return std::move(*written);
}

}  // namespace corvane
