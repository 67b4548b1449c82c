#include "engine/recompress.h"

#include <string>

#include "base/hash.h"
#include "engine/element_removal.h"
#include "engine/planning.h"
#include "package/checked_source.h"
#include "sheet/rewrite.h"
#include "zip/byte_streams.h"
#include "zip/member_options.h"
#include "zip/reader.h"
#include "zip/writer.h"

namespace corvane {
namespace {

constexpr std::string_view kChangedDuringRecompression = "source changed during recompression: ";

CoreError source_changed(const std::string& name) {
  return CoreError::verification(std::string(kChangedDuringRecompression) + name);
}

// Copies an unchanged member, hashing what it reads, and fails unless it is exactly the
// member inspection saw.
Status copy_member(ZipEntryStream& stream, const PartEntry& part, ZipWriter& writer, std::string& buffer,
                   RunContext& ctx) {
  Blake3 hasher;
  uint64_t count = 0;
  for (;;) {
    TRY(report_progress(ctx, {part.name, count, part.size, ProgressStage::Recompress}));
    TRY_ASSIGN(size_t n, stream.read(buffer.data(), buffer.size()));
    if (n == 0) break;
    count += n;
    if (count > part.size) return fail(CoreError::verification("source grew during recompression"));
    std::string_view chunk(buffer.data(), n);
    hasher.update(chunk);
    TRY(writer.write(chunk));
  }
  if (count != part.size || hasher.hex_digest() != part.digest) return fail(source_changed(part.name));
  return ok();
}

// A body rewritten in memory is written as it is; the check of the finished candidate
// proves that the candidate holds it.
Status write_body(const std::string& name, const std::string& body, ZipWriter& writer, RunContext& ctx) {
  TRY(report_progress(ctx, {name, 0, body.size(), ProgressStage::Recompress}));
  return writer.write(body);
}

// Streams a member through `transform` (a worksheet rewrite or an element removal) while
// proving that the source yields the bytes inspection recorded; a changed source is
// reported as such even when the transform failed on it.
template <class Transform>
Status stream_member(ZipEntryStream& stream, const PartEntry& part, RunContext& ctx, Transform transform) {
  CheckedSource source(stream, part, std::string(kChangedDuringRecompression));
  MeteredSource metered(source, ctx.meter);
  return source.finish_after(transform(metered));
}

// The bytes a member counts for in the stage: what it is read or written from, the
// source member or its body rewritten in memory.
uint64_t stage_bytes(const PartEntry& part, const PartEdits& edits) {
  if (part.is_directory) return 0;
  if (edits.worksheet_plans.contains(part.name) || edits.element_removals.contains(part.name)) return part.size;
  if (auto body = edits.rewritten.find(part.name); body != edits.rewritten.end()) return body->second.size();
  return part.size;
}

// The content of one file member: what the reduction stages supply (a worksheet rewrite,
// then an element removal, then a body rewritten in memory), otherwise a copy.
Status write_content(ZipEntryStream& stream, const PartEntry& part, const PartEdits& edits, const SheetScans& scans,
                     ZipWriter& writer, std::string& buffer, RewriteEffectsByPart& effects, const PackageLimits& limits,
                     ChecksAsWritten* checks, RunContext& ctx) {
  if (auto plan = edits.worksheet_plans.find(part.name); plan != edits.worksheet_plans.end())
    return stream_member(stream, part, ctx, [&](ByteSource& source) {
      ZipEntryIoSink entry(writer);
      ByteSink& out = checks ? checks->begin(part, entry) : entry;
      Status s = rewrite_worksheet(source, out, plan->second, scan_of(scans, part.name), part.name, limits, ctx,
                                   &effects[part.name]);
      if (checks) checks->end(s.has_value());
      return s;
    });
  if (auto element = edits.element_removals.find(part.name); element != edits.element_removals.end())
    return stream_member(stream, part, ctx, [&](ByteSource& source) {
      ZipEntrySink sink(writer);
      return stream_removing_elements(source, sink, element->second, part.name, ctx);
    });
  if (auto body = edits.rewritten.find(part.name); body != edits.rewritten.end())
    return write_body(part.name, body->second, writer, ctx);
  return copy_member(stream, part, writer, buffer, ctx);
}

}  // namespace

Result<RewriteEffectsByPart> recompress_members(const ZipArchive& archive, const std::vector<PartEntry>& parts,
                                                const PartEdits& edits, const SheetScans& scans, const File& candidate,
                                                const PackageLimits& limits, RunContext& ctx, ChecksAsWritten* checks) {
  LimitedOutput out(candidate, limits.max_output_bytes);
  ZipWriter writer(out, ctx.options.pool.get());
  std::string buffer(kCopyChunkBytes, '\0');
  RewriteEffectsByPart effects;
  uint64_t total = 0;
  for (const PartEntry& part : parts)
    if (!edits.removed.contains(part.name)) total += stage_bytes(part, edits);
  MeteredStage stage(ctx.meter, ProgressStage::Recompress, total);

  for (size_t index = 0; index < parts.size(); ++index) {
    const PartEntry& part = parts[index];
    if (edits.removed.contains(part.name)) continue;
    TRY_ASSIGN(ZipEntryStream stream, archive.open_entry(index));
    // The member table was made from this archive by inspection; a table whose member
    // at an index is not the archive's was not.
    if (stream.info().name != part.name) return fail(source_changed(part.name));
    if (part.is_directory) {
      TRY(writer.add_directory(part.name, member_options(stream.info(), true)));
      continue;
    }
    TRY(writer.start_file(part.name, member_options(stream.info(), false)));
    TRY(write_content(stream, part, edits, scans, writer, buffer, effects, limits, checks, ctx));
    TRY(writer.finish_file());
    ctx.meter.finish_member(stage_bytes(part, edits));
  }
  TRY(writer.finish());
  return effects;
}

}  // namespace corvane
