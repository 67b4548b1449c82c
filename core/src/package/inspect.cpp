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

// Running totals of one decompression pass.
struct Totals {
  uint64_t observed = 0;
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

// Decompresses member i once, checking its size and CRC-32 against the central
// directory and taking its BLAKE3 digest; appends its entry and, when retained, its bytes.
Status read_member(const ZipArchive& archive, size_t i, const CentralEntry& central, const PackageLimits& limits,
                   Retention retention, RunContext& ctx, std::string& buffer, Totals& totals, InspectedPackage& package,
                   MemberNames& names) {
  TRY_ASSIGN(ZipEntryStream stream, archive.open_entry(i));
  if (!same_metadata(stream.info(), central))
    return fail(CoreError::package("ZIP readers disagree about member metadata"));

  std::string lower = ascii_lower(central.name);
  TRY_ASSIGN(bool retained, retain(lower, central.uncompressed_size, totals, limits, retention));
  std::string kept;
  if (retained) kept.reserve(central.uncompressed_size);

  Blake3 blake3;
  Crc32 crc;
  uint64_t so_far = 0;
  for (;;) {
    TRY(report_progress(ctx, {central.name, so_far, central.uncompressed_size, reading_stage(retention)}));
    TRY_ASSIGN(size_t n, stream.read(buffer.data(), buffer.size()));
    if (n == 0) break;
    so_far += n;
    if (so_far > central.uncompressed_size) return fail(CoreError::package("decompressed size exceeds declaration"));
    if (so_far > limits.max_member_bytes) return fail(CoreError::resource_limit("observed decompressed bytes"));
    totals.observed += n;
    if (totals.observed > limits.max_total_bytes) return fail(CoreError::resource_limit("observed decompressed bytes"));
    std::string_view chunk(buffer.data(), n);
    blake3.update(chunk);
    crc.update(chunk);
    if (retained) kept.append(chunk);
  }
  if (so_far != central.uncompressed_size || crc.value() != central.crc32)
    return fail(CoreError::package("length/CRC mismatch in " + central.name));

  names.emplace(lower, central.name);
  PartEntry entry;
  entry.name = central.name;
  entry.digest = blake3.hex_digest();
  entry.compressed_size = central.compressed_size;
  entry.size = so_far;
  entry.crc32 = crc.value();
  entry.is_directory = central.name.ends_with('/');
  package.parts.push_back(std::move(entry));
  if (retained) package.metadata_parts.emplace(std::move(lower), std::move(kept));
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

Result<InspectedFile> inspect(const File& file, const PackageLimits& limits, Retention retention, RunContext& ctx) {
  if (is_cancelled(ctx.options)) return fail(CoreError::cancelled());
  TRY_ASSIGN(uint64_t length, file.length());
  if (length > limits.max_input_bytes) return fail(CoreError::resource_limit("input bytes"));

  TRY_ASSIGN(ZipLayout layout, walk_container(file, length, limits, ctx));
  TRY_ASSIGN(ZipArchive archive, ZipArchive::open(file));
  if (archive.entry_count() != layout.entries.size()) return fail(CoreError::package("ZIP index count mismatch"));

  InspectedPackage package;
  package.parts.reserve(layout.entries.size());
  MemberNames names;
  Totals totals;
  std::string buffer(kChunk, '\0');
  // The stage fills with the bytes of all the members together; what is read after them
  // (the content types, the workbook part) keeps it full.
  uint64_t declared = 0;
  for (const CentralEntry& entry : layout.entries) declared += entry.uncompressed_size;
  MeteredStage stage(ctx.meter, reading_stage(retention), declared);
  for (size_t i = 0; i < layout.entries.size(); ++i) {
    TRY(read_member(archive, i, layout.entries[i], limits, retention, ctx, buffer, totals, package, names));
    ctx.meter.finish_member(layout.entries[i].uncompressed_size);
  }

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
  package.file_bytes = length;
  return InspectedFile{file, std::move(archive), std::move(package)};
}

}  // namespace

Result<InspectedFile> inspect_source_file(const File& file, const PackageLimits& limits, RunContext& ctx) {
  return inspect(file, limits, Retention::ForPlanning, ctx);
}

// Nothing is planned on a candidate, so the parts only planners read (drawings, styles,
// tables, pivot cache definitions, the workbook part, which is read again for its check)
// are never kept: the candidate's inspection holds no more than its checks need beside
// the edited parts that the pipeline already holds.
Result<InspectedFile> inspect_candidate_file(const File& file, const PackageLimits& limits, RunContext& ctx) {
  TRY_ASSIGN(InspectedFile inspected, inspect(file, limits, Retention::ForChecks, ctx));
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
