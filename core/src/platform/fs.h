// The few file-system services the engine needs to create, publish and discard a
// candidate copy, behind one header so that each platform supplies its own forms: a
// folder held open so that its files are found in it even after it moves, exclusive
// creation, publishing that never replaces, durability barriers, the file attributes
// Windows keeps for temporary files, and the system's random source for temporary names.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <random>
#include <string>

#include "base/core_error.h"
#include "platform/file.h"

namespace corvane {

// A failure of exclusive creation or of the non-replacing rename. `name_exists` is true
// only when the system refused because a file of the target name is already there; every
// other refusal (missing folder, access denied, full disk, ...) has it false.
struct FsError {
  bool name_exists = false;
  IoError error;
};

template <class T>
using FsResult = std::expected<T, FsError>;

// A folder opened once. Names given with it are found in that folder wherever it has
// been moved or renamed since it was opened, never through its path again, so that a
// file made in it is published or deleted there and nowhere else. Move-only; the handle
// is closed when the Folder goes away.
class Folder {
 public:
  Folder() = default;

  // Opens the folder `path` names (a symbolic link to a folder is followed). A folder
  // that may be written but not listed is opened all the same, as a handle that serves
  // only to find names in it.
  static IoResult<Folder> open(const std::filesystem::path& path);

  int fd() const { return handle_.fd(); }
  // The path the folder was opened by. It names the folder in messages only: the folder
  // may have moved since.
  const std::filesystem::path& path() const { return path_; }
  // False for a handle that can only find names (one that cannot be synced).
  bool readable() const { return readable_; }

 private:
  Folder(File handle, std::filesystem::path path, bool readable)
      : handle_(std::move(handle)), path_(std::move(path)), readable_(readable) {}

  File handle_;
  std::filesystem::path path_;
  bool readable_ = false;
};

// True when `path` names the very folder `folder` is open on (links followed).
bool is_same_folder(const Folder& folder, const std::filesystem::path& path);

// Creates a file for reading and writing only if nothing of that name exists (a symbolic
// link counts as existing): `name` in `folder`, or `path` from the current folder.
// Ordinary permissions (0666 less the umask), never the 0600 of a private temporary file,
// since the file may become the published copy.
FsResult<File> create_new_file(const Folder& folder, const std::string& name);
FsResult<File> create_new_file(const std::filesystem::path& path);

// The ways of giving a complete file the name `to` beside its name `from` in `folder`.
// None of them ever replaces an existing `to`: each refuses with `name_exists` when
// something of that name is there. `file` is the open file that `from` names.
using PublishForm = FsResult<void> (*)(const Folder& folder, const File& file, const std::string& from,
                                       const std::string& to);

// Publishes by the first form the file system offers: the atomic no-replace rename;
// where the file system refuses that form itself (EINVAL, ENOSYS, EOPNOTSUPP),
// publish_by_link; where it has no hard links either (EPERM, as FUSE exFAT and vfat
// return, or ENOSYS, EOPNOTSUPP), publish_by_copy. Any other refusal is returned.
// Never a plain rename, which would overwrite.
FsResult<void> rename_no_replace(const Folder& folder, const File& file, const std::string& from,
                                 const std::string& to);

// A hard link to `to` (atomic, refuses an existing name), then the removal of `from`.
// Once the link stands the copy is published; a failed removal of `from` is ignored and
// leaves the old name behind as a second link.
FsResult<void> publish_by_link(const Folder& folder, const File& file, const std::string& from, const std::string& to);

// For file systems with neither a no-replace rename nor hard links: creates `to`
// exclusively (with the permission bits of `file`), copies the whole of `file` into it,
// syncs it, and only then removes `from`. Whatever fails on the way, the new `to` is
// removed again and `from` stays; a file that had the name before is never opened,
// truncated or removed. Unlike a rename this is not atomic: until the sync returns the
// new name holds a partial copy, which only a crash in that moment leaves behind.
FsResult<void> publish_by_copy(const Folder& folder, const File& file, const std::string& from, const std::string& to);

// The system calls the publish forms make, so that a test can play a file system that
// refuses some of them or fails part-way: `rename_no_replace` and `link` take a folder
// handle and two names in it and return 0 or -1 with errno set; `write_at` and `sync` are
// the copy's pwrite and fsync.
struct PublishCalls {
  int (*rename_no_replace)(int folder, const char* from, const char* to) = nullptr;
  int (*link)(int folder, const char* from, const char* to) = nullptr;
  ssize_t (*write_at)(int fd, const void* buf, size_t n, off_t offset) = nullptr;
  int (*sync)(int fd) = nullptr;
};

// Puts the calls of `calls` in place of the system's (a null one puts the system's back)
// and returns the ones they replace. Set only while no publish is under way.
PublishCalls replace_publish_calls(const PublishCalls& calls);

// Writes the file's data to stable storage.
IoResult<void> sync_file(const File& file);

// Writes the folder's entries (names created or renamed in it) to stable storage. A file
// system that cannot sync folders at all, or a folder opened only to find names in it,
// counts as success.
IoResult<void> sync_folder(const Folder& folder);

// Windows marks a candidate as temporary while it is built and as normal before it is
// published. Other systems have no such attribute; these succeed without doing anything.
IoResult<void> set_temporary_attribute(const File& file);
IoResult<void> set_normal_attribute(const File& file);

// Deletes `name` in `folder`; any error (already gone, access denied) is ignored.
void remove_file_quietly(const Folder& folder, const std::string& name);

// The process's current folder.
IoResult<std::filesystem::path> current_folder();

// Narrows a new file's permission bits to those it shares with `like`, so that a copy
// of a private file is never readable by more people than the file itself. The new file
// keeps the bits its creation gave it (the umask applied) where `like` has them too.
IoResult<void> limit_permissions_to(const File& file, const File& like);

// Fills `out` with bytes from the system's random source.
IoResult<void> system_random_bytes(void* out, size_t n);

// Draws letters and digits (A-Z, a-z, 0-9) uniformly: bytes of a generator are taken
// only below 248 (4 x 62) so every character is equally likely. The generator is seeded
// from the system's random source, and reseeded on request.
class RandomAlnum {
 public:
  RandomAlnum();
  void reseed();
  std::string draw(size_t count);

 private:
  uint8_t next_byte();

  std::mt19937_64 engine_;
  uint64_t word_ = 0;
  int bytes_left_ = 0;
};

inline constexpr char kAlnumAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr size_t kAlnumCount = 62;

}  // namespace corvane
