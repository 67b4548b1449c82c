#include "zip/writer.h"

#include <zlib.h>

#include <algorithm>

#include "base/hash.h"
#include "zip/format.h"
#include "zip/walk.h"

namespace corvane {

namespace {

constexpr size_t kBufferBytes = 65536;
// Values at or above these would need ZIP64, which the strict reader refuses.
constexpr uint64_t kMax32 = 0xFFFFFFFEull;
constexpr size_t kMaxEntries = 0xFFFE;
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

struct ZipWriter::Deflater {
  z_stream z{};
  bool ready = false;
  Crc32 crc;
  ~Deflater() {
    if (ready) deflateEnd(&z);
  }
};

ZipWriter::ZipWriter(LimitedOutput& out) : out_(out), offset_(out.position()) {}

ZipWriter::~ZipWriter() = default;

Status ZipWriter::failed(CoreError error) {
  error_ = error;
  deflater_.reset();
  return fail(std::move(error));
}

Status ZipWriter::write_data(std::string_view bytes) {
  if (auto r = out_.write_all(bytes); !r) return failed(CoreError(std::move(r.error())));
  offset_ += bytes.size();
  return ok();
}

Status ZipWriter::write_header(std::string_view bytes) {
  if (auto r = out_.write_all(bytes); !r) return failed(zip_failure(r.error()));
  offset_ += bytes.size();
  return ok();
}

Status ZipWriter::begin_entry(Entry entry) {
  if (error_) return fail(*error_);
  if (finished_) return failed(writer_misuse("archive already finished"));
  if (open_) TRY(finish_file());
  if (entries_.size() >= kMaxEntries) return failed(zip64_needed("entry count"));
  if (entry.name.size() > 0xFFFF) return failed(writer_misuse("member name too long"));
  if (offset_ > kMax32) return failed(zip64_needed("archive size"));
  entry.local_header_offset = offset_;
  if (has_non_ascii(entry.name)) entry.flags |= kZipUtf8NameFlag;

  std::string header;
  header.reserve(kLocalHeaderSize + entry.name.size());
  put32(header, kLocalHeaderSignature);
  put16(header, kZipVersionNeeded);
  put16(header, entry.flags);
  put16(header, entry.method);
  put16(header, entry.dos_time);
  put16(header, entry.dos_date);
  put32(header, entry.crc32);
  put32(header, static_cast<uint32_t>(entry.compressed_size));
  put32(header, static_cast<uint32_t>(entry.uncompressed_size));
  put16(header, static_cast<uint16_t>(entry.name.size()));
  put16(header, 0);  // no extra field
  header += entry.name;
  TRY(write_header(header));
  open_ = std::move(entry);
  return ok();
}

Status ZipWriter::start_file(std::string_view name, const EntryOptions& options) {
  Entry entry;
  entry.name = std::string(name);
  entry.method = 8;
  entry.dos_time = options.dos_time;
  entry.dos_date = options.dos_date;
  entry.external_attributes = (kUnixFileType | (options.unix_mode & 0777)) << 16;
  TRY(begin_entry(std::move(entry)));

  auto deflater = std::make_unique<Deflater>();
  int rc = deflateInit2(&deflater->z, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) {
    open_.reset();
    return failed(zip_failure(IoError::custom(std::string("deflate: ") + zError(rc))));
  }
  deflater->ready = true;
  deflater_ = std::move(deflater);
  if (buffer_.empty()) buffer_.resize(kBufferBytes);
  return ok();
}

Status ZipWriter::add_directory(std::string_view name, const EntryOptions& options) {
  Entry entry;
  entry.name = std::string(name);
  if (entry.name.empty() || entry.name.back() != '/') entry.name.push_back('/');
  entry.method = 0;
  entry.dos_time = options.dos_time;
  entry.dos_date = options.dos_date;
  entry.external_attributes = ((kUnixDirectoryType | (options.unix_mode & 0777)) << 16) | kDosDirectoryFlag;
  TRY(begin_entry(std::move(entry)));
  // Nothing follows the header and its values are final: the entry is complete.
  entries_.push_back(std::move(*open_));
  open_.reset();
  return ok();
}

// Runs the compressor with `flush` until it has nothing more to give for the input it
// holds, writing each full buffer as member data.
Status ZipWriter::drain(int flush) {
  z_stream& z = deflater_->z;
  for (;;) {
    z.next_out = buffer_.data();
    z.avail_out = static_cast<uInt>(buffer_.size());
    int rc = deflate(&z, flush);
    if (rc == Z_STREAM_ERROR) return failed(zip_failure(IoError::custom("deflate: stream error")));
    size_t produced = buffer_.size() - z.avail_out;
    if (produced > 0) {
      open_->compressed_size += produced;
      if (open_->compressed_size > kMax32) return failed(zip64_needed("compressed member"));
      TRY(write_data(std::string_view(reinterpret_cast<const char*>(buffer_.data()), produced)));
    }
    if (flush == Z_FINISH ? rc == Z_STREAM_END : (z.avail_out != 0 && z.avail_in == 0)) return ok();
  }
}

Status ZipWriter::write(std::string_view bytes) {
  if (error_) return fail(*error_);
  if (!open_ || !deflater_) return failed(writer_misuse("no file entry open"));
  if (bytes.size() > kMax32 - open_->uncompressed_size) return failed(zip64_needed("member"));
  open_->uncompressed_size += bytes.size();
  deflater_->crc.update(bytes);
  z_stream& z = deflater_->z;
  constexpr size_t kMaxChunk = size_t{1} << 30;  // avail_in is 32 bits
  while (!bytes.empty()) {
    size_t n = std::min(bytes.size(), kMaxChunk);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(n);
    TRY(drain(Z_NO_FLUSH));
    bytes.remove_prefix(n);
  }
  return ok();
}

Status ZipWriter::finish_file() {
  if (error_) return fail(*error_);
  if (!open_ || !deflater_) return failed(writer_misuse("no file entry open"));
  deflater_->z.next_in = nullptr;
  deflater_->z.avail_in = 0;
  TRY(drain(Z_FINISH));
  open_->crc32 = deflater_->crc.value();
  deflater_.reset();

  std::string patch;
  put32(patch, open_->crc32);
  put32(patch, static_cast<uint32_t>(open_->compressed_size));
  put32(patch, static_cast<uint32_t>(open_->uncompressed_size));
  const uint64_t end = offset_;
  if (auto r = out_.seek(LimitedOutput::From::Start, static_cast<int64_t>(open_->local_header_offset + kLocalCrcOffset)); !r) {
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
  for (const Entry& e : entries_) {
    put32(chunk, kCentralHeaderSignature);
    put16(chunk, kZipVersionMadeBy);
    put16(chunk, kZipVersionNeeded);
    put16(chunk, e.flags);
    put16(chunk, e.method);
    put16(chunk, e.dos_time);
    put16(chunk, e.dos_date);
    put32(chunk, e.crc32);
    put32(chunk, static_cast<uint32_t>(e.compressed_size));
    put32(chunk, static_cast<uint32_t>(e.uncompressed_size));
    put16(chunk, static_cast<uint16_t>(e.name.size()));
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
  if (!chunk.empty()) TRY(write_header(chunk));
  const uint64_t cd_size = offset_ - cd_offset;
  if (cd_size > kMax32) return failed(zip64_needed("central directory"));

  std::string end;
  put32(end, kEndRecordSignature);
  put16(end, 0);  // this disk
  put16(end, 0);  // disk of the central directory
  put16(end, static_cast<uint16_t>(entries_.size()));
  put16(end, static_cast<uint16_t>(entries_.size()));
  put32(end, static_cast<uint32_t>(cd_size));
  put32(end, static_cast<uint32_t>(cd_offset));
  put16(end, 0);  // no comment
  TRY(write_header(end));
  finished_ = true;
  return ok();
}

}  // namespace corvane
