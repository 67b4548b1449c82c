/*
 * Opens a ZIP archive by finding its end record in the last 65557 bytes of the file and parsing
 * the central directory into entries and a name index; multi-disk and ZIP64 archives are refused.
 * open_entry checks a member's local header and returns a ZipEntryStream that reads stored data
 * straight from the file or inflates raw deflate data. Every stream from one archive shares a
 * Spares holder, so the inflater a closed stream gives back is reset and reused by the next
 * deflated member instead of being built anew.
 */
#include "zip/reader.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <mutex>

#include "base/little_endian.h"
#include "zip/format.h"

namespace corvane {
namespace {

// The inflater's input size, which is also the most open_entry reads together with the local
// header.
constexpr size_t kInputBuffer = 65536;

std::unexpected<CoreError> zip_io(const IoError& e) { return fail(ZipError::io(e)); }
std::unexpected<CoreError> invalid(std::string why) { return fail(ZipError::invalid(std::move(why))); }
std::unexpected<CoreError> unsupported(std::string why) { return fail(ZipError::unsupported(std::move(why))); }

// The last end record in the tail whose comment fits inside the file.
std::optional<size_t> last_end_record(std::string_view tail) {
  // Scans backwards from the last offset where a whole end record fits, so the match nearest the
  // end of the file wins. For a 100-byte tail the first offset tried is 78.
  for (size_t e = tail.size() - kEndRecordSize + 1; e-- > 0;) {
    if (le32(tail.data() + e) != kEndRecordSignature) continue;
    // The comment length sits at offset 20. A signature at 78 with a 1-byte comment would need 101
    // bytes, so it is skipped.
    if (e + kEndRecordSize + le16(tail.data() + e + 20) <= tail.size()) return e;
  }
  return std::nullopt;
}

}  // namespace

// The inflater of a deflated member, with its input buffer; the archive fills the buffer
// with a member's first input when it opens the member.
struct ZipEntryStream::Inflater {
  z_stream z{};
  std::unique_ptr<char[]> input{new char[kInputBuffer]};
  bool started = false;

  // started is false when init fails; only a started stream is ended.
  Inflater() { started = inflateInit2(&z, -MAX_WBITS) == Z_OK; }
  ~Inflater() {
    if (started) inflateEnd(&z);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Ready for another member, as a new one would be.
  bool reset() {
    // Dropping the pointer to the previous member's leftover input keeps the next member from ever
    // inflating it.
    z.next_in = nullptr;
    z.avail_in = 0;
    return inflateReset2(&z, -MAX_WBITS) == Z_OK;
  }
};

// ---- the archive ----

ZipArchive::ZipArchive(const File& file, uint64_t length)
    : file_(&file), spares_(std::make_shared<ZipEntryStream::Spares>()), length_(length) {}

Result<ZipArchive> ZipArchive::open(const File& file) {
  auto length = file.length();
  if (!length) return zip_io(length.error());
  // This guarantees the tail holds at least one end record's size, so the scan's start offset
  // cannot wrap.
  if (*length < kEndRecordSize) return invalid("file too short to be a Zip archive");

  size_t tail_length = static_cast<size_t>(std::min<uint64_t>(*length, kMaxTail));
  uint64_t tail_start = *length - tail_length;
  std::string tail(tail_length, '\0');
  if (auto r = file.read_exact_at(tail_start, tail.data(), tail.size()); !r) return zip_io(r.error());
  auto e = last_end_record(tail);
  if (!e) return invalid("could not find central directory end");

  const char* rec = tail.data() + *e;
  uint16_t disk = le16(rec + 4), cd_disk = le16(rec + 6);
  uint16_t on_disk = le16(rec + 8), total = le16(rec + 10);
  uint32_t cd_size = le32(rec + 12), cd_offset = le32(rec + 16);
  // A single-disk archive has both disk numbers 0 and the same entry count on this disk as in
  // total.
  if (disk != 0 || cd_disk != 0 || on_disk != total) return unsupported("multi-disk archive");
  if (total == kZip64EntryCount || cd_size == kZip64Marker || cd_offset == kZip64Marker)
    return unsupported("ZIP64 archive");
  uint64_t end_offset = tail_start + *e;
  // The sum is taken in 64 bits, so two large 32-bit fields cannot wrap past the check.
  if (uint64_t{cd_offset} + cd_size > end_offset) return invalid("central directory outside the archive");

  ZipArchive archive(file, *length);
  // The directory ends at or before the end record, which lies inside the tail, so the substring
  // stays in range.
  if (cd_offset >= tail_start) {
    // A small archive's directory is in the tail already read.
    TRY(archive.read_directory(std::string_view(tail).substr(cd_offset - tail_start, cd_size), total));
    return archive;
  }
  std::string directory(cd_size, '\0');
  if (auto r = file.read_exact_at(cd_offset, directory.data(), directory.size()); !r) return zip_io(r.error());
  TRY(archive.read_directory(directory, total));
  return archive;
}

// Kept apart from the container walk's central directory pass on purpose: inspection compares the two.
Status ZipArchive::read_directory(std::string_view dir, uint16_t count) {
  entries_.reserve(count);
  size_t p = 0;
  for (size_t i = 0; i < count; ++i) {
    // p never passes dir.size(), because it only advances by lengths checked just below, so these
    // subtractions cannot wrap.
    if (dir.size() - p < kCentralHeaderSize) return invalid("truncated central directory");
    const char* h = dir.data() + p;
    if (le32(h) != kCentralHeaderSignature) return invalid("bad central directory header signature");
    size_t name_length = le16(h + 28), extra_length = le16(h + 30), comment_length = le16(h + 32);
    if (dir.size() - p - kCentralHeaderSize < name_length + extra_length + comment_length)
      return invalid("central directory entry runs past the directory");

    CentralEntry e;
    e.version_made_by = le16(h + 4);
    e.flags = le16(h + 8);
    e.method = le16(h + 10);
    e.dos_time = le16(h + 12);
    e.dos_date = le16(h + 14);
    e.crc32 = le32(h + 16);
    uint32_t compressed = le32(h + 20), uncompressed = le32(h + 24), local = le32(h + 42);
    if (compressed == kZip64Marker || uncompressed == kZip64Marker || local == kZip64Marker)
      return unsupported("ZIP64 entry");
    // Offset 34 is the entry's starting disk number.
    if (le16(h + 34) != 0) return unsupported("multi-disk archive");
    e.compressed_size = compressed;
    e.uncompressed_size = uncompressed;
    e.external_attributes = le32(h + 38);
    e.local_header_offset = local;
    e.name.assign(h + kCentralHeaderSize, name_length);
    p += kCentralHeaderSize + name_length + extra_length + comment_length;

    // emplace leaves an existing key alone. The index is taken before push_back, so it is the new
    // entry's position.
    by_name_.emplace(e.name, entries_.size());  // the first of equal names wins
    entries_.push_back(std::move(e));
  }
  return ok();
}

std::optional<size_t> ZipArchive::index_of(std::string_view name) const {
  auto it = by_name_.find(name);
  if (it == by_name_.end()) return std::nullopt;
  return it->second;
}

Result<ZipEntryStream> ZipArchive::open_entry(size_t index) const {
  if (index >= entries_.size()) return fail(ZipError::not_found());
  const CentralEntry& e = entries_[index];
  if ((e.flags & kEncryptedFlag) != 0) return unsupported("encrypted member");
  if (e.method != kMethodStored && e.method != kMethodDeflated)
    return fail(ZipError{ZipError::Kind::UnsupportedCompression, std::to_string(e.method)});

  // The data offset passed as 0 is set further down, once the local header gives its own name and
  // extra lengths.
  if (e.local_header_offset + kLocalHeaderSize > length_) return invalid("local file header outside the archive");
  ZipEntryStream stream(*file_, e, 0, spares_);

  // A deflated member's header is read with the start of its data (all of it when it fits
  // the input buffer) into the inflater's input, in one read; the data read here is the
  // stream's first input. A read cut short by the end of the file leaves the rest to the
  // stream's own reads, which fail as they would have.
  char fixed[kLocalHeaderSize];
  char* h = fixed;
  size_t got = 0;
  if (stream.inflater_) {
    h = stream.inflater_->input.get();
    // Estimated from the central name length. A local extra field makes got fall short of the
    // data, and then nothing is handed to inflate here. Example: a 20-byte name and 100 compressed
    // bytes give want 150.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(
        {kInputBuffer, kLocalHeaderSize + e.name.size() + e.compressed_size, length_ - e.local_header_offset}));
    auto r = file_->read_up_to_at(e.local_header_offset, h, want);
    if (!r) return zip_io(r.error());
    got = *r;
  }
  // Stored members, and reads cut short, fetch just the fixed 30 bytes, into fixed or into the
  // inflater's buffer.
  if (got < kLocalHeaderSize) {
    if (auto r = file_->read_exact_at(e.local_header_offset, h, kLocalHeaderSize); !r) return zip_io(r.error());
    got = kLocalHeaderSize;
  }
  if (le32(h) != kLocalHeaderSignature) return invalid("bad local file header signature");
  // The local header's own name and extra lengths, at offsets 26 and 28, decide where the data
  // starts, and they may differ from the central entry's.
  const size_t data_start = kLocalHeaderSize + le16(h + 26) + le16(h + 28);
  uint64_t data_offset = e.local_header_offset + data_start;
  if (data_offset + e.compressed_size > length_) return invalid("member data runs past the end of the archive");
  // inflater_ is null when Spares::take could not start one.
  if (e.method == kMethodDeflated && !stream.inflater_) return zip_io(IoError::custom("cannot start inflate"));

  stream.next_offset_ = data_offset;
  if (stream.inflater_ && got > data_start) {
    // Capped at the compressed size so that bytes after the member never reach inflate. Example:
    // got 150, data_start 50, 100 compressed bytes: held 100 and nothing is left to read.
    const size_t held = static_cast<size_t>(std::min<uint64_t>(got - data_start, e.compressed_size));
    z_stream& z = stream.inflater_->z;
    z.next_in = reinterpret_cast<Bytef*>(h + data_start);
    z.avail_in = static_cast<uInt>(held);
    stream.next_offset_ += held;
    stream.compressed_left_ -= held;
  }
  return stream;
}

Result<ZipEntryStream> ZipArchive::open_entry_by_name(std::string_view name) const {
  auto index = index_of(name);
  if (!index) return fail(ZipError::not_found());
  return open_entry(*index);
}

// ---- the stream ----

// The inflater that the last stream closed left for the next; one is kept, any other is
// freed. A lock, since streams may go away on any thread.
struct ZipEntryStream::Spares {
  std::mutex lock;
  std::unique_ptr<Inflater> inflater;

  std::unique_ptr<Inflater> take() {
    std::unique_ptr<Inflater> spare;
    {
      std::lock_guard guard(lock);
      spare = std::move(inflater);
    }
    // A spare that fails to reset is dropped and a fresh inflater is built in its place.
    if (spare && spare->reset()) return spare;
    auto fresh = std::make_unique<Inflater>();
    if (!fresh->started) return nullptr;
    return fresh;
  }
  void give_back(std::unique_ptr<Inflater> used) {
    std::lock_guard guard(lock);
    // Only one spare is kept. Any other inflater is freed when used goes out of scope.
    if (!inflater) inflater = std::move(used);
  }
};

ZipEntryStream::ZipEntryStream(const File& file, CentralEntry info, uint64_t data_offset,
                               std::shared_ptr<Spares> spares)
    : file_(&file),
      info_(std::move(info)),
      next_offset_(data_offset),
      compressed_left_(info_.compressed_size),
      spares_(std::move(spares)) {
  // Stored members take no inflater.
  if (info_.method == kMethodDeflated) inflater_ = spares_->take();
}

ZipEntryStream::ZipEntryStream(ZipEntryStream&&) noexcept = default;

ZipEntryStream& ZipEntryStream::operator=(ZipEntryStream&& other) noexcept {
  if (this != &other) {
    // This stream's own inflater goes back to the spares before it is overwritten. The moved-from
    // stream is left with none, so its destructor gives nothing back.
    if (inflater_ && spares_) spares_->give_back(std::move(inflater_));
    file_ = other.file_;
    info_ = std::move(other.info_);
    next_offset_ = other.next_offset_;
    compressed_left_ = other.compressed_left_;
    delivered_ = other.delivered_;
    finished_ = other.finished_;
    failed_ = other.failed_;
    inflater_ = std::move(other.inflater_);
    spares_ = std::move(other.spares_);
  }
  return *this;
}

ZipEntryStream::~ZipEntryStream() {
  if (inflater_ && spares_) spares_->give_back(std::move(inflater_));
}

CoreError ZipEntryStream::broken(std::string message) {
  // Once set, every later read fails at once.
  failed_ = true;
  return IoError::custom(std::move(message));
}

Result<size_t> ZipEntryStream::read(char* buf, size_t n) {
  if (failed_) return fail(IoError::custom("member " + info_.name + " cannot be read after an error"));
  // A zero-byte request or a finished member reads nothing, and 0 means the member's end.
  if (n == 0 || finished_) return 0;
  auto r = info_.method == kMethodDeflated ? read_deflated(buf, n) : read_stored(buf, n);
  // delivered_ counts the uncompressed bytes handed out so far.
  if (r) delivered_ += *r;
  return r;
}

Status ZipEntryStream::read_exact(char* buf, size_t n) {
  while (n > 0) {
    TRY_ASSIGN(size_t got, read(buf, n));
    // A 0 from read is the member's end, so the buffer cannot be filled.
    if (got == 0) return fail(IoError::custom("failed to fill whole buffer"));
    buf += got;
    n -= got;
  }
  return ok();
}

Result<size_t> ZipEntryStream::read_stored(char* buf, size_t n) {
  // For a stored member the compressed bytes left are the data left.
  size_t k = static_cast<size_t>(std::min<uint64_t>(n, compressed_left_));
  if (k == 0) {
    finished_ = true;
    return 0;
  }
  if (auto r = file_->read_exact_at(next_offset_, buf, k); !r) {
    failed_ = true;
    return fail(r.error());
  }
  next_offset_ += k;
  compressed_left_ -= k;
  return k;
}

Status ZipEntryStream::refill() {
  z_stream& z = inflater_->z;
  // Never reads past the member's compressed size.
  size_t k = static_cast<size_t>(std::min<uint64_t>(kInputBuffer, compressed_left_));
  if (auto r = file_->read_exact_at(next_offset_, inflater_->input.get(), k); !r) {
    failed_ = true;
    return fail(r.error());
  }
  next_offset_ += k;
  compressed_left_ -= k;
  z.next_in = reinterpret_cast<Bytef*>(inflater_->input.get());
  z.avail_in = static_cast<uInt>(k);
  return ok();
}

Result<size_t> ZipEntryStream::read_deflated(char* buf, size_t n) {
  // No compressed bytes at all is no deflate stream cut short but an empty member, as
  // some writers leave one; the caller compares what it read with the declaration.
  if (info_.compressed_size == 0) {
    finished_ = true;
    return 0;
  }
  z_stream& z = inflater_->z;
  // avail_out is a uInt, so a larger request is served in part.
  uInt room = static_cast<uInt>(std::min<size_t>(n, UINT_MAX));
  z.next_out = reinterpret_cast<Bytef*>(buf);
  z.avail_out = room;
  for (;;) {
    // Input is refilled only once inflate has used all it holds.
    if (z.avail_in == 0 && compressed_left_ > 0) TRY(refill());
    int rc = inflate(&z, Z_NO_FLUSH);
    size_t produced = room - z.avail_out;
    if (rc == Z_STREAM_END) {
      // A stream that ends with compressed bytes still unread means the declared size and the
      // stream disagree.
      if (z.avail_in != 0 || compressed_left_ != 0)
        return fail(broken("deflate stream of " + info_.name + " ends before its compressed data"));
      finished_ = true;
      return produced;
    }
    if (rc == Z_OK || rc == Z_BUF_ERROR) {
      // Returns as soon as anything is produced, so a read may give fewer than n bytes.
      if (produced > 0) return produced;
      if (z.avail_in == 0 && compressed_left_ == 0)
        return fail(broken("compressed data of " + info_.name + " ends inside its deflate stream"));
      // Input and output room remain, yet nothing moved, so stopping here keeps the loop from
      // spinning forever.
      if (rc == Z_BUF_ERROR) return fail(broken("inflate of " + info_.name + " made no progress"));
      // Z_OK with no output means inflate consumed input without producing any, so the loop goes
      // round to feed it more.
      continue;
    }
    std::string why = z.msg ? z.msg : "error " + std::to_string(rc);
    return fail(broken("invalid deflate data in " + info_.name + ": " + why));
  }
}

}  // namespace corvane
