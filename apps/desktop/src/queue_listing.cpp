/*
 * Expands the queued paths, marks the files whose name an earlier listed file already has, and
 * reads each file's size and their sum. It then writes it all as compact JSON with keys in a fixed
 * order.
 */
#include "queue_listing.h"

#include <optional>

#include "base/text.h"
#include "inputs.h"
#include "job.h"
#include "json_text.h"
#include "path_rules.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

std::string name_text(const std::optional<std::string>& name) { return name ? lossy_utf8(*name) : std::string(); }

QueueEntry entry_for(const fs::path& path, const PathSet& collisions) {
  QueueEntry entry;
  entry.path = path_text(path);
  entry.name = name_text(path_file_name(path));
  std::optional<fs::path> parent = path_parent(path);
  // For "/data/q1.xlsx" the source is "data". For "/q1.xlsx" the parent "/" has no name, so the
  // source stays empty.
  if (parent) entry.source = name_text(path_file_name(*parent));
  entry.bytes = file_size_or_zero(path);
  entry.collides = collisions.contains(path);
  return entry;
}

}  // namespace

QueueListing build_queue_listing(const std::vector<fs::path>& paths) {
  CollectedInputs inputs = collect_input_workbooks(paths);
  PathSet collisions;
  // Only the later files of each equal name are marked; the first keeps collides false.
  for (fs::path& p : find_name_collisions(inputs.files)) collisions.insert(std::move(p));
  QueueListing listing;
  for (const fs::path& file : inputs.files) {
    listing.files.push_back(entry_for(file, collisions));
    // A file whose size cannot be read adds 0 to the total.
    listing.total_bytes += listing.files.back().bytes;
  }
  listing.skipped = std::move(inputs.skipped);
  return listing;
}

std::string queue_listing_json(const QueueListing& listing) {
  OrderedJson files = OrderedJson::array();
  for (const QueueEntry& e : listing.files) {
    OrderedJson entry = OrderedJson::object();
    entry["path"] = e.path;
    entry["name"] = e.name;
    entry["source"] = e.source;
    entry["bytes"] = e.bytes;
    entry["collides"] = e.collides;
    files.push_back(std::move(entry));
  }
  OrderedJson out = OrderedJson::object();
  out["files"] = std::move(files);
  out["total_bytes"] = listing.total_bytes;
  // Only the skip texts go out, as an array of strings; the structured skips are not listed.
  out["skipped"] = listing.skipped;
  return compact_json(out);
}

}  // namespace corvane
