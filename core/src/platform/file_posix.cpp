/*
 * The POSIX form of File: one descriptor, read and written by position through pread and pwrite,
 * which never move the descriptor's own offset, so readers sharing the File do not disturb each
 * other. Every call retries on EINTR except the lseek-based length and seek and the fsync;
 * failures become IoError from errno. Only write, seek and truncate touch or honour the shared
 * position, for writers that stream.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace corvane {

// The self-check matters: without it, close() would shut the descriptor and release() would then
// hand back -1, losing the file.
File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

int File::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

// Resetting to -1 makes a second close, or the destructor after an explicit close, do nothing.
void File::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

IoResult<File> File::open_read(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  return File(fd);
}

// Seeking to the end moves the descriptor's own position; positional reads ignore it, but a
// streaming writer calling this would then write at the end.
IoResult<uint64_t> File::length() const {
  off_t end = ::lseek(fd_, 0, SEEK_END);
  if (end < 0) return std::unexpected(IoError::from_errno(errno));
  return static_cast<uint64_t>(end);
}

IoResult<size_t> File::read_at(uint64_t offset, void* buf, size_t n) const {
  for (;;) {
    ssize_t r = ::pread(fd_, buf, n, static_cast<off_t>(offset));
    if (r >= 0) return static_cast<size_t>(r);
    if (errno != EINTR) return std::unexpected(IoError::from_errno(errno));
  }
}

// Unlike read_exact_at, the end of the file is no error here: asking 10 bytes at offset 95 of a
// 100-byte file gives 5, then a 0 read ends the loop and 5 is returned.
IoResult<size_t> File::read_up_to_at(uint64_t offset, void* buf, size_t n) const {
  auto* p = static_cast<char*>(buf);
  size_t got = 0;
  while (got < n) {
    auto r = read_at(offset + got, p + got, n - got);
    if (!r) return std::unexpected(r.error());
    if (*r == 0) break;
    got += *r;
  }
  return got;
}

IoResult<void> File::read_exact_at(uint64_t offset, void* buf, size_t n) const {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    auto r = read_at(offset, p, n);
    if (!r) return std::unexpected(r.error());
    // A zero read means the file ended before n bytes were filled; in the same 100-byte example
    // this turns the remaining 5 bytes into an error.
    if (*r == 0) return std::unexpected(IoError::custom("failed to fill whole buffer"));
    p += *r;
    offset += *r;
    n -= *r;
  }
  return {};
}

IoResult<void> File::write_all_at(uint64_t offset, const void* buf, size_t n) const {
  auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t r = ::pwrite(fd_, p, n, static_cast<off_t>(offset));
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    // A pwrite that writes nothing for a non-empty buffer would loop forever, so it is refused.
    if (r == 0) return std::unexpected(IoError::custom("failed to write whole buffer"));
    p += r;
    offset += static_cast<uint64_t>(r);
    n -= static_cast<size_t>(r);
  }
  return {};
}

IoResult<size_t> File::write(const void* buf, size_t n) const {
  for (;;) {
    ssize_t r = ::write(fd_, buf, n);
    if (r >= 0) return static_cast<size_t>(r);
    if (errno != EINTR) return std::unexpected(IoError::from_errno(errno));
  }
}

IoResult<uint64_t> File::seek(int64_t offset, int whence) const {
  off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (r < 0) return std::unexpected(IoError::from_errno(errno));
  return static_cast<uint64_t>(r);
}

IoResult<void> File::sync() const {
  if (::fsync(fd_) != 0) return std::unexpected(IoError::from_errno(errno));
  return {};
}

IoResult<void> File::truncate(uint64_t length) const {
  for (;;) {
    if (::ftruncate(fd_, static_cast<off_t>(length)) == 0) return {};
    if (errno != EINTR) return std::unexpected(IoError::from_errno(errno));
  }
}

}  // namespace corvane
