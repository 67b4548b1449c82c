// Column definitions with hoisted column styles. The used-range reductions may drop an
// empty styled cell only when its column shows the same style; a worksheet plan names
// such columns and styles (`column_hoist`), and the worksheet's `cols` element is
// rewritten so that every hoisted column declares its style while every other column
// keeps the definition it had. The rewrite calls this on the source's column
// definitions, and the verification calls it again to know what the candidate holds.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/core_error.h"
#include "xml/event.h"

namespace corvane {

// The width of new column definitions: `declared` (the `defaultColWidth` of the sheet's
// `sheetFormatPr`, empty when it has none) when it is a plain decimal number (digits with
// an optional fraction) above 0 and at most 255, the width the sheet then shows for every
// column that no `col` defines. Nothing otherwise: that width then comes from
// `baseColWidth` and the digit width of the default font as the application draws it,
// which the workbook does not state, and a `col` without a width does not show at it
// either.
std::optional<std::string_view> new_column_width(std::string_view declared);

// The columns a `col` element defines as the hoist counts them: from its `min` to its
// `max` held at 16384 (a bound that is absent or not a number reads as 0); nothing when
// `min` lies above that.
std::optional<std::pair<uint64_t, uint64_t>> defined_columns(const XmlEvent& col);

// The columns that `col` elements define, as joined ranges: adding an element costs a
// logarithmic insert however wide it is, and so does a lookup.
class DefinedColumns {
 public:
  void add(const XmlEvent& col);
  bool covers(uint64_t column) const;

 private:
  std::map<uint64_t, uint64_t> ranges_;  // first -> last column; disjoint, none touching
};

// Which columns of a sheet can take a hoisted style and still show at the width they
// showed, learnt from the sheet's tags in order (the worksheet scan feeds it every start
// tag, empty element and end tag). A column that a `col` element defines keeps that
// element's width; any other gets a new definition, which shows as before only with the
// width new_column_width knows from the sheet's one `sheetFormatPr` standing before the
// column definitions and the sheet data (the one the rewrite reads). Column definitions
// the hoist does not rewrite in place (a second `cols` element, or one after the sheet
// data) make every column unfit.
class HoistableColumns {
 public:
  // `local` is the tag's local name.
  void on_tag(const XmlEvent& e, std::string_view local);
  bool can_hoist(uint32_t column) const;

 private:
  DefinedColumns defined_;
  std::string default_width_;  // as declared
  bool width_known_ = false;   // one sheetFormatPr so far, and before cols and sheetData
  uint32_t formats_ = 0;
  uint32_t cols_ = 0;
  bool in_cols_ = false;
  bool after_sheet_data_ = false;
  bool cols_out_of_place_ = false;
};

// Rewrites the column definitions with the hoisted styles.
//
// `events` are the source's definitions: a `cols` element from its start tag to its end
// tag, one empty `cols` element, or nothing (the sheet has none; the new element is then
// named with `prefix`, "x" giving x:cols and x:col, none when empty). The result is the
// new element from its start tag to its end tag: the start tag, the source's other
// children (white space, comments) in order, then one `col` element per run of columns,
// sorted by first column, then the end tag. A source `col` none of whose columns is
// hoisted comes out unchanged (as an empty element); one with hoisted columns is split
// into segments that keep its other attributes; hoisted columns that no source `col`
// covers get new elements with `min`, `max`, `width` (`new_column_width(default_width)`)
// and `style`. With an empty hoist the events come back unchanged. When a new element is
// needed and new_column_width knows no width (a plan HoistableColumns never allows), the
// column could not keep its width: Verification "hoisted column {c} has no definition
// and the sheet no exact default width", and nothing is made.
Result<std::vector<OwnedXmlEvent>> hoist_column_definitions(std::span<const OwnedXmlEvent> events,
                                                            const std::map<uint32_t, uint32_t>& hoist,
                                                            std::string_view prefix, std::string_view default_width);

// The same events handed to `emit` one at a time as they are made, stopping at the first
// failure of `emit`, which is returned. Overlapping source definitions (a malformed
// sheet) can split into far more elements than the source holds, so the rewrite and the
// verification never hold the result whole. The error for a column without a width comes
// before any event.
using HoistedEventSink = std::function<Status(const OwnedXmlEvent&)>;
Status hoist_column_definitions(std::span<const OwnedXmlEvent> events, const std::map<uint32_t, uint32_t>& hoist,
                                std::string_view prefix, std::string_view default_width, const HoistedEventSink& emit);

}  // namespace corvane
