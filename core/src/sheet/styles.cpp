/*
 * Reads a styles part as a stream of XML events and finds which cell formats show nothing on an
 * empty cell, and which show through protection or alignment. StylesReader tracks the open section
 * and the nesting depth inside its current item. It builds a blank flag per fill and per border,
 * and a Format per cellStyleXfs and cellXfs entry. evaluate then joins each cell format with the
 * style format its xfId names. analyse_style_formats feeds the reader every event up to the end of
 * input.
 */
#include "sheet/styles.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "sheet/worksheet_xml.h"
#include "xml/qualified_name.h"
#include "xml/reader.h"

namespace corvane {
namespace {

// An id attribute: absent or not a number counts as 0.
uint32_t id_attribute(const XmlEvent& e, std::string_view name) {
  // A missing fillId, borderId or xfId therefore points at entry 0 of its list.
  return parse_u32_owned(attribute_value(e, name)).value_or(0);
}

// Absent, or exactly "none", paints nothing.
bool paints(const XmlEvent& e, std::string_view attribute) {
  auto value = attribute_value(e, attribute);
  return value && *value != "none";
}

// A format that shows on an empty cell through what its fill and border do not say: an
// unlocked or formula-hiding cell on a protected sheet, or a title centred across the
// empty cells that follow it.
bool shows_when_empty(const XmlEvent& child, std::string_view name) {
  if (name == "protection") {
    auto locked = attribute_value(child, "locked");
    auto hidden = attribute_value(child, "hidden");
    return (locked && (*locked == "0" || *locked == "false")) || (hidden && (*hidden == "1" || *hidden == "true"));
  }
  if (name == "alignment") {
    auto horizontal = attribute_value(child, "horizontal");
    return horizontal && *horizontal == "centerContinuous";
  }
  return false;
}

enum class Section : uint8_t { None, Fills, Borders, CellStyleXfs, CellXfs };

struct Format {
  uint32_t fill = 0;
  uint32_t border = 0;
  uint32_t parent = 0;
  bool shows = false;  // protection or alignment that shows on an empty cell
};

class StylesReader {
 public:
  void on_event(const XmlEvent& e);
  StyleAnalysis evaluate() const;

 private:
  void on_section_event(const XmlEvent& e, std::string_view name);
  void on_item_event(const XmlEvent& e, std::string_view name);
  // An id past the end of its list counts as painted, including every id when the section is
  // absent, so such a format is never blank.
  bool fill_blank(uint32_t id) const { return id < fills_.size() && fills_[id]; }
  bool border_blank(uint32_t id) const { return id < borders_.size() && borders_[id]; }

  Section section_ = Section::None;
  std::string_view section_name_;
  // 0 between items, 1 once an item's start tag is read, and one more for each open child start
  // tag.
  uint64_t depth_ = 0;
  bool painted_ = false;
  std::vector<bool> fills_;    // blank flags
  std::vector<bool> borders_;  // blank flags
  std::vector<Format> style_formats_;
  std::vector<Format> cell_formats_;
};

void StylesReader::on_event(const XmlEvent& e) {
  if (e.kind != XmlEventKind::StartTag && e.kind != XmlEventKind::EmptyElement && e.kind != XmlEventKind::EndTag)
    return;
  // Element names here are compared by the text after the last colon.
  std::string_view name = local_name_after_last_colon(e.name);
  if (section_ == Section::None) {
    if (e.kind != XmlEventKind::StartTag) return;
    static constexpr std::pair<std::string_view, Section> kSections[] = {{"fills", Section::Fills},
                                                                         {"borders", Section::Borders},
                                                                         {"cellStyleXfs", Section::CellStyleXfs},
                                                                         {"cellXfs", Section::CellXfs}};
    // Any other top-level element leaves the reader outside every section, so its descendants are
    // ignored.
    for (const auto& [section_name, section] : kSections) {
      if (name == section_name) {
        section_ = section;
        section_name_ = section_name;
        depth_ = 0;
      }
    }
    return;
  }
  // Only the end tag with the open section's own local name closes it.
  if (e.kind == XmlEventKind::EndTag && name == section_name_) {
    section_ = Section::None;
    depth_ = 0;
    return;
  }
  if (depth_ > 0) on_item_event(e, name);
  else on_section_event(e, name);
}

// An element at depth 0 of an open section: an item opens, or is appended when empty;
// anything else is passed over.
void StylesReader::on_section_event(const XmlEvent& e, std::string_view name) {
  if (e.kind == XmlEventKind::EndTag) return;
  bool start = e.kind == XmlEventKind::StartTag;
  switch (section_) {
    case Section::Fills:
    case Section::Borders: {
      if (name != (section_ == Section::Fills ? "fill" : "border")) return;
      // An empty fill or border paints nothing, and appending it keeps each list position equal to
      // the id that formats refer to.
      if (!start) {
        (section_ == Section::Fills ? fills_ : borders_).push_back(true);
        return;
      }
      painted_ = false;
      depth_ = 1;
      return;
    }
    case Section::CellStyleXfs:
    case Section::CellXfs: {
      if (name != "xf") return;
      // The format is appended as soon as its tag is read, so back() is the entry that later
      // protection or alignment children mark.
      Format f{id_attribute(e, "fillId"), id_attribute(e, "borderId"), 0, false};
      if (section_ == Section::CellXfs) {
        f.parent = id_attribute(e, "xfId");
        cell_formats_.push_back(f);
      } else {
        style_formats_.push_back(f);
      }
      // An empty xf opens no item, so the next xf is read as its sibling at depth 0.
      if (start) depth_ = 1;
      return;
    }
    case Section::None: return;
  }
}

// An element inside an item (depth at least 1).
void StylesReader::on_item_event(const XmlEvent& e, std::string_view name) {
  if (e.kind == XmlEventKind::EndTag) {
    // Only closing the item itself brings the depth back to 0 and appends its flag; for example, a
    // border holding left style="thin" appends false.
    if (--depth_ == 0 && (section_ == Section::Fills || section_ == Section::Borders))
      (section_ == Section::Fills ? fills_ : borders_).push_back(!painted_);
    return;
  }
  switch (section_) {
    case Section::Fills:
      if (name == "patternFill" && paints(e, "patternType")) painted_ = true;
      if (name == "gradientFill") painted_ = true;
      break;
    case Section::Borders:
      // Any descendant whose style is not none, such as one edge, paints the whole border.
      if (paints(e, "style")) painted_ = true;
      break;
    case Section::CellStyleXfs:
    case Section::CellXfs:
      // Only direct children of xf count, since depth_ is 1 only while the xf start tag is the
      // innermost open element.
      if (depth_ == 1 && shows_when_empty(e, name))
        (section_ == Section::CellXfs ? cell_formats_ : style_formats_).back().shows = true;
      break;
    case Section::None: break;
  }
  if (e.kind == XmlEventKind::StartTag) ++depth_;
}

StyleAnalysis StylesReader::evaluate() const {
  StyleAnalysis analysis;
  for (size_t i = 0; i < cell_formats_.size(); ++i) {
    const uint32_t index = static_cast<uint32_t>(i);
    const Format& f = cell_formats_[i];
    // An xfId past the style list leaves no parent, so the format can still show when empty but is
    // never blank.
    const Format* parent = f.parent < style_formats_.size() ? &style_formats_[f.parent] : nullptr;
    if (f.shows || (parent && parent->shows)) analysis.shown_when_empty.insert(analysis.shown_when_empty.end(), index);
    // Blank needs both levels clear: a cell format with a blank fill and border whose parent style
    // has a painted border is left out.
    if (f.shows || !fill_blank(f.fill) || !border_blank(f.border) || !parent) continue;
    if (parent->shows || !fill_blank(parent->fill) || !border_blank(parent->border)) continue;
    analysis.blank.insert(analysis.blank.end(), index);
  }
  return analysis;
}

}  // namespace

StyleAnalysis analyse_style_formats(std::string_view styles_bytes) {
  XmlReader reader(styles_bytes);
  StylesReader styles;
  for (;;) {
    auto e = reader.next();
    // A reader error discards everything gathered so far and yields empty sets, not a partial
    // analysis.
    if (!e) return {};
    if (e->kind == XmlEventKind::EndOfInput) return styles.evaluate();
    styles.on_event(*e);
  }
}

BlankStyles analyse_styles(std::string_view styles_bytes) { return analyse_style_formats(styles_bytes).blank; }

}  // namespace corvane
