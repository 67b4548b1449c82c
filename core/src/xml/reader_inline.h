// The short way of XmlReader::next() (see reader.cpp for the scheme): the scans of the
// common tokens, the stop masks they read and the open-element stack, inline so that a
// caller's loop over next() takes text, start tags and the end tag of the open element
// without a call, and builds the event where it uses it. Everything else (the first
// token, a token cut by the end of the bytes held, an error, a bound met, the strict
// setting) is read by the full steps in reader.cpp. Included by reader.h only.
#pragma once

#include <algorithm>
#include <bit>
#include <cstring>

namespace corvane {
namespace xml_reader_detail {

inline constexpr size_t kNoStop = SIZE_MAX;  // a tag refused before its end

// The lowest bit set in x alone, or 0.
inline uint64_t lowest_bit(uint64_t x) { return x & (~x + 1); }

// Whether an odd number of the bits of x are set.
inline bool odd_bits(uint64_t x) { return __builtin_parityll(x) != 0; }

// Whether the n bytes at a and b are the same (n is a name's length: a few bytes).
inline bool same_run(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The same for n from 1 to 16, where 16 bytes can be read at both a and b: two words
// from each, the bytes past n masked off.
inline bool same_short_run(const char* a, const char* b, size_t n) {
  uint64_t a0, a1, b0, b1;
  std::memcpy(&a0, a, 8);
  std::memcpy(&a1, a + 8, 8);
  std::memcpy(&b0, b, 8);
  std::memcpy(&b1, b + 8, 8);
  const uint64_t low = ~uint64_t{0} >> (64 - 8 * std::min<size_t>(n, 8));
  const uint64_t high = n > 8 ? ~uint64_t{0} >> (64 - 8 * (n - 8)) : 0;
  return (((a0 ^ b0) & low) | ((a1 ^ b1) & high)) == 0;
}

// Where the run of name characters from data[p] ends, at `end` at the latest.
inline size_t name_end(const char* data, size_t p, size_t end) {
  while (p < end && is_xml_name_char(static_cast<unsigned char>(data[p]))) ++p;
  return p;
}

}  // namespace xml_reader_detail

// The short way builds the event in a local, which stays in the caller's registers once
// next() is inlined there, and returns it; the full steps build theirs in the object
// returned.
[[gnu::always_inline]] inline XmlResult<XmlEvent> XmlReader::next() {
  XmlEvent event;
  if (fast_ && take_common(event)) [[likely]]
    return event;
  return next_by_steps();
}

// Text, a start tag or an empty element, or the end tag of the open element, ended within
// the bytes held and within the bounds; false for anything else, with no event taken and
// nothing changed that the full steps depend on (the stop masks at hand may be others).
[[gnu::always_inline]] inline bool XmlReader::take_common(XmlEvent& event) {
  if (end_ - pos_ < 2) return false;
  const Held all{end_, false};
  const char first = data_[pos_];
  const char second = data_[pos_ + 1];
  size_t len = 0;
  Scan s;
  if (first != '<') {
    if (first == '&') return false;
    s = scan_text(all, event, len);
  } else if (is_xml_name_start(static_cast<unsigned char>(second))) {
    s = scan_start_tag(all, event, len);
  } else if (second == '/') {
    s = scan_open_end_tag(all, event, len);
  } else {
    return false;
  }
  if (s != Scan::Done || len > max_token_bytes_) return false;
  if (event.kind == XmlEventKind::StartTag) {
    if (depth_ >= open_room_) return false;
    push_open(event.name);
  } else if (event.kind == XmlEventKind::EndTag) {
    pop_open();
  }
  event.raw = std::string_view(data_ + pos_, len);
  event.offset = bytes_consumed();
  pos_ += len;
  return true;
}

// The first "<" or "&" at or after data_[from] and before data_[limit] (limit at most
// end_), or `limit` when there is none.
[[gnu::always_inline]] inline size_t XmlReader::find_text_stop(size_t from, size_t limit) {
  while (from < limit) {
    const size_t block = from / 64;
    if (block != stops_block_) load_stops(block);
    const uint64_t hits = (stops_.lt | stops_.amp) >> (from % 64);
    if (hits != 0) return std::min(from + static_cast<size_t>(std::countr_zero(hits)), limit);
    from = (block + 1) * 64;
  }
  return limit;
}

// The ">" that ends a tag whose attributes start at data_[p]: the first one outside
// quoted values (see find_tag_end_by_stops). Most tags end in the block they start in or
// the next, with no ">" inside a value and every value in double quotes: then the first
// ">" ahead ends the tag when no "<" and no single quote come before it and the double
// quotes before it pair up, which is a few operations on the masks of each block. (The
// bytes from p to the ">" hold fewer than 32 values in one block, 64 in two, so no
// attribute bound of that many can be passed there.) Any other tag is ended by the stops
// one at a time.
[[gnu::always_inline]] inline size_t XmlReader::find_tag_end(size_t p, size_t limit, XmlErrorCode& error) {
  bool in_value = false;  // an odd number of double quotes before the block
  size_t from = p;
  for (size_t blocks = 1; blocks <= 2 && from < limit && max_tag_attributes_ >= 32 * blocks; ++blocks) {
    const size_t block = from / 64;
    if (block != stops_block_) load_stops(block);
    const size_t start = block * 64;
    uint64_t ahead = ~uint64_t{0} << (from - start);
    if (limit - start < 64) ahead &= (uint64_t{1} << (limit - start)) - 1;
    const uint64_t first_gt = xml_reader_detail::lowest_bit(stops_.gt & ahead);
    const uint64_t before = (first_gt - 1) & ahead;  // all of ahead without a ">"
    if (((stops_.lt | stops_.single_quote) & before) != 0) break;
    in_value ^= xml_reader_detail::odd_bits(stops_.double_quote & before);
    if (first_gt != 0) {
      if (!in_value) return start + static_cast<size_t>(std::countr_zero(first_gt));
      break;
    }
    from = start + 64;
  }
  return find_tag_end_by_stops(p, limit, error);
}

// The names of the open elements lie back to back in open_names_, which keeps 16 bytes
// to spare past the last, so that a short name is copied, and compared with an end tag's,
// in one block (the copy one store, which the words of the comparison are read from
// whole). open_ends_[i] is where the name of the i-th open element ends, open_ends_[0]
// is 0, so that the innermost runs from open_ends_[depth_ - 1] to open_ends_[depth_] and
// a push or a pop writes one entry at most. open_room_ is how deep the elements may go
// before the stack must grow or the depth bound is met, so that a start tag taken the
// short way needs one comparison for both.
[[gnu::always_inline]] inline void XmlReader::push_open(std::string_view name) {
  const size_t n = name.size();
  const size_t at = open_ends_[depth_];
  if (open_names_.size() - at < n + 16) [[unlikely]]
    open_names_.resize(std::max(2 * open_names_.size(), at + n + 16));
  char* to = open_names_.data() + at;
  if (n <= 16 && name.data() + 16 <= data_ + end_) std::memcpy(to, name.data(), 16);
  else std::memcpy(to, name.data(), n);
  open_ends_[++depth_] = at + n;
}

[[gnu::always_inline]] inline void XmlReader::pop_open() { --depth_; }

// A run of text ends before the next "<" or "&"; one that reaches the end of the bytes
// held needs more unless the input ends there.
[[gnu::always_inline]] inline XmlReader::Scan XmlReader::scan_text(Held held, XmlEvent& event, size_t& len) {
  const size_t stop = find_text_stop(pos_ + 1, held.end);  // the first byte is neither
  if (stop == held.end && !held.eof) return Scan::More;
  event.kind = XmlEventKind::Text;
  len = stop - pos_;
  return Scan::Done;
}

// <name attributes> or <name attributes/>; the caller opens the element of a start tag.
[[gnu::always_inline]] inline XmlReader::Scan XmlReader::scan_start_tag(Held held, XmlEvent& event, size_t& len) {
  const char* const data = data_;
  const size_t name_stop = xml_reader_detail::name_end(data, pos_ + 2, held.end);
  if (name_stop == held.end) return more_or(held, XmlErrorCode::UnterminatedTag);
  const char after = data[name_stop];
  if (!is_xml_blank(after) && after != '>' && after != '/') return bad(XmlErrorCode::InvalidTagName);
  if (options_.strict && !is_xml_name(std::string_view(data + pos_ + 1, name_stop - pos_ - 1)))
    return bad(XmlErrorCode::InvalidTagName);
  // A tag without attributes ("<v>", "<t/>") ends right after its name, where the stops
  // would find its ">" first; the others are ended by the stops.
  size_t gt = name_stop;
  if (after != '>') {
    if (after == '/' && name_stop + 1 < held.end && data[name_stop + 1] == '>') {
      gt = name_stop + 1;
    } else {
      XmlErrorCode error{};
      gt = find_tag_end(name_stop, held.end, error);
      if (gt == xml_reader_detail::kNoStop) return bad(error);
      if (gt == held.end) return more_or(held, XmlErrorCode::UnterminatedTag);
    }
  }
  const bool empty = data[gt - 1] == '/';  // never the name's own byte: "/" is no name character
  event.kind = empty ? XmlEventKind::EmptyElement : XmlEventKind::StartTag;
  event.name = std::string_view(data + pos_ + 1, name_stop - pos_ - 1);
  event.attribute_text = std::string_view(data + name_stop, gt - empty - name_stop);
  len = gt + 1 - pos_;
  return Scan::Done;
}

// The common end tag: "</", the open element's name and ">", with no blanks; More when
// the end tag is another (the caller closes the element). The full steps (scan_end_tag)
// give such a tag the same result.
[[gnu::always_inline]] inline XmlReader::Scan XmlReader::scan_open_end_tag(Held held, XmlEvent& event, size_t& len) {
  if (depth_ == 0) return Scan::More;
  const size_t top = open_ends_[depth_ - 1];
  const size_t n = open_ends_[depth_] - top;
  const char* name = data_ + pos_ + 2;
  if (n >= held.end - pos_ - 2 || name[n] != '>') return Scan::More;
  const bool in_blocks = n <= 16 && pos_ + 2 + 16 <= end_;  // both names readable 16 bytes on
  if (!(in_blocks ? xml_reader_detail::same_short_run(name, open_names_.data() + top, n)
                  : xml_reader_detail::same_run(name, open_names_.data() + top, n)))
    return Scan::More;
  event.kind = XmlEventKind::EndTag;
  event.name = std::string_view(name, n);
  len = n + 3;
  return Scan::Done;
}

}  // namespace corvane
