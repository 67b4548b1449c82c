#include "engine/element_removal.h"

#include <cstdint>
#include <optional>
#include <string>

#include "base/text.h"
#include "sheet/worksheet_xml.h"
#include "xml/reader.h"
#include "xml/writer.h"

namespace corvane {
namespace {

// A reader error names the member; a source that failed to deliver keeps its own error,
// and a bound of the reader is the resource limit it is.
CoreError read_failure(const XmlReader& reader, const XmlError& error, std::string_view part_name) {
  if (reader.source_error()) return *reader.source_error();
  if (auto bound = xml_bound_error(error, part_name)) return std::move(*bound);
  return xml_read_error(part_name, error.text());
}

// The events of a member that stay once every element of one local name is taken out,
// counting how deep the reader is inside removed elements (0: outside all of them).
class RemovalFilter {
 public:
  RemovalFilter(ByteSource& source, std::string_view element, std::string_view part_name, ProgressStage stage,
                RunContext& ctx)
      : reader_(source), element_(element), part_name_(part_name), stage_(stage), ctx_(ctx) {}

  // The next event that stays, valid until the next call; EndOfInput at the end.
  Result<XmlEvent> next_kept() {
    for (;;) {
      auto event = reader_.next();
      if (!event) return fail(read_failure(reader_, event.error(), part_name_));
      TRY(heartbeat_if_due(ctx_, stage_, ++events_));
      const XmlEvent& e = *event;
      const bool removed_tag = (e.kind == XmlEventKind::StartTag || e.kind == XmlEventKind::EndTag ||
                                e.kind == XmlEventKind::EmptyElement) &&
                               local_name(e.name) == element_;
      if (removed_tag) {
        if (e.kind == XmlEventKind::StartTag) ++depth_;
        else if (e.kind == XmlEventKind::EndTag && depth_ > 0) --depth_;
        continue;
      }
      if (e.kind == XmlEventKind::EndOfInput) {
        if (depth_ > 0) return fail(xml_read_error(part_name_, "the part ends inside a " + std::string(element_)));
        return e;
      }
      if (depth_ == 0) return e;
    }
  }

 private:
  XmlReader reader_;
  std::string_view element_;
  std::string_view part_name_;
  ProgressStage stage_;
  RunContext& ctx_;
  uint64_t depth_ = 0;
  uint64_t events_ = 0;
};

bool white_space_text(const XmlEvent& e) { return e.kind == XmlEventKind::Text && is_all_white_space(e.raw); }

}  // namespace

Status stream_removing_elements(ByteSource& source, ByteSink& out, std::string_view element, std::string_view part_name,
                                RunContext& ctx) {
  RemovalFilter filter(source, element, part_name, ProgressStage::Recompress, ctx);
  XmlWriter writer(out);
  for (;;) {
    TRY_ASSIGN(const XmlEvent event, filter.next_kept());
    if (event.kind == XmlEventKind::EndOfInput) return ok();
    TRY(writer.write(event));
  }
}

Status verify_element_removal(ByteSource& source, ByteSource& candidate, std::string_view element,
                              std::string_view part_name, RunContext& ctx) {
  RemovalFilter filter(source, element, part_name, ProgressStage::Verify, ctx);
  XmlReader candidate_reader(candidate);
  std::optional<XmlEvent> pending;  // views the candidate reader's buffer until its next read
  for (;;) {
    TRY_ASSIGN(const XmlEvent kept, filter.next_kept());
    if (!pending) {
      auto next = candidate_reader.next();
      if (!next) return fail(read_failure(candidate_reader, next.error(), part_name));
      pending = *next;
    }
    if (white_space_text(kept)) {
      if (white_space_text(*pending)) pending.reset();
      continue;
    }
    if (!same_event(*pending, kept))
      return fail(verification_error(part_name,
                                     "candidate differs from the original beyond the removed " + std::string(element)));
    if (kept.kind == XmlEventKind::EndOfInput) return ok();
    pending.reset();
  }
}

}  // namespace corvane
