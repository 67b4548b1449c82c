/*
 * Rewrites a worksheet's cols element so that hoisted columns, a map from column to style number,
 * carry that style. While the sheet is scanned, HoistableColumns watches the sheetFormatPr, cols,
 * col and sheetData tags to judge which columns may be hoisted, and DefinedColumns merges the col
 * ranges it sees. hoist_column_definitions then splits each captured col around hoisted columns
 * through RecordWriter. It adds records at the default width for hoisted columns that no col
 * covers, and emits all records sorted by min.
 */
#include "sheet/hoist.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <utility>

#include "sheet/worksheet_xml.h"
#include "xml/writer.h"

namespace corvane {
namespace {

// Columns past XFD exist in no sheet; a source range is counted as covering only up to
// here, so a huge `max` costs nothing.
constexpr uint64_t kLastColumn = 16384;

using Hoist = std::map<uint32_t, uint32_t>;

// One col element to write: a source col with its bounds as read (max not clamped), or a run of
// consecutive hoisted columns that share one style.
struct ColumnRecord {
  uint64_t min = 0;
  uint64_t max = 0;
  const OwnedXmlEvent* source = nullptr;  // null for a record built from the hoist alone
};

// Digits with an optional fraction, at least one digit in all.
bool is_plain_decimal(std::string_view text) {
  // No sign, exponent or inf is accepted: "8.43" and "10." pass, "-1" and "1e2" fail.
  size_t i = 0, digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  return digits != 0 && i == text.size();
}

// The widest column a sheet shows, in characters.
constexpr double kMaxColumnWidth = 255;

// The value is written as given, unescaped, between the given quote. Callers pass raw attribute
// text or decimal digits.
void append_attribute(std::string& out, std::string_view name, std::string_view raw_value, char quote = '"') {
  out.push_back(' ');
  out.append(name);
  out.push_back('=');
  out.push_back(quote);
  out.append(raw_value);
  out.push_back(quote);
}

// "<name" + attribute text + ">" or "/>", as an owned event.
OwnedXmlEvent tag_event(XmlEventKind kind, std::string_view name, std::string_view attribute_text) {
  std::string bytes = "<";
  bytes.append(name);
  bytes.append(attribute_text);
  bytes.append(kind == XmlEventKind::EmptyElement ? "/>" : ">");
  return make_owned_event(kind, std::move(bytes), 1, name.size(), 1 + name.size(), attribute_text.size());
}

// A `col` bound: absent or not a number reads as 0.
uint64_t column_bound(const XmlEvent& col, std::string_view attribute) {
  return parse_u32_owned(attribute_value(col, attribute)).value_or(0);
}

class RecordWriter {
 public:
  RecordWriter(const Hoist& hoist, std::string_view col_name, std::string_view width, const HoistedEventSink& emit)
      : hoist_(hoist), col_name_(col_name), width_(width), emit_(emit) {}

  // The record's columns split into segments that are all unhoisted or all hoisted with
  // one style, walking only the hoist entries inside the record's range.
  Status write(const ColumnRecord& record) {
    // A record whose min exceeds its max writes nothing.
    if (record.min > record.max) return ok();
    auto it = hoist_.lower_bound(static_cast<uint32_t>(record.min));
    bool any_hoisted = it != hoist_.end() && it->first <= record.max;
    // A source col with no hoisted column inside is kept as it is. A start-tag col is reduced to
    // an empty element with the same name and attributes, because col end tags are never written.
    if (record.source != nullptr && !any_hoisted) {
      XmlEvent source = record.source->view();
      if (source.kind == XmlEventKind::EmptyElement) return emit_(*record.source);
      return emit_(tag_event(XmlEventKind::EmptyElement, source.name, source.attribute_text));
    }
    // Example: min 1, max 10 and hoist {3:7, 4:7, 5:9} give columns 1-2 unhoisted, 3-4 with style
    // 7, 5 with style 9 and 6-10 unhoisted.
    uint64_t next = record.min;
    while (it != hoist_.end() && it->first <= record.max) {
      if (it->first > next) TRY(segment(record, next, it->first - 1, std::nullopt));
      uint64_t first = it->first, last = it->first;
      uint32_t style = it->second;
      for (++it; it != hoist_.end() && it->first == last + 1 && it->first <= record.max && it->second == style; ++it)
        last = it->first;
      TRY(segment(record, first, last, style));
      next = last + 1;
    }
    if (next <= record.max) return segment(record, next, record.max, std::nullopt);
    return ok();
  }

 private:
  Status segment(const ColumnRecord& record, uint64_t first, uint64_t last, std::optional<uint32_t> hoisted) {
    std::string attributes;
    append_attribute(attributes, "min", std::to_string(first));
    append_attribute(attributes, "max", std::to_string(last));
    std::optional<XmlAttribute> source_style;
    // Each well-formed source attribute except min, max and style is copied with its own quote.
    // Only the first style is kept, and it is used only for columns that are not hoisted.
    if (record.source != nullptr) {
      XmlEvent source = record.source->view();
      AttributeIterator attrs = source.attributes();
      while (auto a = attrs.next()) {
        if (!*a) continue;
        const XmlAttribute& attr = **a;
        if (attr.name == "style") {
          if (!source_style) source_style = attr;
        } else if (attr.name != "min" && attr.name != "max") {
          append_attribute(attributes, attr.name, attr.raw_value, attr.quote);
        }
      }
    } else {
      append_attribute(attributes, "width", width_);
    }
    // A hoisted style replaces the source's style. Otherwise the source's first style stays as
    // written.
    if (hoisted) append_attribute(attributes, "style", std::to_string(*hoisted));
    else if (source_style) append_attribute(attributes, "style", source_style->raw_value, source_style->quote);
    return emit_(tag_event(XmlEventKind::EmptyElement, col_name_, attributes));
  }

  const Hoist& hoist_;
  std::string_view col_name_;
  std::string_view width_;
  const HoistedEventSink& emit_;
};

}  // namespace

std::optional<std::string_view> new_column_width(std::string_view declared) {
  if (!is_plain_decimal(declared)) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(declared.data(), declared.data() + declared.size(), value);
  if (error != std::errc() || end != declared.data() + declared.size()) return std::nullopt;
  // The declared text itself is returned, so a new col repeats the default width byte for byte. A
  // width of 0 or above 255, such as "300", is refused.
  if (!(value > 0) || value > kMaxColumnWidth) return std::nullopt;
  return declared;
}

void DefinedColumns::add(const XmlEvent& col) {
  auto range = defined_columns(col);
  if (!range) return;
  auto [first, last] = *range;
  // Join the ranges this one overlaps or touches; each is erased once, so the cost stays
  // logarithmic per element over the whole sheet.
  auto it = ranges_.upper_bound(first);
  // The range starting at or before first is joined when it ends at first-1 or later. Example:
  // with ranges {1-3, 8-9}, adding 4-7 joins 1-3 (3+1 reaches 4) and then 8-9 (it starts at 7+1),
  // leaving one range 1-9.
  if (it != ranges_.begin()) {
    auto before = std::prev(it);
    if (before->second + 1 >= first) {
      first = before->first;
      last = std::max(last, before->second);
      ranges_.erase(before);
    }
  }
  while (it != ranges_.end() && it->first <= last + 1) {
    last = std::max(last, it->second);
    it = ranges_.erase(it);
  }
  ranges_.emplace_hint(it, first, last);
}

bool DefinedColumns::covers(uint64_t column) const {
  auto it = ranges_.upper_bound(column);
  return it != ranges_.begin() && std::prev(it)->second >= column;
}

std::optional<std::pair<uint64_t, uint64_t>> defined_columns(const XmlEvent& col) {
  uint64_t min = column_bound(col, "min");
  // Only max is clamped: min 5, max 20000 gives 5-16384, while min 20000 gives nothing. An absent
  // max reads 0, so a col without max yields a range only when its min is also 0 or absent.
  uint64_t last = std::min(column_bound(col, "max"), kLastColumn);
  if (min > last) return std::nullopt;
  return std::pair(min, last);
}

void HoistableColumns::on_tag(const XmlEvent& e, std::string_view name) {
  if (name == "sheetFormatPr" && e.is_start_or_empty()) {
    ++formats_;
    // The default width counts only from the first sheetFormatPr, seen before any cols and before
    // sheetData. A second sheetFormatPr withdraws it.
    width_known_ = formats_ == 1 && cols_ == 0 && !after_sheet_data_;
    if (width_known_) default_width_ = attribute_value(e, "defaultColWidth").value_or("");
    return;
  }
  if (name == "cols") {
    if (e.kind == XmlEventKind::EndTag) {
      in_cols_ = false;
      return;
    }
    // A start or empty cols is counted, but only a start tag opens col collection, since an empty
    // one holds no col.
    ++cols_;
    if (after_sheet_data_) cols_out_of_place_ = true;
    in_cols_ = e.kind == XmlEventKind::StartTag;
    return;
  }
  if (name == "sheetData" && e.is_start_or_empty()) {
    after_sheet_data_ = true;
    return;
  }
  if (name == "col" && in_cols_ && e.is_start_or_empty()) defined_.add(e);
}

bool HoistableColumns::can_hoist(uint32_t column) const {
  // With several cols elements, or one after sheetData, no column is hoisted. Otherwise the test
  // mirrors the one hoist_column_definitions applies to uncovered columns.
  if (cols_ > 1 || cols_out_of_place_) return false;
  if (defined_.covers(column)) return true;
  return width_known_ && new_column_width(default_width_).has_value();
}

Result<std::vector<OwnedXmlEvent>> hoist_column_definitions(std::span<const OwnedXmlEvent> events, const Hoist& hoist,
                                                            std::string_view prefix, std::string_view default_width) {
  std::vector<OwnedXmlEvent> out;
  TRY(hoist_column_definitions(events, hoist, prefix, default_width, [&](const OwnedXmlEvent& e) {
    out.push_back(e);
    return ok();
  }));
  return out;
}

Status hoist_column_definitions(std::span<const OwnedXmlEvent> events, const Hoist& hoist, std::string_view prefix,
                                std::string_view default_width, const HoistedEventSink& emit) {
  if (hoist.empty()) {
    for (const OwnedXmlEvent& e : events) TRY(emit(e));
    return ok();
  }

  std::string cols_name;
  std::string_view start_attributes;
  // The events are taken to begin with the cols start tag and end with its end tag. With no
  // events, a new cols element is named with the given prefix.
  if (!events.empty()) {
    XmlEvent start = events.front().view();
    cols_name.assign(start.name);
    start_attributes = start.attribute_text;
  } else {
    cols_name = prefix.empty() ? "cols" : std::string(prefix) + ":cols";
  }
  std::string col_name = cols_name;
  // The col element takes the cols name minus its final "s", so "x:cols" gives "x:col".
  if (col_name.ends_with('s')) col_name.pop_back();

  std::vector<ColumnRecord> records;
  std::vector<const OwnedXmlEvent*> others;
  DefinedColumns covered;
  if (events.size() >= 2) {
    for (const OwnedXmlEvent& e : events.subspan(1, events.size() - 2)) {
      XmlEvent view = e.view();
      bool is_col = (view.is_start_or_empty() || view.kind == XmlEventKind::EndTag) && local_name(view.name) == "col";
      if (!is_col) {
        // Events between the cols tags that are not col tags, such as white space, are written
        // right after the start tag, ahead of every col. Col end tags are dropped.
        others.push_back(&e);
      } else if (view.is_start_or_empty()) {
        ColumnRecord record{column_bound(view, "min"), column_bound(view, "max"), &e};
        covered.add(view);
        records.push_back(record);
      }
    }
  }

  std::optional<std::string_view> width = new_column_width(default_width);
  std::optional<ColumnRecord> run;
  uint32_t run_style = 0;
  for (const auto& [column, style] : hoist) {
    // Only hoisted columns that no source col covers get new records, so only they need the
    // default width.
    if (covered.covers(column)) continue;
    if (!width)
      return fail(CoreError::verification("hoisted column " + std::to_string(column) +
                                          " has no definition and the sheet no exact default width"));
    // Consecutive columns with one style share a record: hoist {2:5, 3:5, 4:6} gives records 2-3
    // and 4-4.
    if (run && column == run->max + 1 && style == run_style) {
      run->max = column;
      continue;
    }
    if (run) records.push_back(*run);
    run = ColumnRecord{column, column, nullptr};
    run_style = style;
  }
  if (run) records.push_back(*run);
  std::stable_sort(records.begin(), records.end(),
                   [](const ColumnRecord& a, const ColumnRecord& b) { return a.min < b.min; });

  // The start tag is always written as a start tag, so an empty-element cols comes out as a pair
  // of start and end tags.
  TRY(emit(tag_event(XmlEventKind::StartTag, cols_name, start_attributes)));
  for (const OwnedXmlEvent* e : others) TRY(emit(*e));
  RecordWriter writer(hoist, col_name, width.value_or(""), emit);
  for (const ColumnRecord& record : records) TRY(writer.write(record));
  return emit(build_end_tag(cols_name));
}

}  // namespace corvane
