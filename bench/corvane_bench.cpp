// corvane-bench --out DIR [--reductions LIST] [--min-saving PERCENT] [--jobs N] [--workers W] FILE...
//
// Runs the engine on each workbook, N at a time, on a oneTBB arena of W threads (default
// all cores) that the engine also gets as its pool for the chunks of a large member's
// deflate, and prints one JSON object per line per
// workbook as it finishes, then one summary line. LIST is comma-separated reduction ids
// or one of the keywords all, lossless, none (default all), read as the window's run
// command reads them.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <vector>

#include "base/run.h"
#include "engine/engine.h"
#include "engine/result.h"
#include "platform/file.h"
#include "reductions/registry.h"
#include "tbb_parallel_runner.h"

namespace fs = std::filesystem;
using corvane::ReductionSet;
using Json = nlohmann::ordered_json;

namespace {

struct Args {
  fs::path out;
  ReductionSet reductions;
  double min_saving_percent = 2.0;
  unsigned jobs = 1;
  unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  std::vector<fs::path> files;
};

[[noreturn]] void usage(const std::string& why) {
  std::cerr
      << "corvane-bench: " << why << "\n"
      << "usage: corvane-bench --out DIR [--reductions LIST] [--min-saving PERCENT] [--jobs N] [--workers W] FILE...\n";
  std::exit(2);
}

// The comma-separated items (empty ones passed over), read as the run command reads them.
ReductionSet parse_reductions(const std::string& list) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!item.empty()) items.push_back(std::move(item));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  auto set = corvane::parse_reduction_selection(items);
  if (!set) usage("unknown reduction: " + set.error());
  return *set;
}

Args parse_args(int argc, char** argv) {
  Args a;
  a.reductions = parse_reductions("all");
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--out") a.out = value();
    else if (arg == "--reductions") a.reductions = parse_reductions(value());
    else if (arg == "--min-saving") a.min_saving_percent = std::stod(value());
    else if (arg == "--jobs") a.jobs = static_cast<unsigned>(std::stoul(value()));
    else if (arg == "--workers") a.workers = static_cast<unsigned>(std::stoul(value()));
    else if (arg.starts_with("--")) usage("unknown option " + arg);
    else a.files.emplace_back(arg);
  }
  if (a.out.empty()) usage("--out is required");
  if (a.files.empty()) usage("no workbooks given");
  if (a.jobs == 0) a.jobs = 1;
  if (a.workers == 0) a.workers = 1;
  return a;
}

Json result_json(const corvane::WorkbookResult& r, double seconds) {
  Json j;
  j["path"] = r.path.string();
  j["before_bytes"] = r.before_bytes;
  j["after_bytes"] = r.after_bytes;
  j["outcome"] = std::string(r.outcome.name());
  if (auto* u = r.outcome.unchanged()) j["reason"] = u->reason;
  if (auto* f = r.outcome.failed()) {
    j["error"] = f->error;
    j["why"] = std::string(corvane::failure_kind_name(f->why));
  }
  Json savings = Json::array();
  for (const auto& s : r.savings)
    savings.push_back({{"id", std::string(corvane::reduction_slug(s.id))}, {"bytes", s.bytes}});
  j["savings"] = savings;
  j["seconds"] = seconds;
  return j;
}

corvane::WorkbookResult run_one(const fs::path& source, const corvane::RunOptions& options) {
  std::error_code ec;
  uint64_t length = fs::file_size(source, ec);
  if (ec) length = 0;
  auto file = corvane::File::open_read(source);
  if (!file) return corvane::WorkbookResult::failed(source, file.error().text(), corvane::FailureKind::Other, length);
  corvane::WorkbookResult result;
  corvane::NullSink sink;
  corvane::process_workbook(result, source, std::move(*file), options.output_dir / source.filename(), options, length,
                            sink);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const Args args = parse_args(argc, argv);
  std::error_code ec;
  fs::create_directories(args.out, ec);
  if (ec) usage("cannot create " + args.out.string() + ": " + ec.message());

  corvane::RunOptions options;
  options.output_dir = args.out;
  options.reductions = args.reductions;
  options.min_saving_fraction = args.min_saving_percent / 100.0;

  const auto started = std::chrono::steady_clock::now();
  std::atomic<size_t> next{0};
  std::mutex lock;
  uint64_t before_total = 0, after_total = 0;
  auto worker = [&] {
    for (size_t i; (i = next.fetch_add(1)) < args.files.size();) {
      const auto t0 = std::chrono::steady_clock::now();
      corvane::WorkbookResult r = run_one(args.files[i], options);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      std::lock_guard guard(lock);
      before_total += r.before_bytes;
      after_total += r.after_bytes;
      std::cout << result_json(r, seconds).dump() << std::endl;
    }
  };
  // N lanes, each taking the next workbook, as tasks of the arena the engine's pool runs
  // in, the way the application runs a batch.
  options.pool = std::make_shared<corvane::TbbParallelRunner>();
  tbb::task_arena arena(static_cast<int>(args.workers));
  const size_t lanes = std::min<size_t>(args.jobs, args.files.size());
  arena.execute([&] {
    tbb::parallel_for(
        tbb::blocked_range<size_t>(0, lanes, 1),
        [&](const tbb::blocked_range<size_t>& range) {
          for (size_t lane = range.begin(); lane != range.end(); ++lane) worker();
        },
        tbb::simple_partitioner());
  });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  rusage usage_now{};
  getrusage(RUSAGE_SELF, &usage_now);
  Json summary;
  summary["files"] = args.files.size();
  summary["workers"] = args.workers;
  summary["before_bytes"] = before_total;
  summary["after_bytes"] = after_total;
  summary["seconds"] = seconds;
  summary["peak_rss_kib"] = usage_now.ru_maxrss;  // kilobytes on Linux
  // User and system time of the whole process: less disturbed than the elapsed time by
  // other work on a shared machine.
  auto seconds_of = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  summary["cpu_seconds"] = seconds_of(usage_now.ru_utime) + seconds_of(usage_now.ru_stime);
  std::cout << summary.dump() << std::endl;
  return 0;
}
