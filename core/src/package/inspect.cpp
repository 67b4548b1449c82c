#include "package/inspect.h"

#include <string_view>

#include "base/hash.h"
#include "base/text.h"
#include "package/content_types.h"
#include "package/part_kind.h"
#include "package/workbook_check.h"
#include "zip/reader.h"
#include "zip/walk.h"
#include "zip/whole_member.h"

namespace corvane {
namespace {

constexpr size_t kChunk = 65536;

// The room the members kept so far take, by declared size.
struct Totals {
  uint64_t metadata = 0;
  uint64_t drawings = 0;
};

// What an inspection keeps: everything the planners read, or, for a candidate, only the
// parts its own checks read (the content types and the relationships parts).
enum class Retention : uint8_t { ForPlanning, ForChecks };

// Reading the source's members is the Read stage; reading the candidate's is part of its
// checks.
ProgressStage reading_stage(Retention retention) {
  return retention == Retention::ForChecks ? ProgressStage::Verify : ProgressStage::Read;
}

// Whether a member's decompressed bytes are kept in memory, decided from its lower-cased
// name and declared size. Metadata parts are charged and may fail; the others are kept
// only while they fit in their room. The tests that may fail are made whatever is kept.
Result<bool> retain(std::string_view lower, uint64_t size, Totals& totals, const PackageLimits& limits,
                    Retention retention) {
  if (lower == "[content_types].xml" || lower.ends_with(".rels")) {
    TRY(charge_metadata_bytes(size, totals.metadata, limits));
    return true;
  }
  if (lower == "xl/workbook.xml") {
    if (size > limits.max_workbook_part_bytes) return fail(CoreError::resource_limit("workbook part bytes"));
    return retention == Retention::ForPlanning;
  }
  if (retention == Retention::ForChecks) return false;
  if (lower.ends_with(".xml") && lower.starts_with("xl/drawings/drawing")) {
    bool fits = size <= limits.max_drawing_part_bytes && size <= limits.max_total_drawing_bytes - totals.drawings;
    if (fits) totals.drawings += size;
    return fits;
  }
  if (lower == "xl/styles.xml" ||
      (lower.ends_with(".xml") &&
       (lower.starts_with("xl/tables/table") || lower.starts_with("xl/pivotcache/pivotcachedefinition")))) {
    bool fits = size <= limits.max_metadata_part_bytes && totals.metadata <= limits.max_total_metadata_bytes &&
                size <= limits.max_total_metadata_bytes - totals.metadata;
    if (fits) totals.metadata += size;
    return fits;
  }
  return false;
}

// Besides the declared values, the reader must read the very local entry the walk
// checked and decode it the same way: a reader that found another directory (one hidden
// in the end record's comment, say) would otherwise hash bytes the walk never saw.
bool same_metadata(const CentralEntry& reader, const CentralEntry& walk) {
  return reader.name == walk.name && reader.uncompressed_size == walk.uncompressed_size &&
         reader.compressed_size == walk.compressed_size && reader.crc32 == walk.crc32 &&
         reader.local_header_offset == walk.local_header_offset && reader.method == walk.method;
}

// Opens member i and checks that the reader reads the entry the walk checked.
Result<ZipEntryStream> open_member(const ZipArchive& archive, size_t i, const CentralEntry& central) {
  TRY_ASSIGN(ZipEntryStream stream, archive.open_entry(i));
  if (!same_metadata(stream.info(), central))
    return fail(CoreError::package("ZIP readers disagree about member metadata"));
  return stream;
}

// Decompresses member i once, checking its size and CRC-32 against the central
// directory and taking its BLAKE3 digest; fills in its entry's digest and CRC-32 (the
// rest of the entry comes from the directory) and, when `kept` is given, keeps its bytes
// there. `observed_before` is what the members before it decompressed to: their declared
// sizes, each having been read whole.
Status read_member(const ZipArchive& archive, size_t i, const CentralEntry& central, const PackageLimits& limits,
                   uint64_t observed_before, ProgressStage stage, RunContext& ctx, std::string& buffer,
                   PartEntry& entry, std::string* kept) {
  TRY_ASSIGN(ZipEntryStream stream, open_member(archive, i, central));
  if (kept) kept->reserve(central.uncompressed_size);

  Blake3 blake3;
  Crc32 crc;
  uint64_t so_far = 0;
  for (;;) {
    TRY(report_progress(ctx, {central.name, so_far, central.uncompressed_size, stage}));
    TRY_ASSIGN(size_t n, stream.read(buffer.data(), buffer.size()));
    if (n == 0) break;
    so_far += n;
    if (so_far > central.uncompressed_size) return fail(CoreError::package("decompressed size exceeds declaration"));
    if (so_far > limits.max_member_bytes) return fail(CoreError::resource_limit("observed decompressed bytes"));
    if (observed_before + so_far > limits.max_total_bytes)
      return fail(CoreError::resource_limit("observed decompressed bytes"));
    std::string_view chunk(buffer.data(), n);
    blake3.update(chunk);
    crc.update(chunk);
    if (kept) kept->append(chunk);
  }
  if (so_far != central.uncompressed_size || crc.value() != central.crc32)
    return fail(CoreError::package("length/CRC mismatch in " + central.name));

  entry.digest = blake3.hex_digest();
  entry.crc32 = crc.value();
  return ok();
}

// Reads the workbook part a second time, at the name the package's identity gave.
Result<std::string> read_workbook_part(const ZipArchive& archive, const std::string& stored,
                                       const PackageLimits& limits, RunContext& ctx) {
  TRY_ASSIGN(ZipEntryStream stream, archive.open_entry_by_name(stored));
  const uint64_t declared = stream.info().uncompressed_size;
  if (declared > limits.max_workbook_part_bytes) return fail(CoreError::resource_limit("workbook part bytes"));
  TRY_ASSIGN(WholeMember whole, read_whole_member(stream, declared, [&](uint64_t so_far) {
               return report_progress(ctx, {stored, so_far, declared, ProgressStage::Read});
             }));
  if (whole.longer || whole.bytes.size() != declared) return fail(CoreError::package("workbook length mismatch"));
  return std::move(whole.bytes);
}

// Which members are kept in memory, decided in member order from the declared sizes
// alone (as the reading would decide them), and the first member whose retention fails,
// with its error.
struct RetentionPlan {
  std::vector<bool> kept;
  size_t end = 0;  // the members from here on are not read: the one at `end` fails
  std::optional<CoreError> failure;
};

RetentionPlan plan_retention(const std::vector<CentralEntry>& entries, const PackageLimits& limits,
                             Retention retention) {
  RetentionPlan plan;
  plan.kept.assign(entries.size(), false);
  plan.end = entries.size();
  Totals totals;
  for (size_t i = 0; i < entries.size(); ++i) {
    auto kept = retain(ascii_lower(entries[i].name), entries[i].uncompressed_size, totals, limits, retention);
    if (!kept) {
      plan.end = i;
      plan.failure = std::move(kept.error());
      break;
    }
    plan.kept[i] = *kept;
  }
  return plan;
}

// The metadata checks, on the members kept in memory: the canonical content types, the
// content types and relationships, the workbook part read again and checked, and every
// member labelled with its content type and kind.
Status check_metadata(const ZipArchive& archive, const MemberNames& names, const PackageLimits& limits, RunContext& ctx,
                      InspectedPackage& package) {
  auto content_types = find_content_types_member(names);
  if (!content_types || *content_types != "[Content_Types].xml")
    return fail(CoreError::package("missing canonical [Content_Types].xml"));

  TRY_ASSIGN(PackageMetadata metadata, parse_content_types(names, package.metadata_parts, limits, ctx));

  auto workbook = names.find(metadata.workbook_part);
  if (workbook == names.end()) return fail(workbook_part_missing_error());
  TRY_ASSIGN(std::string workbook_bytes, read_workbook_part(archive, workbook->second, limits, ctx));
  TRY(parse_workbook_xml(metadata, workbook_bytes, limits, ctx));

  for (PartEntry& entry : package.parts) {
    if (!entry.is_directory && entry.name != "[Content_Types].xml") {
      auto type = content_type_of(metadata.content_types, entry.name);
      if (type) entry.content_type = std::string(*type);
    }
    entry.kind = part_kind(entry.name, entry.content_type);
  }
  package.workbook_part = workbook->second;
  return ok();
}

// The members are read in two passes: the ones kept in memory first (the metadata, which
// the checks read), then, once the metadata is checked and `beside` has started whatever
// it runs beside the rest, all the others. The error is the one the members read in
// order, then the metadata checks, would give: the first member in member order that
// fails to read (or to be kept) comes before any other, and a failed metadata check only
// counts when every member reads.
Result<InspectedFile> inspect(const File& file, const PackageLimits& limits, Retention retention, RunContext& ctx,
                              const BesideInspection& beside) {
  if (is_cancelled(ctx.options)) return fail(CoreError::cancelled());
  TRY_ASSIGN(uint64_t length, file.length());
  if (length > limits.max_input_bytes) return fail(CoreError::resource_limit("input bytes"));

  TRY_ASSIGN(ZipLayout layout, walk_container(file, length, limits, ctx));
  TRY_ASSIGN(ZipArchive archive, ZipArchive::open(file));
  if (archive.entry_count() != layout.entries.size()) return fail(CoreError::package("ZIP index count mismatch"));
  const std::vector<CentralEntry>& entries = layout.entries;

  RetentionPlan plan = plan_retention(entries, limits, retention);
  InspectedPackage package;
  package.parts.resize(entries.size());
  package.file_bytes = length;
  // What the directory tells of each member; its reading adds the digest and CRC-32, and
  // proves the size.
  for (size_t i = 0; i < entries.size(); ++i) {
    PartEntry& entry = package.parts[i];
    entry.name = entries[i].name;
    entry.compressed_size = entries[i].compressed_size;
    entry.size = entries[i].uncompressed_size;
    entry.is_directory = entries[i].name.ends_with('/');
  }
  MemberNames names;
  for (const CentralEntry& entry : entries) names.emplace(ascii_lower(entry.name), entry.name);
  std::vector<uint64_t> observed_before(entries.size(), 0);
  for (size_t i = 1; i < entries.size(); ++i)
    observed_before[i] = observed_before[i - 1] + entries[i - 1].uncompressed_size;

  std::string buffer(kChunk, '\0');
  // The first member, in member order, that failed to read in each pass.
  std::optional<std::pair<size_t, CoreError>> kept_failure;
  std::optional<std::pair<size_t, CoreError>> other_failure;
  std::optional<CoreError> metadata_failure;
  BesideInspection::Wait wait;
  {
    // The stage fills with the bytes of all the members together; what is read after the
    // kept ones (the content types, the workbook part) keeps it where it is.
    uint64_t declared = 0;
    for (const CentralEntry& entry : entries) declared += entry.uncompressed_size;
    MeteredStage stage(ctx.meter, reading_stage(retention), declared);
    auto read = [&](size_t i, std::string* kept) -> Status {
      TRY(read_member(archive, i, entries[i], limits, observed_before[i], reading_stage(retention), ctx, buffer,
                      package.parts[i], kept));
      ctx.meter.finish_member(entries[i].uncompressed_size);
      return ok();
    };
    for (size_t i = 0; i < plan.end && !kept_failure; ++i) {
      if (!plan.kept[i]) continue;
      std::string bytes;
      if (auto r = read(i, &bytes); !r) {
        kept_failure.emplace(i, std::move(r.error()));
        break;
      }
      package.metadata_parts.emplace(ascii_lower(entries[i].name), std::move(bytes));
    }
    if (!kept_failure && !plan.failure) {
      if (auto r = check_metadata(archive, names, limits, ctx, package); !r) {
        metadata_failure = std::move(r.error());
      } else if (beside) {
        wait = beside.start(package, archive);
      }
    }
    const size_t others_end = kept_failure ? kept_failure->first : plan.end;
    for (size_t i = 0; i < others_end; ++i) {
      if (plan.kept[i]) continue;
      if (auto r = read(i, nullptr); !r) {
        other_failure.emplace(i, std::move(r.error()));
        break;
      }
    }
  }
  const bool complete = !kept_failure && !other_failure && !plan.failure && !metadata_failure;
  // What was started beside the rest reads what this call holds: it ends before this
  // returns, and runs on only when the inspection succeeded.
  if (wait) wait(complete);
  if (other_failure) return fail(std::move(other_failure->second));
  if (kept_failure) return fail(std::move(kept_failure->second));
  if (plan.failure) {
    // The member whose retention fails is opened before it is judged.
    TRY(open_member(archive, plan.end, entries[plan.end]));
    return fail(std::move(*plan.failure));
  }
  if (metadata_failure) return fail(std::move(*metadata_failure));
  return InspectedFile{file, std::move(archive), std::move(package)};
}

}  // namespace

Result<InspectedFile> inspect_source_file(const File& file, const PackageLimits& limits, RunContext& ctx,
                                          const BesideInspection& beside) {
  return inspect(file, limits, Retention::ForPlanning, ctx, beside);
}

// Nothing is planned on a candidate, so the parts only planners read (drawings, styles,
// tables, pivot cache definitions, the workbook part, which is read again for its check)
// are never kept: the candidate's inspection holds no more than its checks need beside
// the edited parts that the pipeline already holds.
Result<InspectedFile> inspect_candidate_file(const File& file, const PackageLimits& limits, RunContext& ctx,
                                             const BesideInspection& beside) {
  TRY_ASSIGN(InspectedFile inspected, inspect(file, limits, Retention::ForChecks, ctx, beside));
  RetainedParts().swap(inspected.package.metadata_parts);
  return inspected;
}

Result<InspectedPackage> inspect_package(const File& file, const PackageLimits& limits, RunContext& ctx) {
  TRY_ASSIGN(InspectedFile inspected, inspect_source_file(file, limits, ctx));
  return std::move(inspected.package);
}

Result<InspectedPackage> inspect_candidate(const File& file, const PackageLimits& limits, RunContext& ctx) {
  TRY_ASSIGN(InspectedFile inspected, inspect_candidate_file(file, limits, ctx));
  return std::move(inspected.package);
}

}  // namespace corvane
