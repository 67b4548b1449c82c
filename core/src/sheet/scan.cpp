#include "sheet/scan.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/side_task.h"
#include "base/text.h"
#include "sheet/cf_read.h"
#include "sheet/worksheet_xml.h"
#include "xml/reader.h"
#include "zip/byte_streams.h"
#include "zip/reader.h"

namespace corvane {
namespace {

inline constexpr size_t kScanBufferBytes = 65536;
inline constexpr uint64_t kEventsPerMetadataEvent = 4000;
const BlankStyles kNoBlankStyles;

// The styles that `col` elements declare, as disjoint column ranges: one element covers
// up to 16384 columns at the cost of a few map entries, however many elements follow.
class ColumnStyleRanges {
 public:
  // Columns first..last (first >= 1, last >= first) take `style`, replacing earlier ones.
  void assign(uint32_t first, uint32_t last, uint32_t style) {
    auto it = ranges_.upper_bound(first);
    if (it != ranges_.begin()) {
      auto before = std::prev(it);
      if (before->second.last >= first) {
        Range cut = before->second;
        before->second.last = first - 1;
        if (before->first == first) ranges_.erase(before);
        if (cut.last > last) ranges_.emplace(last + 1, Range{cut.last, cut.style});
      }
    }
    it = ranges_.lower_bound(first);
    while (it != ranges_.end() && it->first <= last) {
      Range r = it->second;
      it = ranges_.erase(it);
      if (r.last > last) {
        ranges_.emplace(last + 1, r);
        break;
      }
    }
    ranges_[first] = Range{last, style};
  }

  std::optional<uint32_t> at(uint32_t column) const {
    auto it = ranges_.upper_bound(column);
    if (it == ranges_.begin()) return std::nullopt;
    --it;
    if (it->second.last < column) return std::nullopt;
    return it->second.style;
  }

  std::map<uint32_t, uint32_t> expand() const {
    std::map<uint32_t, uint32_t> columns;
    for (const auto& [first, r] : ranges_)
      for (uint64_t c = first; c <= r.last; ++c) columns.emplace_hint(columns.end(), static_cast<uint32_t>(c), r.style);
    return columns;
  }

 private:
  struct Range {
    uint32_t last;
    uint32_t style;
  };
  std::map<uint32_t, Range> ranges_;  // first column -> range
};

// The memory a captured event takes: its bytes and the record that holds them.
uint64_t held_event_bytes(const XmlEvent& e) { return e.raw.size() + sizeof(OwnedXmlEvent); }

// The memory of a captured block's rule records and sqref, beyond its events.
uint64_t held_rule_bytes(const ConditionalFormatBlock& block) {
  uint64_t bytes = sizeof(ConditionalFormatBlock) + block.sqref.size();
  for (const ConditionalFormatRule& rule : block.rules)
    bytes += sizeof(ConditionalFormatRule) + rule.rule_type.size() + rule.text.size();
  return bytes;
}

// The event cap of one worksheet: none when the factor is 0 or the product overflows.
std::optional<uint64_t> event_cap(const PackageLimits& limits) {
  uint64_t f = limits.max_metadata_xml_events;
  if (f == 0 || f > UINT64_MAX / kEventsPerMetadataEvent) return std::nullopt;
  return f * kEventsPerMetadataEvent;
}

// What the conditional formatting, or the per-column figures, of the sheets scanned so far
// hold together, against the workbook's room for them.
class HeldBytes {
 public:
  virtual ~HeldBytes() = default;
  // Adds a sheet's `bytes`; false when the sheets together now pass the room.
  virtual bool add(uint64_t bytes) = 0;
  virtual void remove(uint64_t bytes) = 0;
};

// The sheets read one after the other: the one that passes the room drops what it holds.
class HeldInOrder final : public HeldBytes {
 public:
  explicit HeldInOrder(uint64_t room) : room_(room) {}
  bool add(uint64_t bytes) override {
    held_ += bytes;
    return held_ <= room_;
  }
  void remove(uint64_t bytes) override { held_ -= bytes; }

 private:
  uint64_t room_;
  uint64_t held_ = 0;
};

// The sheets read side by side: no sheet drops anything for the room, but once they held
// more than it together, at any moment, `passed` is set, and what they found is not used
// (the sheets are read again one after the other). While it stays clear, no sheet read in
// order would have found more held before it than the room allows (what the sheets kept
// before it, and what it holds, were all held at once by the end), so reading them in
// order would have dropped nothing for it: the findings are the same. Once it is set,
// every sheet drops what it holds at its next addition: its findings will not be used,
// and the sheets together must not go on holding more than the room.
class HeldSideBySide final : public HeldBytes {
 public:
  explicit HeldSideBySide(uint64_t room) : room_(room) {}
  bool add(uint64_t bytes) override {
    if (held_.fetch_add(bytes, std::memory_order_relaxed) + bytes > room_)
      passed.store(true, std::memory_order_relaxed);
    return !passed.load(std::memory_order_relaxed);
  }
  void remove(uint64_t bytes) override { held_.fetch_sub(bytes, std::memory_order_relaxed); }

  std::atomic<bool> passed{false};

 private:
  uint64_t room_;
  std::atomic<uint64_t> held_{0};
};

// One worksheet read front to back into its scan.
class SheetScanner {
 public:
  // `workbook_cf_bytes` holds what the conditional formatting of every sheet scanned so
  // far holds, `workbook_column_bytes` what their column_cells hold.
  SheetScanner(std::string_view part, const BlankStyles& blank_styles, const PackageLimits& limits, RunContext& ctx,
               HeldBytes& workbook_cf_bytes, HeldBytes& workbook_column_bytes)
      : part_(part),
        blank_styles_(blank_styles),
        limits_(limits),
        ctx_(ctx),
        cap_(event_cap(limits)),
        workbook_cf_bytes_(workbook_cf_bytes),
        workbook_column_bytes_(workbook_column_bytes) {}

  // Reads to the end of the document; the scan is complete but for the table extents.
  // Nothing for a sheet whose text is UTF-16, which is left as it is.
  Result<std::optional<WorksheetScan>> run(XmlReader& reader);

 private:
  // Returns true at the end of the document.
  Result<bool> on_event(const XmlEvent& e);
  Status on_captured(const XmlEvent& e);
  void hold_cf_bytes(uint64_t bytes);
  void let_go_of_cf();
  void hold_column_bytes(uint64_t bytes);
  void on_tag(const XmlEvent& e, std::string_view name);
  void on_row(const XmlEvent& e);
  void on_cell(const XmlEvent& e);
  void on_column_definition(const XmlEvent& e);
  void on_end_tag(const XmlEvent& e, std::string_view name);
  void on_cell_text();
  void close_cell();
  // Counts a position that does not come after the one before it.
  template <class Position>
  void follow(std::optional<Position>& previous, Position position) {
    if (previous && !(*previous < position)) ++scan_.unordered_positions;
    previous = position;
  }
  bool tracked_cell_open() const { return cell_ && cell_->invisible != 2; }
  void raise_referenced(const XmlEvent& e, std::string_view attribute) {
    if (auto value = attribute_value(e, attribute)) scan_.referenced_extent.raise(range_list_extent(*value));
  }
  // Checked with every event: the test stays in the loop, the error is made apart.
  bool over_cap() const { return cap_ && events_ > *cap_; }
  CoreError cap_error() const { return CoreError::resource_limit("XML event count in " + std::string(part_)); }

  std::string_view part_;
  const BlankStyles& blank_styles_;
  const PackageLimits& limits_;
  RunContext& ctx_;
  std::optional<uint64_t> cap_;

  WorksheetScan scan_;
  ColumnStyleRanges column_styles_;
  uint32_t row_number_ = 0;
  uint32_t next_column_ = 1;
  std::optional<uint32_t> row_style_;
  bool row_open_ = false;
  std::optional<CellProbe> cell_;
  std::optional<uint32_t> previous_row_;                        // the last row's number
  std::optional<std::pair<uint32_t, uint32_t>> previous_cell_;  // the last cell's (row, column)
  std::optional<ConditionalFormatCapture> capture_;
  uint64_t cf_bytes_ = 0;  // what this sheet's conditional formatting holds, the open block included
  HeldBytes& workbook_cf_bytes_;
  uint64_t column_bytes_ = 0;  // what this sheet's column_cells holds
  HeldBytes& workbook_column_bytes_;
  uint64_t events_ = 0;
};

Result<std::optional<WorksheetScan>> SheetScanner::run(XmlReader& reader) {
  for (;;) {
    auto e = reader.next();
    if (!e) {
      if (e.error().code == XmlErrorCode::Utf16Text) return std::optional<WorksheetScan>();
      return fail(worksheet_xml_error(part_, e.error()));
    }
    TRY_ASSIGN(bool done, on_event(*e));
    if (done) break;
  }
  scan_.column_styles = column_styles_.expand();
  return std::optional<WorksheetScan>(std::move(scan_));
}

Result<bool> SheetScanner::on_event(const XmlEvent& e) {
  ++events_;
  TRY(heartbeat_if_due(ctx_, ProgressStage::Read, events_));
  // The local name of a tag, read once for every step below.
  const bool is_tag = e.is_start_or_empty() || e.kind == XmlEventKind::EndTag;
  const std::string_view name = is_tag ? local_name(e) : std::string_view();
  if (e.is_start_or_empty() && name == "cfRule" && !scan_.cf_over_bound) {
    if (auto priority = parse_u32_owned(attribute_value(e, "priority"))) {
      scan_.cf_priorities.push_back(*priority);
      hold_cf_bytes(sizeof(uint32_t));
    }
  }
  if (capture_) {
    if (e.kind == XmlEventKind::EndOfInput) return fail(worksheet_ends_inside_error(part_, "a conditional format"));
    TRY(on_captured(e));
    return false;
  }
  if (tracked_cell_open()) track_cell_content(cell_->content, e, name);
  bool done = false;
  switch (e.kind) {
    case XmlEventKind::StartTag:
    case XmlEventKind::EmptyElement: on_tag(e, name); break;
    case XmlEventKind::EndTag: on_end_tag(e, name); break;
    case XmlEventKind::Text:
    case XmlEventKind::CData:
    case XmlEventKind::Reference: on_cell_text(); break;
    case XmlEventKind::EndOfInput:
      if (tracked_cell_open()) return fail(worksheet_ends_inside_error(part_, "a cell"));
      if (row_open_) return fail(worksheet_ends_inside_error(part_, "a row"));
      done = true;
      break;
    default: break;
  }
  if (over_cap()) return fail(cap_error());
  if (e.kind == XmlEventKind::StartTag && name == "conditionalFormatting") {
    capture_.emplace(e);
    if (scan_.cf_over_bound) capture_->let_go();
    hold_cf_bytes(held_event_bytes(e));
  }
  return done;
}

// The conditional formatting of one sheet may hold as much memory as one part kept in
// memory, and that of every sheet, all kept until planning, as much as all such parts
// together. Past either bound the sheet drops all of it and takes no part in the merge;
// the scan goes on.
void SheetScanner::hold_cf_bytes(uint64_t bytes) {
  if (scan_.cf_over_bound) return;
  cf_bytes_ += bytes;
  const bool within = workbook_cf_bytes_.add(bytes);
  if (cf_bytes_ > limits_.max_metadata_part_bytes || !within) let_go_of_cf();
}

void SheetScanner::let_go_of_cf() {
  scan_.cf_over_bound = true;
  std::vector<ConditionalFormatBlock>().swap(scan_.cf_blocks);
  std::vector<uint32_t>().swap(scan_.cf_priorities);
  if (capture_) capture_->let_go();
  workbook_cf_bytes_.remove(cf_bytes_);
  cf_bytes_ = 0;
}

// The per-column figures of one sheet may hold as much memory as one part kept in
// memory, and those of every sheet as much as all such parts together: they serve only
// the column hoist and the aggressive trim's dimension, which can do without them. Past
// either bound the sheet drops them; the scan goes on.
void SheetScanner::hold_column_bytes(uint64_t bytes) {
  if (scan_.columns_over_bound || bytes == 0) return;
  column_bytes_ += bytes;
  const bool within = workbook_column_bytes_.add(bytes);
  if (column_bytes_ <= limits_.max_metadata_part_bytes && within) return;
  scan_.columns_over_bound = true;
  std::map<uint32_t, ColumnCells>().swap(scan_.column_cells);
  workbook_column_bytes_.remove(column_bytes_);
  column_bytes_ = 0;
}

// Captured events count against the event cap and the memory bound as they arrive, so a
// huge block is dropped before it is held whole. A block is counted again once its
// rules are read from it.
Status SheetScanner::on_captured(const XmlEvent& e) {
  bool finished = capture_->append(e);
  if (over_cap()) return fail(cap_error());
  hold_cf_bytes(held_event_bytes(e));
  if (finished) {
    if (capture_->holds_events()) {
      ConditionalFormatBlock block = std::move(*capture_).finish();
      const uint64_t rule_bytes = held_rule_bytes(block);
      scan_.cf_blocks.push_back(std::move(block));
      hold_cf_bytes(rule_bytes);
    }
    capture_.reset();
  }
  return ok();
}

void SheetScanner::on_tag(const XmlEvent& e, std::string_view name) {
  scan_.hoistable_columns.on_tag(e, name);
  if (name == "row") return on_row(e);
  if (name == "c") return on_cell(e);
  if (name == "f") {
    if (tracked_cell_open()) scan_.content_extent.raise(cell_->row, cell_->column);
    return raise_referenced(e, "ref");
  }
  if (name == "col") return on_column_definition(e);
  if (name == "sheetFormatPr") {
    auto zero_height = attribute_value(e, "zeroHeight");
    if (zero_height && (*zero_height == "1" || *zero_height == "true")) scan_.rows_hidden_by_default = true;
    return;
  }
  if (name == "dimension") {
    if (auto ref = attribute_value(e, "ref")) scan_.dimension_extent.raise(dimension_list_extent(*ref));
    return;
  }
  if (name == "mergeCell" || name == "hyperlink" || name == "sortState" || name == "sparkline" || name == "dataRef" ||
      name == "autoFilter" || name == "protectedRange") {
    raise_referenced(e, "ref");
    return raise_referenced(e, "sqref");
  }
  if (name == "ignoredError" || name == "dataValidation" || name == "conditionalFormatting") {
    // A conditionalFormatting start tag then opens a capture (after the event cap test).
    return raise_referenced(e, "sqref");
  }
  if (name == "tablePart") scan_.has_table_parts = true;
}

void SheetScanner::on_row(const XmlEvent& e) {
  const RowTag row = read_row_tag(e);
  row_style_ = e.kind == XmlEventKind::StartTag ? row.style : std::nullopt;
  if (!row.number) ++scan_.implied_positions;
  else follow(previous_row_, *row.number);
  row_number_ = row.number.value_or(0);
  scan_.written_extent.raise(row_number_, 0);
  if (scan_.rows_hidden_by_default || row.formatted)
    scan_.last_formatted_row = std::max(scan_.last_formatted_row, row_number_);
  next_column_ = 1;
  row_open_ = e.kind == XmlEventKind::StartTag;
}

void SheetScanner::on_cell(const XmlEvent& e) {
  CellProbe probe;
  CellTag tag;
  read_cell_tag(e, tag);
  std::optional<CellReference> position = tag.reference;
  if (position) {
    follow(previous_cell_, std::pair(position->row, position->column));
  } else {
    ++scan_.implied_positions;
    if (row_number_ != 0 && next_column_ <= kMaxColumn) position = CellReference{next_column_, row_number_};
  }
  probe.style = tag.style;
  ++scan_.cell_count;
  if (e.kind == XmlEventKind::EmptyElement) ++scan_.empty_form_cell_count;
  if (position) {
    probe.column = position->column;
    probe.row = position->row;
    scan_.written_extent.raise(probe.row, probe.column);
    if (!scan_.columns_over_bound) {
      auto [column, made] = scan_.column_cells.try_emplace(probe.column);
      ++column->second.cell_count;
      if (made) hold_column_bytes(kHeldColumnBytes);
    }
    next_column_ = probe.column + 1;
    std::optional<uint32_t> column_style = column_styles_.at(probe.column);
    probe.invisible = cell_is_invisible(probe.style, row_style_, column_style, blank_styles_) ? 1 : 0;
    probe.bare = cell_is_invisible(probe.style, row_style_, column_style, kNoBlankStyles);
    probe.row_style = row_style_;
  } else {
    probe.invisible = 2;
  }
  cell_ = probe;
  if (e.kind == XmlEventKind::EmptyElement) close_cell();
}

void SheetScanner::on_column_definition(const XmlEvent& e) {
  if (!attribute_value(e, "style")) return;
  uint32_t style = u32_attribute(e, "style");
  uint64_t min = parse_u32_owned(attribute_value(e, "min")).value_or(0);
  uint64_t max = parse_u32_owned(attribute_value(e, "max")).value_or(0);
  if (max < min) return;
  uint64_t first = std::max<uint64_t>(min, 1);
  uint64_t last = std::min({max, min + kMaxColumn, uint64_t{kMaxColumn}});
  if (first > last) return;
  column_styles_.assign(static_cast<uint32_t>(first), static_cast<uint32_t>(last), style);
}

void SheetScanner::on_end_tag(const XmlEvent& e, std::string_view name) {
  scan_.hoistable_columns.on_tag(e, name);
  if (name == "row") {
    row_style_.reset();
    row_open_ = false;
  } else if (name == "c") {
    close_cell();
  }
}

void SheetScanner::on_cell_text() {
  if (tracked_cell_open() && cell_->content.has_content) scan_.content_extent.raise(cell_->row, cell_->column);
}

void SheetScanner::close_cell() {
  if (tracked_cell_open()) hold_column_bytes(record_cell_key(scan_, *cell_));
  cell_.reset();
}

}  // namespace

uint64_t record_cell_key(WorksheetScan& scan, const CellProbe& cell) {
  if (cell.content.has_content) return 0;
  ++scan.contentless_cells;
  scan.contentless_extent.raise(cell.row, cell.column);
  if (cell.bare && !cell.content.has_value_element) scan.bare_extent.raise(cell.row, cell.column);
  const bool empty_string = cell.invisible == 1 && cell.content.has_value_element;
  if (empty_string) {
    ++scan.empty_string_cells;
    if (cell.bare) ++scan.bare_empty_string_cells;
    scan.empty_string_extent.raise(cell.row, cell.column);
  } else if (cell.invisible != 1) {
    scan.painted_extent.raise(cell.row, cell.column);
  }
  if (scan.columns_over_bound) return 0;
  uint64_t made = 0;
  auto [column_entry, new_column] = scan.column_cells.try_emplace(cell.column);
  if (new_column) made += kHeldColumnBytes;
  ColumnCells& column = column_entry->second;
  auto [style_entry, new_style] = column.by_style.try_emplace(cell.style);
  if (new_style) made += kHeldStyleBytes;
  StyleCells& style = style_entry->second;
  ++style.count;
  style.last_row = std::max(style.last_row, cell.row);
  if (empty_string) column.last_empty_string_row = std::max(column.last_empty_string_row, cell.row);
  else if (cell.invisible != 1) column.last_painted_row = std::max(column.last_painted_row, cell.row);
  auto [kind, new_kind] =
      column.last_row_by_kind.try_emplace(ContentlessKind{cell.style, cell.row_style, cell.content.has_value_element},
                                          cell.row);
  if (new_kind) made += kHeldKindBytes;
  else kind->second = std::max(kind->second, cell.row);
  if (cell.row == 1 && cell.invisible != 1) column.first_row_painted = true;
  if (cell.row > 1 && !cell.bare &&
      (column.first_formatted_row_below == 0 || cell.row < column.first_formatted_row_below))
    column.first_formatted_row_below = cell.row;
  return made;
}

bool rows_and_cells_can_be_dropped(const WorksheetScan& scan) {
  return scan.implied_positions == 0 && scan.unordered_positions == 0;
}

Result<Extent> table_extent(std::string_view table_bytes, std::string_view table_part_name) {
  XmlReader reader(table_bytes);
  Extent extent;
  for (;;) {
    auto e = reader.next();
    if (!e) {
      return fail(part_xml_error("table", table_part_name, e.error()));
    }
    if (e->kind == XmlEventKind::EndOfInput) return extent;
    if (!e->is_start_or_empty()) continue;
    std::string_view name = local_name(*e);
    if (name != "table" && name != "autoFilter") continue;
    if (auto ref = attribute_value(*e, "ref")) extent.raise(range_list_extent(*ref));
  }
}

Status read_table_extents(std::string_view sheet_part_name, WorksheetScan& scan, const RetainedParts& metadata_parts,
                          const MemberNames& members, const PackageLimits& limits, RunContext& ctx) {
  const std::string rels_name = relationships_part_name(ascii_lower(sheet_part_name));
  auto rels = metadata_parts.find(rels_name);
  if (rels == metadata_parts.end()) return ok();
  uint64_t relationship_count = 0;
  TRY_ASSIGN(RelationshipPart part,
             parse_relationships(rels_name, rels->second, members, limits, ctx, relationship_count));
  bool any = false;
  bool missing = false;
  for (const auto& [id, relationship] : part.relationships) {
    if (relationship.external || !relationship.type.ends_with("/table")) continue;
    any = true;
    auto table = metadata_parts.find(relationship.target);
    if (table == metadata_parts.end()) {
      missing = true;
      continue;
    }
    auto stored = members.find(relationship.target);
    TRY_ASSIGN(Extent extent,
               table_extent(table->second, stored == members.end() ? relationship.target : stored->second));
    scan.referenced_extent.raise(extent);
  }
  if (any && !missing) scan.has_table_parts = false;
  return ok();
}

namespace {

// One worksheet's scan with its table extents; nothing for a sheet in UTF-16.
Result<std::optional<WorksheetScan>> scan_one(const ZipArchive& archive, const PartEntry& part,
                                              const RetainedParts& metadata_parts, const MemberNames& members,
                                              const BlankStyles& blank_styles, const PackageLimits& limits,
                                              HeldBytes& cf_bytes, HeldBytes& column_bytes, RunContext& ctx) {
  TRY_ASSIGN(ZipEntryStream stream, archive.open_entry_by_name(part.name));
  ZipEntrySource source(stream);
  MeteredSource bytes(source, ctx.meter);
  XmlReader reader(bytes, XmlReaderOptions{.buffer_size = kScanBufferBytes});
  SheetScanner scanner(part.name, blank_styles, limits, ctx, cf_bytes, column_bytes);
  TRY_ASSIGN(std::optional<WorksheetScan> scan, scanner.run(reader));
  if (scan && scan->has_table_parts) TRY(read_table_extents(part.name, *scan, metadata_parts, members, limits, ctx));
  return scan;
}

// Every sheet offered to the run's pool at once, each scanned beside the others, their
// findings taken in member order. Nothing when the sheets together held more than the
// workbook's room at some moment: the caller reads them again in order.
std::optional<Result<SheetScans>> scan_side_by_side(const ZipArchive& archive,
                                                    const std::vector<const PartEntry*>& sheets,
                                                    const RetainedParts& metadata_parts, const MemberNames& members,
                                                    const BlankStyles& blank_styles, const PackageLimits& limits,
                                                    RunContext& ctx) {
  HeldSideBySide cf_bytes(limits.max_total_metadata_bytes);
  HeldSideBySide column_bytes(limits.max_total_metadata_bytes);
  std::vector<std::unique_ptr<SideTask<std::optional<WorksheetScan>>>> passes;
  for (const PartEntry* part : sheets)
    passes.push_back(std::make_unique<SideTask<std::optional<WorksheetScan>>>(ctx, [&, part](RunContext& c) {
      return scan_one(archive, *part, metadata_parts, members, blank_styles, limits, cf_bytes, column_bytes, c);
    }));
  auto passed = [&] { return cf_bytes.passed.load() || column_bytes.passed.load(); };
  Result<SheetScans> scans = SheetScans{};
  for (size_t i = 0; i < sheets.size() && !passed(); ++i) {
    auto scan = passes[i]->take();
    if (!scan) {
      scans = fail(std::move(scan.error()));
      break;
    }
    if (*scan) scans->insert_or_assign(sheets[i]->name, std::move(**scan));
    ctx.meter.finish_member(sheets[i]->size);
  }
  for (auto& pass : passes) pass->drop();
  if (passed()) return std::nullopt;
  return scans;
}

}  // namespace

Result<SheetScans> scan_worksheets(const ZipArchive& archive, const std::vector<PartEntry>& parts,
                                   const RetainedParts& metadata_parts, const BlankStyles& blank_styles,
                                   const PackageLimits& limits, RunContext& ctx) {
  std::vector<const PartEntry*> sheets;
  for (const PartEntry& p : parts)
    if (p.kind == "worksheet") sheets.push_back(&p);
  if (sheets.empty()) return SheetScans{};
  MemberNames members;
  for (const PartEntry& p : parts) members.emplace(ascii_lower(p.name), p.name);
  // The Read stage fills with the bytes of the worksheets, announced by the heartbeats.
  uint64_t sheet_bytes = 0;
  for (const PartEntry* p : sheets) sheet_bytes += p->size;
  const ParallelRunner* pool = ctx.options.pool.get();
  if (sheets.size() > 1 && pool && pool->concurrency() > 1) {
    MeteredStage stage(ctx.meter, ProgressStage::Read, sheet_bytes);
    if (auto scans = scan_side_by_side(archive, sheets, metadata_parts, members, blank_styles, limits, ctx))
      return std::move(*scans);
  }
  MeteredStage stage(ctx.meter, ProgressStage::Read, sheet_bytes);
  HeldInOrder cf_bytes(limits.max_total_metadata_bytes);
  HeldInOrder column_bytes(limits.max_total_metadata_bytes);
  SheetScans scans;
  for (const PartEntry* p : sheets) {
    TRY_ASSIGN(std::optional<WorksheetScan> scan,
               scan_one(archive, *p, metadata_parts, members, blank_styles, limits, cf_bytes, column_bytes, ctx));
    if (scan) scans.insert_or_assign(p->name, std::move(*scan));
    ctx.meter.finish_member(p->size);
  }
  return scans;
}

}  // namespace corvane
