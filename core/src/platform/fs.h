// The few file-system services the engine needs to create, publish and discard a
// candidate copy, behind one header so that each platform supplies its own forms:
// exclusive creation, a rename that never replaces, durability barriers, the file
// attributes Windows keeps for temporary files, and the system's random source for
// temporary names.
#pragma once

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

// Creates `path` for reading and writing only if nothing of that name exists (a symbolic
// link counts as existing). Ordinary permissions (0666 less the umask), never the 0600 of
// a private temporary file, since the file may become the published copy.
FsResult<File> create_new_file(const std::filesystem::path& path);

// Gives `from` the name `to` without ever replacing an existing `to`: an atomic
// no-replace rename, or, where the file system refuses that, publish_by_link. Never a
// plain rename, which would overwrite.
FsResult<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// The system's atomic no-replace rename, which rename_no_replace tries first: answers 0,
// or -1 with errno set.
using NoReplaceRenameCall = int (*)(const char* from, const char* to);

// Puts `call` in place of the system's no-replace rename (nullptr puts the system's back)
// and answers the one it replaces, so that a test can play a file system that refuses
// the no-replace form and see publish_by_link take over.
NoReplaceRenameCall replace_no_replace_rename(NoReplaceRenameCall call);

// The fallback of rename_no_replace: a hard link to `to` (atomic, refuses an existing
// name), then the removal of `from`. Once the link stands the copy is published; a failed
// removal of `from` is ignored and leaves the old name behind as a second link.
FsResult<void> publish_by_link(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes the file's data to stable storage.
IoResult<void> sync_file(const File& file);

// Writes the folder's entries (names created or renamed in it) to stable storage. A file
// system that cannot sync folders at all counts as success.
IoResult<void> sync_folder(const std::filesystem::path& folder);

// Windows marks a candidate as temporary while it is built and as normal before it is
// published. Other systems have no such attribute; these succeed without doing anything.
IoResult<void> set_temporary_attribute(const std::filesystem::path& path);
IoResult<void> set_normal_attribute(const std::filesystem::path& path);

// Deletes the file by name; any error (already gone, access denied) is ignored.
void remove_file_quietly(const std::filesystem::path& path);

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
