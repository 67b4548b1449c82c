// Times the `queue` command's work on the given paths, as the page sends them: the
// expansion, the listing and its JSON, each part apart, repeated.
//
//   queue-listing PATH...   prints one JSON line: files, json_bytes, and the best of five
//                           runs of each part in seconds
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "inputs.h"
#include "queue_listing.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class F>
double best_of_five(F&& run) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: queue-listing PATH...\n");
    return 2;
  }
  std::vector<std::filesystem::path> paths(argv + 1, argv + argc);
  corvane::QueueListing listing;
  std::string json;
  double collect = best_of_five([&] { (void)corvane::collect_input_workbooks(paths); });
  double build = best_of_five([&] { listing = corvane::build_queue_listing(paths); });
  double write = best_of_five([&] { json = corvane::queue_listing_json(listing); });
  nlohmann::ordered_json out;
  out["files"] = listing.files.size();
  out["json_bytes"] = json.size();
  out["collect_seconds"] = collect;
  out["listing_seconds"] = build;
  out["json_seconds"] = write;
  std::printf("%s\n", out.dump().c_str());
  return 0;
}
