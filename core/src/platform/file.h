// An open file read and written by position (pread/pwrite on one descriptor), so that
// every reader of a workbook sees the same file and no one shares a file offset. The
// descriptor is closed when the File goes away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>

#include "base/core_error.h"

namespace corvane {

template <class T>
using IoResult = std::expected<T, IoError>;

class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  ~File() { close(); }
  File(File&& other) noexcept : fd_(other.release()) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  static IoResult<File> open_read(const std::filesystem::path& path);

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  int release();
  void close();

  // The length of the file, by seeking to its end.
  IoResult<uint64_t> length() const;
  // Reads at most n bytes at offset; 0 at the end of the file. Retries interrupted reads.
  IoResult<size_t> read_at(uint64_t offset, void* buf, size_t n) const;
  // Reads n bytes at offset, fewer only when the file ends first; returns how many.
  IoResult<size_t> read_up_to_at(uint64_t offset, void* buf, size_t n) const;
  // Reads exactly n bytes at offset; a short file is "failed to fill whole buffer".
  IoResult<void> read_exact_at(uint64_t offset, void* buf, size_t n) const;
  // Writes all n bytes at offset.
  IoResult<void> write_all_at(uint64_t offset, const void* buf, size_t n) const;

  // Calls on the descriptor's own file position, for writers that stream.
  IoResult<size_t> write(const void* buf, size_t n) const;
  IoResult<uint64_t> seek(int64_t offset, int whence) const;
  IoResult<void> sync() const;
  // Cuts the file to `length` bytes (or extends it with zeros); the position stays.
  IoResult<void> truncate(uint64_t length) const;

 private:
  int fd_ = -1;
};

}  // namespace corvane
