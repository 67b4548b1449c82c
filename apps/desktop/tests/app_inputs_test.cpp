/*
 * Exercises how given paths are turned into the workbooks a batch takes and the texts for the
 * paths it passes over, then checks the helpers beside that expansion: the name test, name
 * collisions, path normalisation and output paths. CollectTest builds one temporary tree of
 * folders, links, FIFOs, lock-file and hidden names. Its table gives relative paths that are
 * prefixed with the tree's root, and expects both the combined skip texts and the same skips split
 * into path and reason. Listing failures need a process without root, so a forked child runs the
 * collection and reports back through a pipe as lines of text.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "inputs.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// The UTF-8 bytes of U+FFFD; expected texts show each byte of a path that is not UTF-8 as this
// character.
const std::string kFffd = "\xEF\xBF\xBD";

// The FIFO is made with mode 0644; if mkfifo fails, the assertion message names the path.
void make_fifo(const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0) << p; }

// Converts to native strings so whole vectors compare against expected std::string tables and
// print readably when a check fails.
std::vector<std::string> natives(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const fs::path& p : paths) out.push_back(p.native());
  return out;
}

// One tree for the expansion cases; paths in the cases are relative to its root.
class CollectTest : public testing::Test {
 protected:
  // Each entry serves a case in ExpansionTable; entries that no case lists as taken or skipped are
  // expected to pass silently, such as notes.txt and the lock-file and hidden names under book.
  void SetUp() override {
    fs::path book = dir_ / "book";
    // A folder under a workbook name inside book: the "book" case expects it neither taken nor
    // reported, so folder expansion does not descend into subfolders.
    fs::create_directories(book / "old.xlsx");  // a folder with a workbook name
    for (const char* name : {"a.xlsx", "b.XLSM", "notes.txt", "~$a.xlsx", ".hidden.xlsx"}) write_file(book / name, "x");
    fs::create_directories(dir_ / "case");
    write_file(dir_ / "case" / "a.xlsx", "x");
    write_file(dir_ / "case" / "B.xlsx", "x");
    fs::create_directories(dir_ / "links");
    write_file(dir_ / "links" / "real.xlsx", "x");
    // Inside links, c.xlsx, d.xlsx and e.xlsm are each reported as links not followed, whatever
    // they point to (file, folder, nothing). c.txt is not reported at all because its name is not
    // a workbook's.
    fs::create_symlink(dir_ / "book" / "a.xlsx", dir_ / "links" / "c.xlsx");
    fs::create_symlink(dir_ / "book" / "notes.txt", dir_ / "links" / "c.txt");
    fs::create_symlink(dir_ / "book", dir_ / "links" / "d.xlsx");
    fs::create_symlink(dir_ / "nowhere", dir_ / "links" / "e.xlsm");
    // Given directly, this folder link is followed and its files keep the link's path, unlike
    // links met inside a listed folder.
    fs::create_directory_symlink(dir_ / "book", dir_ / "dirlink");
    fs::create_symlink(dir_ / "book" / "a.xlsx", dir_ / "filelink.xlsx");
    fs::create_symlink(dir_ / "nowhere", dir_ / "broken.xlsx");
    // A link to a link with no workbook extension is still reported as a link not followed rather
    // than as not a workbook, so the link check comes before the name check for given paths.
    fs::create_symlink(dir_ / "filelink.xlsx", dir_ / "linklink");
    write_file(dir_ / "report.csv", "x");
    write_file(dir_ / "~$Book.xlsx", "x");
    write_file(dir_ / "plain.xltx", "x");
    make_fifo(dir_ / "pipe.xlsx");
    fs::create_directories(dir_ / "fifos");
    write_file(dir_ / "fifos" / "ok.xltm", "x");
    // In the fifos folder, only pipe.xlsx is reported; pipe.txt is passed over silently by its
    // name, before its type matters.
    make_fifo(dir_ / "fifos" / "pipe.xlsx");
    make_fifo(dir_ / "fifos" / "pipe.txt");
  }

  // The trailing separator lets case paths be joined by plain string concatenation, which keeps
  // doubled separators and "." as written.
  std::string root() const { return dir_.path().native() + "/"; }

  TempDir dir_;
};

TEST_F(CollectTest, ExpansionTable) {
  struct Case {
    const char* what;
    std::vector<std::string> given;
    std::vector<std::string> files;
    std::vector<std::string> skipped;
    // Directory iteration order is unspecified, so such cases list their skips sorted and the
    // result is sorted before comparing.
    bool listing_order = false;  // skip texts come in the file system's listing order
  };
  // In "byte order within a folder", B.xlsx comes before a.xlsx because 'B' (0x42) sorts before
  // 'a' (0x61). In the ".." case, book/../book/a.xlsx is kept over the earlier-given book/a.xlsx
  // because it comes first in order. In "a folder and its link", book's paths are kept although
  // dirlink was given first.
  const Case cases[] = {
      {"folder: workbooks only, silently", {"book"}, {"book/a.xlsx", "book/b.XLSM"}, {}},
      {"links inside a folder",
       {"links"},
       {"links/real.xlsx"},
       {"links/c.xlsx: symbolic link, not followed", "links/d.xlsx: symbolic link, not followed",
        "links/e.xlsm: symbolic link, not followed"},
       true},
      {"a given link to a folder keeps the link's path", {"dirlink"}, {"dirlink/a.xlsx", "dirlink/b.XLSM"}, {}},
      {"given links that do not lead to a folder",
       {"filelink.xlsx", "broken.xlsx", "linklink"},
       {},
       {"filelink.xlsx: symbolic link, not followed", "broken.xlsx: symbolic link, not followed",
        "linklink: symbolic link, not followed"}},
      {"given files that are no workbooks",
       {"report.csv", "~$Book.xlsx"},
       {},
       {"report.csv: not a workbook (xlsx, xlsm, xltx, xltm)", "~$Book.xlsx: not a workbook (xlsx, xlsm, xltx, xltm)"}},
      {"a missing path", {"missing.xlsx"}, {}, {"missing.xlsx: No such file or directory (os error 2)"}},
      {"a given FIFO", {"pipe.xlsx"}, {}, {"pipe.xlsx: not a regular file"}},
      {"a FIFO under a workbook name in a folder",
       {"fifos"},
       {"fifos/ok.xltm"},
       {"fifos/pipe.xlsx: not a regular file"}},
      {"a given plain file", {"plain.xltx"}, {"plain.xltx"}, {}},
      {"byte order within a folder", {"case"}, {"case/B.xlsx", "case/a.xlsx"}, {}},
      {"sorted across given paths",
       {"plain.xltx", "case/a.xlsx", "book/b.XLSM"},
       {"book/b.XLSM", "case/a.xlsx", "plain.xltx"},
       {}},
      {"one file reached many ways is taken once, as first given",
       {"book//a.xlsx", "book", "book/a.xlsx", "book/", "book/./a.xlsx", "dirlink/a.xlsx"},
       {"book//a.xlsx", "book/b.XLSM"},
       {}},
      {"\"..\" is a plain component: it sorts as a name and the first in order stays",
       {"book/a.xlsx", "book/../book/a.xlsx"},
       {"book/../book/a.xlsx"},
       {}},
      {"a folder and its link", {"dirlink", "book"}, {"book/a.xlsx", "book/b.XLSM"}, {}},
      {"a file with a trailing slash is not a folder",
       {"plain.xltx/"},
       {},
       {"plain.xltx/: Not a directory (os error 20)"}},
      {"skip texts keep the order met",
       {"missing.xlsx", "report.csv", "book", "pipe.xlsx"},
       {"book/a.xlsx", "book/b.XLSM"},
       {"missing.xlsx: No such file or directory (os error 2)", "report.csv: not a workbook (xlsx, xlsm, xltx, xltm)",
        "pipe.xlsx: not a regular file"}},
  };
  for (const Case& c : cases) {
    std::vector<fs::path> given;
    // Both given and expected paths become absolute under the tree, so reported texts, which carry
    // the full path, match exactly.
    for (const std::string& g : c.given) given.push_back(root() + g);
    std::vector<std::string> files, skipped;
    for (const std::string& f : c.files) files.push_back(root() + f);
    for (const std::string& s : c.skipped) skipped.push_back(root() + s);

    CollectedInputs got = collect_input_workbooks(given);
    std::vector<std::string> got_skipped = got.skipped;
    // Only the combined texts are sorted; skipped_inputs keeps its original order, which the
    // index-by-index check below relies on.
    if (c.listing_order) std::sort(got_skipped.begin(), got_skipped.end());
    EXPECT_EQ(natives(got.files), files) << c.what;
    EXPECT_EQ(got_skipped, skipped) << c.what;
    // The same skips taken apart: each path and its reason make its text again.
    ASSERT_EQ(got.skipped_inputs.size(), got.skipped.size()) << c.what;
    for (size_t i = 0; i < got.skipped.size(); ++i) {
      EXPECT_EQ(path_text(got.skipped_inputs[i].path) + ": " + got.skipped_inputs[i].reason, got.skipped[i]) << c.what;
    }
  }
}

TEST(Collect, NothingGivenNothingTaken) {
  CollectedInputs got = collect_input_workbooks({});
  EXPECT_TRUE(got.files.empty());
  EXPECT_TRUE(got.skipped.empty());
}

// For a listed folder, a workbook-named entry that is not UTF-8 is reported, a non-workbook one is
// silent, and valid names are still taken.
TEST(Collect, PathsThatAreNotUtf8AreToldNotTaken) {
  TempDir dir;
  const std::string root = dir.path().native() + "/";
  fs::create_directories(root + "u");
  write_file(root + "u/caf\xE9.xlsx", "x");  // Latin-1 name
  write_file(root + "u/caf\xE9.txt", "x");   // not a workbook either way: no word
  write_file(root + "u/good.xlsx", "x");
  fs::create_directories(root + "bad\xFF");
  write_file(root + "bad\xFF/inside.xlsx", "x");
  write_file(root + "bad\xFF/inside.txt", "x");

  CollectedInputs folder = collect_input_workbooks({root + "u"});
  EXPECT_EQ(natives(folder.files), std::vector<std::string>{root + "u/good.xlsx"});
  EXPECT_EQ(folder.skipped, std::vector<std::string>{root + "u/caf" + kFffd + ".xlsx: path is not valid UTF-8"});

  // Given directly, inside.txt is reported as not a workbook even though its path is not UTF-8,
  // while inside.xlsx and the folder itself get the UTF-8 text. The folder gives one text and no
  // per-entry texts.
  CollectedInputs direct = collect_input_workbooks(
      {root + "u/caf\xE9.xlsx", root + "bad\xFF/inside.xlsx", root + "bad\xFF/inside.txt", root + "bad\xFF"});
  EXPECT_TRUE(direct.files.empty());
  EXPECT_EQ(direct.skipped, (std::vector<std::string>{
                                root + "u/caf" + kFffd + ".xlsx: path is not valid UTF-8",
                                root + "bad" + kFffd + "/inside.xlsx: path is not valid UTF-8",
                                root + "bad" + kFffd + "/inside.txt: not a workbook (xlsx, xlsm, xltx, xltm)",
                                root + "bad" + kFffd + ": path is not valid UTF-8",  // once for the folder
                            }));
}

// Root reads every folder, so the listing failures are made in a child that has given
// up root for the "nobody" account.
std::string collect_unprivileged(const std::vector<fs::path>& given) {
  // The child writes "file" lines and then "skip" lines into the pipe; the parent returns that
  // text, "skip" when the child could not give up root (exit status 77), or "child failed" for any
  // other abnormal end. Groups are dropped before the group id and that before the user id, since
  // after setuid the process can no longer change them. A caller that is not root runs the
  // collection unchanged.
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
    CollectedInputs got = collect_input_workbooks(given);
    std::string out;
    for (const fs::path& f : got.files) out += "file " + f.native() + "\n";
    for (const std::string& s : got.skipped) out += "skip " + s + "\n";
    size_t at = 0;
    // write may take only part of the buffer, so the loop resumes from the byte offset it reached;
    // a zero or failed write ends the child with status 1.
    while (at < out.size()) {
      ssize_t n = write(pipe_fds[1], out.data() + at, out.size() - at);
      if (n <= 0) _exit(1);
      at += static_cast<size_t>(n);
    }
    // _exit ends the child without running atexit handlers or flushing stdio buffers copied from
    // the test process.
    _exit(0);
  }
  // The parent closes its write end so read returns 0 once the child has exited and closed its
  // own.
  close(pipe_fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  // The child is reaped only after the pipe is drained, so a child with more output than the pipe
  // holds is never blocked on write while the parent waits.
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return "child failed";
  if (WEXITSTATUS(status) == 77) return "skip";
  if (WEXITSTATUS(status) != 0) return "child failed";
  return out;
}

TEST(Collect, FoldersThatCannotBeListedOrWhoseEntriesCannotBeRead) {
  TempDir dir;
  const std::string root = dir.path().native() + "/";
  fs::create_directories(root + "locked");
  write_file(root + "locked/a.xlsx", "x");
  fs::create_directories(root + "noexec");  // readable, not searchable: entries cannot be read
  write_file(root + "noexec/a.xlsx", "x");
  write_file(root + "noexec/b.xlsm", "x");
  write_file(root + "noexec/notes.txt", "x");
  fs::create_directories(root + "fine");
  write_file(root + "fine/b.xlsx", "x");
  // The test root and fine must be searchable by the unprivileged child, whatever mode the
  // temporary directory was made with.
  chmod(dir.path().c_str(), 0755);
  chmod((root + "fine").c_str(), 0755);
  chmod((root + "locked").c_str(), 0000);
  // Mode 0444 allows listing names but not reaching the entries, so each workbook-named entry
  // fails when it is examined.
  chmod((root + "noexec").c_str(), 0444);

  std::string out = collect_unprivileged({root + "locked", root + "noexec", root + "fine"});
  // Permissions are restored before the possible skip below, so the tree can be removed whether
  // the test runs or not.
  chmod((root + "locked").c_str(), 0755);
  chmod((root + "noexec").c_str(), 0755);
  if (out == "skip") GTEST_SKIP() << "cannot give up root here";

  // The output lists the taken files first, then the skips in the order met. The noexec failures
  // carry the folder's path, not the entry's.
  EXPECT_EQ(out, "file " + root + "fine/b.xlsx\n" + "skip " + root + "locked: Permission denied (os error 13)\n" +
                     "skip " + root + "noexec: Permission denied (os error 13)\n" +  // once per workbook name,
                     "skip " + root + "noexec: Permission denied (os error 13)\n");  // none for notes.txt
}

TEST(WorkbookFileName, ByNameAlone) {
  struct Case {
    const char* path;
    bool accepted;
  };
  // The check is by text alone: the four extensions match in any letter case, while lock-file
  // ("~$") and hidden (".") names, non-UTF-8 names and paths ending in ".." are refused.
  const Case cases[] = {
      {"Book.xlsx", true},
      {"X.XLTM", true},
      {"a.b.xlsx", true},
      {"/in/Book.xLsM", true},
      {"/in/B\xC3\xBC"
       "cher.xltx",
       true},
      {"in/Book.xlsx/", true},         // a trailing separator does not count
      {"a\\b.xlsx", true},             // a backslash is part of the name
      {"/does/not/exist.xlsm", true},  // never touches the file system
      {"xlsx", false},
      {".xlsx", false},
      {"Book.", false},
      {"Book.xlsx.bak", false},
      {"Book.xlsb", false},
      {"Book.xls", false},
      {"Book.xlsx ", false},
      {"~$Book.xlsx", false},
      {"/in/.hidden.xlsx", false},
      {"caf\xE9.xlsx", false},  // not UTF-8
      {"in/Book.xlsx/..", false},
      {"/", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_workbook_file_name(c.path), c.accepted) << c.path;
}

TEST(NameCollisions, LaterPathsWithAnEarlierNameInPathOrder) {
  struct Case {
    std::vector<std::string> paths;
    std::vector<std::string> collisions;
  };
  // In the second case, the component order is /w/Book.xlsx, /x/Book.xlsx, /x/Other.xlsx,
  // /z/Book.xlsx, so /x/Book.xlsx and /z/Book.xlsx repeat an earlier name. In the /a-b case, byte
  // order would put '-' (0x2D) before '/' (0x2F), but comparing components puts "a" before "a-b",
  // so /a-b/Book.xlsx is the later one.
  const Case cases[] = {
      {{"/y/Book.xlsx", "/x/Book.xlsx"}, {"/y/Book.xlsx"}},
      {{"/z/Book.xlsx", "/w/Book.xlsx", "/x/Book.xlsx", "/x/Other.xlsx"}, {"/x/Book.xlsx", "/z/Book.xlsx"}},
      {{"/x/Book.xlsx", "/y/book.xlsx"}, {}},                      // letter case differs: no collision
      {{"/a-b/Book.xlsx", "/a/b/Book.xlsx"}, {"/a-b/Book.xlsx"}},  // component order decides which is later
      {{"/x/Book.xlsx/", "/y/Book.xlsx"}, {"/y/Book.xlsx"}},       // trailing separator does not hide a name
      {{"/", "/x/..", "/y/Book.xlsx"}, {}},                        // paths without a name are passed over
      {{}, {}},
  };
  for (const Case& c : cases) {
    std::vector<fs::path> paths(c.paths.begin(), c.paths.end());
    EXPECT_EQ(natives(find_name_collisions(paths)), c.collisions) << testing::PrintToString(c.paths);
  }
}

TEST(NormalisePath, ExistingMissingAndLinkedPaths) {
  TempDir dir;
  const std::string root = dir.path().native() + "/";
  // Expected values are built on the normalised temporary root, since the root as given need not
  // be in resolved form.
  const std::string real = normalise_path(dir.path()).native();
  fs::create_directories(root + "deep/book");
  write_file(root + "deep/book/a.xlsx", "x");
  fs::create_directory_symlink(root + "deep/book", root + "link");

  struct Case {
    std::string given;
    std::string expected;
  };
  // Missing tails are kept after the deepest part that resolves. A ".." after a link resolves from
  // the link's target. When ".." follows a missing component, the path comes back exactly as
  // given.
  const Case cases[] = {
      {root + "deep/book/a.xlsx", real + "/deep/book/a.xlsx"},
      {root + "deep//book/./a.xlsx", real + "/deep/book/a.xlsx"},
      {root + "link/a.xlsx", real + "/deep/book/a.xlsx"},
      {root + "deep/new", real + "/deep/new"},  // missing folder under an existing one
      {root + "deep/new/deeper/", real + "/deep/new/deeper"},
      {root + "link/../new", real + "/deep/new"},                // ".." is the link target's parent
      {root + "deep/book/a.xlsx/", real + "/deep/book/a.xlsx"},  // trailing separator on a file
      {root + "missing/../new", root + "missing/../new"},        // nothing resolves past a missing ".."
      {"no-such-relative-name-here", "no-such-relative-name-here"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normalise_path(c.given).native(), c.expected) << c.given;
  // The resolved root is absolute, so every expected value above is an absolute path.
  EXPECT_EQ(real.front(), '/');
}

TEST(NormalisePath, InsertAnswersWhetherTheFileWasNew) {
  TempDir dir;
  const std::string root = dir.path().native() + "/";
  fs::create_directories(root + "book");
  write_file(root + "book/a.xlsx", "x");
  fs::create_directory_symlink(root + "book", root + "link");

  PathSet set;
  EXPECT_TRUE(insert_normalised_path(set, root + "book/a.xlsx"));
  EXPECT_FALSE(insert_normalised_path(set, root + "link/a.xlsx"));
  EXPECT_FALSE(insert_normalised_path(set, root + "book//./a.xlsx"));
  EXPECT_TRUE(insert_normalised_path(set, root + "book/b.xlsx"));  // not there yet, still a path
  EXPECT_FALSE(insert_normalised_path(set, root + "link/b.xlsx"));
  EXPECT_EQ(set.size(), 2u);
}

TEST(OutputPath, InputNameInsideTheOutputFolder) {
  struct Case {
    std::string input;
    std::string output_dir;
    std::string expected;
  };
  // The input's file name is joined onto the output folder; a trailing separator or "." on the
  // input does not hide the name, and a relative folder stays relative.
  const Case cases[] = {
      {"/in/Book.xlsm", "/out", "/out/Book.xlsm"},  {"/in/Book.xlsm", "/out/", "/out/Book.xlsm"},
      {"/in/Book.xlsm/", "/out", "/out/Book.xlsm"}, {"/in/./Book.xlsm/.", "/out", "/out/Book.xlsm"},
      {"Book.xlsx", "out", "out/Book.xlsx"},
  };
  for (const Case& c : cases) {
    Result<fs::path> got = output_path_for(c.input, c.output_dir);
    ASSERT_TRUE(got) << c.input;
    EXPECT_EQ(got->native(), c.expected) << c.input;
  }

  struct Bad {
    std::string input;
    std::string display;
  };
  // Inputs with no file name fail with a Package error. The display shows the path as given, so
  // the empty path leaves two spaces and a byte that is not UTF-8 shows as U+FFFD.
  const Bad bad[] = {
      {"/", "invalid package: / has no file name to write"},
      {"/in/..", "invalid package: /in/.. has no file name to write"},
      {"", "invalid package:  has no file name to write"},
      {"/in\xFF/..", "invalid package: /in" + kFffd + "/.. has no file name to write"},
  };
  for (const Bad& b : bad) {
    Result<fs::path> got = output_path_for(b.input, "/out");
    ASSERT_FALSE(got) << b.input;
    EXPECT_EQ(got.error().kind(), ErrorKind::Package);
    EXPECT_EQ(got.error().display(), b.display);
  }
}

}  // namespace
}  // namespace corvane
