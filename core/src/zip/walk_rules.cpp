// The pure rules of the container walk: sniffing, the end record search, part names,
// extra fields and data descriptors.
#include "zip/walk_rules.h"

#include <algorithm>

#include "base/little_endian.h"
#include "base/text.h"
#include "zip/format.h"

namespace corvane {
namespace {

constexpr std::string_view kSpreadsheetMlAdvice =
    "this file is SpreadsheetML 2003, plain XML with an .xlsx name, which is what NetSuite and similar systems "
    "produce by default. Excel opens it, but it is not a workbook package and holds nothing to compress. Open it "
    "in Excel, choose File > Save As, pick \"Excel Workbook (.xlsx)\", and shrink the file that saves.";

constexpr std::string_view kMhtmlAdvice =
    "this file is an MHTML web archive with an .xlsx name, which is what SAP GUI produces by default. Excel opens "
    "it, but it is not a workbook package and holds nothing to compress. Open it in Excel, choose File > Save As, "
    "pick \"Excel Workbook (.xlsx)\", and shrink the file that saves.";

// The signature an OLE compound file begins with: the container of an encrypted
// workbook, and of the binary workbooks that came before packages.
constexpr std::string_view kCompoundFileSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// The characters skipped before the sniff looks for a known start: tab, line feed, carriage
// return, space and U+FEFF, in any number and order.
bool is_skipped_lead(char32_t c) { return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20 || c == 0xFEFF; }

}  // namespace

Status sniff_non_zip_workbook(std::string_view prefix) {
  if (prefix.starts_with(kCompoundFileSignature))
    return fail(CoreError::unsupported("encrypted workbook or legacy binary workbook (OLE compound file)"));
  // Only the first kSniffBytes are examined, even when a longer prefix is passed in.
  std::string text = lossy_utf8(prefix.substr(0, kSniffBytes));
  size_t pos = 0;
  while (pos < text.size()) {
    auto d = decode_utf8_at(text, pos);
    if (!d || !is_skipped_lead(d->code_point)) break;
    pos += d->length;
  }
  // A prefix that is empty or holds nothing but skipped characters matches no other file kind, so
  // the walk goes on to look for the end record.
  if (pos >= text.size()) return ok();
  std::string rest = ascii_lower(std::string_view(text).substr(pos));
  // Fewer than five bytes cannot hold "<?xml", and the MHTML test below needs thirteen for
  // "mime-version:"; both markers are matched against the ascii_lower form of the text.
  if (rest.size() < 5) return ok();
  // SpreadsheetML needs the XML declaration right at the start and one of the two markers anywhere
  // in the sniffed text; other XML is left for the end record search to refuse.
  if (rest.starts_with("<?xml") && (rest.find("mso-application") != std::string::npos ||
                                    rest.find("urn:schemas-microsoft-com:office:spreadsheet") != std::string::npos))
    return fail(CoreError::not_workbook(std::string(kSpreadsheetMlAdvice)));
  if (rest.size() >= 13 && rest.starts_with("mime-version:") && rest.find("multipart/related") != std::string::npos)
    return fail(CoreError::not_workbook(std::string(kMhtmlAdvice)));
  return ok();
}

std::optional<size_t> find_end_record(std::string_view tail) {
  if (tail.size() < kEndRecordSize) return std::nullopt;
  // Scans backward from the last offset a whole record fits at, so the first accepted match is the
  // one nearest the end; the post-decrement test lets e reach 0 without wrapping.
  for (size_t e = tail.size() - kEndRecordSize + 1; e-- > 0;) {
    if (le32(tail.data() + e) != kEndRecordSignature) continue;
    // A signature counts only when the 16-bit comment length at offset 20 makes the record end
    // exactly at the tail's end, so a signature inside a comment, or trailing bytes after the
    // record, fails this test.
    if (e + kEndRecordSize + le16(tail.data() + e + 20) == tail.size()) return e;
  }
  return std::nullopt;
}

Status check_part_name(std::string_view name) {
  constexpr std::string_view kUriUnsafe = "<>\"^`{}|";
  if (name.find_first_of(kUriUnsafe) != std::string_view::npos)
    return fail(CoreError::unsupported("part name outside URI-safe subset"));

  // Refused here: an empty or absolute name, any of # % : ? or backslash, and any byte outside
  // 33..126, which covers spaces, control bytes and every non-ASCII byte.
  bool non_canonical = name.empty() || name.front() == '/' || name.find_first_of("#%:?\\") != std::string_view::npos ||
                       std::any_of(name.begin(), name.end(), [](char c) {
                         auto b = static_cast<unsigned char>(c);
                         return b < 33 || b > 126;
                       });
  if (non_canonical) return fail(CoreError::unsupported("non-canonical/unsupported part name " + std::string(name)));

  std::string_view trimmed = name;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  size_t start = 0;
  while (true) {
    size_t slash = trimmed.find('/', start);
    std::string_view seg =
        trimmed.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // For example "xl/worksheets/sheet1.xml" gives three segments that all pass, while "a//b"
    // (empty segment), "xl/./a" and "a./b" fail.
    if (seg.empty() || seg == "." || seg == ".." || seg.back() == '.')
      return fail(CoreError::package("empty, dot, or trailing-dot part-name segment"));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }

  if (name.size() > 1 && name.ends_with("//")) return fail(CoreError::package("ambiguous directory name"));
  return ok();
}

namespace {

// The records of an extra field, judged in order; `zip64_allowed` says whether a ZIP64
// record with this payload may stay.
template <class Zip64Allowed>
Status check_extra_records(std::string_view extra, Zip64Allowed zip64_allowed) {
  size_t pos = 0;
  while (pos < extra.size()) {
    // Each record is a 16-bit id and a 16-bit size followed by that many payload bytes; a record
    // whose header or payload runs past the field is refused.
    if (extra.size() - pos < 4) return fail(CoreError::package("truncated ZIP extra field"));
    uint16_t id = le16(extra.data() + pos);
    uint16_t size = le16(extra.data() + pos + 2);
    if (size > extra.size() - pos - 4) return fail(CoreError::package("truncated ZIP extra payload"));
    // The predicate is consulted only for a ZIP64 id; an unknown id other than those tested is
    // skipped over.
    bool unused_zip64 = id == kZip64ExtraId && zip64_allowed(extra.substr(pos + 4, size));
    if ((id == kZip64ExtraId && !unused_zip64) || id == kAesExtraId)
      return fail(CoreError::unsupported("ZIP64/encrypted extra fields"));
    if (id == kUnicodePathExtraId) return fail(CoreError::unsupported("Unicode path ZIP extra field"));
    pos += 4 + size;
  }
  return ok();
}

}  // namespace

Status check_zip_extra_field(std::string_view extra) {
  // A central header may never keep a ZIP64 record, so every payload is refused.
  return check_extra_records(extra, [](std::string_view) { return false; });
}

Status check_local_zip_extra_field(std::string_view extra, const DescriptorValues& local,
                                   const DescriptorValues& central) {
  const bool sizes_in_use = local.compressed_size == kZip64Marker || local.uncompressed_size == kZip64Marker;
  return check_extra_records(extra, [&](std::string_view payload) {
    // When either local 32-bit size is the marker, the record carries the real sizes and is
    // refused; for example a 16-byte payload of uncompressed 0 and the central compressed size
    // passes, while a 24-byte payload does not.
    if (sizes_in_use || (payload.size() != 8 && payload.size() != 16)) return false;
    const uint64_t uncompressed = le64(payload.data());
    if (uncompressed != 0 && uncompressed != central.uncompressed_size) return false;
    if (payload.size() == 16) {
      const uint64_t compressed = le64(payload.data() + 8);
      if (compressed != 0 && compressed != central.compressed_size) return false;
    }
    return true;
  });
}

bool descriptor_values_conflict(const DescriptorValues& local, const DescriptorValues& central) {
  // Zero means not filled in: a local CRC of 0 against any central CRC is no conflict, while a
  // nonzero value must match exactly.
  return (local.crc32 != 0 && local.crc32 != central.crc32) ||
         (local.compressed_size != 0 && local.compressed_size != central.compressed_size) ||
         (local.uncompressed_size != 0 && local.uncompressed_size != central.uncompressed_size);
}

}  // namespace corvane
