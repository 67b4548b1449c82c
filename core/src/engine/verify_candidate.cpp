/*
 * Proves the candidate against the source in two steps, which verify_candidate runs back to back
 * and the pipeline may run apart. compare_unchanged_members streams each unchanged member of both
 * archives side by side and hashes the source bytes again, stopping at the first failure.
 * judge_candidate then walks both sorted member tables. The matched count links the two, because
 * both walk the unchanged members in the same name order.
 */
#include "engine/verify_candidate.h"

#include <algorithm>
#include <cstring>

#include "base/hash.h"
#include "zip/reader.h"

namespace corvane {
namespace {

// Both chunk buffers are allocated once at this size and reused for every member; no read asks for
// more than this.
constexpr size_t kChunkBytes = 65536;

// Sorting by name gives source and candidate the same order, so the later index-by-index walk
// pairs members of equal name; duplicate names stay as repeated entries.
std::vector<const PartEntry*> by_name(const std::vector<PartEntry>& parts, const std::set<std::string>& removed) {
  std::vector<const PartEntry*> sorted;
  sorted.reserve(parts.size());
  for (const PartEntry& p : parts)
    if (!removed.contains(p.name)) sorted.push_back(&p);
  std::sort(sorted.begin(), sorted.end(), [](const PartEntry* a, const PartEntry* b) { return a->name < b->name; });
  return sorted;
}

// Also false when the lengths differ, since std::equal is given both ends.
bool same_names(const std::vector<const PartEntry*>& a, const std::vector<const PartEntry*>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const PartEntry* x, const PartEntry* y) { return x->name == y->name; });
}

CoreError member_error(std::string_view message, const std::string& name) {
  return CoreError::verification(std::string(message) + name);
}

// The candidate member must match the planned body in both size and digest, so one changed byte
// fails even at equal length.
Status check_rewritten(const PartEntry& c, const std::string& body) {
  if (c.size != body.size() || c.digest != blake3_hex(body))
    return fail(member_error("rewritten member does not match the plan: ", c.name));
  return ok();
}

// One unchanged member read side by side with the candidate's, then the source's bytes
// hashed again against its recorded digest.
Status compare_member(const ZipArchive& source, const ZipArchive& candidate, const PartEntry& s,
                      std::string& source_chunk, std::string& candidate_chunk, RunContext& ctx) {
  TRY_ASSIGN(ZipEntryStream src, source.open_entry_by_name(s.name));
  TRY_ASSIGN(ZipEntryStream cand, candidate.open_entry_by_name(s.name));
  Blake3 hasher;
  uint64_t count = 0;
  // Example: a 150000-byte member is read as 65536, 65536 and 18928 bytes; a zero-size member
  // skips the loop, and only the end-of-stream test runs.
  while (count < s.size) {
    announce(ctx, weighted_fraction(ctx.meter.over_stage({s.name, count, s.size, ProgressStage::Verify})));
    if (is_cancelled(ctx.options)) return fail(CoreError::cancelled());
    const size_t n = static_cast<size_t>(std::min<uint64_t>(s.size - count, kChunkBytes));
    TRY(src.read_exact(source_chunk.data(), n));
    TRY(cand.read_exact(candidate_chunk.data(), n));
    if (std::memcmp(source_chunk.data(), candidate_chunk.data(), n) != 0)
      return fail(member_error("bytes differ for ", s.name));
    hasher.update(std::string_view(source_chunk.data(), n));
    count += n;
  }
  // After exactly the recorded size, one more read must return nothing on either side, so a longer
  // stream fails as a changed length.
  char extra;
  TRY_ASSIGN(size_t source_extra, src.read(&extra, 1));
  TRY_ASSIGN(size_t candidate_extra, cand.read(&extra, 1));
  if (source_extra != 0 || candidate_extra != 0) return fail(member_error("length changed for ", s.name));
  // Equal bytes on both sides still fail here when they no longer hash to the digest inspection
  // recorded, which means the source changed after inspection.
  if (hasher.hex_digest() != s.digest) return fail(member_error("source changed while checking ", s.name));
  TRY(report_progress(ctx, {s.name, count, s.size, ProgressStage::Verify}));
  ctx.meter.finish_member(s.size);
  return ok();
}

}  // namespace

std::vector<const PartEntry*> unchanged_members(const std::vector<PartEntry>& source_parts,
                                                const std::set<std::string>& removed,
                                                const std::map<std::string, std::string>& rewritten,
                                                const std::set<std::string>& streamed) {
  std::vector<const PartEntry*> unchanged;
  for (const PartEntry* p : by_name(source_parts, removed))
    if (!streamed.contains(p->name) && !rewritten.contains(p->name)) unchanged.push_back(p);
  return unchanged;
}

UnchangedComparison compare_unchanged_members(const ZipArchive& source, const ZipArchive& candidate,
                                              const std::vector<const PartEntry*>& unchanged, RunContext& ctx) {
  UnchangedComparison compared;
  std::string source_chunk(kChunkBytes, '\0');
  std::string candidate_chunk(kChunkBytes, '\0');
  for (const PartEntry* s : unchanged) {
    // Stops at the first failure: matched then counts the members before it, and failure holds
    // that member's error.
    if (auto r = compare_member(source, candidate, *s, source_chunk, candidate_chunk, ctx); !r) {
      compared.failure = std::move(r.error());
      return compared;
    }
    ++compared.matched;
  }
  return compared;
}

Status judge_candidate(const std::vector<PartEntry>& source_parts, const std::vector<PartEntry>& candidate_parts,
                       const std::set<std::string>& removed, const std::map<std::string, std::string>& rewritten,
                       const std::set<std::string>& streamed, const UnchangedComparison& compared) {
  const std::vector<const PartEntry*> expected = by_name(source_parts, removed);
  // The candidate holds no removed members, so nothing is filtered out of its table.
  const std::vector<const PartEntry*> written = by_name(candidate_parts, {});
  if (!same_names(expected, written)) return fail(CoreError::verification("member sets differ from the plan"));

  size_t unchanged = 0;
  // same_names made both lists equal in length and in names, so index i pairs members of the same
  // name.
  for (size_t i = 0; i < expected.size(); ++i) {
    const PartEntry& s = *expected[i];
    const PartEntry& c = *written[i];
    // No edit gives a kept member another content type: one that changed shows an edit
    // of the content types part that reached beyond the entries it meant to remove.
    if (s.content_type != c.content_type) return fail(member_error("content type changed for ", s.name));
    if (streamed.contains(s.name)) continue;
    if (auto body = rewritten.find(s.name); body != rewritten.end()) {
      TRY(check_rewritten(c, body->second));
      continue;
    }
    // The recorded sizes and digests first, then what reading the two showed.
    if (s.size != c.size || s.digest != c.digest) return fail(member_error("contents differ for ", s.name));
    // Streamed and rewritten members were skipped above, just as unchanged_members excludes them,
    // so this count follows the comparison's order; reaching the count equal to matched means this
    // member is the one whose comparison failed.
    if (unchanged++ == compared.matched) return fail(*compared.failure);
  }
  return ok();
}

Status verify_candidate(const File& source, const File& candidate, const std::vector<PartEntry>& source_parts,
                        const std::vector<PartEntry>& candidate_parts, const std::set<std::string>& removed,
                        const std::map<std::string, std::string>& rewritten, const std::set<std::string>& streamed,
                        RunContext& ctx) {
  // Checked before either archive is opened, so a mismatch fails without reading any member;
  // judge_candidate checks the sets again.
  if (!same_names(by_name(source_parts, removed), by_name(candidate_parts, {})))
    return fail(CoreError::verification("member sets differ from the plan"));
  TRY_ASSIGN(ZipArchive source_archive, ZipArchive::open(source));
  TRY_ASSIGN(ZipArchive candidate_archive, ZipArchive::open(candidate));
  const UnchangedComparison compared =
      compare_unchanged_members(source_archive, candidate_archive,
                                unchanged_members(source_parts, removed, rewritten, streamed), ctx);
  return judge_candidate(source_parts, candidate_parts, removed, rewritten, streamed, compared);
}

}  // namespace corvane
