// The output folder: every missing level made, and only those levels taken away again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "output_folder.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Three missing levels are made and recorded outermost first; `remove_if_empty` then takes them
// away innermost first, so "z" goes before "y" and "y" before "x", while the temporary root, which
// was there before, stays.
TEST(OutputFolder, MadeLevelsAreRemovedInnermostFirstWhileEmpty) {
  TempDir tmp;
  fs::path out = tmp / "x" / "y" / "z";
  auto made = create_output_folder(out);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->levels(), (std::vector<fs::path>{tmp / "x", tmp / "x" / "y", out}));
  EXPECT_TRUE(fs::is_directory(out));
  made->remove_if_empty();
  EXPECT_FALSE(fs::exists(tmp / "x"));
  EXPECT_TRUE(fs::is_directory(tmp.path()));
}

TEST(OutputFolder, ALevelThatHoldsSomethingStays) {
  TempDir tmp;
  auto made = create_output_folder(tmp / "x" / "y");
  ASSERT_TRUE(made);
  // The file is written into "x" after the folder is made, so "x" is no longer empty: "y" is
  // removed, but removal stops at "x" and the file is kept.
  test::write_file(tmp / "x" / "keep.txt", "mine");
  made->remove_if_empty();
  EXPECT_FALSE(fs::exists(tmp / "x" / "y"));
  EXPECT_TRUE(fs::exists(tmp / "x" / "keep.txt"));
}

TEST(OutputFolder, AnExistingFolderIsNeitherMadeNorRemoved) {
  TempDir tmp;
  fs::create_directories(tmp / "have");
  // A trailing separator on a folder that already exists still counts as existing, so nothing is
  // recorded and nothing can be removed.
  auto made = create_output_folder(tmp / "have/");
  ASSERT_TRUE(made);
  EXPECT_TRUE(made->levels().empty());
  made->remove_if_empty();
  EXPECT_TRUE(fs::is_directory(tmp / "have"));
}

TEST(OutputFolder, DotDotLevelsAreNotCountedAsMade) {
  TempDir tmp;
  // Only "x" and "y" are created. The ".." between them is never recorded as a level of its own,
  // and both real folders are removed afterwards.
  auto made = create_output_folder(tmp / "x" / ".." / "y");
  ASSERT_TRUE(made);
  EXPECT_TRUE(fs::is_directory(tmp / "y"));
  made->remove_if_empty();
  EXPECT_FALSE(fs::exists(tmp / "x"));
  EXPECT_FALSE(fs::exists(tmp / "y"));
}

TEST(OutputFolder, AFileInTheWayFailsAndLeavesNothingMade) {
  TempDir tmp;
  test::write_file(tmp / "file", "x");
  // A regular file fails the call with "Not a directory", whether it sits above the target or is
  // the target itself.
  auto under_file = create_output_folder(tmp / "file" / "out");
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error().display(), "I/O error: Not a directory (os error 20)");
  auto is_file = create_output_folder(tmp / "file");
  ASSERT_FALSE(is_file);
  EXPECT_EQ(is_file.error().display(), "I/O error: Not a directory (os error 20)");

  fs::create_directories(tmp / "locked");
  // With read and exec but no write bit for the owner, no entry can be created inside "locked".
  fs::permissions(tmp / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  // Root ignores the permission bits, so the refusal is only checked for other users.
  if (geteuid() != 0) {
    auto denied = create_output_folder(tmp / "locked" / "a" / "b");
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().display(), "I/O error: Permission denied (os error 13)");
  }
}

TEST(OutputFolder, APathWithANulByteIsRefused) {
  // Read up to the NUL, "out<NUL>x" would make and fill the folder "out".
  TempDir tmp;
  auto made = create_output_folder((tmp / "out").string() + std::string(1, '\0') + "x");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().display(), "I/O error: file name contained an unexpected NUL byte");
  // The refused call must not have created the part of the path before the NUL.
  EXPECT_FALSE(fs::exists(tmp / "out"));
}

}  // namespace
}  // namespace corvane
