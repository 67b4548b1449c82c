#include "transforms/shapes.h"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>

#include "relationships.h"
#include "text.h"

namespace corvane {
namespace {

bool is_anchor(std::string_view local) {
  return local == "twoCellAnchor" || local == "oneCellAnchor" || local == "absoluteAnchor";
}

// Anything of these makes an anchor show something (or hold what a shape cannot judge).
bool shows_something(std::string_view local) {
  static constexpr std::array<std::string_view, 20> kNames{
      "pic",      "fld",      "blip",      "sp3d",      "grpSp",     "cxnSp",      "bgFill",
      "grpFill",  "scene3d",  "gradFill",  "blipFill",  "pattFill",  "solidFill",  "effectLst",
      "effectDag", "hlinkClick", "hlinkHover", "contentPart", "graphicFrame", "AlternateContent"};
  return std::find(kNames.begin(), kNames.end(), local) != kNames.end();
}

bool is_style_reference(std::string_view local) {
  return local == "lnRef" || local == "fillRef" || local == "effectRef";
}

bool attribute_set(std::string_view tag_text, std::string_view name) {
  auto value = find_tag_attribute(tag_text, name);
  return value && !value->empty();
}

// Judges one anchor as its tags go by, from its start tag to the end tag that closes it,
// keeping only what the rules need: the open lines, each with the count of noFill tags
// seen before it, and a text run's start tag until the next tag. A line must hold a
// noFill within its own element; one still open when the anchor closes ends outside it
// (or never) and counts as a visible line.
class AnchorJudge {
 public:
  AnchorJudge(std::string_view text, const DrawingTag& start)
      : text_(text), name_(start.name), start_(start.start) {
    see(start);
  }

  // Takes the next tag of the document; true when it closes the anchor.
  bool take(const DrawingTag& tag) {
    bool closes = false;
    if (tag.name == name_ && !tag.self_closing) {
      if (!tag.is_end) ++depth_;
      else closes = --depth_ == 0;
    }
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
  void see(const DrawingTag& tag) {
    if (shows_) return;  // the answer is known
    if (text_run_) {
      // A text run's start tag must be followed by its own end tag, with only white
      // space between.
      const DrawingTag run = *text_run_;
      text_run_.reset();
      if (!tag.is_end || tag.name != run.name || !trim_white_space(text_.substr(run.end, tag.start - run.end)).empty())
        shows_ = true;
    }
    if (tag.is_end) {
      close_line(tag);
      return;
    }
    const std::string_view local = local_part(tag.name);
    const std::string_view tag_text = text_.substr(tag.start, tag.end - tag.start);
    if (local == "noFill") ++no_fills_;
    if (shows_something(local)) {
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
      auto idx = find_tag_attribute(tag_text, "idx");
      if (idx && trim_white_space(*idx) != "0") shows_ = true;
    } else if (local == "t" && !tag.self_closing) {
      text_run_ = tag;
    }
  }

  // An end tag closes the latest open line of its name, if any.
  void close_line(const DrawingTag& tag) {
    auto it = lines_.find(tag.name);
    if (it == lines_.end() || it->second.empty()) return;
    const uint64_t before = it->second.back();
    it->second.pop_back();
    if (no_fills_ == before) shows_ = true;
  }

  std::string_view text_;
  std::string_view name_;  // the anchor's tag name
  uint64_t start_;
  uint64_t depth_ = 1;
  bool shows_ = false;
  int shapes_ = 0;
  uint64_t no_fills_ = 0;
  std::unordered_map<std::string_view, std::vector<uint64_t>> lines_;  // tag name -> open lines
  std::optional<DrawingTag> text_run_;
};

// Decodes the five predefined entity references in one pass (a decoded "&" never starts
// another reference).
std::string decode_predefined_entities(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, char>, 5> kEntities{
      {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    bool decoded = false;
    if (text[i] == '&') {
      for (const auto& [entity, c] : kEntities) {
        if (text.substr(i).starts_with(entity)) {
          out.push_back(c);
          i += entity.size();
          decoded = true;
          break;
        }
      }
    }
    if (!decoded) out.push_back(text[i++]);
  }
  return out;
}

// Every part that an internal relationship of a retained relationships part points to,
// lower-cased. Whatever cannot be read is passed over.
std::set<std::string> relationship_targets(const MetadataParts& metadata_parts) {
  std::set<std::string> targets;
  for (const auto& [key, bytes] : metadata_parts) {
    if (!key.ends_with(".rels")) continue;
    auto source = relationships_source_part(key);
    if (!source || !is_valid_utf8(bytes)) continue;
    // A relationships part the tag reader refuses is passed over whole.
    std::set<std::string> found;
    MarkupTagReader reader(bytes);
    bool readable = true;
    for (;;) {
      auto tag = reader.next();
      if (!tag) readable = false;
      if (!tag || !*tag) break;
      if ((*tag)->is_end || local_part((*tag)->name) != "Relationship") continue;
      auto target = find_tag_attribute(std::string_view(bytes).substr((*tag)->start, (*tag)->end - (*tag)->start), "Target");
      if (!target) continue;
      auto resolved = resolve_relationship_target(*source, decode_predefined_entities(*target));
      if (resolved) found.insert(ascii_lower(*resolved));
    }
    if (readable) targets.merge(found);
  }
  return targets;
}

}  // namespace

Result<std::vector<DrawingTag>> scan_tags(std::string_view text) {
  std::vector<DrawingTag> tags;
  MarkupTagReader reader(text);
  for (;;) {
    TRY_ASSIGN(std::optional<DrawingTag> tag, reader.next());
    if (!tag) return tags;
    tags.push_back(*tag);
  }
}

std::vector<size_t> element_spans(const std::vector<DrawingTag>& tags) {
  std::vector<size_t> spans(tags.size(), 1);
  // Start tags still open, per name: the matching end tag of a start tag is the first
  // end tag of its name that is not taken by a start tag of that name opened after it.
  std::unordered_map<std::string_view, std::vector<size_t>> open;
  for (size_t i = 0; i < tags.size(); ++i) {
    const DrawingTag& tag = tags[i];
    if (tag.self_closing) continue;
    if (!tag.is_end) {
      spans[i] = 0;  // until closed
      open[tag.name].push_back(i);
      continue;
    }
    auto it = open.find(tag.name);
    if (it == open.end() || it->second.empty()) continue;
    size_t start = it->second.back();
    it->second.pop_back();
    spans[start] = i - start + 1;
  }
  return spans;
}

std::optional<std::string_view> find_tag_attribute(std::string_view tag_text, std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (size_t pos = tag_text.find(name); pos != std::string_view::npos; pos = tag_text.find(name, pos + 1)) {
    size_t after = pos + name.size();
    if (pos != 0 && !white_space_before(tag_text, pos)) continue;
    if (after >= tag_text.size() || tag_text[after] != '=') continue;
    size_t open = after + 1;
    if (open >= tag_text.size() || (tag_text[open] != '"' && tag_text[open] != '\'')) return std::nullopt;
    size_t close = tag_text.find(tag_text[open], open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return tag_text.substr(open + 1, close - open - 1);
  }
  return std::nullopt;
}

Result<std::vector<ShapeAnchor>> drawing_anchors(std::string_view text) {
  // One pass over the tags, none of them kept: a drawing may hold millions.
  MarkupTagReader reader(text);
  std::vector<ShapeAnchor> anchors;
  std::optional<AnchorJudge> open;  // the anchor being read
  for (;;) {
    TRY_ASSIGN(std::optional<DrawingTag> tag, reader.next());
    if (!tag) break;
    if (open) {
      if (open->take(*tag)) {
        anchors.push_back(open->finish(tag->end));
        open.reset();
      }
    } else if (!tag->is_end && !tag->self_closing && is_anchor(local_part(tag->name))) {
      open.emplace(text, *tag);
    }
  }
  if (open) return fail(package_error("unterminated drawing anchor"));
  return anchors;
}

std::string cut_anchors(std::string_view text, const std::vector<ShapeAnchor>& anchors) {
  std::string out;
  out.reserve(text.size());
  size_t cursor = 0;
  for (const ShapeAnchor& anchor : anchors) {
    if (!anchor.removable) continue;
    size_t from = anchor.start;
    while (from > cursor && is_ascii_blank(text[from - 1])) --from;
    out.append(text.substr(cursor, from - cursor));
    cursor = anchor.end;
  }
  out.append(text.substr(cursor));
  return out;
}

Result<std::vector<Edit>> plan_shapes(const PlanContext& context) {
  const std::vector<PartEntry>& parts = context.package.parts;
  if (std::any_of(parts.begin(), parts.end(), [](const PartEntry& p) { return p.kind == "vba"; }))
    return std::vector<Edit>{};

  std::vector<Edit> edits;
  std::optional<std::set<std::string>> targets;  // read once, when first needed
  for (const PartEntry& part : parts) {
    if (part.is_directory) continue;
    std::string name = ascii_lower(part.name);
    if (!name.starts_with("xl/drawings/drawing") || !name.ends_with(".xml")) continue;
    auto kept = context.metadata_parts.find(name);
    if (kept == context.metadata_parts.end()) continue;
    const std::string& text = kept->second;
    if (text.size() > context.limits.max_drawing_part_bytes || !is_valid_utf8(text)) continue;

    TRY_ASSIGN(std::vector<ShapeAnchor> anchors, drawing_anchors(text));
    size_t removable = static_cast<size_t>(
        std::count_if(anchors.begin(), anchors.end(), [](const ShapeAnchor& a) { return a.removable; }));
    if (removable == 0) continue;
    if (removable == anchors.size()) {
      if (!targets) targets = relationship_targets(context.metadata_parts);
      if (!targets->contains(name)) {
        append_part_removal(edits, part.name);
        continue;
      }
    }
    edits.push_back(ReplacePart{part.name, cut_anchors(text, anchors)});
  }
  return edits;
}

}  // namespace corvane
