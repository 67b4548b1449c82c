/*
 * Tests candidate files and LimitedOutput on real files in temporary folders. create_candidate
 * makes an empty ".tmp" file with a six-character name, drawn from a CandidateNames source;
 * ScriptedNames replaces that source here to force collisions. publish renames the candidate to
 * the output name and never replaces an existing name, and a candidate dropped unpublished is
 * deleted. The LimitedOutput cases check that writes and seeks past the limit are refused whole,
 * leave the position unchanged, and that the file's own errors pass through.
 */
#include "engine/candidate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <cerrno>

#include "platform/limited_output.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Hands out names from a list (the last one forever) and records reseeds.
class ScriptedNames final : public CandidateNames {
 public:
  explicit ScriptedNames(std::vector<std::string> names) : names_(std::move(names)) {}
  std::string next() override {
    ++drawn;
    // Clamping to the last name lets a one-name list repeat forever, as the 65536-attempt test
    // needs.
    std::string n = names_[std::min(index_, names_.size() - 1)];
    ++index_;
    return n;
  }
  // Records the attempt the reseed precedes: after three draws `drawn` is 3, so the reseed is
  // recorded as 4.
  void reseed() override { reseeded_before.push_back(drawn + 1); }

  uint32_t drawn = 0;
  std::vector<uint32_t> reseeded_before;  // the attempt each reseed preceded

 private:
  std::vector<std::string> names_;
  size_t index_ = 0;
};

// Sorted file names only, so listings compare equal whatever order the directory yields.
std::vector<fs::path> listing(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CreateCandidate, MakesAnEmptyFileNamedTmpAndSixLettersOrDigits) {
  TempDir dir;
  auto c = create_candidate(dir.path());
  ASSERT_TRUE(c) << c.error().text();
  const std::string name = c->path().filename().string();
  ASSERT_EQ(name.size(), 10u);
  EXPECT_EQ(name.substr(0, 4), ".tmp");
  for (char ch : name.substr(4)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch))) << name;
  EXPECT_EQ(c->path().parent_path(), dir.path());
  EXPECT_EQ(*c->file().length(), 0u);
  EXPECT_FALSE(c->published());
}

// Four existing names force four collisions, and the fifth draw, EEEEEE, succeeds. The reseed
// comes after three failures, before the fourth attempt, and the existing file keeps its contents.
TEST(CreateCandidate, SkipsNamesThatExistAndReseedsBeforeTheFourthAttempt) {
  TempDir dir;
  for (const char* n : {".tmpAAAAAA", ".tmpBBBBBB", ".tmpCCCCCC", ".tmpDDDDDD"}) test::write_file(dir / n, "keep");
  ScriptedNames names({"AAAAAA", "BBBBBB", "CCCCCC", "DDDDDD", "EEEEEE"});
  auto c = create_candidate(dir.path(), names);
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(c->path(), dir / ".tmpEEEEEE");
  EXPECT_EQ(names.drawn, 5u);
  EXPECT_EQ(names.reseeded_before, std::vector<uint32_t>{4});
  EXPECT_EQ(test::read_file(dir / ".tmpAAAAAA"), "keep");
}

// Every draw collides with the one existing file. The test expects exactly 65536 draws, a single
// reseed, and nothing left behind.
TEST(CreateCandidate, GivesUpAfter65536NamesThatExist) {
  TempDir dir;
  test::write_file(dir / ".tmpXXXXXX", "keep");
  ScriptedNames names({"XXXXXX"});
  auto c = create_candidate(dir.path(), names);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().text(), "too many temporary files exist");
  EXPECT_EQ(names.drawn, 65536u);
  EXPECT_EQ(names.reseeded_before, std::vector<uint32_t>{4});
  EXPECT_EQ(listing(dir.path()), std::vector<fs::path>{".tmpXXXXXX"});
}

TEST(CreateCandidate, StopsAtOnceOnAnyOtherError) {
  TempDir dir;
  test::write_file(dir / "file", "");
  struct Case {
    fs::path folder;
    std::string name;
    int code;
    uint32_t drawn;  // a folder that cannot be opened is refused before any name is drawn
  };
  // The folder errors come before any draw. The 300-character name fails only once the file is
  // created, after one draw, and it is not retried as a collision would be.
  const Case cases[] = {
      {dir / "missing", "AAAAAA", ENOENT, 0},
      {dir / "file", "AAAAAA", ENOTDIR, 0},
      {dir.path(), std::string(300, 'A'), ENAMETOOLONG, 1},
  };
  for (const auto& c : cases) {
    ScriptedNames names({c.name});
    auto r = create_candidate(c.folder, names);
    ASSERT_FALSE(r) << c.folder;
    EXPECT_EQ(r.error().os_code, c.code) << c.folder;
    EXPECT_EQ(names.drawn, c.drawn) << c.folder;
  }
  EXPECT_TRUE(listing(dir.path()) == std::vector<fs::path>{"file"});
}

TEST(Candidate, IsDeletedWhenDroppedUnpublished) {
  TempDir dir;
  fs::path path;
  {
    auto c = create_candidate(dir.path());
    ASSERT_TRUE(c);
    path = c->path();
    ASSERT_TRUE(c->file().write_all_at(0, "data", 4));
    Candidate moved = std::move(*c);  // the moved-from owner must not delete it
    EXPECT_TRUE(fs::exists(path));
  }
  // Both Candidate objects are destroyed here. Only the moved-to one still owns the file, and it
  // removes it.
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(listing(dir.path()).empty());
}

// Once published, the candidate is marked so and its file is closed, so leaving the scope deletes
// nothing.
TEST(Publish, RenamesTheCandidateToTheOutputAndKeepsIt) {
  TempDir dir;
  fs::path out = dir / "book.xlsx";
  {
    auto c = create_candidate(dir.path());
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->file().write_all_at(0, "smaller", 7));
    auto r = publish(*c, out);
    ASSERT_TRUE(r) << r.error().error.text();
    EXPECT_TRUE(c->published());
    EXPECT_FALSE(c->file().is_open());
  }
  EXPECT_EQ(listing(dir.path()), std::vector<fs::path>{"book.xlsx"});
  EXPECT_EQ(test::read_file(out), "smaller");
  struct stat st;
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0777, 0600u);  // readable like any file the user saves
}

// An existing file and an existing folder both give EEXIST with name_exists set. ENAMETOOLONG
// shows another failure is told apart from them. In each case the existing entries stay untouched
// and the candidate is gone once its scope ends.
TEST(Publish, NeverReplacesAndTellsAnExistingNameFromOtherFailures) {
  TempDir dir;
  test::write_file(dir / "book.xlsx", "original");
  fs::create_directory(dir / "sub");
  struct Case {
    fs::path out;
    bool name_exists;
    int code;
  };
  const Case cases[] = {
      {dir / "book.xlsx", true, EEXIST},
      {dir / "sub", true, EEXIST},  // a folder of that name is never replaced either
      // A name the folder cannot hold: refused for a reason other than an existing name.
      {dir / std::string(300, 'n'), false, ENAMETOOLONG},
  };
  for (const auto& c : cases) {
    {
      auto cand = create_candidate(dir.path());
      ASSERT_TRUE(cand);
      ASSERT_TRUE(cand->file().write_all_at(0, "new", 3));
      auto r = publish(*cand, c.out);
      ASSERT_FALSE(r) << c.out;
      EXPECT_EQ(r.error().name_exists, c.name_exists) << c.out;
      EXPECT_EQ(r.error().error.os_code, c.code) << c.out;
      EXPECT_FALSE(cand->published());
    }
    EXPECT_EQ(test::read_file(dir / "book.xlsx"), "original") << c.out;
    EXPECT_EQ(listing(dir.path()), (std::vector<fs::path>{"book.xlsx", "sub"})) << c.out;
  }
}

// The folder is moved after the candidate was made in it: the copy is published into the
// moved folder, or the candidate deleted from it, and nothing appears at the old path.
TEST(Candidate, StaysWithItsFolderWhenTheFolderMoves) {
  for (bool publishes : {true, false}) {
    SCOPED_TRACE(publishes ? "published" : "discarded");
    TempDir dir;
    fs::create_directory(dir / "out");
    {
      auto c = create_candidate(dir / "out");
      ASSERT_TRUE(c) << c.error().text();
      ASSERT_TRUE(c->file().write_all_at(0, "smaller", 7));
      // The folder is renamed while the candidate is open; the old path is still given to publish.
      fs::rename(dir / "out", dir / "moved");
      if (publishes) {
        auto r = publish(*c, dir / "out" / "book.xlsx");
        ASSERT_TRUE(r) << r.error().error.text();
      }
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
    if (publishes) {
      EXPECT_EQ(listing(dir / "moved"), std::vector<fs::path>{"book.xlsx"});
      EXPECT_EQ(test::read_file(dir / "moved" / "book.xlsx"), "smaller");
    } else {
      EXPECT_TRUE(listing(dir / "moved").empty());
    }
  }
}

// A file at the end of the folder used as the candidate's file, so LimitedOutput is
// exercised on a real descriptor.
struct OutputFile {
  // Declared before `file`, so the folder exists when the file is made and outlives it on
  // destruction.
  TempDir dir;
  File file;
  OutputFile() : file(std::move(*create_new_file(dir / "out"))) {}
  std::string bytes() const { return test::read_file(dir / "out"); }
};

// Each case writes `at` bytes and then `size` more. A write that would pass 100 is refused whole,
// leaving position and length at `at`. At 100 even one byte is refused, while zero bytes pass.
TEST(LimitedOutput, WritesUpToTheLimitAndNotOneByteMore) {
  struct Case {
    uint64_t at;
    size_t size;
    bool ok;
    uint64_t position_after;
    uint64_t length_after;
  };
  // limit 100 throughout
  const Case cases[] = {
      {50, 60, false, 50, 50},   // would pass the limit: nothing of it is written
      {50, 50, true, 100, 100},  // ends exactly at the limit
      {0, 100, true, 100, 100}, {0, 101, false, 0, 0}, {100, 1, false, 100, 100}, {100, 0, true, 100, 100},
  };
  for (const auto& c : cases) {
    OutputFile f;
    LimitedOutput out(f.file, 100);
    ASSERT_TRUE(out.write_all(std::string(c.at, 'a')));
    auto r = out.write_all(std::string(c.size, 'b'));
    const std::string label = std::to_string(c.size) + " at " + std::to_string(c.at);
    EXPECT_EQ(bool(r), c.ok) << label;
    if (!r) {
      EXPECT_EQ(r.error().text(), "output byte limit exceeded") << label;
      EXPECT_EQ(r.error().os_code, 0) << label;
    }
    EXPECT_EQ(out.position(), c.position_after) << label;
    EXPECT_EQ(f.bytes().size(), c.length_after) << label;
  }
}

// From::End is relative to the 80-byte file: +20 reaches 100 and is allowed, +21 would be 101 and
// is refused, and -30 lands on 50.
TEST(LimitedOutput, SeeksWithinTheLimitOnly) {
  struct Case {
    LimitedOutput::From from;
    int64_t offset;
    bool ok;
    uint64_t position_after;
  };
  // A file of 80 bytes, limit 100, position 80 before each seek.
  const Case cases[] = {
      {LimitedOutput::From::Start, 100, true, 100}, {LimitedOutput::From::Start, 101, false, 80},
      {LimitedOutput::From::Start, 0, true, 0},     {LimitedOutput::From::End, 0, true, 80},
      {LimitedOutput::From::End, 20, true, 100},    {LimitedOutput::From::End, 21, false, 80},
      {LimitedOutput::From::End, -30, true, 50},
  };
  for (const auto& c : cases) {
    OutputFile f;
    LimitedOutput out(f.file, 100);
    ASSERT_TRUE(out.write_all(std::string(80, 'a')));
    auto r = out.seek(c.from, c.offset);
    const std::string label = std::to_string(static_cast<int>(c.from)) + "/" + std::to_string(c.offset);
    EXPECT_EQ(bool(r), c.ok) << label;
    if (r) EXPECT_EQ(*r, c.position_after) << label;
    else EXPECT_EQ(r.error().text(), "output seek exceeds byte limit") << label;
    EXPECT_EQ(out.position(), c.position_after) << label;
    auto asked = out.stream_position();
    ASSERT_TRUE(asked) << label;
    // The file is asked directly, so this checks the descriptor moved with position() and that a
    // refused seek left it where it was.
    EXPECT_EQ(*asked, c.position_after) << label;  // the file agrees with `position`
  }
}

// If the refused seek had moved the descriptor to 1000, these 50 bytes would land past the limit.
// They land at 50, making exactly 100 bytes.
TEST(LimitedOutput, AFailedSeekCannotLetLaterWritesPassTheLimit) {
  OutputFile f;
  LimitedOutput out(f.file, 100);
  ASSERT_TRUE(out.write_all(std::string(50, 'a')));
  ASSERT_FALSE(out.seek(LimitedOutput::From::Start, 1000));
  ASSERT_TRUE(out.write_all(std::string(50, 'b')));
  EXPECT_EQ(f.bytes(), std::string(50, 'a') + std::string(50, 'b'));
}

TEST(LimitedOutput, StreamPositionPastTheLimitFails) {
  OutputFile f;
  LimitedOutput out(f.file, 10);
  ASSERT_TRUE(out.write_all("12345"));
  // The descriptor is put at 11, past the limit of 10, while position() still says 5.
  // stream_position refuses to report that offset.
  ASSERT_TRUE(f.file.seek(11, SEEK_SET));  // moved behind the writer's back
  auto r = out.stream_position();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "output seek exceeds byte limit");
  EXPECT_EQ(out.position(), 5u);
}

// /dev/full fails writes with ENOSPC while the limit of 1000 is far off, so the error is the
// file's own. Systems without the device skip the test.
TEST(LimitedOutput, PassesTheFilesOwnErrorsThrough) {
  int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  File full(fd);
  LimitedOutput out(full, 1000);
  auto r = out.write_all("x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().os_code, ENOSPC);
  EXPECT_TRUE(out.flush());
}

}  // namespace
}  // namespace corvane
