#include "transforms/markup_tags.h"

#include "text.h"
#include "xml_edit.h"

namespace corvane {
namespace {

// Where the markup item that starts at `lt` ends, for the kinds passed over whole; 0
// when the item at `lt` is a tag.
Result<size_t> skipped_markup_end(std::string_view text, size_t lt) {
  const std::string_view rest = text.substr(lt);
  auto past = [&](std::string_view close, size_t from, const char* unterminated) -> Result<size_t> {
    const size_t at = text.find(close, lt + from);
    if (at == std::string_view::npos) return fail(package_error(unterminated));
    return at + close.size();
  };
  if (rest.starts_with("<!--")) return past("-->", 4, "unterminated XML comment");
  if (rest.starts_with("<![CDATA[")) return past("]]>", 9, "unterminated XML prologue");
  if (rest.starts_with("<?")) return past("?>", 2, "unterminated XML prologue");
  if (rest.starts_with("<!")) return past(">", 2, "unterminated XML prologue");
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
    if (lt == std::string_view::npos) return std::optional<MarkupTag>();
    TRY_ASSIGN(size_t skipped_to, skipped_markup_end(text_, lt));
    if (skipped_to != 0) {
      pos_ = skipped_to;
      continue;
    }
    const size_t gt = tag_end_after(text_, lt + 1);
    if (gt == std::string_view::npos) return fail(package_error("unterminated XML tag"));
    const std::string_view inner = text_.substr(lt + 1, gt - lt - 1);
    MarkupTag tag;
    tag.name = tag_name(inner);
    tag.start = lt;
    tag.end = gt + 1;
    tag.is_end = inner.starts_with('/');
    tag.self_closing = !tag.is_end && inner.ends_with('/');
    pos_ = gt + 1;
    return std::optional<MarkupTag>(tag);
  }
}

std::string_view local_part(std::string_view name) {
  const size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

}  // namespace corvane
