#include "support/reference_xml_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/text.h"

namespace corvane::test {
namespace {

// The bytes that end the plain run inside a tag: quotes, '<' and '>'.
constexpr std::array<bool, 256> kTagStop = [] {
  std::array<bool, 256> t{};
  t['"'] = t['\''] = t['<'] = t['>'] = true;
  return t;
}();

constexpr uint64_t kNone = UINT64_MAX;

// Bytes past a token that a scan may need to see before it can end the token.
constexpr size_t kLookahead = 16;

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

inline unsigned char byte_at(const char* data, size_t i) { return static_cast<unsigned char>(data[i]); }

// A control character other than tab, line feed and carriage return, or U+FFFE or
// U+FFFF (EF BF BE, EF BF BF): characters XML 1.0 does not allow anywhere.
bool holds_non_xml_character(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return true;
    if (b == 0xEF && i + 2 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(bytes[i + 2]) & 0xFE) == 0xBE)
      return true;
  }
  return false;
}

enum class Prefix : uint8_t { No, Partial, Yes };

// Whether the available bytes begin with `literal`, or could once more bytes arrive.
Prefix match_prefix(const char* p, size_t avail, std::string_view literal) {
  size_t n = std::min(avail, literal.size());
  if (std::memcmp(p, literal.data(), n) != 0) return Prefix::No;
  return n == literal.size() ? Prefix::Yes : Prefix::Partial;
}

// The most bytes of the input a scan looks at from the start of a token: the token bound
// and the look-ahead; 0 for no limit.
size_t scan_window(const XmlReaderOptions& options) {
  const size_t bound = options.max_token_bytes;
  return bound != 0 && bound <= SIZE_MAX - kLookahead ? bound + kLookahead : 0;
}

}  // namespace

ReferenceXmlReader::ReferenceXmlReader(std::string_view text, XmlReaderOptions options)
    : options_(options), window_(scan_window(options)), data_(text.data()), end_(text.size()), eof_(true) {}

ReferenceXmlReader::ReferenceXmlReader(ByteSource& source, XmlReaderOptions options)
    : options_(options), window_(scan_window(options)), source_(&source) {
  capacity_ = std::max<size_t>(options_.buffer_size, 1);
  storage_ = std::make_unique_for_overwrite<char[]>(capacity_);
  data_ = storage_.get();
}

size_t ReferenceXmlReader::name_end(size_t p) const {
  while (p < end_ && is_xml_name_char(byte_at(data_, p))) ++p;
  return p;
}

ReferenceXmlReader::Scan ReferenceXmlReader::more_or(XmlErrorCode code) {
  if (!eof_) return Scan::More;
  pending_ = code;
  return Scan::Bad;
}

ReferenceXmlReader::Scan ReferenceXmlReader::bad(XmlErrorCode code) {
  pending_ = code;
  return Scan::Bad;
}

// Moves the unread bytes to the front, grows the buffer when they fill it, and reads
// until the buffer is full or the stream ends. Filling it whole keeps the rescans of a
// token that spans many refills linear: each rescan sees at least twice the bytes. The
// buffer grows to at most the scan window; full at that size, it holds one unfinished
// token longer than the bound.
XmlResult<void> ReferenceXmlReader::fill() {
  char* buf = storage_.get();
  if (pos_ > 0) {
    std::memmove(buf, buf + pos_, end_ - pos_);
    base_ += pos_;
    end_ -= pos_;
    pos_ = 0;
  }
  if (end_ == capacity_) {
    const size_t most = window_ != 0 ? window_ : SIZE_MAX;
    if (capacity_ >= most || capacity_ > SIZE_MAX / 2) {
      error_ = XmlError{XmlErrorCode::TokenTooLarge, base_, {}};
      return std::unexpected(*error_);
    }
    size_t grown = std::min(capacity_ * 2, most);
    auto bigger = std::make_unique_for_overwrite<char[]>(grown);
    std::memcpy(bigger.get(), buf, end_);
    storage_ = std::move(bigger);
    capacity_ = grown;
    buf = storage_.get();
    data_ = buf;
  }
  while (end_ < capacity_ && !eof_) {
    size_t want = capacity_ - end_;
    auto got = source_->read(buf + end_, want);
    if (got && *got > want) got = std::unexpected(CoreError(IoError::custom("byte source answered more than asked")));
    if (!got) {
      source_error_ = got.error();
      error_ = XmlError{XmlErrorCode::SourceFailed, base_ + end_, got.error().display()};
      return std::unexpected(*error_);
    }
    if (*got == 0) eof_ = true;
    else end_ += *got;
  }
  return {};
}

// Skips a UTF-8 byte-order mark at the very start of the input, and refuses UTF-16 text
// there.
bool ReferenceXmlReader::skip_bom() {
  while (end_ - pos_ < 3 && !eof_)
    if (!fill()) return false;
  if (starts_as_utf16(std::string_view(data_ + pos_, end_ - pos_))) {
    error_ = XmlError{XmlErrorCode::Utf16Text, base_ + pos_, {}};
    return false;
  }
  if (end_ - pos_ >= 3 && std::memcmp(data_ + pos_, "\xEF\xBB\xBF", 3) == 0) pos_ += 3;
  bom_checked_ = true;
  return true;
}

// The stream offset of the first `c` at or after data_[from] among the bytes held, or
// kNone. The result and the searched range are remembered across calls (offsets only
// grow), so a long run of text broken by many references is searched once.
uint64_t ReferenceXmlReader::find(char c, CharSearch& s, size_t from) {
  uint64_t from_abs = base_ + from;
  if (s.hit != kNone && s.hit >= from_abs) return s.hit;
  uint64_t end_abs = base_ + end_;
  uint64_t start = std::max(from_abs, s.clear_to);
  if (start < end_abs) {
    const void* p = std::memchr(data_ + (start - base_), c, end_abs - start);
    if (p) {
      s.hit = base_ + static_cast<uint64_t>(static_cast<const char*>(p) - data_);
      return s.hit;
    }
  }
  s.hit = kNone;
  s.clear_to = end_abs;
  return kNone;
}

XmlResult<XmlEvent> ReferenceXmlReader::next() {
  if (error_) return std::unexpected(*error_);
  if (!bom_checked_ && !skip_bom()) return std::unexpected(*error_);
  for (;;) {
    if (pos_ == end_) {
      if (eof_) {
        event_ = XmlEvent{};
        event_.offset = bytes_consumed();
        return event_;
      }
      if (auto f = fill(); !f) return std::unexpected(f.error());
      continue;
    }
    event_.name = {};
    event_.attribute_text = {};
    size_t len = 0;
    char c = data_[pos_];
    // A scan sees no more than the window, so that a token too long for it is refused
    // as such the same way whether the input is held in memory or streamed, and whatever
    // the buffer holds: a scan that would need more is one of a token too large.
    const size_t held_end = end_;
    const bool held_eof = eof_;
    const bool cut = window_ != 0 && end_ - pos_ > window_;
    if (cut) {
      end_ = pos_ + window_;
      eof_ = false;
    }
    Scan s = c == '<' ? scan_markup(len) : c == '&' ? scan_reference(len) : scan_text(len);
    end_ = held_end;
    eof_ = held_eof;
    if (s == Scan::Done) return emit(len);
    if (s == Scan::More && cut) pending_ = XmlErrorCode::TokenTooLarge;
    if (s == Scan::Bad || cut) {
      error_ = XmlError{pending_, bytes_consumed(), {}};
      return std::unexpected(*error_);
    }
    if (auto f = fill(); !f) return std::unexpected(f.error());
  }
}

XmlResult<XmlEvent> ReferenceXmlReader::emit(size_t len) {
  event_.raw = std::string_view(data_ + pos_, len);
  event_.offset = bytes_consumed();
  if (options_.max_token_bytes != 0 && len > options_.max_token_bytes) {
    error_ = XmlError{XmlErrorCode::TokenTooLarge, event_.offset, {}};
    return std::unexpected(*error_);
  }
  if (options_.strict) {
    if (auto code = strict_violation()) {
      error_ = XmlError{*code, event_.offset, {}};
      return std::unexpected(*error_);
    }
  }
  pos_ += len;
  return event_;
}

// Characters outside the XML range in any token but a document type declaration and the
// text around the root element (which callers judge as white space or not), and "]]>"
// in character data.
std::optional<XmlErrorCode> ReferenceXmlReader::strict_violation() const {
  XmlEventKind kind = event_.kind;
  if (kind == XmlEventKind::Doctype || (kind == XmlEventKind::Text && open_starts_.empty())) return std::nullopt;
  if (holds_non_xml_character(event_.raw)) return XmlErrorCode::InvalidCharacter;
  if (kind == XmlEventKind::Text && event_.raw.find("]]>") != std::string_view::npos)
    return XmlErrorCode::CDataEndInText;
  return std::nullopt;
}

ReferenceXmlReader::Scan ReferenceXmlReader::scan_text(size_t& len) {
  uint64_t stop = std::min(find('<', lt_, pos_), find('&', amp_, pos_));
  if (stop == kNone) {
    if (!eof_) return Scan::More;
    len = end_ - pos_;
  } else {
    len = static_cast<size_t>(stop - bytes_consumed());
  }
  event_.kind = XmlEventKind::Text;
  return Scan::Done;
}

ReferenceXmlReader::Scan ReferenceXmlReader::scan_reference(size_t& len) {
  size_t p = pos_ + 1;
  if (p == end_) return more_or(XmlErrorCode::BareAmpersand);
  size_t name_start = p;
  if (data_[p] == '#') {
    ++p;
    if (p == end_) return more_or(XmlErrorCode::UnterminatedReference);
    bool hex = data_[p] == 'x';
    if (hex) ++p;
    size_t digits = p;
    while (p < end_ && (hex ? is_hex_digit(data_[p]) : is_digit(data_[p]))) ++p;
    if (p == end_) return more_or(XmlErrorCode::UnterminatedReference);
    if (p == digits || data_[p] != ';') return bad(XmlErrorCode::MalformedReference);
  } else {
    if (!is_xml_name_start(byte_at(data_, p))) return bad(XmlErrorCode::BareAmpersand);
    p = name_end(p);
    if (p == end_) return more_or(XmlErrorCode::UnterminatedReference);
    if (data_[p] != ';') return bad(XmlErrorCode::MalformedReference);
  }
  event_.kind = XmlEventKind::Reference;
  event_.name = std::string_view(data_ + name_start, p - name_start);
  len = p + 1 - pos_;
  return Scan::Done;
}

ReferenceXmlReader::Scan ReferenceXmlReader::scan_markup(size_t& len) {
  size_t p = pos_ + 1;
  if (p == end_) return more_or(XmlErrorCode::UnterminatedTag);
  char c = data_[p];
  if (c == '/') return scan_end_tag(len);
  if (c == '!') return scan_bang(len);
  if (c == '?') return scan_question(len);
  if (is_xml_name_start(static_cast<unsigned char>(c))) return scan_start_tag(len);
  return bad(XmlErrorCode::InvalidCharacterAfterLt);
}

ReferenceXmlReader::Scan ReferenceXmlReader::scan_start_tag(size_t& len) {
  size_t p = pos_ + 2;
  p = name_end(p);
  if (p == end_) return more_or(XmlErrorCode::UnterminatedTag);
  size_t name_end = p;
  char after = data_[p];
  if (!is_xml_blank(after) && after != '>' && after != '/') return bad(XmlErrorCode::InvalidTagName);
  if (options_.strict && !is_xml_name(std::string_view(data_ + pos_ + 1, name_end - pos_ - 1)))
    return bad(XmlErrorCode::InvalidTagName);
  // Every attribute has one quoted value, so the values count the attributes.
  size_t values = 0;
  for (;;) {
    while (p < end_ && !kTagStop[byte_at(data_, p)]) ++p;
    if (p == end_) return more_or(XmlErrorCode::UnterminatedTag);
    char c = data_[p];
    if (c == '>') break;
    if (c == '<') return bad(XmlErrorCode::LtInTag);
    if (options_.max_tag_attributes != 0 && ++values > options_.max_tag_attributes)
      return bad(XmlErrorCode::TooManyAttributes);
    const char* value = data_ + p + 1;
    size_t rest = end_ - p - 1;
    const char* close = static_cast<const char*>(std::memchr(value, c, rest));
    size_t span = close ? static_cast<size_t>(close - value) : rest;
    if (std::memchr(value, '<', span)) return bad(XmlErrorCode::LtInAttributeValue);
    if (!close) return more_or(XmlErrorCode::UnterminatedTag);
    p = static_cast<size_t>(close - data_) + 1;
  }
  bool empty = data_[p - 1] == '/';  // never the name's own byte: "/" is no name character
  std::string_view name(data_ + pos_ + 1, name_end - pos_ - 1);
  if (!empty) {
    if (options_.max_depth != 0 && open_starts_.size() >= options_.max_depth) return bad(XmlErrorCode::NestingTooDeep);
    open_starts_.push_back(open_names_.size());
    open_names_.append(name);
  }
  event_.kind = empty ? XmlEventKind::EmptyElement : XmlEventKind::StartTag;
  event_.name = name;
  event_.attribute_text = std::string_view(data_ + name_end, (empty ? p - 1 : p) - name_end);
  len = p + 1 - pos_;
  return Scan::Done;
}

ReferenceXmlReader::Scan ReferenceXmlReader::scan_end_tag(size_t& len) {
  size_t p = pos_ + 2;
  if (p == end_) return more_or(XmlErrorCode::UnterminatedTag);
  if (!is_xml_name_start(byte_at(data_, p))) return bad(XmlErrorCode::MalformedEndTag);
  p = name_end(p);
  std::string_view name(data_ + pos_ + 2, p - pos_ - 2);
  while (p < end_ && is_xml_blank(data_[p])) ++p;
  if (p == end_) return more_or(XmlErrorCode::UnterminatedTag);
  if (data_[p] != '>') return bad(XmlErrorCode::MalformedEndTag);
  if (open_starts_.empty()) return bad(XmlErrorCode::EndTagWithoutStart);
  if (std::string_view(open_names_).substr(open_starts_.back()) != name) return bad(XmlErrorCode::MismatchedEndTag);
  open_names_.resize(open_starts_.back());
  open_starts_.pop_back();
  event_.kind = XmlEventKind::EndTag;
  event_.name = name;
  len = p + 1 - pos_;
  return Scan::Done;
}

ReferenceXmlReader::Scan ReferenceXmlReader::scan_bang(size_t& len) {
  const char* p = data_ + pos_;
  size_t avail = end_ - pos_;
  Prefix comment = match_prefix(p, avail, "<!--");
  Prefix cdata = match_prefix(p, avail, "<![CDATA[");
  Prefix doctype = match_prefix(p, avail, "<!DOCTYPE");
  if (comment == Prefix::Yes) {
    Scan s = scan_delimited(XmlEventKind::Comment, 4, "-->", XmlErrorCode::UnterminatedComment, len);
    if (s != Scan::Done || !options_.strict) return s;
    std::string_view body(data_ + pos_ + 4, len - 7);
    if (body.find("--") != std::string_view::npos || (!body.empty() && body.back() == '-'))
      return bad(XmlErrorCode::DoubleHyphenInComment);
    return s;
  }
  if (cdata == Prefix::Yes) return scan_delimited(XmlEventKind::CData, 9, "]]>", XmlErrorCode::UnterminatedCData, len);
  if (doctype == Prefix::Yes) return scan_doctype(len);
  if (comment == Prefix::Partial || cdata == Prefix::Partial || doctype == Prefix::Partial)
    return more_or(XmlErrorCode::InvalidMarkup);
  return bad(XmlErrorCode::InvalidMarkup);
}

// A token that runs from its opener (`open` bytes) to the first `close` after it.
ReferenceXmlReader::Scan ReferenceXmlReader::scan_delimited(XmlEventKind kind, size_t open, std::string_view close,
                                                            XmlErrorCode unterminated, size_t& len) {
  std::string_view held(data_ + pos_, end_ - pos_);
  size_t at = held.find(close, open);
  if (at == std::string_view::npos) return more_or(unterminated);
  event_.kind = kind;
  len = at + close.size();
  return Scan::Done;
}

// <!DOCTYPE name ... [internal subset]>: quoted literals and comments of the subset may
// hold any byte; the declaration ends at the first ">" outside them and the subset.
ReferenceXmlReader::Scan ReferenceXmlReader::scan_doctype(size_t& len) {
  size_t p = pos_ + 9;
  if (p == end_) return more_or(XmlErrorCode::UnterminatedDoctype);
  if (!is_xml_blank(data_[p])) return bad(XmlErrorCode::MalformedDoctype);
  bool in_subset = false;
  for (;;) {
    if (p == end_) return more_or(XmlErrorCode::UnterminatedDoctype);
    char c = data_[p];
    if (c == '"' || c == '\'') {
      const void* close = std::memchr(data_ + p + 1, c, end_ - p - 1);
      if (!close) return more_or(XmlErrorCode::UnterminatedDoctype);
      p = static_cast<size_t>(static_cast<const char*>(close) - data_) + 1;
      continue;
    }
    if (in_subset) {
      if (c == ']') {
        in_subset = false;
      } else if (c == '<') {
        Prefix comment = match_prefix(data_ + p, end_ - p, "<!--");
        if (comment == Prefix::Partial) return more_or(XmlErrorCode::UnterminatedDoctype);
        if (comment == Prefix::Yes) {
          size_t at = std::string_view(data_ + p, end_ - p).find("-->", 4);
          if (at == std::string_view::npos) return more_or(XmlErrorCode::UnterminatedDoctype);
          p += at + 3;
          continue;
        }
      }
    } else if (c == '[') {
      in_subset = true;
    } else if (c == '>') {
      break;
    } else if (c == '<') {
      return bad(XmlErrorCode::MalformedDoctype);
    }
    ++p;
  }
  event_.kind = XmlEventKind::Doctype;
  len = p + 1 - pos_;
  return Scan::Done;
}

// <?target ...?>: the target "xml" makes a declaration, any other a processing
// instruction.
ReferenceXmlReader::Scan ReferenceXmlReader::scan_question(size_t& len) {
  size_t p = pos_ + 2;
  if (p == end_) return more_or(XmlErrorCode::UnterminatedProcessingInstruction);
  if (!is_xml_name_start(byte_at(data_, p))) return bad(XmlErrorCode::InvalidProcessingInstruction);
  p = name_end(p);
  if (p == end_) return more_or(XmlErrorCode::UnterminatedProcessingInstruction);
  std::string_view target(data_ + pos_ + 2, p - pos_ - 2);
  if (!is_xml_blank(data_[p]) && data_[p] != '?') return bad(XmlErrorCode::InvalidProcessingInstruction);
  // Strictly, a target is a name without a colon, and "xml" in other letter case is
  // reserved.
  if (options_.strict && target != "xml" &&
      (ascii_iequals(target, "xml") || target.find(':') != std::string_view::npos || !is_xml_name(target)))
    return bad(XmlErrorCode::InvalidProcessingInstruction);
  size_t at = std::string_view(data_ + p, end_ - p).find("?>");
  if (at == std::string_view::npos) return more_or(XmlErrorCode::UnterminatedProcessingInstruction);
  event_.kind = target == "xml" ? XmlEventKind::Declaration : XmlEventKind::ProcessingInstruction;
  event_.name = target;
  len = p + at + 2 - pos_;
  return Scan::Done;
}

}  // namespace corvane::test
