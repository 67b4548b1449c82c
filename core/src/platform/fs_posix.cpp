#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "platform/fs.h"

namespace corvane {

namespace {

FsError fs_error(int code) { return FsError{code == EEXIST, IoError::from_errno(code)}; }

// The errors with which a file system (or a kernel filter) refuses RENAME_NOREPLACE
// itself rather than the rename.
bool no_replace_unsupported(int code) { return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP; }

int system_no_replace_rename(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

std::atomic<NoReplaceRenameCall> no_replace_rename{&system_no_replace_rename};

}  // namespace

NoReplaceRenameCall replace_no_replace_rename(NoReplaceRenameCall call) {
  return no_replace_rename.exchange(call ? call : &system_no_replace_rename);
}

FsResult<File> create_new_file(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(fs_error(errno));
  return File(fd);
}

FsResult<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (no_replace_rename.load()(from.c_str(), to.c_str()) == 0) return {};
  int code = errno;
  if (no_replace_unsupported(code)) return publish_by_link(from, to);
  return std::unexpected(fs_error(code));
}

FsResult<void> publish_by_link(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(fs_error(errno));
  ::unlink(from.c_str());
  return {};
}

IoResult<void> sync_file(const File& file) { return file.sync(); }

IoResult<void> sync_folder(const std::filesystem::path& folder) {
  int fd;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  File dir(fd);
  if (::fsync(dir.fd()) != 0 && errno != EINVAL && errno != EOPNOTSUPP) {
    return std::unexpected(IoError::from_errno(errno));
  }
  return {};
}

IoResult<void> set_temporary_attribute(const std::filesystem::path&) { return {}; }
IoResult<void> set_normal_attribute(const std::filesystem::path&) { return {}; }

void remove_file_quietly(const std::filesystem::path& path) { ::unlink(path.c_str()); }

IoResult<std::filesystem::path> current_folder() {
  std::vector<char> buf(4096);
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) return std::filesystem::path(buf.data());
    if (errno != ERANGE) return std::unexpected(IoError::from_errno(errno));
    buf.resize(buf.size() * 2);
  }
}

IoResult<void> limit_permissions_to(const File& file, const File& like) {
  struct stat mine, theirs;
  if (::fstat(file.fd(), &mine) != 0 || ::fstat(like.fd(), &theirs) != 0)
    return std::unexpected(IoError::from_errno(errno));
  mode_t wanted = mine.st_mode & theirs.st_mode & 0777;
  if (wanted == (mine.st_mode & 0777)) return {};
  if (::fchmod(file.fd(), wanted) != 0) return std::unexpected(IoError::from_errno(errno));
  return {};
}

IoResult<void> system_random_bytes(void* out, size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    ssize_t r = ::getrandom(p, n, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    p += r;
    n -= static_cast<size_t>(r);
  }
  return {};
}

}  // namespace corvane
