#include "sheet/rewrite.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/text.h"
#include "sheet/held_white_space.h"
#include "sheet/hoist.h"
#include "sheet/rules.h"
#include "sheet/worksheet_xml.h"
#include "xml/qualified_name.h"
#include "xml/reader.h"
#include "zip/byte_streams.h"

namespace corvane {
namespace {

constexpr size_t kOutputChunk = 65536;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The runs of white space held with a row whose fate is still open (about 64 KiB). A row
// whose white space does not fit is written from there on, so it is never cut.
constexpr size_t kHeldRowRuns = 4096;
// The buffer of a held cell's bytes is kept from one cell to the next up to this size.
constexpr size_t kKeptCellBytes = 65536;

// Gathers the many small writes of events into chunks, so that the sink (the deflater of
// the ZIP writer) sees few large ones.
class ChunkedSink final : public ByteSink {
 public:
  explicit ChunkedSink(ByteSink& out) : out_(out) { buffer_.reserve(kOutputChunk); }
  Status write(std::string_view bytes) override {
    if (buffer_.size() + bytes.size() > kOutputChunk) {
      TRY(flush());
      if (bytes.size() >= kOutputChunk) return out_.write(bytes);
    }
    buffer_.append(bytes);
    return ok();
  }
  Status flush() {
    if (buffer_.empty()) return ok();
    Status s = out_.write(buffer_);
    buffer_.clear();
    return s;
  }

 private:
  ByteSink& out_;
  std::string buffer_;
};

// The used-range pieces of an Aggressive plan under the visible mode, when the plan took
// over the blank styles of a Visible one: what these rules drop, the visible rules alone
// would drop as well.
std::optional<WorksheetEditPlan> visible_twin(const WorksheetEditPlan& plan) {
  if (!plan.used_range) return std::nullopt;
  const auto* aggressive = std::get_if<UsedRangeAggressive>(&*plan.used_range);
  if (!aggressive || !aggressive->visible_blank_styles) return std::nullopt;
  WorksheetEditPlan twin;
  twin.used_range = UsedRangeVisible{*aggressive->visible_blank_styles};
  twin.last_row = plan.last_row;
  twin.last_column = plan.last_column;
  twin.column_hoist = plan.column_hoist;
  twin.drop_empty_strings = plan.drop_empty_strings;
  twin.part_name = plan.part_name;
  return twin;
}

class WorksheetRewriter {
 public:
  WorksheetRewriter(ByteSink& out, const WorksheetEditPlan& plan, const WorksheetScan& scan, std::string_view part_name,
                    const PackageLimits& limits, RunContext& ctx, RewriteEffects& effects)
      : out_(out),
        plan_(plan),
        rules_(plan, scan),
        visible_plan_(visible_twin(plan)),
        part_name_(part_name),
        max_held_bytes_(limits.max_metadata_part_bytes),
        ctx_(ctx),
        effects_(effects) {
    if (visible_plan_) visible_rules_.emplace(*visible_plan_, scan);
  }

  Status run(ByteSource& source) {
    XmlReader reader(source);
    bool first = true;
    for (;;) {
      auto event = reader.next();
      if (!event) return fail(worksheet_xml_error(part_name_, event.error()));
      ++event_count_;
      TRY(heartbeat_if_due(ctx_, ProgressStage::Recompress, event_count_));
      // The reader skips a byte-order mark; it is put back so that the part keeps it.
      if (first && event->offset == kByteOrderMark.size()) TRY(out_.write(kByteOrderMark));
      first = false;
      TRY(step(*event));
      if (event->kind == XmlEventKind::EndOfInput) return out_.flush();
    }
  }

 private:
  // A cell held from its start tag; its events so far are held_cell_bytes_.
  struct HeldCell {
    uint32_t column = 0;
    uint32_t row = 0;
    uint32_t style = 0;
    CellContent content;
    bool passing = false;  // written so far and streamed from here: the cell has content
  };

  CoreError ends_inside(std::string_view what) const { return worksheet_ends_inside_error(part_name_, what); }

  // Whether the visible rules alone drop a cell the used range dropped: always under a
  // Visible plan, by the twin's rules under an Aggressive one that has them, else never.
  bool visible_rules_drop(const HeldCell& cell) const {
    if (plan_.used_range && std::holds_alternative<UsedRangeVisible>(*plan_.used_range)) return true;
    return visible_rules_ && visible_rules_->drop_cell(cell.column, cell.row, cell.style, row_style_, cell.content);
  }
  bool visible_rules_known() const {
    return visible_rules_ || (plan_.used_range && std::holds_alternative<UsedRangeVisible>(*plan_.used_range));
  }
  // `bytes` of the source left out by the used range.
  void trimmed(uint64_t bytes, bool by_visible_rules) {
    effects_.trimmed_used_range = true;
    if (by_visible_rules) {
      effects_.visible_trim_bytes += bytes;
    } else {
      effects_.aggressive_trim_bytes += bytes;
      row_trimmed_aggressively_ = true;
    }
  }
  // A dropped row goes by the visible rules unless one of its cells went by the
  // aggressive ones alone.
  void trimmed_row(uint64_t bytes) { trimmed(bytes, visible_rules_known() && !row_trimmed_aggressively_); }
  void replaced_conditional_formats(uint64_t source_bytes, uint64_t written_bytes) {
    cf_source_bytes_ += source_bytes;
    cf_written_bytes_ += written_bytes;
    effects_.conditional_format_bytes = cf_source_bytes_ > cf_written_bytes_ ? cf_source_bytes_ - cf_written_bytes_ : 0;
  }

  // Writing anything first writes the held row's start and white space, which it then
  // no longer holds.
  Status flush_row() {
    if (!row_held_) return ok();
    row_held_ = false;
    Status s = out_.write(held_row_);
    held_row_.clear();
    TRY(s);
    return held_white_space_.write_to(out_);
  }
  Status write(std::string_view bytes) {
    TRY(flush_row());
    return out_.write(bytes);
  }
  Status write_events(const std::vector<OwnedXmlEvent>& events) {
    for (const OwnedXmlEvent& e : events) TRY(write(e.bytes()));
    return ok();
  }
  static uint64_t bytes_of(const std::vector<OwnedXmlEvent>& events) {
    uint64_t total = 0;
    for (const OwnedXmlEvent& e : events) total += e.bytes().size();
    return total;
  }
  // A row held from its start tag until something in it is written; dropped with what it
  // holds when nothing in it is.
  Status hold_row(const XmlEvent& row) {
    TRY(flush_row());  // a row nested in a held one (never in a valid sheet) keeps the outer
    row_held_ = true;
    held_row_.assign(row.raw);
    return ok();
  }

  // A `cols` element is held whole, so it is bounded like any part held in memory.
  Status hold_cols(const XmlEvent& e) {
    held_cols_bytes_ += e.raw.size();
    if (held_cols_bytes_ > max_held_bytes_)
      return fail(CoreError::resource_limit("column definitions bytes in " + std::string(part_name_)));
    held_cols_->emplace_back(e);
    return ok();
  }

  // The new definitions go out as they are made: malformed overlapping ones can split
  // into far more elements than the source holds.
  Status write_hoisted(std::span<const OwnedXmlEvent> source, std::string_view prefix) {
    cols_done_ = true;
    effects_.trimmed_used_range = true;
    return hoist_column_definitions(source, plan_.column_hoist, prefix, default_width_,
                                    [&](const OwnedXmlEvent& e) { return write(e.bytes()); });
  }

  Status step(const XmlEvent& e) {
    // The local name of a tag, read once for every step below (empty for other events).
    const bool is_tag = e.is_start_or_empty() || e.kind == XmlEventKind::EndTag;
    const std::string_view local = is_tag ? local_name(e) : std::string_view();
    // Inside a replaced conditional-formatting block everything is dropped.
    if (skipping_) {
      if (e.kind == XmlEventKind::EndOfInput) return fail(ends_inside("a conditional format"));
      replaced_conditional_formats(e.raw.size(), 0);
      if (e.kind == XmlEventKind::EndTag && local == "conditionalFormatting") skipping_ = false;
      return ok();
    }
    // The width of hoisted columns follows the sheet's default, declared before `cols`.
    if (!format_seen_ && e.is_start_or_empty() && local == "sheetFormatPr") {
      format_seen_ = true;
      default_width_ = attribute_value(e, "defaultColWidth").value_or("");
    }
    // A replaced or merged-away block.
    if (plan_.cf_merge && e.kind == XmlEventKind::StartTag && local == "conditionalFormatting") {
      uint64_t k = block_ordinal_++;
      if (plan_.cf_merge->merged_blocks.contains(k)) {
        effects_.merged_conditional_formats = true;
        uint64_t written = 0;
        if (auto r = plan_.cf_merge->replacements.find(k); r != plan_.cf_merge->replacements.end()) {
          TRY(write_events(r->second));
          written = bytes_of(r->second);
        }
        replaced_conditional_formats(e.raw.size(), written);
        skipping_ = true;
        return ok();
      }
    }
    // Column definitions held until their end.
    if (held_cols_) {
      if (e.kind == XmlEventKind::EndOfInput) return fail(ends_inside("the column definitions"));
      TRY(hold_cols(e));
      if (e.kind == XmlEventKind::EndTag && local == "cols") {
        std::vector<OwnedXmlEvent> held = std::move(*held_cols_);
        held_cols_.reset();
        return write_hoisted(held, {});
      }
      return ok();
    }
    // The hoist goes into the sheet's `cols`, or before `sheetData` when it has none.
    if (!plan_.column_hoist.empty() && !cols_done_) {
      if (e.is_start_or_empty() && local == "cols") {
        if (e.kind == XmlEventKind::EmptyElement) {
          OwnedXmlEvent only(e);
          return write_hoisted(std::span(&only, 1), {});
        }
        held_cols_.emplace();
        held_cols_bytes_ = 0;
        return hold_cols(e);
      }
      if (e.is_start_or_empty() && local == "sheetData") TRY(write_hoisted({}, name_prefix(e.name)));
    }
    // A held cell waits for its end tag.
    if (held_cell_) return step_in_cell(e, local);
    // End tags.
    if (e.kind == XmlEventKind::EndTag) {
      if (local == "row") {
        in_row_ = false;
        row_style_.reset();
        if (row_held_) {
          row_held_ = false;
          trimmed_row(held_row_.size() + held_white_space_.bytes() + e.raw.size());
          held_row_.clear();
          held_white_space_.clear();
          return ok();
        }
      }
      return write(e.raw);
    }
    // The end.
    if (e.kind == XmlEventKind::EndOfInput) {
      if (row_held_ || in_row_) return fail(ends_inside("a row"));
      return ok();
    }
    // White space in a held row stays with it; when more than the bound holds, the row
    // is written and the white space with it.
    if (e.kind == XmlEventKind::Text && row_held_) {
      if (is_all_white_space(e.raw) && held_white_space_.append(e.raw)) return ok();
      return write(e.raw);
    }
    if (e.is_start_or_empty()) {
      if (local == "c") return step_cell_start(e);
      if (local == "row") return step_row_start(e);
      if (local == "dimension" && plan_.dimension) {
        TRY_ASSIGN(OwnedXmlEvent rebuilt, rules_.rebuilt_dimension(e));
        if (rebuilt.bytes() != e.raw) effects_.trimmed_used_range = true;
        return write(rebuilt.bytes());
      }
    }
    return write(e.raw);
  }

  // A held cell is decided at its end tag, unless it shows content first: a cell with
  // content always stays, so what is held goes out then and the rest of the cell passes
  // through, however long it is. Until then its events are held, bounded like any part
  // held in memory.
  Status step_in_cell(const XmlEvent& e, std::string_view local) {
    HeldCell& cell = *held_cell_;
    track_cell_content(cell.content, e, local);
    if (e.kind == XmlEventKind::EndOfInput) return fail(ends_inside("a cell"));
    if (e.kind == XmlEventKind::EndTag && local == "c") {
      const HeldCell done = cell;
      held_cell_.reset();
      if (done.passing) return out_.write(e.raw);
      if (rules_.drop_cell(done.column, done.row, done.style, row_style_, done.content)) {
        // A value element under drop_empty_strings is dropped as an empty string (the
        // first rule that can drop a cell with one); any other dropped cell is trimmed.
        const uint64_t bytes = held_cell_bytes_.size() + e.raw.size();
        let_go_of_cell_bytes();
        if (done.content.has_value_element && plan_.drop_empty_strings) {
          effects_.dropped_empty_strings = true;
          effects_.empty_string_bytes += bytes;
        } else {
          trimmed(bytes, visible_rules_drop(done));
        }
        return ok();
      }
      Status s = write(held_cell_bytes_);
      let_go_of_cell_bytes();
      TRY(s);
      return out_.write(e.raw);
    }
    if (cell.passing) return out_.write(e.raw);
    if (cell.content.has_content) {
      cell.passing = true;
      Status s = write(held_cell_bytes_);
      let_go_of_cell_bytes();
      TRY(s);
      return out_.write(e.raw);
    }
    if (e.raw.size() > max_held_bytes_ - std::min<uint64_t>(held_cell_bytes_.size(), max_held_bytes_))
      return fail(CoreError::resource_limit("cell bytes in " + std::string(part_name_)));
    held_cell_bytes_.append(e.raw);
    return ok();
  }

  // The held cell's bytes are no longer needed. The buffer is kept for the next cell
  // unless a long cell made it large.
  void let_go_of_cell_bytes() {
    if (held_cell_bytes_.capacity() > kKeptCellBytes) std::string().swap(held_cell_bytes_);
    else held_cell_bytes_.clear();
  }

  Status step_cell_start(const XmlEvent& e) {
    CellTag tag;
    read_cell_tag(e, tag);
    const std::optional<CellReference>& reference = tag.reference;
    if (!reference) return write(e.raw);
    const uint32_t style = tag.style;
    bool drop = rules_.drop_cell(reference->column, reference->row, style, row_style_, CellContent{});
    if (e.kind == XmlEventKind::EmptyElement) {
      if (!drop) return write(e.raw);
      trimmed(e.raw.size(), visible_rules_drop(HeldCell{reference->column, reference->row, style, {}, false}));
      return ok();
    }
    if (!drop && !plan_.drop_empty_strings) return write(e.raw);
    held_cell_.emplace(HeldCell{reference->column, reference->row, style, CellContent{}, false});
    held_cell_bytes_.assign(e.raw);
    return ok();
  }

  Status step_row_start(const XmlEvent& e) {
    bool start = e.kind == XmlEventKind::StartTag;
    const RowTag row = read_row_tag(e);
    row_style_ = start ? row.style : std::nullopt;
    row_trimmed_aggressively_ = false;
    if (rules_.drop_row(row)) {
      in_row_ = start;
      if (start) return hold_row(e);
      trimmed_row(e.raw.size());
      return ok();
    }
    // Any other row stays, past the data too (a formatted row is written even when all
    // its cells go), so it is written at once, with all that follows it.
    in_row_ = start;
    return write(e.raw);
  }

  ChunkedSink out_;
  const WorksheetEditPlan& plan_;
  SheetRules rules_;
  // The visible rules beside an Aggressive plan that took over a Visible one's blank
  // styles, by which each drop is told visible or aggressive only.
  std::optional<WorksheetEditPlan> visible_plan_;
  std::optional<SheetRules> visible_rules_;
  std::string_view part_name_;
  const uint64_t max_held_bytes_;  // of the held column definitions, and of one held cell
  RunContext& ctx_;
  RewriteEffects& effects_;

  uint64_t event_count_ = 0;
  bool skipping_ = false;
  uint64_t block_ordinal_ = 0;
  std::optional<std::vector<OwnedXmlEvent>> held_cols_;
  uint64_t held_cols_bytes_ = 0;
  bool cols_done_ = false;
  bool format_seen_ = false;
  std::string default_width_;
  bool row_held_ = false;
  std::string held_row_;                           // the held row's start tag
  HeldWhiteSpace held_white_space_{kHeldRowRuns};  // and the white space after it
  bool in_row_ = false;
  std::optional<uint32_t> row_style_;  // the style the current row imposes, when custom-formatted
  std::optional<HeldCell> held_cell_;
  std::string held_cell_bytes_;            // the held cell's events so far, back to back
  bool row_trimmed_aggressively_ = false;  // a cell of the current row went by the aggressive rules alone
  uint64_t cf_source_bytes_ = 0;
  uint64_t cf_written_bytes_ = 0;
};

}  // namespace

Status rewrite_worksheet(ByteSource& source, ByteSink& out, const WorksheetEditPlan& plan, const WorksheetScan& scan,
                         std::string_view part_name, const PackageLimits& limits, RunContext& ctx,
                         RewriteEffects* effects) {
  RewriteEffects unused;
  return WorksheetRewriter(out, plan, scan, part_name, limits, ctx, effects ? *effects : unused).run(source);
}

Status rewrite_worksheet(ByteSource& source, ZipWriter& writer, const WorksheetEditPlan& plan,
                         const WorksheetScan& scan, std::string_view part_name, const PackageLimits& limits,
                         RunContext& ctx, RewriteEffects* effects) {
  ZipEntryIoSink sink(writer);
  return rewrite_worksheet(source, sink, plan, scan, part_name, limits, ctx, effects);
}

}  // namespace corvane
