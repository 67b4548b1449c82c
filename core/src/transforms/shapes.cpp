#include "transforms/shapes.h"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>

#include "relationships.h"
#include "text.h"

namespace corvane {
namespace {

// The text after the last colon of a tag's name.
std::string_view local_part(std::string_view name) {
  size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool white_space_before(std::string_view text, size_t pos) {
  auto d = decode_utf8_before(text, pos);
  return d && is_unicode_white_space(d->code_point);
}

// The name of a tag's inner text: after any leading slashes, up to white space or "/".
std::string_view tag_name(std::string_view inner) {
  size_t begin = 0;
  while (begin < inner.size() && inner[begin] == '/') ++begin;
  size_t end = begin;
  while (end < inner.size() && inner[end] != '/' && white_space_length_at(inner, end) == 0) ++end;
  return inner.substr(begin, end - begin);
}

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

// Judges the anchor made of tags [first, last). An `ln` must hold a noFill within its own
// element; prefix counts of noFill tags make each test constant time, so nested lines
// cannot make the judgement quadratic.
class AnchorJudge {
 public:
  AnchorJudge(std::string_view text, const std::vector<DrawingTag>& tags, const std::vector<size_t>& spans)
      : text_(text), tags_(tags), spans_(spans) {}

  bool removable(size_t first, size_t last) {
    no_fill_counts_.clear();
    int shapes = 0;
    for (size_t k = first; k < last; ++k) {
      const DrawingTag& tag = tags_[k];
      if (tag.is_end) continue;
      std::string_view local = local_part(tag.name);
      std::string_view tag_text = text_.substr(tag.start, tag.end - tag.start);
      if (shows_something(local)) return false;
      if (local == "sp") {
        if (attribute_set(tag_text, "macro")) return false;
        ++shapes;
        if (attribute_set(tag_text, "textlink")) return false;
      } else if (local == "ln") {
        if (!line_has_no_fill(first, last, k)) return false;
      } else if (is_style_reference(local)) {
        auto idx = find_tag_attribute(tag_text, "idx");
        if (idx && trim_white_space(*idx) != "0") return false;
      } else if (local == "t" && !tag.self_closing) {
        if (k + 1 >= last) return false;
        const DrawingTag& next = tags_[k + 1];
        if (!next.is_end || next.name != tag.name) return false;
        if (!trim_white_space(text_.substr(tag.end, next.start - tag.end)).empty()) return false;
      }
    }
    return shapes == 1;
  }

 private:
  // A self-closing line is a visible line. A line whose element does not close inside
  // the anchor cannot be judged and counts as visible too.
  bool line_has_no_fill(size_t first, size_t last, size_t k) {
    if (tags_[k].self_closing) return false;
    size_t span = spans_[k];
    if (span == 0 || k + span > last) return false;
    if (no_fill_counts_.empty()) {
      no_fill_counts_.assign(last - first + 1, 0);
      for (size_t i = first; i < last; ++i) {
        bool no_fill = !tags_[i].is_end && local_part(tags_[i].name) == "noFill";
        no_fill_counts_[i - first + 1] = no_fill_counts_[i - first] + (no_fill ? 1 : 0);
      }
    }
    return no_fill_counts_[k + span - first] > no_fill_counts_[k - first];
  }

  std::string_view text_;
  const std::vector<DrawingTag>& tags_;
  const std::vector<size_t>& spans_;
  std::vector<uint64_t> no_fill_counts_;  // for the anchor being judged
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
    auto tags = scan_tags(bytes);
    if (!tags) continue;
    for (const DrawingTag& tag : *tags) {
      if (tag.is_end || local_part(tag.name) != "Relationship") continue;
      auto target = find_tag_attribute(std::string_view(bytes).substr(tag.start, tag.end - tag.start), "Target");
      if (!target) continue;
      auto resolved = resolve_relationship_target(*source, decode_predefined_entities(*target));
      if (resolved) targets.insert(ascii_lower(*resolved));
    }
  }
  return targets;
}

}  // namespace

Result<std::vector<DrawingTag>> scan_tags(std::string_view text) {
  std::vector<DrawingTag> tags;
  size_t pos = 0;
  while (true) {
    size_t lt = text.find('<', pos);
    if (lt == std::string_view::npos) break;
    std::string_view rest = text.substr(lt);
    if (rest.starts_with("<!--")) {
      size_t close = text.find("-->", lt + 4);
      if (close == std::string_view::npos) return fail(package_error("unterminated XML comment"));
      pos = close + 3;
      continue;
    }
    if (rest.starts_with("<?") || rest.starts_with("<!")) {
      size_t gt = text.find('>', lt + 2);
      if (gt == std::string_view::npos) return fail(package_error("unterminated XML prologue"));
      pos = gt + 1;
      continue;
    }
    size_t gt = lt + 1;
    char quote = 0;
    for (; gt < text.size(); ++gt) {
      char c = text[gt];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    if (gt >= text.size()) return fail(package_error("unterminated XML tag"));
    std::string_view inner = text.substr(lt + 1, gt - lt - 1);
    DrawingTag tag;
    tag.name = tag_name(inner);
    tag.start = lt;
    tag.end = gt + 1;
    tag.is_end = inner.starts_with('/');
    tag.self_closing = !tag.is_end && inner.ends_with('/');
    tags.push_back(tag);
    pos = gt + 1;
  }
  return tags;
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
  TRY_ASSIGN(std::vector<DrawingTag> tags, scan_tags(text));
  std::vector<size_t> spans = element_spans(tags);
  AnchorJudge judge(text, tags, spans);
  std::vector<ShapeAnchor> anchors;
  for (size_t i = 0; i < tags.size();) {
    const DrawingTag& tag = tags[i];
    if (tag.is_end || tag.self_closing || !is_anchor(local_part(tag.name))) {
      ++i;
      continue;
    }
    size_t span = spans[i];
    if (span == 0) return fail(package_error("unterminated drawing anchor"));
    anchors.push_back(ShapeAnchor{tag.start, tags[i + span - 1].end, judge.removable(i, i + span)});
    i += span;
  }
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
