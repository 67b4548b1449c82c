// The whole engine on any bytes: the input is written as a workbook file into a folder of
// its own and process_workbook runs on it with all ten reductions, no threshold and small
// limits, into another folder. Whatever the input, exactly one result is written (for
// this workbook, with sizes that never show a copy larger than its source), no candidate
// is left behind, nothing but the published copy is in the output folder, and a published
// copy is smaller than its source and passes the strict inspection.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "base/run.h"
#include "engine/engine.h"
#include "engine/result.h"
#include "package/inspect.h"
#include "platform/file.h"
#include "reductions/registry.h"

namespace fs = std::filesystem;
using namespace corvane;

namespace {

[[noreturn]] void failed(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "fuzz_process_workbook: %s %s\n", what, detail.c_str());
  std::abort();
}

// The two folders of the run, made once and removed when the fuzzer exits.
struct Folders {
  fs::path root;
  fs::path in;
  fs::path out;

  Folders() {
    std::string pattern = (fs::temp_directory_path() / "fuzz_process_workbook.XXXXXX").string();
    if (!mkdtemp(pattern.data())) failed("mkdtemp failed");
    root = pattern;
    in = root / "in";
    out = root / "out";
    fs::create_directories(in);
    fs::create_directories(out);
  }
  ~Folders() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Folders& folders() {
  static Folders f;
  return f;
}

PackageLimits small_limits() {
  PackageLimits limits;
  limits.max_input_bytes = 8u << 20;
  limits.max_output_bytes = 16u << 20;
  limits.max_member_bytes = 8u << 20;
  limits.max_total_bytes = 16u << 20;
  limits.max_metadata_part_bytes = 1u << 20;
  limits.max_total_metadata_bytes = 4u << 20;
  limits.max_drawing_part_bytes = 1u << 20;
  limits.max_total_drawing_bytes = 4u << 20;
  limits.max_workbook_part_bytes = 1u << 20;
  limits.max_workbook_xml_events = 200'000;
  limits.max_metadata_xml_events = 100'000;
  return limits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Folders& dirs = folders();
  const fs::path source = dirs.in / "book.xlsx";
  const fs::path output = dirs.out / "book.xlsx";
  {
    std::ofstream f(source, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!f) failed("cannot write the input");
  }
  auto file = File::open_read(source);
  if (!file) failed("cannot open the input");

  RunOptions options;
  options.output_dir = dirs.out;
  const auto& ids = all_reduction_ids();
  options.reductions = ReductionSet(ids.begin(), ids.end());
  options.limits = small_limits();
  options.min_saving_fraction = 0;
  NullSink sink;

  // Filled with what the engine never writes, so that a path that writes no result shows.
  WorkbookResult result;
  result.outcome = Outcome::Failed{"no result", FailureKind::NameTaken};
  process_workbook(result, source, std::move(*file), output, options, size, sink);

  if (result.path != source) failed("no result for this workbook");
  if (auto* f = result.outcome.failed(); f && f->why == FailureKind::NameTaken) failed("no result written");
  if (result.outcome.failed() && result.outcome.failed()->error.empty()) failed("a failure without a message");
  if (result.after_bytes > result.before_bytes) failed("a copy larger than its source");

  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dirs.out)) {
    ++files;
    if (e.path().filename().string().starts_with(".tmp")) failed("a candidate was left behind");
    if (e.path() != output) failed("an unexpected file:", e.path().string());
  }
  if (result.outcome.shrunk()) {
    if (files != 1) failed("a published copy is missing");
    if (fs::file_size(output) != result.after_bytes || result.after_bytes >= size) failed("wrong sizes");
    auto copy = File::open_read(output);
    if (!copy) failed("cannot open the copy");
    uint8_t last_percent = 0;
    RunContext ctx{last_percent, sink, output, options};
    auto inspected = inspect_package(*copy, options.limits, ctx);
    if (!inspected) failed("the published copy fails inspection:", inspected.error().display());
    fs::remove(output);
  } else if (files != 0) {
    failed("a file was written for an unpublished copy");
  } else if (!result.savings.empty()) {
    failed("savings without a copy");
  }
  return 0;
}
