/*
 * Edits XML parts by splicing text: small scanners find byte ranges (the root start tag, one
 * attribute's value, whole elements by local name), and each edit rebuilds the part from the
 * untouched bytes around them. find_root_start_tag and locate_attribute drive the root-attribute
 * edits; find_element_spans, find_attribute_value and decode_attribute_value pick out Override and
 * Relationship elements, whose ranges cut_spans then removes together with the blanks before each.
 * Every edit first checks that the bytes are valid UTF-8, and those that may leave a part as it is
 * return an empty optional rather than a copy.
 */
#include "xml_edit.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "relationships.h"
#include "text.h"

namespace corvane {
namespace {

size_t skip_white_space(std::string_view text, size_t pos) {
  while (pos < text.size()) {
    // A zero length means no white space here; the scan stops and returns this position, or
    // text.size() at the end.
    size_t n = white_space_length_at(text, pos);
    if (n == 0) break;
    pos += n;
  }
  return pos;
}

// Where an attribute stands in a tag: its name, and its value between the quotes.
struct AttributePlace {
  // Offsets within the tag: name is the attribute name's first byte, value_start the byte after
  // the opening quote.
  size_t name = 0;
  size_t value_start = 0;
  size_t value_end = 0;  // the closing quote
};

// A hit counts only as a whole attribute name: preceded by white space (or at 0) and followed,
// after optional white space, by "=".
std::optional<AttributePlace> locate_attribute(std::string_view tag, std::string_view name) {
  if (name.empty()) return std::nullopt;
  size_t from = 0;
  for (;;) {
    const size_t at = tag.find(name, from);
    if (at == std::string_view::npos) return std::nullopt;
    from = at + name.size();
    // For example, searching "id" in `<a xid="1" id='2'>`: the hit inside "xid" has no white space
    // before it, so the search goes on.
    if (at != 0 && !white_space_before(tag, at)) continue;
    size_t p = skip_white_space(tag, at + name.size());
    // A prefix of a longer name: "id" in "idx=" meets "x", not "=".
    if (p >= tag.size() || tag[p] != '=') continue;
    p = skip_white_space(tag, p + 1);
    // A matching name followed by "=" but not by a quote ends the search without trying later
    // hits.
    if (p >= tag.size() || (tag[p] != '"' && tag[p] != '\'')) return std::nullopt;
    // The value ends at the next byte equal to its opening quote, so the other quote character may
    // appear inside it.
    const size_t close = tag.find(tag[p], p + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return AttributePlace{at, p + 1, close};
  }
}

void append_utf8(std::string& out, char32_t c) {
  // One to four bytes by range: U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The character a character reference's digits stand for: a Unicode scalar value other
// than 0, written with at least one digit and nothing else.
std::optional<char32_t> character_reference(std::string_view digits, int base) {
  // "&#;" and "&#x;" leave no digits.
  if (digits.empty()) return std::nullopt;
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // An out-of-range number or a trailing non-digit, as in decimal "12a", fails.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

// What one reference (the bytes between "&" and ";") stands for.
std::optional<std::string> resolve_reference(std::string_view name) {
  if (name == "lt") return "<";
  if (name == "gt") return ">";
  if (name == "amp") return "&";
  if (name == "apos") return "'";
  if (name == "quot") return "\"";
  std::optional<char32_t> c;
  // "#x" is tested before "#", and only lowercase: "#X41" goes to the decimal branch and fails on
  // "X".
  if (name.starts_with("#x")) c = character_reference(name.substr(2), 16);
  else if (name.starts_with("#")) c = character_reference(name.substr(1), 10);
  if (!c) return std::nullopt;
  std::string out;
  append_utf8(out, *c);
  return out;
}

bool ends_self_closing(std::string_view tag) { return tag.size() >= 2 && tag.substr(tag.size() - 2) == "/>"; }

Status require_utf8(std::string_view bytes, std::string_view message) {
  if (!is_valid_utf8(bytes)) return fail(CoreError::package(std::string(message)));
  return ok();
}

constexpr std::string_view kNotUtf8 = "XML part is not valid UTF-8";
constexpr std::string_view kMetadataNotUtf8 = "package metadata part is not valid UTF-8";

std::string_view start_tag_of(std::string_view text, const ElementSpan& span) {
  // From the "<" to one past the start tag's ">".
  return text.substr(span.start, span.tag_end - span.start);
}

std::string without_leading_slashes(std::string_view part) {
  size_t i = 0;
  while (i < part.size() && part[i] == '/') ++i;
  return std::string(part.substr(i));
}

}  // namespace

size_t tag_end_after(std::string_view text, size_t from) {
  char quote = 0;
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    // Inside a quoted value only the same quote ends it, so `<a t="x>y">` returns the last ">"; an
    // unclosed quote gives npos.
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

std::optional<std::string_view> find_attribute_value(std::string_view tag, std::string_view name) {
  auto place = locate_attribute(tag, name);
  if (!place) return std::nullopt;
  return tag.substr(place->value_start, place->value_end - place->value_start);
}

std::string decode_attribute_value(std::string_view raw) {
  // Nothing to resolve: a plain copy.
  if (raw.find('&') == std::string_view::npos) return std::string(raw);
  std::string out;
  out.reserve(raw.size());
  size_t pos = 0;
  while (pos < raw.size()) {
    const size_t amp = raw.find('&', pos);
    if (amp == std::string_view::npos) {
      out.append(raw.substr(pos));
      break;
    }
    out.append(raw.substr(pos, amp - pos));
    // The first ";" after the "&" ends the reference.
    const size_t semi = raw.find(';', amp + 1);
    // Any reference that fails returns raw whole: "a&amp;b" gives "a&b", but "a&amp;&foo;" is
    // returned unchanged.
    if (semi == std::string_view::npos) return std::string(raw);
    auto resolved = resolve_reference(raw.substr(amp + 1, semi - amp - 1));
    if (!resolved) return std::string(raw);
    out += *resolved;
    pos = semi + 1;
  }
  return out;
}

Result<TextSpan> find_root_start_tag(std::string_view text) {
  size_t p = 0;
  for (;;) {
    const size_t lt = text.find('<', p);
    if (lt == std::string_view::npos) return fail(CoreError::package("XML part has no elements"));
    // A comment ends at its "-->", never at a ">" inside it: a comment that holds markup
    // must not be taken for the root start tag that an edit then changes.
    if (text.substr(lt).starts_with("<!--")) {
      const size_t end = text.find("-->", lt + 4);
      if (end == std::string_view::npos) return fail(CoreError::package("unterminated XML prologue"));
      p = end + 3;
      continue;
    }
    // Declarations, processing instructions and "<!DOCTYPE" are passed over to their first ">".
    const bool prologue_item = lt + 1 < text.size() && (text[lt + 1] == '?' || text[lt + 1] == '!');
    if (prologue_item) {
      const size_t gt = text.find('>', lt + 2);
      if (gt == std::string_view::npos) return fail(CoreError::package("unterminated XML prologue"));
      p = gt + 1;
      continue;
    }
    // The root tag's end is found quote-aware, so a ">" inside a value does not cut it short.
    const size_t gt = tag_end_after(text, lt + 1);
    if (gt == std::string_view::npos) return fail(CoreError::package("unterminated root start tag"));
    return TextSpan{lt, gt + 1};
  }
}

Result<std::string> set_root_attribute(std::string_view bytes, std::string_view name, std::string_view value) {
  TRY(require_utf8(bytes, kNotUtf8));
  TRY_ASSIGN(const TextSpan root, find_root_start_tag(bytes));
  const std::string_view tag = bytes.substr(root.start, root.end - root.start);
  // The append branch inserts before the final ">" only, which in "<r/>" would land after the "/".
  if (ends_self_closing(tag)) return fail(CoreError::package("root element is self-closing"));

  std::string out;
  // The 4 covers the space, "=" and two quotes of an appended attribute.
  out.reserve(bytes.size() + name.size() + value.size() + 4);
  out.append(bytes.substr(0, root.start));
  if (auto place = locate_attribute(tag, name)) {
    out.append(tag.substr(0, place->value_start));
    out.append(value);
    out.append(tag.substr(place->value_end));
  } else {
    // `<r>` with name "a" and value "1" becomes `<r a="1">`.
    out.append(tag.substr(0, tag.size() - 1));
    out += ' ';
    out.append(name);
    out += "=\"";
    out.append(value);
    out += "\">";
  }
  out.append(bytes.substr(root.end));
  return out;
}

Result<std::optional<std::string>> remove_root_attribute(std::string_view bytes, std::string_view name) {
  TRY(require_utf8(bytes, kNotUtf8));
  TRY_ASSIGN(const TextSpan root, find_root_start_tag(bytes));
  const std::string_view tag = bytes.substr(root.start, root.end - root.start);
  auto place = locate_attribute(tag, name);
  if (!place) return std::optional<std::string>();

  size_t cut_from = root.start + place->name;
  while (cut_from > root.start && is_ascii_blank(bytes[cut_from - 1])) --cut_from;
  const size_t cut_to = root.start + place->value_end + 1;  // past the closing quote
  std::string out;
  out.reserve(bytes.size());
  out.append(bytes.substr(0, cut_from));
  out.append(bytes.substr(cut_to));
  return std::optional<std::string>(std::move(out));
}

Result<std::vector<ElementSpan>> find_element_spans(std::string_view text, std::string_view local) {
  std::vector<ElementSpan> spans;
  size_t p = 0;
  // The run of name characters last read: every "<" inside it starts a name that ends
  // where the run ends, so a run is read once however many "<" it holds.
  size_t run_end = 0;
  size_t run_colon = std::string_view::npos;  // the run's last colon
  for (;;) {
    const size_t s = text.find('<', p);
    if (s == std::string_view::npos) return spans;

    // A "<" past the last run starts a new one: name bytes up to "/", ">" or white space,
    // remembering the last ":".
    if (s >= run_end) {
      run_end = s + 1;
      run_colon = std::string_view::npos;
      while (run_end < text.size() && text[run_end] != '/' && text[run_end] != '>' &&
             white_space_length_at(text, run_end) == 0) {
        if (text[run_end] == ':') run_colon = run_end;
        ++run_end;
      }
    }
    const size_t name_end = run_end;
    const std::string_view qualified = text.substr(s + 1, name_end - s - 1);
    // The colon counts only when it lies in this "<"'s own name; "<x:Override/>" gives local name
    // "Override".
    const size_t local_start = run_colon != std::string_view::npos && run_colon > s ? run_colon + 1 : s + 1;
    const std::string_view local_name = text.substr(local_start, name_end - local_start);
    // Comments, end tags, declarations and processing instructions never count, even when their
    // name matches.
    const bool markup = !qualified.empty() && (qualified[0] == '!' || qualified[0] == '/' || qualified[0] == '?');
    if (local_name != local || markup) {
      p = s + 1;
      continue;
    }

    const size_t gt = tag_end_after(text, s + 1);
    if (gt == std::string_view::npos) return fail(CoreError::package("unterminated XML start tag"));
    const size_t tag_end = gt + 1;
    size_t end = tag_end;
    // The first "</qualified>" after the start tag closes the element; nesting of the same name is
    // not counted.
    if (!ends_self_closing(text.substr(s, tag_end - s))) {
      std::string closing = "</";
      closing.append(qualified);
      closing += '>';
      const size_t at = text.find(closing, s);
      if (at == std::string_view::npos) return fail(CoreError::package("unterminated XML element"));
      end = at + closing.size();
    }
    spans.push_back(ElementSpan{s, end, tag_end, std::string(qualified)});
    // Resuming after the element, so matches nested in one already taken are not reported.
    p = end;
  }
}

std::string cut_spans(std::string_view text, std::span<const TextSpan> spans) {
  std::string out;
  out.reserve(text.size());
  size_t previous_end = 0;
  for (const TextSpan& span : spans) {
    // Spans come ascending and apart, within the text; one that is not is taken as
    // starting where the last one ended and ending within the text.
    const size_t start = std::clamp(span.start, previous_end, text.size());
    // Blanks before the span are dropped with it, back to where the last cut ended: "a  <X/>b"
    // with span 3..7 becomes "ab".
    size_t keep_to = start;
    while (keep_to > previous_end && is_ascii_blank(text[keep_to - 1])) --keep_to;
    out.append(text.substr(previous_end, keep_to - previous_end));
    // A span ending before it starts is taken as empty.
    previous_end = std::clamp(span.end, start, text.size());
  }
  out.append(text.substr(previous_end));
  return out;
}

Result<std::optional<std::string>> drop_content_type_override(std::string_view bytes, std::string_view part) {
  // "word/a.xml" and "/word/a.xml" both become "/word/a.xml".
  const std::string wanted = "/" + without_leading_slashes(part);
  TRY(require_utf8(bytes, kMetadataNotUtf8));
  TRY_ASSIGN(const std::vector<ElementSpan> spans, find_element_spans(bytes, "Override"));

  std::vector<TextSpan> marked;
  for (const ElementSpan& span : spans) {
    auto name = find_attribute_value(start_tag_of(bytes, span), "PartName");
    // The PartName is compared after references are resolved and ignoring ASCII case.
    if (name && ascii_iequals(decode_attribute_value(*name), wanted)) marked.push_back({span.start, span.end});
  }
  if (marked.empty()) return std::optional<std::string>();
  return std::optional<std::string>(cut_spans(bytes, marked));
}

Result<std::optional<std::string>> drop_relationships_to(std::string_view bytes, std::string_view rels_name,
                                                         std::string_view part) {
  // Without a source part nothing is changed, and the bytes are not even checked for UTF-8.
  auto source = relationships_source_part(ascii_lower(rels_name));
  if (!source) return std::optional<std::string>();
  TRY(require_utf8(bytes, kMetadataNotUtf8));
  TRY_ASSIGN(const std::vector<ElementSpan> spans, find_element_spans(bytes, "Relationship"));

  std::vector<TextSpan> cut;
  for (const ElementSpan& span : spans) {
    const std::string_view tag = start_tag_of(bytes, span);
    auto target = find_attribute_value(tag, "Target");
    if (!target) continue;
    auto resolved = resolve_relationship_target(*source, decode_attribute_value(*target));
    // Targets that do not resolve and those naming other parts stay.
    if (!resolved || !ascii_iequals(*resolved, part)) continue;
    auto mode = find_attribute_value(tag, "TargetMode");
    // External relationships name no part of the package, so they stay.
    if (mode && ascii_iequals(decode_attribute_value(*mode), "External")) continue;
    cut.push_back({span.start, span.end});
  }
  if (cut.empty()) return std::optional<std::string>();
  return std::optional<std::string>(cut_spans(bytes, cut));
}

}  // namespace corvane
