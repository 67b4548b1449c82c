// Helpers for the engine's tests: the member table inspection would record for an
// archive made by ZipBuilder (computed from the builder's own data, not read back), and
// whole runs of the engine on a workbook in a folder of its own. The run of one workbook
// is support/test_run.h.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/run.h"
#include "engine/result.h"
#include "package/inspect.h"
#include "support/temp_dir.h"
#include "support/test_run.h"
#include "support/zip_builder.h"

namespace corvane::test {

// One PartEntry per builder entry in central directory order: name, size, CRC-32, BLAKE3
// digest and directory flag of the entry's data; no kind or content type.
std::vector<PartEntry> member_table(const ZipBuilder& zip);

// A source folder and an output folder, and the engine run on one workbook in them.
struct Bench {
  TempDir dir;
  std::filesystem::path in = dir / "in";
  std::filesystem::path out = dir / "out";
  RunOptions options = TestRun::with_stop_flag();
  RecordingSink sink;

  Bench();
  void stop() { options.stop_flag->store(true); }

  // Writes a source workbook into the source folder.
  std::filesystem::path source(const std::string& bytes, const std::string& name = "book.xlsx");

  // process_workbook on `source`: `length` is the size the job read (the file's size when
  // absent), `output` the output path (the output folder and the source's name).
  WorkbookResult run(const std::filesystem::path& source, std::optional<uint64_t> length = std::nullopt,
                     std::optional<std::filesystem::path> output = std::nullopt);
};

// The reason of an Unchanged outcome or the text of a Failed one; empty for Shrunk.
std::string text_of(const Outcome& outcome);

// The names in a folder that begin with ".tmp" (candidates left behind).
std::vector<std::string> temporaries(const std::filesystem::path& folder);

// Overwrites a file in place (same inode, no truncation), as another program saving over
// it would.
void overwrite_in_place(const std::filesystem::path& path, const std::string& bytes);

}  // namespace corvane::test
