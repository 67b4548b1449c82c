// shapes: removes drawing anchors that hold one shape showing nothing (no fill, no
// visible line, no text, no picture, no effect, no link, no macro). It reads each drawing
// kept in memory with the markup scanners and cuts the anchors out of the text byte for
// byte, so everything else in the drawing stays exactly as written. Workbooks
// with a macro project are left alone: macros can reach a shape by its name. Shapes that
// a control or an embedded object is linked to stay too: a shape that carries the
// placeholder (compatExt) of one, and every shape of a drawing whose sheet holds controls
// or embedded objects, since the sheet names their shapes by id in its own XML.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/core_error.h"
#include "reductions/edit.h"
#include "reductions/reduction.h"

namespace corvane {

struct ShapeAnchor {
  uint64_t start = 0;  // start of the anchor's start tag
  uint64_t end = 0;    // end of its end tag
  bool removable = false;
};

// The anchors of a drawing, each judged, in one pass over its tags that keeps none of
// them (a drawing may hold millions). Fails with the tag reader's errors or
// "unterminated drawing anchor".
Result<std::vector<ShapeAnchor>> drawing_anchors(std::string_view text);

// Per drawing that loses anchors, in member-table order: a ReplacePart with them cut
// out (each with the markup blanks right before it), or the three removal edits when it
// loses every anchor and no relationship points to it. The planning heartbeat comes
// with every tag of the drawings and relationships parts read: Cancelled on a stop.
Result<std::vector<Edit>> plan_shapes(const PlanContext& context);

}  // namespace corvane
