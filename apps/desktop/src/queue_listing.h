// The reply of `queue`: the queued paths expanded into workbook files (sorted, each
// once), each with its size and whether another listed file writes the same name, and the
// texts about the paths that were not taken.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane {

struct QueueEntry {
  std::string path;    // as text, U+FFFD for what does not convert
  std::string name;    // the file name; "" when there is none
  std::string source;  // the name of the parent folder; "" for none (the root)
  uint64_t bytes = 0;  // the size, links followed; 0 when it cannot be read
  bool collides = false;
};

struct QueueListing {
  std::vector<QueueEntry> files;
  uint64_t total_bytes = 0;
  std::vector<std::string> skipped;
};

// Reads the file system afresh; never fails.
QueueListing build_queue_listing(const std::vector<std::filesystem::path>& paths);

std::string queue_listing_json(const QueueListing& listing);

}  // namespace corvane
