// A streaming ZIP archive writer over zlib, writing every byte through a LimitedOutput.
// Entries are pushed: start a file entry, write its data in pieces of any size (raw
// deflate, level 9, by a ChunkedDeflater: a large member in chunks of 1 MiB, on the pool
// when one is given, with the same bytes either way), finish it. A file entry whose header
// and compressed data stay within 4 KiB is held in memory and written once, its header
// already carrying the CRC and sizes; a larger one is written as it comes and the writer
// seeks back to fill them in. The bytes are the same either way, and the output limit
// refuses the same byte with the same error: held bytes count against it as they arrive,
// and are written out before a refusal is reported. The deflate streams and buffers are kept
// for the writer's life and reused by every entry. The archive it writes is as plain as the strict reader demands:
// entries back to back from offset 0, version needed 2.0 in both headers, equal flags, no
// extra fields, comments or data descriptors, the central directory right after the last
// entry and the end record last. No ZIP64: what would need it is refused.
//
// Errors: writing member data fails with CoreError::Io (for example "output byte limit
// exceeded"); writing headers, patching them and the central directory fail with
// CoreError::Zip. After the first error the writer is done: every later call returns that
// error again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/core_error.h"
#include "platform/limited_output.h"
#include "zip/central_entry.h"
#include "zip/chunked_deflate.h"
#include "zip/format.h"

namespace corvane {

// The MS-DOS date 1980-01-01 and time 00:00:00.
inline constexpr uint16_t kDefaultDosDate = 0x0021;
inline constexpr uint16_t kDefaultDosTime = 0;

struct EntryOptions {
  uint16_t dos_time = kDefaultDosTime;
  uint16_t dos_date = kDefaultDosDate;
  // Permission bits; the writer keeps only 0o777 and adds the file or directory type.
  uint32_t unix_mode = 0644;
};

inline constexpr uint16_t kZipVersionNeeded = 20;                                    // 2.0: deflate, folders
inline constexpr uint16_t kZipVersionMadeBy = (kHostUnix << 8) | kZipVersionNeeded;  // Unix host, 2.0

class ZipWriter {
 public:
  // Writes from the output's current position, which must be 0 (an empty candidate).
  // `pool`, when given, deflates the chunks of a large member in parallel; it must outlive
  // the writer.
  explicit ZipWriter(LimitedOutput& out, ParallelRunner* pool = nullptr);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Writes the local header of a deflated file entry. An entry still open is finished
  // first.
  Status start_file(std::string_view name, const EntryOptions& options);
  // Compresses and writes a chunk of the open entry's data.
  Status write(std::string_view bytes);
  // Writes the rest of the compressed data, then patches the CRC and sizes into the local
  // header and returns to the end.
  Status finish_file();
  // Adds a stored directory entry of size 0; a trailing slash is added when missing. An
  // entry still open is finished first.
  Status add_directory(std::string_view name, const EntryOptions& options);
  // Finishes an open entry, then writes the central directory and the end record.
  Status finish();

  bool entry_open() const { return open_.has_value(); }
  size_t entry_count() const { return entries_.size(); }

 private:
  class DataSink;

  // The fields a local header and its central header share, from the version needed to
  // the name's length.
  static void put_shared_fields(std::string& out, const CentralEntry& e);
  Status begin_entry(CentralEntry entry, bool hold);
  bool limit_allows(size_t n) const;
  Status write_data(std::string_view bytes);
  Status write_held();
  Status write_header(std::string_view bytes);
  Status failed(CoreError error);

  LimitedOutput& out_;
  uint64_t offset_ = 0;  // bytes written so far: where the next header begins
  std::vector<CentralEntry> entries_;
  std::optional<CentralEntry> open_;
  ChunkedDeflater deflater_;
  bool deflating_ = false;  // the open entry is a file whose data goes to the deflater
  // While the open file entry is small, its local header and data so far, not yet written;
  // `offset_` counts them as written.
  bool holding_ = false;
  std::string held_;
  uint64_t held_header_end_ = 0;
  std::optional<CoreError> error_;
  bool finished_ = false;
};

}  // namespace corvane
