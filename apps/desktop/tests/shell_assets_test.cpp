// Stored page files: the generated table, decompression and MIME types, and the embed
// tool's refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "assets.h"
#include "mime.h"
#include "shell_test_assets.h"

namespace corvane {
namespace {

// Reads in binary into a string, so sizes and contents compare byte for byte with the table's.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The generated table must hold exactly three entries: two page files from SHELL_PAGE_DIR and one
// file made during the build. Each is looked up by bare name and checked for type, size and
// content.
TEST(AssetsTest, TableHoldsEachFileCompressedUnderItsNameAndType) {
  AssetTable table = shell_test_assets();
  ASSERT_EQ(table.size(), 3u);
  struct Case {
    const char* name;
    const char* mime;
    std::filesystem::path source;
  };
  const std::vector<Case> cases = {
      {"index.html", "text/html", std::filesystem::path(SHELL_PAGE_DIR) / "index.html"},
      {"main.js", "text/javascript", std::filesystem::path(SHELL_PAGE_DIR) / "main.js"},
      {"made_at_build.js", "text/javascript", SHELL_GENERATED_FILE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Asset* asset = find_asset(table, c.name);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->mime_type, c.mime);
    std::string original = read_all(c.source);
    EXPECT_EQ(asset->original_size, original.size());
    // A differing length only shows the bytes are not stored raw. Whether they decompress is
    // checked next.
    EXPECT_NE(asset->brotli.size(), original.size());  // stored as a stream, not raw
    // Decompression must reproduce the source file exactly, not merely its length.
    auto bytes = decompress_asset(*asset);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, original);
  }
}

// find_asset does no normalisation: no leading slash, case folding, query stripping, extension
// guessing or directory prefix.
TEST(AssetsTest, LookupIsExact) {
  AssetTable table = shell_test_assets();
  for (const char* miss : {"", "/index.html", "INDEX.HTML", "index.html?x", "index", "shell_page/main.js"}) {
    EXPECT_EQ(find_asset(table, miss), nullptr) << miss;
  }
}

// decompress_asset must compare its output against original_size in both directions. It must also
// answer nullopt for a stream cut in half or replaced by junk, rather than returning partial
// bytes.
TEST(AssetsTest, DamagedOrMisSizedStreamIsRefused) {
  const Asset& good = *find_asset(shell_test_assets(), "index.html");
  std::vector<uint8_t> bytes(good.brotli.begin(), good.brotli.end());

  Asset short_size = good;
  short_size.original_size -= 1;
  EXPECT_FALSE(decompress_asset(short_size).has_value());

  Asset long_size = good;
  long_size.original_size += 1;
  EXPECT_FALSE(decompress_asset(long_size).has_value());

  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2));
  Asset truncated = good;
  truncated.brotli = cut;
  EXPECT_FALSE(decompress_asset(truncated).has_value());

  std::vector<uint8_t> junk(bytes.size(), 0xff);
  Asset garbage = good;
  garbage.brotli = junk;
  EXPECT_FALSE(decompress_asset(garbage).has_value());
}

// The type comes from the last extension of the final path component, in any letter case. A bare
// dot-name, a trailing dot, an extension on a directory, or an unknown extension such as gz or
// xlsx gives an empty string.
TEST(MimeTest, TypesByExtension) {
  struct Case {
    const char* path;
    const char* mime;
  };
  const std::vector<Case> cases = {
      {"index.html", "text/html"},
      {"main.js", "text/javascript"},
      {"MAIN.JS", "text/javascript"},
      {"lib.mjs", "text/javascript"},
      {"style.css", "text/css"},
      {"icon.svg", "image/svg+xml"},
      {"data.json", "application/json"},
      {"ui/theme.js", "text/javascript"},
      {"archive.tar.gz", ""},
      {"noextension", ""},
      {".js", ""},
      {"dir.js/file", ""},
      {"trailing.", ""},
      {"book.xlsx", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(mime_type_for_path(c.path), c.mime) << c.path;
}

// JSON and SVG count as text here alongside the text/ types. Binary image and font types do not.
TEST(MimeTest, TextTypesDeclareUtf8) {
  for (const char* t : {"text/html", "text/javascript", "text/css", "application/json", "image/svg+xml"}) {
    EXPECT_TRUE(is_text_mime_type(t)) << t;
  }
  for (const char* t : {"image/png", "font/woff2", "image/x-icon"}) EXPECT_FALSE(is_text_mime_type(t)) << t;
}

// Builds one shell command: the tool, the name "f", the output .cpp and .h paths inside out, then
// each input, all single-quoted. stderr is discarded, and the std::system status is returned,
// which is zero only on success.
int run_tool(const std::vector<std::string>& files, const std::filesystem::path& out) {
  std::string cmd =
      std::string("'") + EMBED_TOOL + "' f '" + (out / "f.cpp").string() + "' '" + (out / "f.h").string() + "'";
  for (const std::string& f : files) cmd += " '" + f + "'";
  cmd += " 2>/dev/null";
  return std::system(cmd.c_str());
}

// The first run shows that served types succeed, an empty file included. Each later run must fail:
// an unserved extension, two inputs sharing the name main.js from different folders, or a file
// that does not exist.
TEST(EmbedToolTest, RefusesUnservedTypesDuplicateNamesAndMissingFiles) {
  // The process id keeps concurrent test runs from sharing a folder.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("corvane-embed-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  std::ofstream(dir / "a" / "main.js") << "1";
  std::ofstream(dir / "b" / "main.js") << "2";
  std::ofstream(dir / "a" / "tool.exe") << "3";
  std::ofstream(dir / "a" / "empty.css");

  EXPECT_EQ(run_tool({(dir / "a" / "main.js").string(), (dir / "a" / "empty.css").string()}, dir), 0);
  EXPECT_NE(run_tool({(dir / "a" / "tool.exe").string()}, dir), 0);
  EXPECT_NE(run_tool({(dir / "a" / "main.js").string(), (dir / "b" / "main.js").string()}, dir), 0);
  EXPECT_NE(run_tool({(dir / "a" / "missing.js").string()}, dir), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace corvane
