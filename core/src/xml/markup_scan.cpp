#include "xml/markup_scan.h"

#include <algorithm>

#include "base/text.h"
#include "xml/event.h"

namespace corvane {
namespace {

constexpr std::string_view kUnterminatedPrologue = "unterminated XML prologue";

// The first ">" at or after `from` outside a quoted run: the end of a tag whose
// attribute values may hold ">". npos when there is none.
size_t tag_end_after(std::string_view text, size_t from) {
  char quote = 0;
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

// Where a declaration opened by "<!" at `lt` ends, one past its ">": the first ">"
// outside quoted runs and outside an internal subset in "[" and "]", inside which
// comments, processing instructions and quoted runs are passed over whole. npos when it
// never ends.
size_t declaration_end(std::string_view text, size_t lt) {
  bool in_subset = false;
  for (size_t i = lt + 2; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      i = text.find(c, i + 1);
      if (i == std::string_view::npos) return i;
    } else if (in_subset && text.substr(i).starts_with("<!--")) {
      i = text.find("-->", i + 4);
      if (i == std::string_view::npos) return i;
      i += 2;
    } else if (in_subset && text.substr(i).starts_with("<?")) {
      i = text.find("?>", i + 2);
      if (i == std::string_view::npos) return i;
      ++i;
    } else if (c == '[') {
      in_subset = true;
    } else if (c == ']') {
      in_subset = false;
    } else if (c == '>' && !in_subset) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// Where the markup item that starts at `lt` ends, for the kinds passed over whole; 0
// when the item at `lt` is a tag.
Result<size_t> skipped_markup_end(std::string_view text, size_t lt) {
  const std::string_view rest = text.substr(lt);
  auto past = [&](std::string_view close, size_t from, std::string_view unterminated) -> Result<size_t> {
    const size_t at = text.find(close, lt + from);
    if (at == std::string_view::npos) return fail(package_error(unterminated));
    return at + close.size();
  };
  if (rest.starts_with("<!--")) return past("-->", 4, "unterminated XML comment");
  if (rest.starts_with("<![CDATA[")) return past("]]>", 9, kUnterminatedPrologue);
  if (rest.starts_with("<?")) return past("?>", 2, kUnterminatedPrologue);
  if (rest.starts_with("<!")) {
    const size_t end = declaration_end(text, lt);
    if (end == std::string_view::npos) return fail(package_error(kUnterminatedPrologue));
    return end;
  }
  return size_t{0};
}

// The name of a tag's inner text: after any leading slashes, up to white space or "/".
std::string_view tag_name(std::string_view inner) {
  size_t begin = 0;
  while (begin < inner.size() && inner[begin] == '/') ++begin;
  size_t end = begin;
  while (end < inner.size() && inner[end] != '/' && white_space_length_at(inner, end) == 0) ++end;
  return inner.substr(begin, end - begin);
}

}  // namespace

Result<std::optional<MarkupTag>> MarkupTagReader::next() {
  for (;;) {
    const size_t lt = text_.find('<', pos_);
    if (lt == std::string_view::npos) {
      pos_ = text_.size();
      return std::optional<MarkupTag>();
    }
    TRY_ASSIGN(const size_t skipped_to, skipped_markup_end(text_, lt));
    if (skipped_to != 0) {
      pos_ = skipped_to;
      continue;
    }
    const size_t gt = tag_end_after(text_, lt + 1);
    if (gt == std::string_view::npos) return fail(package_error("unterminated XML tag"));
    const std::string_view inner = text_.substr(lt + 1, gt - lt - 1);
    MarkupTag tag;
    tag.name = tag_name(inner);
    tag.text = text_.substr(lt, gt + 1 - lt);
    tag.start = lt;
    tag.end = gt + 1;
    tag.is_end = inner.starts_with('/');
    tag.self_closing = !tag.is_end && inner.ends_with('/');
    pos_ = gt + 1;
    return std::optional<MarkupTag>(tag);
  }
}

bool ElementCloser::closes(const MarkupTag& tag) {
  if (tag.name != name_ || tag.self_closing) return false;
  if (!tag.is_end) {
    ++depth_;
    return false;
  }
  return --depth_ == 0;
}

Result<std::vector<ElementSpan>> find_element_spans(std::string_view text, std::string_view local) {
  std::vector<ElementSpan> spans;
  MarkupTagReader reader(text);
  std::optional<MarkupTag> open;  // the start tag of the element being read
  std::optional<ElementCloser> closer;
  for (;;) {
    TRY_ASSIGN(const std::optional<MarkupTag> tag, reader.next());
    if (!tag) break;
    if (open) {
      if (closer->closes(*tag)) {
        spans.push_back(ElementSpan{open->start, tag->end, open->end, std::string(open->name)});
        open.reset();
      }
      continue;
    }
    if (tag->is_end || local_name_after_last_colon(tag->name) != local) continue;
    if (tag->self_closing) {
      spans.push_back(ElementSpan{tag->start, tag->end, tag->end, std::string(tag->name)});
    } else {
      open = tag;
      closer.emplace(tag->name);
    }
  }
  if (open) return fail(package_error("unterminated XML element"));
  return spans;
}

std::optional<std::string_view> find_attribute_value(std::string_view tag, std::string_view name) {
  if (name.empty()) return std::nullopt;
  char quote = 0;
  for (size_t at = 0; at < tag.size(); ++at) {
    const char c = tag[at];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    if (c != name[0] || !tag.substr(at).starts_with(name)) continue;
    if (at != 0 && !white_space_before(tag, at)) continue;
    size_t p = skip_white_space(tag, at + name.size());
    if (p >= tag.size() || tag[p] != '=') continue;
    p = skip_white_space(tag, p + 1);
    if (p >= tag.size() || (tag[p] != '"' && tag[p] != '\'')) return std::nullopt;
    const size_t close = tag.find(tag[p], p + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return tag.substr(p + 1, close - p - 1);
  }
  return std::nullopt;
}

std::optional<std::string_view> find_start_tag(std::string_view text, std::string_view element) {
  std::optional<std::string_view> found;
  for_each_start_tag(text, element, [&](std::string_view tag) {
    found = tag;
    return true;
  });
  return found;
}

std::set<std::string> collect_attribute_values(std::string_view text, std::string_view element,
                                               std::string_view attribute) {
  std::set<std::string> values;
  for_each_start_tag(text, element, [&](std::string_view tag) {
    if (auto value = find_attribute_value(tag, attribute)) values.emplace(*value);
    return false;
  });
  return values;
}

std::string cut_spans(std::string_view text, std::span<const TextSpan> spans) {
  std::string out;
  out.reserve(text.size());
  size_t previous_end = 0;
  for (const TextSpan& span : spans) {
    // Spans come ascending and apart, within the text; one that is not is taken as
    // starting where the last one ended and ending within the text.
    const size_t start = std::clamp(span.start, previous_end, text.size());
    size_t keep_to = start;
    while (keep_to > previous_end && is_xml_blank(text[keep_to - 1])) --keep_to;
    out.append(text.substr(previous_end, keep_to - previous_end));
    previous_end = std::clamp(span.end, start, text.size());
  }
  out.append(text.substr(previous_end));
  return out;
}

}  // namespace corvane
