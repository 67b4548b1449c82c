#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <string>

#include "platform/fs.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

mode_t current_umask() {
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

TEST(CreateNewFile, CreatesWithOrdinaryPermissions) {
  TempDir dir;
  auto file = create_new_file(dir / "a");
  ASSERT_TRUE(file) << file.error().error.text();
  EXPECT_TRUE(file->is_open());
  struct stat st;
  ASSERT_EQ(::stat((dir / "a").c_str(), &st), 0);
  // Not the 0600 of a private temporary file: the file may become the published copy.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~current_umask());
  ASSERT_TRUE(file->write_all_at(0, "xy", 2));
  EXPECT_EQ(test::read_file(dir / "a"), "xy");
}

TEST(CreateNewFile, TellsAnExistingNameFromOtherErrors) {
  TempDir dir;
  test::write_file(dir / "taken", "old");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  struct Case {
    fs::path path;
    bool name_exists;
    int code;
  };
  const Case cases[] = {
      {dir / "taken", true, EEXIST},
      {dir / "dangling", true, EEXIST},  // a symbolic link is never followed
      {dir / "missing" / "a", false, ENOENT},
      {dir / "taken" / "a", false, ENOTDIR},
  };
  for (const auto& c : cases) {
    auto r = create_new_file(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().name_exists, c.name_exists) << c.path;
    EXPECT_EQ(r.error().error.os_code, c.code) << c.path;
  }
  EXPECT_EQ(test::read_file(dir / "taken"), "old");
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST(Folder, FindsNamesInTheFolderAfterItMoved) {
  TempDir dir;
  fs::create_directory(dir / "out");
  auto folder = Folder::open(dir / "out");
  ASSERT_TRUE(folder) << folder.error().text();
  EXPECT_EQ(folder->path(), dir / "out");
  fs::rename(dir / "out", dir / "moved");
  auto made = create_new_file(*folder, "a");
  ASSERT_TRUE(made) << made.error().error.text();
  EXPECT_TRUE(fs::exists(dir / "moved" / "a"));
  remove_file_quietly(*folder, "a");
  EXPECT_TRUE(fs::is_empty(dir / "moved"));
  EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST(Folder, ReportsAFolderThatIsNotThere) {
  TempDir dir;
  test::write_file(dir / "file", "");
  struct Case {
    fs::path path;
    int code;
  };
  for (const Case& c : {Case{dir / "missing", ENOENT}, Case{dir / "file", ENOTDIR}}) {
    auto r = Folder::open(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().os_code, c.code) << c.path;
  }
}

// A folder with a file "from" in it, open as the publish forms take it.
struct PublishBench {
  TempDir dir;
  Folder folder = std::move(*Folder::open(dir.path()));
  File from;

  explicit PublishBench(std::string_view bytes = "new") {
    test::write_file(dir / "from", bytes);
    from = std::move(*File::open_read(dir / "from"));
  }
  FsResult<void> publish(PublishForm form, const std::string& to) { return form(folder, from, "from", to); }
};

ino_t inode_of(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Every way of publishing must refuse to replace and must say why it failed.
class NoReplace : public ::testing::TestWithParam<PublishForm> {};

TEST_P(NoReplace, MovesTheFileWhenTheNameIsFree) {
  PublishBench b;
  ASSERT_EQ(::chmod((b.dir / "from").c_str(), 0640), 0);
  ASSERT_TRUE(b.publish(GetParam(), "to"));
  EXPECT_FALSE(fs::exists(b.dir / "from"));
  EXPECT_EQ(test::read_file(b.dir / "to"), "new");
  struct stat st;
  ASSERT_EQ(::stat((b.dir / "to").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // never readable by more people than the candidate
}

TEST_P(NoReplace, NeverReplacesAndTellsWhy) {
  PublishBench b;
  test::write_file(b.dir / "to", "old");
  fs::create_symlink(b.dir / "nowhere", b.dir / "dangling");
  struct Case {
    std::string to;
    bool name_exists;
    int code;
  };
  const Case cases[] = {
      {"to", true, EEXIST},
      {"dangling", true, EEXIST},  // a symbolic link is never followed
      {"missing/to", false, ENOENT},
      {"to/x", false, ENOTDIR},
  };
  for (const auto& c : cases) {
    auto r = b.publish(GetParam(), c.to);
    ASSERT_FALSE(r) << c.to;
    EXPECT_EQ(r.error().name_exists, c.name_exists) << c.to;
    EXPECT_EQ(r.error().error.os_code, c.code) << c.to;
    EXPECT_EQ(test::read_file(b.dir / "from"), "new");
    EXPECT_EQ(test::read_file(b.dir / "to"), "old");
    EXPECT_FALSE(fs::exists(b.dir / "nowhere"));
  }
}

INSTANTIATE_TEST_SUITE_P(EveryForm, NoReplace,
                         ::testing::Values(&rename_no_replace, &publish_by_link, &publish_by_copy));

// Plays a file system that refuses some of the calls of publishing, and counts the calls.
struct RefusingCalls {
  static inline int rename_refusal = 0;  // 0: the system's rename
  static inline int link_refusal = 0;    // 0: the system's link
  static inline int write_refusal = 0;   // 0: the system's pwrite
  static inline size_t writes_before_refusal = 0;
  static inline int sync_refusal = 0;  // 0: the system's fsync
  static inline int writes = 0;
  static inline std::function<void()> before_refusal;  // what happens just before a refusal

  static int refuse(int code) {
    if (before_refusal) before_refusal();
    errno = code;
    return -1;
  }
  static int rename(int folder, const char* from, const char* to) {
    return rename_refusal ? refuse(rename_refusal) : ::renameat2(folder, from, folder, to, RENAME_NOREPLACE);
  }
  static int link(int folder, const char* from, const char* to) {
    return link_refusal ? refuse(link_refusal) : ::linkat(folder, from, folder, to, 0);
  }
  static ssize_t write_at(int fd, const void* buf, size_t n, off_t offset) {
    if (write_refusal && static_cast<size_t>(writes) >= writes_before_refusal) return refuse(write_refusal);
    ++writes;
    // One byte at a time, so that a refusal can come part-way through the copy.
    return ::pwrite(fd, buf, std::min<size_t>(n, 1), offset);
  }
  static int sync(int fd) { return sync_refusal ? refuse(sync_refusal) : ::fsync(fd); }

  PublishCalls previous = replace_publish_calls({&rename, &link, &write_at, &sync});
  RefusingCalls() {
    rename_refusal = link_refusal = write_refusal = sync_refusal = writes = 0;
    writes_before_refusal = 0;
    before_refusal = nullptr;
  }
  ~RefusingCalls() {
    replace_publish_calls(previous);
    before_refusal = nullptr;
  }
};

// A file system that refuses the no-replace rename itself (an old kernel, some network
// and FUSE file systems) publishes through a hard link instead; one that has no hard
// links either (FUSE exFAT, vfat) through an exclusive copy. None of them ever replaces,
// and a refusal for any other reason is returned.
TEST(RenameNoReplace, FallsBackToALinkThenToACopyWhereTheFileSystemRefusesTheFormItself) {
  enum class Form { Rename, Link, Copy, None };
  struct Case {
    int rename_refusal;
    int link_refusal;
    Form publishes_by;
    int answer;  // the refusal returned when nothing publishes
  };
  const Case cases[] = {
      {0, 0, Form::Rename, 0},
      {EINVAL, 0, Form::Link, 0},
      {ENOSYS, 0, Form::Link, 0},
      {EOPNOTSUPP, 0, Form::Link, 0},
      {EINVAL, EPERM, Form::Copy, 0},  // FUSE exFAT
      {ENOSYS, EPERM, Form::Copy, 0},
      {EOPNOTSUPP, ENOSYS, Form::Copy, 0},
      {EINVAL, EOPNOTSUPP, Form::Copy, 0},
      {EXDEV, 0, Form::None, EXDEV},
      {EACCES, 0, Form::None, EACCES},
      {EPERM, 0, Form::None, EPERM},  // a rename refused as such is not a missing form
      {EINVAL, EACCES, Form::None, EACCES},
      {EINVAL, EMLINK, Form::None, EMLINK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rename " << c.rename_refusal << ", link " << c.link_refusal);
    RefusingCalls calls;
    RefusingCalls::rename_refusal = c.rename_refusal;
    RefusingCalls::link_refusal = c.link_refusal;
    PublishBench b;
    const ino_t original = inode_of(b.dir / "from");
    auto moved = b.publish(&rename_no_replace, "to");
    if (c.publishes_by == Form::None) {
      ASSERT_FALSE(moved);
      EXPECT_FALSE(moved.error().name_exists);
      EXPECT_EQ(moved.error().error.os_code, c.answer);
      EXPECT_EQ(test::read_file(b.dir / "from"), "new");
      EXPECT_FALSE(fs::exists(b.dir / "to"));
      EXPECT_EQ(RefusingCalls::writes, 0);
      continue;
    }
    ASSERT_TRUE(moved) << moved.error().error.text();
    EXPECT_FALSE(fs::exists(b.dir / "from"));
    EXPECT_EQ(test::read_file(b.dir / "to"), "new");
    // A rename or a link keeps the file; a copy is a new one.
    EXPECT_EQ(inode_of(b.dir / "to") == original, c.publishes_by != Form::Copy);
    EXPECT_EQ(RefusingCalls::writes > 0, c.publishes_by == Form::Copy);

    test::write_file(b.dir / "again", "newer");
    File again = std::move(*File::open_read(b.dir / "again"));
    auto taken = rename_no_replace(b.folder, again, "again", "to");
    ASSERT_FALSE(taken);
    EXPECT_TRUE(taken.error().name_exists);
    EXPECT_EQ(test::read_file(b.dir / "to"), "new");
    EXPECT_EQ(test::read_file(b.dir / "again"), "newer");
  }
}

// A copy that fails part-way leaves no output and the candidate as it was; a file that
// had the output name before is never opened, and one that takes the name while the copy
// is made is never removed.
TEST(PublishByCopy, AFailureLeavesNoOutputAndNeverTouchesAnotherFile) {
  struct Case {
    const char* label;
    int write_refusal;
    size_t writes_before_refusal;
    int sync_refusal;
    bool name_taken_meanwhile;
  };
  const Case cases[] = {
      {"first write refused", ENOSPC, 0, 0, false},
      {"write refused part-way", EIO, 2, 0, false},
      {"sync refused", 0, 0, EIO, false},
      {"name taken by another file before the refusal", ENOSPC, 2, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RefusingCalls calls;
    RefusingCalls::write_refusal = c.write_refusal;
    RefusingCalls::writes_before_refusal = c.writes_before_refusal;
    RefusingCalls::sync_refusal = c.sync_refusal;
    PublishBench b("candidate bytes");
    if (c.name_taken_meanwhile) {
      test::write_file(b.dir / "other", "someone else's");
      RefusingCalls::before_refusal = [&] { fs::rename(b.dir / "other", b.dir / "to"); };
    }
    auto r = b.publish(&publish_by_copy, "to");
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().name_exists);
    EXPECT_EQ(r.error().error.os_code, c.write_refusal ? c.write_refusal : c.sync_refusal);
    EXPECT_EQ(test::read_file(b.dir / "from"), "candidate bytes");
    if (c.name_taken_meanwhile) {
      EXPECT_EQ(test::read_file(b.dir / "to"), "someone else's");
    } else {
      EXPECT_FALSE(fs::exists(b.dir / "to"));
    }
  }

  RefusingCalls calls;
  PublishBench b("candidate bytes");
  test::write_file(b.dir / "to", "original");
  ASSERT_EQ(::chmod((b.dir / "to").c_str(), 0444), 0);
  auto taken = b.publish(&publish_by_copy, "to");
  ASSERT_FALSE(taken);
  EXPECT_TRUE(taken.error().name_exists);
  EXPECT_EQ(RefusingCalls::writes, 0);
  EXPECT_EQ(test::read_file(b.dir / "to"), "original");
  EXPECT_EQ(test::read_file(b.dir / "from"), "candidate bytes");
}

TEST(PublishByCopy, CopiesAFileLargerThanItsBuffer) {
  std::string bytes(600 * 1024 + 7, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  PublishBench b(bytes);
  ASSERT_TRUE(b.publish(&publish_by_copy, "to"));
  EXPECT_EQ(test::read_file(b.dir / "to"), bytes);
  EXPECT_FALSE(fs::exists(b.dir / "from"));
}

TEST(SyncFolder, SyncsAnOpenFolder) {
  TempDir dir;
  auto folder = Folder::open(dir.path());
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->readable());
  EXPECT_TRUE(sync_folder(*folder));
}

TEST(FileAttributes, AreNoOpsThatSucceed) {
  TempDir dir;
  File file = std::move(*create_new_file(dir / "a"));
  EXPECT_TRUE(set_temporary_attribute(file));
  EXPECT_TRUE(set_normal_attribute(file));
}

TEST(RemoveFileQuietly, RemovesAndIgnoresAMissingFile) {
  TempDir dir;
  Folder folder = std::move(*Folder::open(dir.path()));
  test::write_file(dir / "a", "x");
  remove_file_quietly(folder, "a");
  EXPECT_FALSE(fs::exists(dir / "a"));
  remove_file_quietly(folder, "a");
}

TEST(CurrentFolder, IsTheProcessFolder) {
  auto here = current_folder();
  ASSERT_TRUE(here);
  EXPECT_EQ(*here, fs::current_path());
}

TEST(RandomAlnum, DrawsEveryCharacterEquallyOften) {
  // A draw by byte modulo 62 would make the first eight characters 25 % more frequent;
  // with 10000 expected per character the bound below is six standard deviations.
  RandomAlnum alnum;
  std::array<int, 128> counts{};
  const std::string text = alnum.draw(62 * 10000);
  ASSERT_EQ(text.size(), 62u * 10000);
  for (char c : text) ++counts[static_cast<unsigned char>(c)];
  for (size_t i = 0; i < kAlnumCount; ++i) {
    int n = counts[static_cast<unsigned char>(kAlnumAlphabet[i])];
    EXPECT_NEAR(n, 10000, 600) << kAlnumAlphabet[i];
  }
  int total = 0;
  for (size_t i = 0; i < kAlnumCount; ++i) total += counts[static_cast<unsigned char>(kAlnumAlphabet[i])];
  EXPECT_EQ(total, 62 * 10000);  // nothing outside the alphabet
}

TEST(RandomAlnum, IsSeededFromTheSystemNotAFixedSeed) {
  RandomAlnum a, b;
  EXPECT_NE(a.draw(16), b.draw(16));
}

}  // namespace
}  // namespace corvane
