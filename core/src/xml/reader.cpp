// How the reader finds its tokens. Every token starts at data_[pos_]; its first byte
// chooses the scan ("<" markup, "&" a reference, anything else text). A scan looks at
// the bytes held (Held: up to the end of the buffer, or of the token bound's window) and
// ends the token (Done), needs more bytes (More: the reader refills and scans the token
// again from its start) or fails (Bad). A scan is a function of the bytes it is shown and
// of whether the input ends there and of nothing else, so a token cut by a refill reads
// exactly as one held whole.
//
// The bytes that end a run are found in stop masks rather than one byte at a time: for
// a 64-byte block of the buffer, one bit a byte for each of "<", ">", "&", '"' and "'",
// made by the widest way the processor has (xml/stop_masks.h) when a scan first reaches
// the block. Text ends at the lowest "<" or "&" bit ahead. A tag ends at the first ">"
// outside quoted values: the bits of its quotes, "<" and ">" are taken in turn (a value
// ends at its quote or "<"), and a tag whose values are all in double quotes, with no
// "<" and no ">" inside them, ends at the first ">" ahead when the double quotes before
// it pair up, which is a few operations on the masks of the block it starts in and of
// the next.
//
// next() takes most tokens the short way (take_common, inline in reader_inline.h with the
// scans it uses): text, a start tag or an empty element, or the end tag of the open
// element, scanned over all the bytes held and ended there within the bounds. Such a
// token is the one the full steps would find, since a scan that ends a token looks at no
// byte past the token bound and its look-ahead. Anything else (the first token, a token
// the held bytes cut, an error, a bound reached, the strict setting) takes the full steps
// from the token's start. Nothing is allocated per event: the names of the open elements
// lie back to back in one buffer.
#include "xml/reader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/text.h"

namespace corvane {
namespace {

using xml_reader_detail::kNoStop;
using xml_reader_detail::lowest_bit;
using xml_reader_detail::name_end;
using xml_reader_detail::odd_bits;

// Bytes past a token that a scan may need to see before it can end the token.
constexpr size_t kLookahead = 16;

constexpr size_t kNoBlock = SIZE_MAX;  // no block's stop masks are at hand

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

// A bound with 0 (no limit) as the largest size.
size_t or_unbounded(size_t bound) { return bound != 0 ? bound : SIZE_MAX; }

// The most bytes of the input a scan looks at from the start of a token: the token bound
// and the look-ahead; unbounded without a token bound.
size_t scan_window(const XmlReaderOptions& options) {
  const size_t bound = options.max_token_bytes;
  return bound != 0 && bound <= SIZE_MAX - kLookahead ? bound + kLookahead : SIZE_MAX;
}

}  // namespace

XmlReader::XmlReader(std::string_view text, XmlReaderOptions options)
    : options_(options),
      window_(scan_window(options)),
      max_token_bytes_(or_unbounded(options.max_token_bytes)),
      max_tag_attributes_(or_unbounded(options.max_tag_attributes)),
      max_depth_(or_unbounded(options.max_depth)),
      data_(text.data()),
      end_(text.size()),
      eof_(true) {}

XmlReader::XmlReader(ByteSource& source, XmlReaderOptions options)
    : options_(options),
      window_(scan_window(options)),
      max_token_bytes_(or_unbounded(options.max_token_bytes)),
      max_tag_attributes_(or_unbounded(options.max_tag_attributes)),
      max_depth_(or_unbounded(options.max_depth)),
      source_(&source) {
  capacity_ = std::max<size_t>(options_.buffer_size, 1);
  storage_ = std::make_unique_for_overwrite<char[]>(capacity_);
  data_ = storage_.get();
}

// The event is built in the object returned, so that nothing is copied on the way out.
XmlResult<XmlEvent> XmlReader::next_by_steps() {
  XmlResult<XmlEvent> out;
  if (!read(*out)) out = std::unexpected(*error_);
  return out;
}

bool XmlReader::read(XmlEvent& event) {
  if (error_) return false;
  if (!bom_checked_ && !skip_bom()) return false;
  for (;;) {
    const size_t held = end_ - pos_;
    if (held == 0) {
      if (eof_) {
        event.offset = bytes_consumed();
        return true;
      }
      if (!fill()) return false;
      continue;
    }
    // A scan sees no more than the window, so that a token too long for it is refused
    // as such the same way whether the input is held in memory or streamed, and whatever
    // the buffer holds: a scan that would need more is one of a token too large.
    const bool cut = held > window_;
    size_t len = 0;
    Scan s = scan(Held{cut ? pos_ + window_ : end_, eof_ && !cut}, event, len);
    if (s == Scan::Done) {
      if (event.kind == XmlEventKind::StartTag) {
        if (depth_ >= max_depth_) return fail({XmlErrorCode::NestingTooDeep, bytes_consumed(), {}});
        if (depth_ == open_room_) make_open_room();
        push_open(event.name);
      } else if (event.kind == XmlEventKind::EndTag) {
        pop_open();
      }
      return emit(event, len);
    }
    if (s == Scan::More && cut) pending_ = XmlErrorCode::TokenTooLarge;
    if (s == Scan::Bad || cut) return fail({pending_, bytes_consumed(), {}});
    if (!fill()) return false;
  }
}

bool XmlReader::emit(XmlEvent& event, size_t len) {
  event.raw = std::string_view(data_ + pos_, len);
  event.offset = bytes_consumed();
  if (len > max_token_bytes_) return fail({XmlErrorCode::TokenTooLarge, event.offset, {}});
  if (options_.strict) {
    if (auto code = strict_violation(event)) return fail({*code, event.offset, {}});
  }
  pos_ += len;
  return true;
}

bool XmlReader::fail(XmlError error) {
  error_ = std::move(error);
  fast_ = false;
  return false;
}

// Characters outside the XML range in any token but a document type declaration and the
// text around the root element (which callers judge as white space or not), and "]]>"
// in character data.
std::optional<XmlErrorCode> XmlReader::strict_violation(const XmlEvent& event) const {
  XmlEventKind kind = event.kind;
  if (kind == XmlEventKind::Doctype || (kind == XmlEventKind::Text && depth_ == 0)) return std::nullopt;
  if (holds_non_xml_character(event.raw)) return XmlErrorCode::InvalidCharacter;
  if (kind == XmlEventKind::Text && event.raw.find("]]>") != std::string_view::npos)
    return XmlErrorCode::CDataEndInText;
  return std::nullopt;
}

// Moves the unread bytes to the front, grows the buffer when they fill it, and reads
// until the buffer is full or the stream ends. Filling it whole keeps the rescans of a
// token that spans many refills linear: each rescan sees at least twice the bytes. The
// buffer grows to at most the scan window; full at that size, it holds one unfinished
// token longer than the bound.
bool XmlReader::fill() {
  stops_block_ = kNoBlock;
  char* buf = storage_.get();
  if (pos_ > 0) {
    std::memmove(buf, buf + pos_, end_ - pos_);
    base_ += pos_;
    end_ -= pos_;
    pos_ = 0;
  }
  if (end_ == capacity_) {
    if (capacity_ >= window_ || capacity_ > SIZE_MAX / 2) return fail({XmlErrorCode::TokenTooLarge, base_, {}});
    size_t grown = std::min(capacity_ * 2, window_);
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
      return fail({XmlErrorCode::SourceFailed, base_ + end_, got.error().display()});
    }
    if (*got == 0) eof_ = true;
    else end_ += *got;
  }
  return true;
}

bool starts_as_utf16(std::string_view b) {
  return b.starts_with("\xFF\xFE") || b.starts_with("\xFE\xFF") || b.starts_with(std::string_view("<\0", 2)) ||
         b.starts_with(std::string_view("\0<", 2));
}

// Skips a UTF-8 byte-order mark at the very start of the input, and refuses UTF-16 text
// there.
bool XmlReader::skip_bom() {
  while (end_ - pos_ < 3 && !eof_)
    if (!fill()) return false;
  if (starts_as_utf16(std::string_view(data_ + pos_, end_ - pos_)))
    return fail({XmlErrorCode::Utf16Text, base_ + pos_, {}});
  if (end_ - pos_ >= 3 && std::memcmp(data_ + pos_, "\xEF\xBB\xBF", 3) == 0) pos_ += 3;
  bom_checked_ = true;
  fast_ = !options_.strict;
  return true;
}

// The stop masks of block `block` of data_ (its bytes from 64 * block up to end_ at
// most; the block must begin before end_).
void XmlReader::load_stops(size_t block) {
  const size_t at = block * 64;
  const char* bytes = data_ + at;
  char last[64];
  if (end_ - at < 64) {
    // The last bytes held, with zeros (no stop) after them.
    std::memset(last, 0, sizeof last);
    std::memcpy(last, bytes, end_ - at);
    bytes = last;
  }
  // The blocks are met in order: asking for the bytes a few blocks on keeps the reads of a
  // large text in memory ahead of the scans.
  constexpr size_t kPrefetchAhead = 1024;
  if (end_ - at > kPrefetchAhead) __builtin_prefetch(bytes + kPrefetchAhead);
  build_stops_(bytes, stops_);
  stops_block_ = block;
}

// The ">" that ends a tag whose attributes start at data_[p]: the first one outside
// quoted values. `limit` when the bytes end first; kNoStop, with the error, for a "<" in
// the tag or in a value, or for more values than the attribute bound. The stops are
// taken from the masks block by block, the lowest bit ahead first, but for a block where
// the tag ends as find_tag_end's short way finds it.
size_t XmlReader::find_tag_end_by_stops(size_t p, size_t limit, XmlErrorCode& error) {
  size_t values = 0;  // every attribute has one quoted value, so the values count the attributes
  bool in_value = false;
  bool double_quoted = false;
  while (p < limit) {
    const size_t block = p / 64;
    if (block != stops_block_) load_stops(block);
    const size_t start = block * 64;
    const StopMasks& m = stops_;
    const uint64_t tag_stops = m.lt | m.gt | m.double_quote | m.single_quote;
    uint64_t ahead = ~uint64_t{0} << (p - start);
    if (limit - start < 64) ahead &= (uint64_t{1} << (limit - start)) - 1;
    if (values == 0 && max_tag_attributes_ >= 32) {
      // Most tags end in the block they start in, with no ">" inside a value and every
      // value in double quotes: then the first ">" ahead ends the tag when no "<" and no
      // single quote come before it and the double quotes before it pair up. (A block
      // holds no more than 32 values.)
      const uint64_t first_gt = lowest_bit(m.gt & ahead);
      const uint64_t before = (first_gt - 1) & ahead;
      if (first_gt != 0 && ((m.lt | m.single_quote) & before) == 0 && !odd_bits(m.double_quote & before))
        return start + static_cast<size_t>(std::countr_zero(first_gt));
    }
    for (;;) {
      const uint64_t stops = in_value ? (double_quoted ? m.double_quote : m.single_quote) | m.lt : tag_stops;
      const uint64_t found = stops & ahead;
      if (found == 0) break;
      const uint64_t bit = lowest_bit(found);
      ahead &= ~(bit | (bit - 1));  // the bits after it
      if (in_value) {
        if ((m.lt & bit) != 0) {
          error = XmlErrorCode::LtInAttributeValue;
          return kNoStop;
        }
        in_value = false;
      } else if ((m.gt & bit) != 0) {
        return start + static_cast<size_t>(std::countr_zero(bit));
      } else if ((m.lt & bit) != 0) {
        error = XmlErrorCode::LtInTag;
        return kNoStop;
      } else {
        if (++values > max_tag_attributes_) {
          error = XmlErrorCode::TooManyAttributes;
          return kNoStop;
        }
        in_value = true;
        double_quoted = (m.double_quote & bit) != 0;
      }
    }
    p = start + 64;
  }
  return limit;
}

// Room for more open elements, up to the depth bound (called when depth_ == open_room_
// and the bound allows one more).
void XmlReader::make_open_room() {
  open_ends_.resize(std::max<size_t>(2 * open_ends_.size(), 16));
  open_room_ = std::min(open_ends_.size() - 1, max_depth_);
}

std::string_view XmlReader::open_name() const {
  const size_t top = open_ends_[depth_ - 1];
  return std::string_view(open_names_.data() + top, open_ends_[depth_] - top);
}
XmlReader::Scan XmlReader::more_or(Held held, XmlErrorCode code) {
  if (!held.eof) return Scan::More;
  pending_ = code;
  return Scan::Bad;
}

XmlReader::Scan XmlReader::bad(XmlErrorCode code) {
  pending_ = code;
  return Scan::Bad;
}

// The scan of the token at data_[pos_], chosen by its first bytes.
[[gnu::always_inline]] inline XmlReader::Scan XmlReader::scan(Held held, XmlEvent& event, size_t& len) {
  const char c = data_[pos_];
  if (c != '<') return c == '&' ? scan_reference(held, event, len) : scan_text(held, event, len);
  if (pos_ + 1 == held.end) return more_or(held, XmlErrorCode::UnterminatedTag);
  const char next = data_[pos_ + 1];
  if (is_xml_name_start(static_cast<unsigned char>(next))) return scan_start_tag(held, event, len);
  if (next == '/') {
    Scan s = scan_open_end_tag(held, event, len);
    return s == Scan::Done ? s : scan_end_tag(held, event, len);
  }
  if (next == '!') return scan_bang(held, event, len);
  if (next == '?') return scan_question(held, event, len);
  return bad(XmlErrorCode::InvalidCharacterAfterLt);
}

// </name>, blanks allowed before the ">", naming the open element; the caller closes it.
XmlReader::Scan XmlReader::scan_end_tag(Held held, XmlEvent& event, size_t& len) {
  const size_t end = held.end;
  size_t p = pos_ + 2;
  if (p == end) return more_or(held, XmlErrorCode::UnterminatedTag);
  if (!is_xml_name_start(byte_at(data_, p))) return bad(XmlErrorCode::MalformedEndTag);
  p = name_end(data_, p, end);
  std::string_view name(data_ + pos_ + 2, p - pos_ - 2);
  while (p < end && is_xml_blank(data_[p])) ++p;
  if (p == end) return more_or(held, XmlErrorCode::UnterminatedTag);
  if (data_[p] != '>') return bad(XmlErrorCode::MalformedEndTag);
  if (depth_ == 0) return bad(XmlErrorCode::EndTagWithoutStart);
  if (open_name() != name) return bad(XmlErrorCode::MismatchedEndTag);
  event.kind = XmlEventKind::EndTag;
  event.name = name;
  len = p + 1 - pos_;
  return Scan::Done;
}

XmlReader::Scan XmlReader::scan_reference(Held held, XmlEvent& event, size_t& len) {
  const size_t end = held.end;
  size_t p = pos_ + 1;
  if (p == end) return more_or(held, XmlErrorCode::BareAmpersand);
  size_t name_start = p;
  if (data_[p] == '#') {
    ++p;
    if (p == end) return more_or(held, XmlErrorCode::UnterminatedReference);
    bool hex = data_[p] == 'x';
    if (hex) ++p;
    size_t digits = p;
    while (p < end && (hex ? is_hex_digit(data_[p]) : is_digit(data_[p]))) ++p;
    if (p == end) return more_or(held, XmlErrorCode::UnterminatedReference);
    if (p == digits || data_[p] != ';') return bad(XmlErrorCode::MalformedReference);
  } else {
    if (!is_xml_name_start(byte_at(data_, p))) return bad(XmlErrorCode::BareAmpersand);
    p = name_end(data_, p, end);
    if (p == end) return more_or(held, XmlErrorCode::UnterminatedReference);
    if (data_[p] != ';') return bad(XmlErrorCode::MalformedReference);
  }
  event.kind = XmlEventKind::Reference;
  event.name = std::string_view(data_ + name_start, p - name_start);
  len = p + 1 - pos_;
  return Scan::Done;
}

XmlReader::Scan XmlReader::scan_bang(Held held, XmlEvent& event, size_t& len) {
  const char* p = data_ + pos_;
  size_t avail = held.end - pos_;
  Prefix comment = match_prefix(p, avail, "<!--");
  Prefix cdata = match_prefix(p, avail, "<![CDATA[");
  Prefix doctype = match_prefix(p, avail, "<!DOCTYPE");
  if (comment == Prefix::Yes) {
    event.kind = XmlEventKind::Comment;
    Scan s = scan_delimited(held, 4, "-->", XmlErrorCode::UnterminatedComment, len);
    if (s != Scan::Done || !options_.strict) return s;
    std::string_view body(data_ + pos_ + 4, len - 7);
    if (body.find("--") != std::string_view::npos || (!body.empty() && body.back() == '-'))
      return bad(XmlErrorCode::DoubleHyphenInComment);
    return s;
  }
  if (cdata == Prefix::Yes) {
    event.kind = XmlEventKind::CData;
    return scan_delimited(held, 9, "]]>", XmlErrorCode::UnterminatedCData, len);
  }
  if (doctype == Prefix::Yes) return scan_doctype(held, event, len);
  if (comment == Prefix::Partial || cdata == Prefix::Partial || doctype == Prefix::Partial)
    return more_or(held, XmlErrorCode::InvalidMarkup);
  return bad(XmlErrorCode::InvalidMarkup);
}

// A token that runs from its opener (`open` bytes) to the first `close` after it.
XmlReader::Scan XmlReader::scan_delimited(Held held, size_t open, std::string_view close, XmlErrorCode unterminated,
                                          size_t& len) {
  std::string_view bytes(data_ + pos_, held.end - pos_);
  size_t at = bytes.find(close, open);
  if (at == std::string_view::npos) return more_or(held, unterminated);
  len = at + close.size();
  return Scan::Done;
}

// <!DOCTYPE name ... [internal subset]>: quoted literals and comments of the subset may
// hold any byte; the declaration ends at the first ">" outside them and the subset.
XmlReader::Scan XmlReader::scan_doctype(Held held, XmlEvent& event, size_t& len) {
  const size_t end = held.end;
  size_t p = pos_ + 9;
  if (p == end) return more_or(held, XmlErrorCode::UnterminatedDoctype);
  if (!is_xml_blank(data_[p])) return bad(XmlErrorCode::MalformedDoctype);
  bool in_subset = false;
  for (;;) {
    if (p == end) return more_or(held, XmlErrorCode::UnterminatedDoctype);
    char c = data_[p];
    if (c == '"' || c == '\'') {
      const void* close = std::memchr(data_ + p + 1, c, end - p - 1);
      if (!close) return more_or(held, XmlErrorCode::UnterminatedDoctype);
      p = static_cast<size_t>(static_cast<const char*>(close) - data_) + 1;
      continue;
    }
    if (in_subset) {
      if (c == ']') {
        in_subset = false;
      } else if (c == '<') {
        Prefix comment = match_prefix(data_ + p, end - p, "<!--");
        if (comment == Prefix::Partial) return more_or(held, XmlErrorCode::UnterminatedDoctype);
        if (comment == Prefix::Yes) {
          size_t at = std::string_view(data_ + p, end - p).find("-->", 4);
          if (at == std::string_view::npos) return more_or(held, XmlErrorCode::UnterminatedDoctype);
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
  event.kind = XmlEventKind::Doctype;
  len = p + 1 - pos_;
  return Scan::Done;
}

// <?target ...?>: the target "xml" makes a declaration, any other a processing
// instruction.
XmlReader::Scan XmlReader::scan_question(Held held, XmlEvent& event, size_t& len) {
  const size_t end = held.end;
  size_t p = pos_ + 2;
  if (p == end) return more_or(held, XmlErrorCode::UnterminatedProcessingInstruction);
  if (!is_xml_name_start(byte_at(data_, p))) return bad(XmlErrorCode::InvalidProcessingInstruction);
  p = name_end(data_, p, end);
  if (p == end) return more_or(held, XmlErrorCode::UnterminatedProcessingInstruction);
  std::string_view target(data_ + pos_ + 2, p - pos_ - 2);
  if (!is_xml_blank(data_[p]) && data_[p] != '?') return bad(XmlErrorCode::InvalidProcessingInstruction);
  // Strictly, a target is a name without a colon, and "xml" in other letter case is
  // reserved.
  if (options_.strict && target != "xml" &&
      (ascii_iequals(target, "xml") || target.find(':') != std::string_view::npos || !is_xml_name(target)))
    return bad(XmlErrorCode::InvalidProcessingInstruction);
  size_t at = std::string_view(data_ + p, end - p).find("?>");
  if (at == std::string_view::npos) return more_or(held, XmlErrorCode::UnterminatedProcessingInstruction);
  event.kind = target == "xml" ? XmlEventKind::Declaration : XmlEventKind::ProcessingInstruction;
  event.name = target;
  len = p + at + 2 - pos_;
  return Scan::Done;
}

std::optional<CoreError> xml_bound_error(const XmlError& error, std::string_view part_name) {
  std::string_view what;
  if (error.code == XmlErrorCode::TokenTooLarge) what = "XML bytes in one event in ";
  else if (error.code == XmlErrorCode::TooManyAttributes) what = "attributes in one XML tag in ";
  else return std::nullopt;
  std::string text(what);
  text += part_name;
  return CoreError::resource_limit(std::move(text));
}

}  // namespace corvane
