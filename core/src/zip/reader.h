// The ZIP archive reader: reads the end record and central directory on its own (a
// second reading, independent of the container walk, whose results inspection compares
// with the walk's) and streams the decompressed bytes of one member at a time over raw
// inflate. It reads by position on the caller's File and never duplicates or reopens it.
//
// Opening the archive or a member fails with CoreError::Zip ("invalid Zip archive: {}",
// "unsupported Zip archive: {}", "specified file not found in archive", "compression
// method not supported: {}", "i/o error: {}"); a failure while streaming is CoreError::Io.
//
// The stream delivers everything the member's data decompresses to: it is not capped at
// the declared size, and it checks neither the CRC-32 nor the decompressed length. The
// caller counts and hashes what it reads and compares with the declaration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/core_error.h"
#include "platform/file.h"
#include "zip/central_entry.h"

namespace corvane {

// The decompressed bytes of one member. Holds one 64 KiB input buffer (deflated members
// only) and the inflate state, whatever the member's size; both are taken from the
// archive's spare when it has one and handed back to it when the stream goes away, so
// the members of a job read one after the other share them. Borrows the File, which must
// outlive it. Movable, not copyable.
class ZipEntryStream {
 public:
  ZipEntryStream(ZipEntryStream&&) noexcept;
  ZipEntryStream& operator=(ZipEntryStream&&) noexcept;
  ~ZipEntryStream();

  const CentralEntry& info() const { return info_; }

  // Reads at most n decompressed bytes into buf; 0 only at the end of the member (or
  // when n is 0). Compressed data that ends before the deflate stream does, a deflate
  // stream that ends before the compressed data does, and damaged deflate data are
  // CoreError::Io; a deflated member of no compressed bytes at all is empty. After an
  // error every further read fails.
  Result<size_t> read(char* buf, size_t n);

  // Reads exactly n bytes; a member that ends first is CoreError::Io "failed to fill
  // whole buffer".
  Status read_exact(char* buf, size_t n);

  // Decompressed bytes delivered so far.
  uint64_t bytes_read() const { return delivered_; }

 private:
  friend class ZipArchive;
  struct Inflater;
  struct Spares;

  ZipEntryStream(const File& file, CentralEntry info, uint64_t data_offset, std::shared_ptr<Spares> spares);
  Result<size_t> read_stored(char* buf, size_t n);
  Result<size_t> read_deflated(char* buf, size_t n);
  Status refill();
  CoreError broken(std::string message);

  const File* file_;
  CentralEntry info_;
  uint64_t next_offset_;      // where the next compressed bytes are read
  uint64_t compressed_left_;  // compressed bytes not yet read from the file
  uint64_t delivered_ = 0;
  bool finished_ = false;
  bool failed_ = false;
  std::unique_ptr<Inflater> inflater_;  // deflated members only
  std::shared_ptr<Spares> spares_;      // where the inflater goes back to
};

class ZipArchive {
 public:
  // Reads the end record and the whole central directory of the archive in `file`. The
  // archive borrows the file, which must outlive it and every stream opened from it.
  static Result<ZipArchive> open(const File& file);

  size_t entry_count() const { return entries_.size(); }
  // Entries in central directory order; index must be below entry_count().
  const CentralEntry& entry(size_t index) const { return entries_[index]; }
  const std::vector<CentralEntry>& entries() const { return entries_; }
  // The index of the first entry stored under exactly this name.
  std::optional<size_t> index_of(std::string_view name) const;

  // Opens entry `index` (an index past the end is "specified file not found in archive").
  // A deflated member's local header is read together with the start of its data (all of
  // it up to 64 KiB with the header), which becomes the stream's first input.
  Result<ZipEntryStream> open_entry(size_t index) const;
  // Opens the first entry stored under exactly this name.
  Result<ZipEntryStream> open_entry_by_name(std::string_view name) const;

 private:
  ZipArchive(const File& file, uint64_t length);
  Status read_directory(std::string_view directory, uint16_t count);

  const File* file_;
  std::shared_ptr<ZipEntryStream::Spares> spares_;
  uint64_t length_;
  std::vector<CentralEntry> entries_;
  std::map<std::string, size_t, std::less<>> by_name_;
};

}  // namespace corvane
