#include "sheet/verify.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/text.h"
#include "sheet/cf.h"
#include "sheet/cf_read.h"
#include "sheet/hoist.h"
#include "sheet/rules.h"
#include "xml/qualified_name.h"

namespace corvane {
namespace {

constexpr std::string_view kBeyondPlan = "the candidate differs from the original beyond the planned edits";

bool is_end(const XmlEvent& e, std::string_view local) {
  return e.kind == XmlEventKind::EndTag && local_name(e.name) == local;
}

bool is_start_or_empty(const XmlEvent& e, std::string_view local) {
  return e.is_start_or_empty() && local_name(e.name) == local;
}

bool is_white_space_text(const XmlEvent& e) { return e.kind == XmlEventKind::Text && is_all_white_space(e.raw); }

// The local name of a tag (start tag, empty element or end tag), empty for other events.
std::string_view tag_local_name(const XmlEvent& e) {
  return e.is_start_or_empty() || e.kind == XmlEventKind::EndTag ? local_name(e) : std::string_view();
}

// What a reader returns next, made where std::optional::emplace puts it: the conversion
// runs inside the emplace, so the result is never copied (see WorksheetVerifier::run).
struct NextEvent {
  XmlReader& reader;
  operator XmlResult<XmlEvent>() const { return reader.next(); }
};

// Takes what the source's reader returned: its error, or an event counted for the
// heartbeat.
// Inline everywhere: the check's loop calls it for every event.
[[gnu::always_inline]] inline Status count_source_event(const XmlResult<XmlEvent>& next, std::string_view part_name,
                                                        uint64_t& event_count, RunContext& ctx) {
  if (!next) return fail(worksheet_xml_error(part_name, next.error()));
  ++event_count;
  return heartbeat_if_due(ctx, ProgressStage::Verify, event_count);
}

// Reads the next source event into `event`.
Status next_source_event(XmlReader& source, std::string_view part_name, uint64_t& event_count, RunContext& ctx,
                         XmlEvent& event) {
  const XmlResult<XmlEvent> next = source.next();
  TRY(count_source_event(next, part_name, event_count, ctx));
  event = *next;
  return ok();
}

class WorksheetVerifier {
 public:
  WorksheetVerifier(XmlReader& source, XmlReader& candidate, const WorksheetEditPlan& plan, const WorksheetScan& scan,
                    std::string_view part_name, const PackageLimits& limits, RunContext& ctx)
      : source_(source),
        candidate_(candidate),
        plan_(plan),
        rules_(plan, scan),
        part_name_(part_name),
        max_held_bytes_(limits.max_metadata_part_bytes),
        ctx_(ctx) {}

  Status run() {
    for (;;) {
      // Each event is read where the reader returned it: a copy of it, loaded right after
      // the reader stored it, would cost more than the step takes.
      const XmlResult<XmlEvent> next = source_.next();
      TRY(count_source_event(next, part_name_, event_count_, ctx_));
      TRY(peek_candidate());
      bool done = false;
      TRY(step(*next, done));
      if (done) return ok();
    }
  }

 private:
  Status next_source(XmlEvent& e) { return next_source_event(source_, part_name_, event_count_, ctx_, e); }

  // Reads the candidate event not yet matched, candidate_event(), when there is none.
  Status peek_candidate() {
    if (candidate_held_) return ok();
    candidate_next_.emplace(NextEvent{candidate_});
    if (!*candidate_next_) return fail(worksheet_xml_error(part_name_, candidate_next_->error()));
    candidate_held_ = true;
    return ok();
  }
  // The candidate event not yet matched, while one is held.
  XmlEvent& candidate_event() { return **candidate_next_; }
  void consume_candidate() { candidate_held_ = false; }

  CoreError mismatch(std::string message) const { return verification_error(part_name_, std::move(message)); }
  CoreError ends_inside(std::string_view what) const { return worksheet_ends_inside_error(part_name_, what); }

  // Matches `e` against the candidate and consumes what it matched. Text that the
  // rewrite wrote next to other text (around a dropped element, or white space gathered in
  // front of the column definitions) reads back as one longer text event, so a text
  // matches the start of a candidate text, and the rest stays for the next event.
  Result<bool> match(const XmlEvent& e) {
    TRY(peek_candidate());
    XmlEvent& c = candidate_event();
    if (same_event(e, c)) {
      consume_candidate();
      return true;
    }
    if (e.kind != XmlEventKind::Text || c.kind != XmlEventKind::Text || !c.raw.starts_with(e.raw)) return false;
    c.raw.remove_prefix(e.raw.size());
    c.offset += e.raw.size();
    return true;
  }

  // The expected event must be matched by the candidate.
  Status expect(const OwnedXmlEvent& expected, std::string_view message) {
    TRY_ASSIGN(bool matched, match(expected.view()));
    if (!matched) return fail(mismatch(std::string(message)));
    return ok();
  }
  // Each expected event must be matched by the candidate, in order.
  Status expect_all(std::span<const OwnedXmlEvent> expected, std::string_view message) {
    for (const OwnedXmlEvent& e : expected) TRY(expect(e, message));
    return ok();
  }

  // The source events from `start` (already read) to the first end tag `local`. Held
  // whole, they are bounded like any part held in memory: beyond that, ResourceLimit
  // "{bytes_what} in {part}".
  Result<std::vector<OwnedXmlEvent>> collect(const XmlEvent& start, std::string_view local, std::string_view what,
                                             std::string_view bytes_what) {
    std::vector<OwnedXmlEvent> events;
    uint64_t bytes = 0;
    auto hold = [&](const XmlEvent& e) -> Status {
      bytes += e.raw.size();
      if (bytes > max_held_bytes_)
        return fail(CoreError::resource_limit(std::string(bytes_what) + " in " + std::string(part_name_)));
      events.emplace_back(e);
      return ok();
    };
    TRY(hold(start));
    XmlEvent e;
    for (;;) {
      TRY(next_source(e));
      if (e.kind == XmlEventKind::EndOfInput) return fail(ends_inside(what));
      TRY(hold(e));
      if (is_end(e, local)) return events;
    }
  }

  Status step(const XmlEvent& e, bool& done) {
    // The local name of a tag, read once for every step below.
    const std::string_view local = tag_local_name(e);
    // A replaced or merged-away conditional-formatting block.
    if (plan_.cf_merge && e.kind == XmlEventKind::StartTag && local == "conditionalFormatting") {
      uint64_t k = block_ordinal_++;
      if (plan_.cf_merge->merged_blocks.contains(k)) return check_merged_block(e, k);
    }
    if (!format_seen_ && e.is_start_or_empty() && local == "sheetFormatPr") {
      format_seen_ = true;
      default_width_ = attribute_value(e, "defaultColWidth").value_or("");
    }
    // The column definitions, compared against the planned hoist.
    if (!plan_.column_hoist.empty() && !hoist_compared_) {
      if (e.is_start_or_empty() && local == "cols") {
        std::vector<OwnedXmlEvent> source;
        if (e.kind == XmlEventKind::EmptyElement) {
          source.emplace_back(e);
        } else {
          TRY_ASSIGN(source, collect(e, "cols", "the column definitions", "column definitions bytes"));
        }
        hoist_compared_ = true;
        return expect_hoist(source, {});
      }
      if (e.is_start_or_empty() && local == "sheetData") {
        hoist_compared_ = true;
        TRY(expect_hoist({}, name_prefix(e.name)));
      }
    }
    track(e, local);
    // White space between the rows and cells of the sheet data is not compared. When the
    // candidate holds text there it is passed over too, or, when the rewrite glued the
    // white space to the text after a dropped cell, the white space is taken off its start.
    if (in_sheet_data_ && !in_cell_ && is_white_space_text(e)) {
      TRY(peek_candidate());
      if (is_white_space_text(candidate_event())) consume_candidate();
      else TRY(match(e));
      return ok();
    }
    TRY_ASSIGN(bool matched, match(e));
    if (matched) {
      done = e.kind == XmlEventKind::EndOfInput;
      return ok();
    }
    TRY(peek_candidate());
    return explain(e, local, candidate_event());
  }

  void track(const XmlEvent& e, std::string_view local) {
    if (e.kind == XmlEventKind::StartTag) {
      if (local == "row") row_style_ = row_style(e);
      else if (local == "c") in_cell_ = true;
      else if (local == "sheetData") in_sheet_data_ = true;
    } else if (e.kind == XmlEventKind::EndTag) {
      if (local == "c") in_cell_ = false;
      else if (local == "sheetData") in_sheet_data_ = false;
      else if (local == "row") row_style_.reset();
    }
  }

  // Each expected definition is compared as it is made, never held with the others.
  Status expect_hoist(std::span<const OwnedXmlEvent> source, std::string_view prefix) {
    return hoist_column_definitions(source, plan_.column_hoist, prefix, default_width_, [&](const OwnedXmlEvent& e) {
      return expect(e, "the column definitions differ from the planned hoist");
    });
  }

  Status check_merged_block(const XmlEvent& start, uint64_t k) {
    TRY_ASSIGN(std::vector<OwnedXmlEvent> events,
               collect(start, "conditionalFormatting", "a conditional format", "conditional formatting bytes"));
    std::string sqref = attribute_value(events.front().view(), "sqref").value_or("");
    std::vector<ConditionalFormatRule> rules = read_cf_rules(events);
    if (rules.size() != 1 || !plan_.cf_merge->merged_rules.contains({rules.front().text, sqref}))
      return fail(mismatch("conditional format on " + sqref + " is missing from the candidate"));
    auto r = plan_.cf_merge->replacements.find(k);
    if (r == plan_.cf_merge->replacements.end()) return ok();
    return expect_all(r->second, "the merged conditional format differs from the plan");
  }

  // A source event that the candidate does not hold next: only a planned edit explains it.
  Status explain(const XmlEvent& e, std::string_view local, const XmlEvent& c) {
    if (e.is_start_or_empty()) {
      if (local == "dimension" && plan_.dimension) {
        TRY_ASSIGN(OwnedXmlEvent rebuilt, rules_.rebuilt_dimension(e));
        if (!same_event(rebuilt.view(), c)) return fail(mismatch("the dimension differs from the plan"));
        consume_candidate();
        return ok();
      }
      if (local == "c") return explain_cell(e);
      if (local == "row") return explain_row(e);
    }
    return fail(mismatch(std::string(kBeyondPlan)));
  }

  // Reads the source cell that `start` opens (the whole cell when it is a start tag) and
  // sets `dropped` to whether the plan drops it; returns the cell's reference, nothing
  // when it has no usable reference.
  Result<std::optional<CellReference>> dropped_cell(const XmlEvent& start, bool& dropped) {
    const CellTag tag = read_cell_tag(start);
    const std::optional<CellReference>& reference = tag.reference;
    if (!reference) return std::optional<CellReference>();
    const uint32_t style = tag.style;
    CellContent content;
    if (start.kind == XmlEventKind::StartTag) {
      TRY_ASSIGN(content, read_cell_content(source_, part_name_, event_count_, ctx_));
      in_cell_ = false;
    }
    dropped = rules_.drop_cell(reference->column, reference->row, style, row_style_, content);
    return reference;
  }

  Status explain_cell(const XmlEvent& start) {
    bool dropped = false;
    TRY_ASSIGN(std::optional<CellReference> reference, dropped_cell(start, dropped));
    if (!reference) return fail(mismatch("a cell without a reference is missing"));
    if (dropped) return ok();
    return fail(mismatch("cell at row " + std::to_string(reference->row) + " column " +
                         std::to_string(reference->column) + " is missing from the candidate"));
  }

  Status explain_row(const XmlEvent& start) {
    const RowTag row = read_row_tag(start);
    std::string missing = "row " + std::to_string(row.number.value_or(0)) + " is missing from the candidate";
    if (!rules_.drop_row(row)) return fail(mismatch(missing));
    if (start.kind == XmlEventKind::EmptyElement) {
      row_style_.reset();
      return ok();
    }
    XmlEvent e;
    for (;;) {
      TRY(next_source(e));
      if (e.kind == XmlEventKind::EndOfInput) return fail(ends_inside("a row"));
      if (is_end(e, "row")) {
        row_style_.reset();
        return ok();
      }
      if (is_start_or_empty(e, "c")) {
        bool dropped = false;
        TRY_ASSIGN(std::optional<CellReference> reference, dropped_cell(e, dropped));
        if (!reference) return fail(mismatch(missing));
        if (!dropped) return fail(mismatch(missing + " and held a cell that had to stay"));
        continue;
      }
      if (is_white_space_text(e)) continue;
      return fail(mismatch(missing + " and held something other than cells"));
    }
  }

  XmlReader& source_;
  XmlReader& candidate_;
  const WorksheetEditPlan& plan_;
  SheetRules rules_;
  std::string_view part_name_;
  const uint64_t max_held_bytes_;  // of one collected block or the column definitions
  RunContext& ctx_;

  std::optional<XmlResult<XmlEvent>> candidate_next_;  // the candidate reader's last result
  bool candidate_held_ = false;                        // it holds an event not yet matched
  uint64_t event_count_ = 0;
  uint64_t block_ordinal_ = 0;
  bool hoist_compared_ = false;
  bool format_seen_ = false;
  std::string default_width_;
  bool in_sheet_data_ = false;
  bool in_cell_ = false;
  std::optional<uint32_t> row_style_;
};

}  // namespace

Result<CellContent> read_cell_content(XmlReader& source, std::string_view part_name, uint64_t& event_count,
                                      RunContext& ctx) {
  CellContent content;
  XmlEvent e;
  for (;;) {
    TRY(next_source_event(source, part_name, event_count, ctx, e));
    if (e.kind == XmlEventKind::EndOfInput) return fail(worksheet_ends_inside_error(part_name, "a cell"));
    const std::string_view local = tag_local_name(e);
    track_cell_content(content, e, local);
    if (e.kind == XmlEventKind::EndTag && local == "c") return content;
  }
}

Status verify_worksheet(XmlReader& source, XmlReader& candidate, const WorksheetEditPlan& plan,
                        const WorksheetScan& scan, std::string_view part_name, const PackageLimits& limits,
                        RunContext& ctx) {
  return WorksheetVerifier(source, candidate, plan, scan, part_name, limits, ctx).run();
}

}  // namespace corvane
