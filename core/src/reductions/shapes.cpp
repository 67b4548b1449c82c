#include "reductions/shapes.h"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>

#include "base/text.h"
#include "reductions/relationship_targets.h"
#include "xml/markup_scan.h"

namespace corvane {
namespace {

bool is_anchor(std::string_view local) {
  return local == "twoCellAnchor" || local == "oneCellAnchor" || local == "absoluteAnchor";
}

// Anything of these makes an anchor show something (or hold what a shape cannot judge).
bool shows_something(std::string_view local) {
  static constexpr std::array<std::string_view, 20> kNames{
      "pic",       "fld",        "blip",       "sp3d",        "grpSp",        "cxnSp",           "bgFill",
      "grpFill",   "scene3d",    "gradFill",   "blipFill",    "pattFill",     "solidFill",       "effectLst",
      "effectDag", "hlinkClick", "hlinkHover", "contentPart", "graphicFrame", "AlternateContent"};
  return std::find(kNames.begin(), kNames.end(), local) != kNames.end();
}

// The hidden placeholder through which an ActiveX control or an embedded object is
// drawn: the sheet's control or object and the legacy drawing's shape are linked to it by
// its id, so removing it breaks the object whatever it shows.
bool is_object_placeholder(std::string_view local) { return local == "compatExt"; }

bool is_style_reference(std::string_view local) {
  return local == "lnRef" || local == "fillRef" || local == "effectRef";
}

bool attribute_set(std::string_view tag_text, std::string_view name) {
  auto value = find_attribute_value(tag_text, name);
  return value && !value->empty();
}

// Judges one anchor as its tags go by, from its start tag to the end tag that closes it,
// keeping only what the rules need: the open lines, each with the count of noFill tags
// seen before it, and a text run's start tag until the next tag. A line must hold a
// noFill within its own element; one still open when the anchor closes ends outside it
// (or never) and counts as a visible line.
class AnchorJudge {
 public:
  AnchorJudge(std::string_view text, const MarkupTag& start) : text_(text), closer_(start.name), start_(start.start) {
    see(start);
  }

  // Takes the next tag of the document; true when it closes the anchor.
  bool take(const MarkupTag& tag) {
    const bool closes = closer_.closes(tag);
    see(tag);
    return closes;
  }

  // The anchor once its end tag, ending at `end`, has been taken.
  ShapeAnchor finish(uint64_t end) const {
    const bool open_line =
        std::any_of(lines_.begin(), lines_.end(), [](const auto& entry) { return !entry.second.empty(); });
    return ShapeAnchor{start_, end, !shows_ && !open_line && shapes_ == 1};
  }

 private:
  void see(const MarkupTag& tag) {
    if (shows_) return;  // the result is known
    if (text_run_) {
      // A text run's start tag must be followed by its own end tag, with only white
      // space between.
      const MarkupTag run = *text_run_;
      text_run_.reset();
      if (!tag.is_end || tag.name != run.name || !trim_white_space(text_.substr(run.end, tag.start - run.end)).empty())
        shows_ = true;
    }
    if (tag.is_end) {
      close_line(tag);
      return;
    }
    const std::string_view local = local_name_after_last_colon(tag.name);
    const std::string_view tag_text = tag.text;
    if (local == "noFill") ++no_fills_;
    if (shows_something(local) || is_object_placeholder(local)) {
      shows_ = true;
    } else if (local == "sp") {
      if (attribute_set(tag_text, "macro")) {
        shows_ = true;
        return;
      }
      ++shapes_;
      if (attribute_set(tag_text, "textlink")) shows_ = true;
    } else if (local == "ln") {
      // A self-closing line is a visible line.
      if (tag.self_closing) shows_ = true;
      else lines_[tag.name].push_back(no_fills_);
    } else if (is_style_reference(local)) {
      auto idx = find_attribute_value(tag_text, "idx");
      if (idx && trim_white_space(*idx) != "0") shows_ = true;
    } else if (local == "t" && !tag.self_closing) {
      text_run_ = tag;
    }
  }

  // An end tag closes the latest open line of its name, if any.
  void close_line(const MarkupTag& tag) {
    auto it = lines_.find(tag.name);
    if (it == lines_.end() || it->second.empty()) return;
    const uint64_t before = it->second.back();
    it->second.pop_back();
    if (no_fills_ == before) shows_ = true;
  }

  std::string_view text_;
  ElementCloser closer_;  // finds the anchor's end tag
  uint64_t start_;
  bool shows_ = false;
  int shapes_ = 0;
  uint64_t no_fills_ = 0;
  std::unordered_map<std::string_view, std::vector<uint64_t>> lines_;  // tag name -> open lines
  std::optional<MarkupTag> text_run_;
};

// The relationship types by which a part holds controls or embedded objects: ActiveX
// controls, form controls, OLE objects and embedded packages. Only the last segment of
// the type counts, so both the transitional and the strict forms are found.
bool holds_linked_objects(std::string_view type) {
  const size_t slash = type.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? type : type.substr(slash + 1);
  return last == "control" || last == "ctrlProp" || last == "oleObject" || last == "package";
}

// What the kept relationships tell about the drawings.
struct DrawingRelationships {
  std::set<std::string> targets;  // every part a relationship points to, lower-cased
  // The parts, lower-cased, of a source that also holds controls or embedded objects. The
  // sheet names the shapes of its objects by id in its own XML, which planning does not
  // read; every shape of such a sheet's drawing may be one of them, so none is removed.
  std::set<std::string> beside_linked_objects;
};

template <class Tick>
Result<DrawingRelationships> drawing_relationships(const RetainedParts& metadata_parts, Tick tick) {
  DrawingRelationships found;
  TRY(for_each_relationships_part(
      metadata_parts,
      [&](std::string_view, const std::vector<KeptRelationship>& relationships) {
        const bool linked = std::any_of(relationships.begin(), relationships.end(),
                                        [](const KeptRelationship& r) { return holds_linked_objects(r.type); });
        for (const KeptRelationship& relationship : relationships) {
          found.targets.insert(relationship.target);
          if (linked) found.beside_linked_objects.insert(relationship.target);
        }
      },
      tick));
  return found;
}

// The drawing's text without its removable anchors.
std::string cut_anchors(std::string_view text, const std::vector<ShapeAnchor>& anchors) {
  std::vector<TextSpan> spans;
  for (const ShapeAnchor& anchor : anchors)
    if (anchor.removable) spans.push_back(TextSpan{anchor.start, anchor.end});
  return cut_spans(text, spans);
}

// The anchors of a drawing, judged in one pass over its tags that keeps none of them (a
// drawing may hold millions); `tick` is called for every tag and may end the pass with
// its error.
template <class Tick>
Result<std::vector<ShapeAnchor>> anchors_of(std::string_view text, Tick tick) {
  MarkupTagReader reader(text);
  std::vector<ShapeAnchor> anchors;
  std::optional<AnchorJudge> open;  // the anchor being read
  for (;;) {
    TRY(tick());
    TRY_ASSIGN(std::optional<MarkupTag> tag, reader.next());
    if (!tag) break;
    if (open) {
      if (open->take(*tag)) {
        anchors.push_back(open->finish(tag->end));
        open.reset();
      }
    } else if (!tag->is_end && !tag->self_closing && is_anchor(local_name_after_last_colon(tag->name))) {
      open.emplace(text, *tag);
    }
  }
  if (open) return fail(package_error("unterminated drawing anchor"));
  return anchors;
}

}  // namespace

Result<std::vector<ShapeAnchor>> drawing_anchors(std::string_view text) {
  return anchors_of(text, [] { return ok(); });
}

Result<std::vector<Edit>> plan_shapes(const PlanContext& context) {
  const std::vector<PartEntry>& parts = context.package.parts;
  if (std::any_of(parts.begin(), parts.end(), [](const PartEntry& p) { return p.kind == "vba"; }))
    return std::vector<Edit>{};

  std::vector<Edit> edits;
  std::optional<DrawingRelationships> relationships;  // read once, when first needed
  // The drawings may hold 256 MiB of tags: the planning heartbeat comes with every tag
  // read, so a stop is seen within 4096 of them.
  uint64_t work = 0;
  auto tick = [&] { return plan_heartbeat(context, work); };
  for (const PartEntry& part : parts) {
    if (part.is_directory) continue;
    std::string name = ascii_lower(part.name);
    if (!name.starts_with("xl/drawings/drawing") || !name.ends_with(".xml")) continue;
    auto kept = context.metadata_parts.find(name);
    if (kept == context.metadata_parts.end()) continue;
    const std::string& text = kept->second;
    if (text.size() > context.limits.max_drawing_part_bytes || !is_valid_utf8(text)) continue;

    TRY_ASSIGN(std::vector<ShapeAnchor> anchors, anchors_of(text, tick));
    size_t removable = static_cast<size_t>(
        std::count_if(anchors.begin(), anchors.end(), [](const ShapeAnchor& a) { return a.removable; }));
    if (removable == 0) continue;
    if (!relationships) {
      TRY_ASSIGN(DrawingRelationships found, drawing_relationships(context.metadata_parts, tick));
      relationships = std::move(found);
    }
    if (relationships->beside_linked_objects.contains(name)) continue;
    if (removable == anchors.size()) {
      if (!relationships->targets.contains(name)) {
        append_part_removal(edits, part.name);
        continue;
      }
    }
    edits.push_back(ReplacePart{part.name, cut_anchors(text, anchors)});
  }
  return edits;
}

}  // namespace corvane
