// The container walk: sniffing, the end record, the central directory pass and the local
// header pass. The checks run in a fixed order, which decides the error a file with
// several faults gets. All reads are positional on the one descriptor of the file.
#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "base/little_endian.h"
#include "base/text.h"
#include "zip/walk.h"
#include "zip/walk_rules.h"

namespace corvane {
namespace {

constexpr uint16_t kMaxVersionNeeded = 20;

CoreError package(const char* text) { return CoreError::package(text); }
CoreError unsupported(const char* text) { return CoreError::unsupported(text); }

// The bytes of a file from `start` that the walk already holds, so that a small file is
// read once: a file no longer than the end record's search range is the tail that the end
// record is looked for in anyway, and its directory and local headers are read from it.
struct HeldBytes {
  uint64_t start = 0;
  std::string bytes;

  bool covers(uint64_t offset, size_t n) const {
    return offset >= start && offset - start <= bytes.size() && n <= bytes.size() - (offset - start);
  }
};

Status read_exact(const File& file, const HeldBytes& held, uint64_t offset, void* buf, size_t n) {
  if (held.covers(offset, n)) {
    std::copy_n(held.bytes.data() + (offset - held.start), n, static_cast<char*>(buf));
    return ok();
  }
  auto r = file.read_exact_at(offset, buf, n);
  if (!r) return fail(r.error());
  return ok();
}

// The first min(length, `size`) bytes, stopping early at the end of the file.
Result<std::string> read_prefix(const File& file, uint64_t length, size_t size) {
  std::string buf(static_cast<size_t>(std::min<uint64_t>(length, size)), '\0');
  auto got = file.read_up_to_at(0, buf.data(), buf.size());
  if (!got) return fail(got.error());
  buf.resize(*got);
  return buf;
}

struct EndRecord {
  uint64_t end_offset = 0;
  uint16_t total_entries = 0;
  uint32_t cd_size = 0;
  uint32_t cd_offset = 0;
};

Result<EndRecord> read_end_record(const File& file, const HeldBytes& held, uint64_t length,
                                  const PackageLimits& limits) {
  if (length < kEndRecordSize) return fail(package("not a ZIP workbook"));
  size_t tail_length = static_cast<size_t>(std::min<uint64_t>(length, kMaxTail));
  uint64_t tail_start = length - tail_length;
  std::string tail(tail_length, '\0');
  TRY(read_exact(file, held, tail_start, tail.data(), tail.size()));

  auto found = find_end_record(tail);
  if (!found) return fail(package("missing ZIP end record or unsupported trailing data"));
  const char* r = tail.data() + *found;
  uint16_t disk = le16(r + 4);
  uint16_t cd_disk = le16(r + 6);
  uint16_t entries_on_disk = le16(r + 8);
  EndRecord end;
  end.total_entries = le16(r + 10);
  end.cd_size = le32(r + 12);
  end.cd_offset = le32(r + 16);

  if (disk != 0 || cd_disk != 0 || entries_on_disk != end.total_entries)
    return fail(unsupported("split/multi-disk ZIP"));
  if (end.total_entries == kZip64EntryCount || end.cd_size == kZip64Marker || end.cd_offset == kZip64Marker)
    return fail(unsupported("ZIP64"));
  if (end.total_entries == 0) return fail(package("empty ZIP"));
  if (end.total_entries > limits.max_entries) return fail(CoreError::resource_limit("entry count"));
  if (end.cd_size > limits.max_central_directory_bytes)
    return fail(CoreError::resource_limit("central directory bytes"));
  end.end_offset = tail_start + *found;
  if (uint64_t{end.cd_offset} + end.cd_size != end.end_offset)
    return fail(package("central directory boundaries or unsupported ZIP trailer"));
  return end;
}

// One central header: the checks on its fixed part, then its name, extra field, comment
// and mode. `p` is the header's offset in the file and moves past its variable fields.
class CentralPass {
 public:
  CentralPass(const std::string& directory, const EndRecord& end, const PackageLimits& limits)
      : dir_(directory), end_(end), limits_(limits), p_(end.cd_offset) {
    seen_.reserve(end.total_entries);
  }

  Result<CentralEntry> next() {
    if (p_ + kCentralHeaderSize > end_.end_offset) return fail(package("truncated central directory"));
    const char* h = at(p_);
    if (le32(h) != kCentralHeaderSignature) return fail(package("bad central directory signature"));

    CentralEntry e;
    e.version_made_by = le16(h + 4);
    uint16_t version_needed = le16(h + 6);
    e.flags = le16(h + 8);
    e.method = le16(h + 10);
    e.dos_time = le16(h + 12);
    e.dos_date = le16(h + 14);
    e.crc32 = le32(h + 16);
    uint32_t compressed = le32(h + 20);
    uint32_t uncompressed = le32(h + 24);
    uint16_t name_length = le16(h + 28);
    uint16_t extra_length = le16(h + 30);
    uint16_t comment_length = le16(h + 32);
    uint16_t disk_start = le16(h + 34);
    e.external_attributes = le32(h + 38);
    uint32_t local_offset = le32(h + 42);
    e.compressed_size = compressed;
    e.uncompressed_size = uncompressed;
    e.local_header_offset = local_offset;

    // Only bits 1 and 2 (deflate options), 3 (data descriptor) and 11 (UTF-8) may be set;
    // bits 1 and 2 mean nothing for a stored entry.
    if ((e.flags & ~kAllowedFlags) != 0 || (e.method == kMethodStored && (e.flags & kDeflateOptionFlags) != 0))
      return fail(unsupported("encrypted or unsupported ZIP flags"));
    if (e.method != kMethodStored && e.method != kMethodDeflated)
      return fail(CoreError::unsupported("ZIP compression method " + std::to_string(e.method)));
    if (zip_version_needed(version_needed) > kMaxVersionNeeded || disk_start != 0)
      return fail(unsupported("ZIP version or disk"));
    if (compressed == kZip64Marker || uncompressed == kZip64Marker || local_offset == kZip64Marker)
      return fail(unsupported("ZIP64 entry"));
    if (e.method == kMethodStored && compressed != uncompressed) return fail(package("stored entry lengths differ"));

    if (e.uncompressed_size > UINT64_MAX - declared_sum_) return fail(package("size overflow"));
    declared_sum_ += e.uncompressed_size;
    if (e.uncompressed_size > limits_.max_member_bytes || declared_sum_ > limits_.max_total_bytes)
      return fail(CoreError::resource_limit("declared decompressed bytes"));

    p_ += kCentralHeaderSize;
    if (p_ + name_length + extra_length + comment_length > end_.end_offset)
      return fail(package("central variable fields exceed directory"));

    e.name.assign(at(p_), name_length);
    p_ += name_length;
    if (!is_valid_utf8(e.name)) return fail(non_utf8_member_name_error(std::move(e.name)));
    TRY(check_part_name(e.name));
    if (!seen_.insert(ascii_lower(e.name)).second) return fail(package("duplicate or case-aliased member name"));

    TRY(check_zip_extra_field(std::string_view(at(p_), extra_length)));
    p_ += extra_length;
    p_ += comment_length;

    uint32_t type = (e.external_attributes >> 16) & kUnixTypeMask;
    if (type != 0 && type != kUnixDirectoryType && type != kUnixFileType)
      return fail(unsupported("symlink or special ZIP member"));
    if (!e.name.empty() && e.uncompressed_size != 0 && e.name.back() == '/')
      return fail(package("nonempty directory entry"));
    return e;
  }

  uint64_t position() const { return p_; }

 private:
  const char* at(uint64_t offset) const { return dir_.data() + (offset - end_.cd_offset); }

  const std::string& dir_;
  const EndRecord& end_;
  const PackageLimits& limits_;
  uint64_t p_;
  uint64_t declared_sum_ = 0;
  std::unordered_set<std::string> seen_;
};

// Kept apart from the reader's reading of the directory on purpose: inspection compares the two.
Result<std::vector<CentralEntry>> central_directory_pass(const File& file, const HeldBytes& held, const EndRecord& end,
                                                         const PackageLimits& limits, RunContext& ctx) {
  // The directory lies exactly between cd_offset and the end record and is bounded by
  // max_central_directory_bytes, so it is read in one piece.
  std::string directory(end.cd_size, '\0');
  TRY(read_exact(file, held, end.cd_offset, directory.data(), directory.size()));

  std::vector<CentralEntry> entries;
  entries.reserve(end.total_entries);
  CentralPass pass(directory, end, limits);
  // The stage counts each entry twice, once in each pass: this pass fills its first half.
  for (uint64_t i = 0; i < end.total_entries; ++i) {
    TRY(report_progress(ctx, ProgressUpdate{std::nullopt, i, 2 * uint64_t{end.total_entries}, ProgressStage::Inspect}));
    TRY_ASSIGN(CentralEntry e, pass.next());
    entries.push_back(std::move(e));
  }
  if (pass.position() != end.end_offset) return fail(package("central count/length mismatch"));
  return entries;
}

// Checks one local entry against its central entry; returns where the next entry must
// begin.
Result<uint64_t> check_local_entry(const File& file, const HeldBytes& held, const CentralEntry& c, uint64_t cd_offset) {
  uint64_t offset = c.local_header_offset;
  // The header with the name it should carry, in one read; the name and extra field are
  // read apart only when they are longer. Nothing past the central directory's start is
  // read (the caller checked that the fixed header lies before it).
  std::string head(static_cast<size_t>(std::min<uint64_t>(kLocalHeaderSize + c.name.size(), cd_offset - offset)), '\0');
  TRY(read_exact(file, held, offset, head.data(), head.size()));
  const char* h = head.data();
  uint16_t flags = le16(h + 6);
  uint16_t method = le16(h + 8);
  if (le32(h) != kLocalHeaderSignature || flags != c.flags || method != c.method)
    return fail(package("local/central header mismatch"));
  if (zip_version_needed(le16(h + 4)) > kMaxVersionNeeded) return fail(unsupported("local ZIP version"));

  DescriptorValues local{le32(h + 14), le32(h + 18), le32(h + 22)};
  DescriptorValues central{c.crc32, c.compressed_size, c.uncompressed_size};
  uint16_t name_length = le16(h + 26);
  uint16_t extra_length = le16(h + 28);
  uint64_t data_end = offset + kLocalHeaderSize + name_length + extra_length + c.compressed_size;
  if (data_end > cd_offset) return fail(package("entry data exceeds local file area"));

  std::string fields;
  if (head.size() - kLocalHeaderSize >= size_t{name_length} + extra_length) {
    fields = head.substr(kLocalHeaderSize, size_t{name_length} + extra_length);
  } else {
    fields.assign(size_t{name_length} + extra_length, '\0');
    TRY(read_exact(file, held, offset + kLocalHeaderSize, fields.data(), fields.size()));
  }
  std::string_view name = std::string_view(fields).substr(0, name_length);
  if (name != c.name) return fail(package("local/central filename mismatch"));
  TRY(check_local_zip_extra_field(std::string_view(fields).substr(name_length), local, central));

  if ((flags & kDataDescriptorFlag) == 0) {
    if (local.crc32 != central.crc32 || local.compressed_size != central.compressed_size ||
        local.uncompressed_size != central.uncompressed_size)
      return fail(package("local/central CRC or length mismatch"));
    return data_end;
  }

  if (descriptor_values_conflict(local, central)) return fail(package("inconsistent descriptor-backed local header"));
  if (data_end + 12 > cd_offset) return fail(package("truncated data descriptor"));
  char d[16];
  TRY(read_exact(file, held, data_end, d, 12));
  const char* values = d;
  uint64_t descriptor_length = 12;
  if (le32(d) == kDataDescriptorSignature) {
    if (data_end + 16 > cd_offset) return fail(package("truncated signed descriptor"));
    TRY(read_exact(file, held, data_end + 12, d + 12, 4));
    values = d + 4;
    descriptor_length = 16;
  }
  if (le32(values) != central.crc32 || le32(values + 4) != central.compressed_size ||
      le32(values + 8) != central.uncompressed_size)
    return fail(package("data descriptor mismatch"));
  return data_end + descriptor_length;
}

Status local_header_pass(const File& file, const HeldBytes& held, const std::vector<CentralEntry>& entries,
                         uint64_t cd_offset, RunContext& ctx) {
  // Ascending offset, central directory order among equal offsets (a stable order; the
  // index breaks ties so that std::sort gives it).
  std::vector<size_t> order(entries.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    uint64_t oa = entries[a].local_header_offset, ob = entries[b].local_header_offset;
    return oa != ob ? oa < ob : a < b;
  });

  // The second half of the stage, after the central pass.
  const uint64_t stage_total = 2 * uint64_t{entries.size()};
  uint64_t done = entries.size();
  uint64_t expected = 0;
  for (size_t index : order) {
    const CentralEntry& e = entries[index];
    TRY(report_progress(ctx, ProgressUpdate{e.name, done++, stage_total, ProgressStage::Inspect}));
    if (e.local_header_offset != expected || e.local_header_offset + kLocalHeaderSize > cd_offset)
      return fail(package("overlapping entries, archive prefix, or unexplained ZIP gap"));
    TRY_ASSIGN(expected, check_local_entry(file, held, e, cd_offset));
  }
  if (expected != cd_offset) return fail(package("local data does not meet central directory"));
  return ok();
}

}  // namespace

Result<ZipLayout> walk_container(const File& file, uint64_t length, const PackageLimits& limits, RunContext& ctx) {
  // A small file is read whole at once (no more than the tail the end record is looked
  // for in); a larger one has its first bytes read for the sniff and its tail apart. A
  // file that proves shorter than `length` is held only as far as the sniff needs, and its
  // tail read fails as it would have.
  HeldBytes held;
  TRY_ASSIGN(held.bytes, read_prefix(file, length, length <= kMaxTail ? kMaxTail : kSniffBytes));
  TRY(sniff_non_zip_workbook(std::string_view(held.bytes).substr(0, kSniffBytes)));
  if (held.bytes.size() != length) held.bytes.clear();

  TRY_ASSIGN(EndRecord end, read_end_record(file, held, length, limits));
  ZipLayout layout;
  layout.file_length = length;
  layout.cd_offset = end.cd_offset;
  layout.end_offset = end.end_offset;
  TRY_ASSIGN(layout.entries, central_directory_pass(file, held, end, limits, ctx));
  TRY(local_header_pass(file, held, layout.entries, layout.cd_offset, ctx));
  return layout;
}

}  // namespace corvane
