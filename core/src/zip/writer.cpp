#include "zip/writer.h"

#include <algorithm>

#include "zip/format.h"

namespace corvane {

namespace {

// The central directory is written in pieces of about this size.
constexpr size_t kBufferBytes = 65536;
// A file entry's local header and compressed data are held in memory up to this size, so
// that a small member goes out in one write with its CRC and sizes already in place. Small
// enough that the file on disk stays close behind the progress reported while a large
// member is written.
constexpr size_t kHeldEntryBytes = 4096;
// The largest values that need no ZIP64, which the strict reader refuses: one below the
// markers.
constexpr uint64_t kMax32 = kZip64Marker - 1;
constexpr size_t kMaxEntries = kZip64EntryCount - 1;
// Offsets of the CRC-32 and the two sizes within a local header.
constexpr uint64_t kLocalCrcOffset = 14;

void put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

CoreError zip_failure(const IoError& e) { return ZipError::io(e); }
CoreError zip64_needed(std::string_view what) { return ZipError::unsupported(std::string(what) + " needs ZIP64"); }
CoreError writer_misuse(std::string_view what) { return ZipError::invalid(std::string(what)); }

bool has_non_ascii(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

// The open entry's compressed data as the deflater hands it over: counted, refused when it
// would need ZIP64, and written as member data.
class ZipWriter::DataSink final : public ByteSink {
 public:
  explicit DataSink(ZipWriter& writer) : writer_(writer) {}
  Status write(std::string_view bytes) override {
    writer_.open_->compressed_size += bytes.size();
    if (writer_.open_->compressed_size > kMax32) return writer_.failed(zip64_needed("compressed member"));
    return writer_.write_data(bytes);
  }

 private:
  ZipWriter& writer_;
};

ZipWriter::ZipWriter(LimitedOutput& out, ParallelRunner* pool) : out_(out), offset_(out.position()), deflater_(pool) {}

ZipWriter::~ZipWriter() = default;

Status ZipWriter::failed(CoreError error) {
  error_ = error;
  deflating_ = false;
  holding_ = false;
  return fail(std::move(error));
}

bool ZipWriter::limit_allows(size_t n) const {
  uint64_t remaining = offset_ < out_.limit() ? out_.limit() - offset_ : 0;
  return n <= remaining;
}

Status ZipWriter::write_data(std::string_view bytes) {
  if (holding_) {
    if (limit_allows(bytes.size()) && held_.size() + bytes.size() <= kHeldEntryBytes) {
      held_ += bytes;
      offset_ += bytes.size();
      return ok();
    }
    // Too large to hold, or refused by the limit: what is held goes out as it would have
    // without holding, and the entry streams on (its header patched at the end).
    TRY(write_held());
  }
  if (auto r = out_.write_all(bytes); !r) return failed(CoreError(std::move(r.error())));
  offset_ += bytes.size();
  return ok();
}

Status ZipWriter::write_held() {
  holding_ = false;
  auto r = out_.write_all(held_);
  held_.clear();
  if (r) return ok();
  // A failure inside the header is a header failure, one past it a data failure: the
  // kinds an entry written piece by piece would have had.
  if (out_.position() < held_header_end_) return failed(zip_failure(r.error()));
  return failed(CoreError(std::move(r.error())));
}

Status ZipWriter::write_header(std::string_view bytes) {
  if (auto r = out_.write_all(bytes); !r) return failed(zip_failure(r.error()));
  offset_ += bytes.size();
  return ok();
}

void ZipWriter::put_shared_fields(std::string& out, const CentralEntry& e) {
  put16(out, kZipVersionNeeded);
  put16(out, e.flags);
  put16(out, e.method);
  put16(out, e.dos_time);
  put16(out, e.dos_date);
  put32(out, e.crc32);
  put32(out, static_cast<uint32_t>(e.compressed_size));
  put32(out, static_cast<uint32_t>(e.uncompressed_size));
  put16(out, static_cast<uint16_t>(e.name.size()));
}

Status ZipWriter::begin_entry(CentralEntry entry, bool hold) {
  if (error_) return fail(*error_);
  if (finished_) return failed(writer_misuse("archive already finished"));
  if (open_) TRY(finish_file());
  if (entries_.size() >= kMaxEntries) return failed(zip64_needed("entry count"));
  if (entry.name.size() > UINT16_MAX) return failed(writer_misuse("member name too long"));
  if (offset_ > kMax32) return failed(zip64_needed("archive size"));
  entry.local_header_offset = offset_;
  entry.version_made_by = kZipVersionMadeBy;
  if (has_non_ascii(entry.name)) entry.flags |= kUtf8NameFlag;

  std::string header;
  header.reserve(kLocalHeaderSize + entry.name.size());
  put32(header, kLocalHeaderSignature);
  put_shared_fields(header, entry);
  put16(header, 0);  // no extra field
  header += entry.name;
  if (hold && limit_allows(header.size())) {
    held_ = std::move(header);
    held_header_end_ = offset_ + held_.size();
    offset_ = held_header_end_;
    holding_ = true;
  } else {
    TRY(write_header(header));
  }
  open_ = std::move(entry);
  return ok();
}

Status ZipWriter::start_file(std::string_view name, const EntryOptions& options) {
  CentralEntry entry;
  entry.name = std::string(name);
  entry.method = kMethodDeflated;
  entry.dos_time = options.dos_time;
  entry.dos_date = options.dos_date;
  entry.external_attributes = (kUnixFileType | (options.unix_mode & 0777)) << 16;
  TRY(begin_entry(std::move(entry), true));
  deflater_.start();
  deflating_ = true;
  return ok();
}

Status ZipWriter::add_directory(std::string_view name, const EntryOptions& options) {
  CentralEntry entry;
  entry.name = std::string(name);
  if (entry.name.empty() || entry.name.back() != '/') entry.name.push_back('/');
  entry.method = kMethodStored;
  entry.dos_time = options.dos_time;
  entry.dos_date = options.dos_date;
  entry.external_attributes = ((kUnixDirectoryType | (options.unix_mode & 0777)) << 16) | kDosDirectoryFlag;
  TRY(begin_entry(std::move(entry), false));
  // Nothing follows the header and its values are final: the entry is complete.
  entries_.push_back(std::move(*open_));
  open_.reset();
  return ok();
}

Status ZipWriter::write(std::string_view bytes) {
  if (error_) return fail(*error_);
  if (!open_ || !deflating_) return failed(writer_misuse("no file entry open"));
  if (bytes.size() > kMax32 - open_->uncompressed_size) return failed(zip64_needed("member"));
  open_->uncompressed_size += bytes.size();
  DataSink sink(*this);
  if (auto r = deflater_.write(bytes, sink); !r) return error_ ? fail(*error_) : failed(std::move(r.error()));
  return ok();
}

Status ZipWriter::finish_file() {
  if (error_) return fail(*error_);
  if (!open_ || !deflating_) return failed(writer_misuse("no file entry open"));
  DataSink sink(*this);
  if (auto r = deflater_.finish(sink); !r) return error_ ? fail(*error_) : failed(std::move(r.error()));
  deflating_ = false;
  open_->crc32 = deflater_.crc32();

  std::string patch;
  put32(patch, open_->crc32);
  put32(patch, static_cast<uint32_t>(open_->compressed_size));
  put32(patch, static_cast<uint32_t>(open_->uncompressed_size));
  if (holding_) {
    held_.replace(kLocalCrcOffset, patch.size(), patch);
    TRY(write_held());
    entries_.push_back(std::move(*open_));
    open_.reset();
    return ok();
  }
  const uint64_t end = offset_;
  if (auto r =
          out_.seek(LimitedOutput::From::Start, static_cast<int64_t>(open_->local_header_offset + kLocalCrcOffset));
      !r) {
    return failed(zip_failure(r.error()));
  }
  if (auto r = out_.write_all(patch); !r) return failed(zip_failure(r.error()));
  if (auto r = out_.seek(LimitedOutput::From::Start, static_cast<int64_t>(end)); !r) {
    return failed(zip_failure(r.error()));
  }
  entries_.push_back(std::move(*open_));
  open_.reset();
  return ok();
}

Status ZipWriter::finish() {
  if (error_) return fail(*error_);
  if (finished_) return failed(writer_misuse("archive already finished"));
  if (open_) TRY(finish_file());
  const uint64_t cd_offset = offset_;
  if (cd_offset > kMax32) return failed(zip64_needed("archive size"));

  std::string chunk;
  for (const CentralEntry& e : entries_) {
    put32(chunk, kCentralHeaderSignature);
    put16(chunk, e.version_made_by);
    put_shared_fields(chunk, e);
    put16(chunk, 0);  // extra field
    put16(chunk, 0);  // comment
    put16(chunk, 0);  // disk number start
    put16(chunk, 0);  // internal attributes
    put32(chunk, e.external_attributes);
    put32(chunk, static_cast<uint32_t>(e.local_header_offset));
    chunk += e.name;
    if (chunk.size() >= kBufferBytes) {
      TRY(write_header(chunk));
      chunk.clear();
    }
  }
  const uint64_t cd_size = offset_ + chunk.size() - cd_offset;
  if (cd_size > kMax32) {
    if (!chunk.empty()) TRY(write_header(chunk));
    return failed(zip64_needed("central directory"));
  }

  std::string end;
  put32(end, kEndRecordSignature);
  put16(end, 0);  // this disk
  put16(end, 0);  // disk of the central directory
  put16(end, static_cast<uint16_t>(entries_.size()));
  put16(end, static_cast<uint16_t>(entries_.size()));
  put32(end, static_cast<uint32_t>(cd_size));
  put32(end, static_cast<uint32_t>(cd_offset));
  put16(end, 0);  // no comment
  // The last piece of the directory and the end record in one write, unless the limit
  // refuses the end record alone: then the piece is written and the end record refused.
  if (!chunk.empty() && !limit_allows(chunk.size() + end.size())) {
    TRY(write_header(chunk));
    chunk.clear();
  }
  TRY(write_header(chunk + end));
  finished_ = true;
  return ok();
}

}  // namespace corvane
