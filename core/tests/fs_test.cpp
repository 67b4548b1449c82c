#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>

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

// Both ways of publishing must refuse to replace and must say why they failed.
using PublishFn = FsResult<void> (*)(const fs::path&, const fs::path&);

class NoReplace : public ::testing::TestWithParam<PublishFn> {};

TEST_P(NoReplace, MovesTheFileWhenTheNameIsFree) {
  TempDir dir;
  test::write_file(dir / "from", "new");
  ASSERT_TRUE(GetParam()(dir / "from", dir / "to"));
  EXPECT_FALSE(fs::exists(dir / "from"));
  EXPECT_EQ(test::read_file(dir / "to"), "new");
}

TEST_P(NoReplace, NeverReplacesAndTellsWhy) {
  TempDir dir;
  test::write_file(dir / "from", "new");
  test::write_file(dir / "to", "old");
  struct Case {
    fs::path to;
    bool name_exists;
    int code;
  };
  const Case cases[] = {
      {dir / "to", true, EEXIST},
      {dir / "missing" / "to", false, ENOENT},
      {dir / "to" / "x", false, ENOTDIR},
  };
  for (const auto& c : cases) {
    auto r = GetParam()(dir / "from", c.to);
    ASSERT_FALSE(r) << c.to;
    EXPECT_EQ(r.error().name_exists, c.name_exists) << c.to;
    EXPECT_EQ(r.error().error.os_code, c.code) << c.to;
    EXPECT_EQ(test::read_file(dir / "from"), "new");
    EXPECT_EQ(test::read_file(dir / "to"), "old");
  }
}

INSTANTIATE_TEST_SUITE_P(BothForms, NoReplace, ::testing::Values(&rename_no_replace, &publish_by_link));

// A file system that refuses the no-replace rename itself (an old kernel, some network
// and FUSE file systems) publishes through a hard link instead, which never replaces
// either; a refusal of the rename for any other reason is the answer.
int refused_with_errno = 0;
int refusing_rename(const char*, const char*) {
  errno = refused_with_errno;
  return -1;
}

TEST(RenameNoReplace, FallsBackToALinkWhereTheFileSystemRefusesTheNoReplaceForm) {
  struct Restore {
    NoReplaceRenameCall previous = replace_no_replace_rename(&refusing_rename);
    ~Restore() { replace_no_replace_rename(previous); }
  } restore;
  struct Case {
    int refusal;
    bool falls_back;
  };
  const Case cases[] = {{EINVAL, true}, {ENOSYS, true}, {EOPNOTSUPP, true}, {EXDEV, false}, {EACCES, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    refused_with_errno = c.refusal;
    TempDir dir;
    test::write_file(dir / "from", "new");
    auto moved = rename_no_replace(dir / "from", dir / "to");
    if (c.falls_back) {
      ASSERT_TRUE(moved) << moved.error().error.text();
      EXPECT_FALSE(fs::exists(dir / "from"));
      EXPECT_EQ(test::read_file(dir / "to"), "new");

      test::write_file(dir / "again", "newer");
      auto taken = rename_no_replace(dir / "again", dir / "to");
      ASSERT_FALSE(taken);
      EXPECT_TRUE(taken.error().name_exists);
      EXPECT_EQ(test::read_file(dir / "to"), "new");
      EXPECT_EQ(test::read_file(dir / "again"), "newer");
    } else {
      ASSERT_FALSE(moved);
      EXPECT_FALSE(moved.error().name_exists);
      EXPECT_EQ(moved.error().error.os_code, c.refusal);
      EXPECT_EQ(test::read_file(dir / "from"), "new");
      EXPECT_FALSE(fs::exists(dir / "to"));
    }
  }
}

TEST(SyncFolder, SyncsAFolderAndReportsAMissingOne) {
  TempDir dir;
  EXPECT_TRUE(sync_folder(dir.path()));
  auto missing = sync_folder(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().os_code, ENOENT);
}

TEST(FileAttributes, AreNoOpsThatSucceed) {
  TempDir dir;
  EXPECT_TRUE(set_temporary_attribute(dir / "missing"));
  EXPECT_TRUE(set_normal_attribute(dir / "missing"));
}

TEST(RemoveFileQuietly, RemovesAndIgnoresAMissingFile) {
  TempDir dir;
  test::write_file(dir / "a", "x");
  remove_file_quietly(dir / "a");
  EXPECT_FALSE(fs::exists(dir / "a"));
  remove_file_quietly(dir / "a");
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
