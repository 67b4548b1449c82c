// The `queue` listing over real folders: the golden story rebuilt in a temporary folder
// (sparse files of the story's sizes), and the listing's edge cases.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app_support.h"
#include "queue_listing.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

void sized_file(const fs::path& path, uint64_t bytes) {
  test::write_file(path, "");
  fs::resize_file(path, bytes);
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(AppQueue, TwoFoldersOfTheGoldenStory) {
  TempDir tmp;
  fs::path books = tmp / "books";
  fs::create_directories(books / "Archive");
  fs::create_directories(books / "Reports");
  sized_file(books / "Archive" / "Budget.xlsx", 2480113);
  sized_file(books / "Archive" / "Forecast.xltx", 98304);
  sized_file(books / "Archive" / "Old.xlsm", 40960);
  sized_file(books / "Reports" / "Budget.xlsx", 3112960);
  sized_file(books / "Reports" / "Sales \"Q3\".xlsm", 1048576);
  sized_file(books / "Reports" /
                 "\xc3\x9c"
                 "bersicht.xlsx",
             999);
  test::write_file(books / "Reports" / "notes.txt", "notes");
  fs::create_symlink("../Archive/Budget.xlsx", books / "Reports" / "Latest.xlsx");

  QueueListing listing =
      build_queue_listing({books / "Archive", books / "Reports", books / "Reports" / "notes.txt", books / "Gone"});
  std::string json = replace_all(queue_listing_json(listing), books.string(), "/srv/books");
  EXPECT_EQ(json, test::golden("queue-two-folders.json"));
}

TEST(AppQueue, EdgeCases) {
  TempDir tmp;
  fs::create_directories(tmp / "a");
  fs::create_directories(tmp / "b");
  sized_file(tmp / "a" / "Book.xlsx", 10);
  sized_file(tmp / "b" / "Book.xlsx", 20);
  sized_file(tmp / "b" / "book.xlsx", 30);

  // The same file twice and once through its folder is listed once; the later of two
  // equal names collides; names that differ only in letter case do not.
  QueueListing listing = build_queue_listing({tmp / "a" / "Book.xlsx", tmp / "b", tmp / "a", tmp / "a" / "Book.xlsx"});
  ASSERT_EQ(listing.files.size(), 3u);
  EXPECT_EQ(listing.files[0].path, (tmp / "a" / "Book.xlsx").string());
  EXPECT_FALSE(listing.files[0].collides);
  EXPECT_EQ(listing.files[1].path, (tmp / "b" / "Book.xlsx").string());
  EXPECT_TRUE(listing.files[1].collides);
  EXPECT_EQ(listing.files[2].path, (tmp / "b" / "book.xlsx").string());
  EXPECT_FALSE(listing.files[2].collides);
  EXPECT_EQ(listing.files[1].source, "b");
  EXPECT_EQ(listing.total_bytes, 60u);
  EXPECT_TRUE(listing.skipped.empty());
}

TEST(AppQueue, WhatIsNotTakenIsTold) {
  TempDir tmp;
  test::write_file(tmp / "report.csv", "x");
  ASSERT_EQ(mkfifo((tmp / "pipe.xlsx").c_str(), 0600), 0);
  QueueListing listing = build_queue_listing({tmp / "report.csv", tmp / "pipe.xlsx", tmp / "gone.xlsx"});
  EXPECT_TRUE(listing.files.empty());
  EXPECT_EQ(listing.skipped, (std::vector<std::string>{
                                 (tmp / "report.csv").string() + ": not a workbook (xlsx, xlsm, xltx, xltm)",
                                 (tmp / "pipe.xlsx").string() + ": not a regular file",
                                 (tmp / "gone.xlsx").string() + ": No such file or directory (os error 2)",
                             }));
}

TEST(AppQueue, APathWithANulByteNamesNoFile) {
  // The system reads a path only up to a NUL byte: "Book.xlsx<NUL>.xlsm" would be listed
  // under a name that is not there and read from Book.xlsx.
  TempDir tmp;
  sized_file(tmp / "Book.xlsx", 5);
  fs::create_directories(tmp / "dir");
  sized_file(tmp / "dir" / "a.xlsx", 7);
  const std::string nul(1, '\0');
  const std::vector<fs::path> given = {(tmp / "Book.xlsx").string() + nul + ".xlsm",
                                       (tmp / "dir").string() + nul + "/../Book.xlsx", (tmp / "dir").string() + nul};
  QueueListing listing = build_queue_listing(given);
  EXPECT_TRUE(listing.files.empty());
  std::vector<std::string> want;
  for (const fs::path& p : given) want.push_back(p.string() + ": file name contained an unexpected NUL byte");
  EXPECT_EQ(listing.skipped, want);
}

}  // namespace
}  // namespace corvane
