/*
 * Checks in-memory rewritten bodies with a streaming XML reader before anything is written.
 * xml_fault walks a text event by event. check_edited_copies runs it on each rewritten body, and
 * only when a body fails does it run it on that body's source, so an error is raised only for a
 * copy whose source still reads.
 */
#include "engine/edited_copies.h"

#include "base/text.h"
#include "xml/reader.h"
#include "zip/whole_member.h"

namespace corvane {
namespace {

// The member's bytes as the archive holds them; nothing when it cannot be opened, is
// larger than `limit` or cannot be read whole.
std::optional<std::string> read_source(const ZipArchive& archive, const std::string& name, uint64_t limit) {
  auto stream = archive.open_entry_by_name(name);
  // The size is checked against the declared size before any read, so an oversized member is never
  // loaded.
  if (!stream || stream->info().uncompressed_size > limit) return std::nullopt;
  const uint64_t declared = stream->info().uncompressed_size;
  auto whole = read_whole_member(*stream, declared);
  // A failed or short read gives no source, which leaves the copy unjudged rather than checked
  // against partial bytes.
  if (!whole || whole->bytes.size() != declared) return std::nullopt;
  return std::move(whole->bytes);
}

}  // namespace

Result<std::optional<std::string>> xml_fault(std::string_view text, RunContext& ctx) {
  XmlReader reader(text);
  uint64_t events = 0;
  bool root_seen = false;
  for (;;) {
    // The depth is taken before next(), so a start tag read at depth 0 is a root element. In
    // <a/><b/>, for example, both tags start at depth 0, and b is reported as a second root.
    const size_t depth = reader.depth();
    auto event = reader.next();
    if (!event) return std::optional<std::string>(event.error().text());
    TRY(heartbeat_if_due(ctx, ProgressStage::Read, ++events));
    if (event->kind == XmlEventKind::EndOfInput) {
      if (reader.depth() != 0) return std::optional<std::string>("the part ends inside an element");
      if (!root_seen) return std::optional<std::string>("the part holds no element");
      return std::optional<std::string>();
    }
    if (!event->is_start_or_empty()) continue;
    if (depth == 0) {
      if (root_seen) return std::optional<std::string>("a second root element");
      root_seen = true;
    }
    AttributeIterator attributes = event->attributes();
    // The attributes are walked only so that their errors come out, which the tag event alone does
    // not report.
    while (auto attribute = attributes.next())
      if (!*attribute) return std::optional<std::string>(attribute->error().text());
  }
}

Status check_edited_copies(const PartEdits& edits, const RetainedParts& metadata_parts, const ZipArchive& archive,
                           uint64_t limit, RunContext& ctx) {
  for (const auto& [name, body] : edits.rewritten) {
    TRY_ASSIGN(const std::optional<std::string> fault, xml_fault(body, ctx));
    // A body that reads as XML is accepted without its source being read.
    if (!fault) continue;
    std::optional<std::string> read;
    std::string_view source;
    // Retained bytes are looked up by the ASCII-lower-cased name.
    if (auto kept = metadata_parts.find(ascii_lower(name)); kept != metadata_parts.end()) {
      source = kept->second;
    } else {
      read = read_source(archive, name, limit);
      if (!read) continue;
      source = *read;
    }
    TRY_ASSIGN(const std::optional<std::string> source_fault, xml_fault(source, ctx));
    if (source_fault) continue;
    return fail(CoreError::verification("edited copy of " + name + " is not well-formed: " + *fault));
  }
  return ok();
}

}  // namespace corvane
