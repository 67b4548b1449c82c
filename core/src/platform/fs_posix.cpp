/*
 * The Linux forms of the file-system services: folders held as descriptors and named files reached
 * with the *at calls, exclusive creation, and publishing that tries renameat2 with
 * RENAME_NOREPLACE, then a hard link, then an exclusive copy, stepping down only on the errors
 * that mean a form is unsupported. The rename, link, copy write and copy sync go through atomic
 * slots that replace_publish_calls swaps for tests. Temporary attributes do nothing here, and
 * random bytes come from getrandom.
 */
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

// Only EEXIST sets name_exists, so callers can tell a taken name from every other refusal.
FsError fs_error(int code) { return FsError{code == EEXIST, IoError::from_errno(code)}; }

// The errors with which a file system (or a kernel filter) refuses RENAME_NOREPLACE
// itself rather than the rename.
bool no_replace_unsupported(int code) { return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP; }

// The errors with which a file system without hard links refuses one: Linux returns
// EPERM for a file system that has no link operation (FUSE exFAT, vfat).
bool link_unsupported(int code) { return code == EPERM || code == ENOSYS || code == EOPNOTSUPP; }

int system_no_replace_rename(int folder, const char* from, const char* to) {
  return ::renameat2(folder, from, folder, to, RENAME_NOREPLACE);
}
int system_link(int folder, const char* from, const char* to) { return ::linkat(folder, from, folder, to, 0); }

// Each slot is loaded once per call, so a swap never mixes two versions within one system call.
std::atomic<decltype(PublishCalls::rename_no_replace)> rename_call{&system_no_replace_rename};
std::atomic<decltype(PublishCalls::link)> link_call{&system_link};
std::atomic<decltype(PublishCalls::write_at)> write_at_call{&::pwrite};
std::atomic<decltype(PublishCalls::sync)> sync_call{&::fsync};

template <class Call>
Call swap_call(std::atomic<Call>& slot, Call replacement, Call system) {
  // A null replacement puts the system call back; the previous one is returned either way.
  return slot.exchange(replacement ? replacement : system);
}

int open_retrying(int folder, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(folder, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Removes `name` from `folder` only while it is still the file `file` is open on, so
// that a file someone else put under that name meanwhile is never taken away.
void remove_if_same_file(const Folder& folder, const std::string& name, const File& file) {
  // Device and inode identify the file; AT_SYMLINK_NOFOLLOW compares a symbolic link put under the
  // name as itself, whose inode differs, so it is left alone.
  struct stat mine, named;
  if (::fstat(file.fd(), &mine) != 0) return;
  if (::fstatat(folder.fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (mine.st_dev == named.st_dev && mine.st_ino == named.st_ino) ::unlinkat(folder.fd(), name.c_str(), 0);
}

// Copies the whole of `from` into `to` from their starts, through the seam's write.
IoResult<void> copy_contents(const File& from, const File& to) {
  // The copy reads in 256 KiB blocks and stops at the first zero read, which is the end of the
  // source.
  std::vector<unsigned char> buf(256 * 1024);
  uint64_t offset = 0;
  for (;;) {
    auto got = from.read_at(offset, buf.data(), buf.size());
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) return {};
    size_t written = 0;
    while (written < *got) {
      // Each write lands at the same offset in `to` that was read from `from`, so a short write
      // resumes at offset plus written.
      ssize_t r =
          write_at_call.load()(to.fd(), buf.data() + written, *got - written, static_cast<off_t>(offset + written));
      if (r < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(IoError::from_errno(errno));
      }
      // A zero-byte write would loop forever, so it is refused.
      if (r == 0) return std::unexpected(IoError::custom("failed to write whole buffer"));
      written += static_cast<size_t>(r);
    }
    offset += *got;
  }
}

}  // namespace

PublishCalls replace_publish_calls(const PublishCalls& calls) {
  PublishCalls previous;
  previous.rename_no_replace = swap_call(rename_call, calls.rename_no_replace, &system_no_replace_rename);
  previous.link = swap_call(link_call, calls.link, &system_link);
  previous.write_at = swap_call(write_at_call, calls.write_at, &::pwrite);
  previous.sync = swap_call(sync_call, calls.sync, &::fsync);
  return previous;
}

IoResult<Folder> Folder::open(const std::filesystem::path& path) {
  // A read-only open is tried first; only EACCES falls back to an O_PATH handle, which can serve
  // as the folder for openat and linkat but cannot be synced, hence readable is false.
  int fd = open_retrying(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool readable = fd >= 0;
  if (fd < 0 && errno == EACCES) fd = open_retrying(AT_FDCWD, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  return Folder(File(fd), path, readable);
}

bool is_same_folder(const Folder& folder, const std::filesystem::path& path) {
  struct stat open_one, named;
  // stat follows links, so a link to the folder counts as the same folder.
  if (::fstat(folder.fd(), &open_one) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  return open_one.st_dev == named.st_dev && open_one.st_ino == named.st_ino;
}

FsResult<File> create_new_file(const Folder& folder, const std::string& name) {
  // With O_CREAT and O_EXCL a symbolic link under the name also fails with EEXIST, which fs_error
  // marks as name_exists; 0666 is narrowed by the umask.
  int fd = open_retrying(folder.fd(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(fs_error(errno));
  return File(fd);
}

FsResult<File> create_new_file(const std::filesystem::path& path) {
  int fd = open_retrying(AT_FDCWD, path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(fs_error(errno));
  return File(fd);
}

FsResult<void> rename_no_replace(const Folder& folder, const File& file, const std::string& from,
                                 const std::string& to) {
  if (rename_call.load()(folder.fd(), from.c_str(), to.c_str()) == 0) return {};
  int code = errno;
  // A taken name (EEXIST) or a missing folder is returned at once; only EINVAL, ENOSYS and
  // EOPNOTSUPP fall through to the link.
  if (!no_replace_unsupported(code)) return std::unexpected(fs_error(code));
  auto linked = publish_by_link(folder, file, from, to);
  // A link that succeeded, or that failed for a reason other than lacking hard links (such as
  // EEXIST), is final; only link_unsupported errors reach the copy.
  if (linked || !link_unsupported(linked.error().error.os_code)) return linked;
  return publish_by_copy(folder, file, from, to);
}

FsResult<void> publish_by_link(const Folder& folder, const File&, const std::string& from, const std::string& to) {
  // Once the link stands, the removal of `from` below is not checked.
  if (link_call.load()(folder.fd(), from.c_str(), to.c_str()) != 0) return std::unexpected(fs_error(errno));
  ::unlinkat(folder.fd(), from.c_str(), 0);
  return {};
}

// The new file takes the source's permission bits, still narrowed by the umask at creation.
FsResult<void> publish_by_copy(const Folder& folder, const File& file, const std::string& from, const std::string& to) {
  struct stat st;
  if (::fstat(file.fd(), &st) != 0) return std::unexpected(fs_error(errno));
  // O_EXCL: a file (or link) that has the name already is never opened, let alone
  // truncated; the refusal is EEXIST, which tells a taken name.
  int fd = open_retrying(folder.fd(), to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
  if (fd < 0) return std::unexpected(fs_error(errno));
  File copy(fd);
  // Every failure after creation removes `to` only while it still names this copy; name_exists is
  // false because the name was ours by then.
  auto fail = [&](IoError error) -> FsResult<void> {
    remove_if_same_file(folder, to, copy);
    return std::unexpected(FsError{false, std::move(error)});
  };
  if (auto r = copy_contents(file, copy); !r) return fail(std::move(r.error()));
  // The copy counts as published only once its bytes are on disk.
  if (sync_call.load()(copy.fd()) != 0) return fail(IoError::from_errno(errno));
  // The copy is closed before `from` goes; as with the link, that removal is not checked.
  copy.close();
  ::unlinkat(folder.fd(), from.c_str(), 0);
  return {};
}

IoResult<void> sync_file(const File& file) { return file.sync(); }

IoResult<void> sync_folder(const Folder& folder) {
  // An O_PATH handle cannot be fsynced, and EINVAL or EOPNOTSUPP mean the file system cannot sync
  // folders; both count as success.
  if (!folder.readable()) return {};
  if (::fsync(folder.fd()) != 0 && errno != EINVAL && errno != EOPNOTSUPP) {
    return std::unexpected(IoError::from_errno(errno));
  }
  return {};
}

IoResult<void> set_temporary_attribute(const File&) { return {}; }
IoResult<void> set_normal_attribute(const File&) { return {}; }

void remove_file_quietly(const Folder& folder, const std::string& name) { ::unlinkat(folder.fd(), name.c_str(), 0); }

IoResult<std::filesystem::path> current_folder() {
  std::vector<char> buf(4096);
  for (;;) {
    // getcwd fails with ERANGE when the buffer is short; the buffer doubles (4096, 8192, ...)
    // until the path fits.
    if (::getcwd(buf.data(), buf.size())) return std::filesystem::path(buf.data());
    if (errno != ERANGE) return std::unexpected(IoError::from_errno(errno));
    buf.resize(buf.size() * 2);
  }
}

IoResult<void> limit_permissions_to(const File& file, const File& like) {
  struct stat mine, theirs;
  if (::fstat(file.fd(), &mine) != 0 || ::fstat(like.fd(), &theirs) != 0)
    return std::unexpected(IoError::from_errno(errno));
  // Only bits both files have are kept: 0644 against 0600 gives 0600 and a chmod, while 0640
  // against 0644 gives 0640, unchanged, so no call is made.
  mode_t wanted = mine.st_mode & theirs.st_mode & 0777;
  if (wanted == (mine.st_mode & 0777)) return {};
  if (::fchmod(file.fd(), wanted) != 0) return std::unexpected(IoError::from_errno(errno));
  return {};
}

IoResult<void> system_random_bytes(void* out, size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    // With flags 0 getrandom blocks until the system's pool is ready and may return fewer bytes
    // than asked, so the loop continues until n bytes are filled.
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
