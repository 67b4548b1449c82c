// shapes: removes drawing anchors that hold one shape showing nothing (no fill, no
// visible line, no text, no picture, no effect, no link, no macro). It reads each drawing
// kept in memory with a small tag reader of its own and cuts the anchors out of the text
// byte for byte, so everything else in the drawing stays exactly as written. Workbooks
// with a macro project are left alone: macros can reach a shape by its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_error.h"
#include "edit.h"
#include "transforms/markup_tags.h"
#include "transforms/reduction.h"

namespace corvane {

// One markup item of a drawing.
using DrawingTag = MarkupTag;

struct ShapeAnchor {
  uint64_t start = 0;  // start of the anchor's start tag
  uint64_t end = 0;    // end of its end tag
  bool removable = false;
};

// The tags of a text in document order; comments, CDATA sections, processing
// instructions and other "<!" markup are skipped. Fails (Package) with "unterminated XML comment",
// "unterminated XML prologue" or "unterminated XML tag".
Result<std::vector<DrawingTag>> scan_tags(std::string_view text);

// For every tag, how many tags from it make up its element: 1 for an end tag or a
// self-closing tag; for a start tag, up to and including the end tag that closes it,
// counting only the tags of the same name (prefix included) that are not self-closing;
// 0 for a start tag that is never closed. One pass over the list.
std::vector<size_t> element_spans(const std::vector<DrawingTag>& tags);

// The raw value of an attribute written as name="..." or name='...' right after the
// start of the tag text or a white space character; nothing when the first such place
// has no quoted value.
std::optional<std::string_view> find_tag_attribute(std::string_view tag_text, std::string_view name);

// The anchors of a drawing, each judged, in one pass over its tags that keeps none of
// them (a drawing may hold millions). Fails with the tag reader's errors or
// "unterminated drawing anchor".
Result<std::vector<ShapeAnchor>> drawing_anchors(std::string_view text);

// The text with every removable anchor cut out, together with the blanks (tab, line
// feed, form feed, carriage return, space) right before it.
std::string cut_anchors(std::string_view text, const std::vector<ShapeAnchor>& anchors);

// Per drawing that loses anchors, in member-table order: a ReplacePart with them cut
// out, or the three removal edits when it loses every anchor and no relationship points
// to it.
Result<std::vector<Edit>> plan_shapes(const PlanContext& context);

}  // namespace corvane
