// The progress of the workbooks that has not been sent to the page yet: only the latest
// fraction of each workbook is kept, so the page gets at most one progress update per
// workbook however often the engine reports. Not thread-safe: its owner locks.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "events.h"

namespace corvane {

class StepCoalescer {
 public:
  // Keeps `step`, a progress step without an outcome, in place of any earlier step of the
  // same path still held; the path keeps its place in the order.
  void hold(FileStep step);

  // Takes the step held for `path`, if any: its outcome is about to be sent, and the
  // latest fraction goes just before it, never after.
  std::optional<FileStep> take(const std::string& path);

  // The held steps, in the order their paths were first held since the last take, and
  // holds nothing afterwards.
  std::vector<FileStep> take();

  bool empty() const { return index_.empty(); }

 private:
  std::vector<std::optional<FileStep>> steps_;     // a dropped step leaves an empty slot
  std::unordered_map<std::string, size_t> index_;  // path -> slot
};

}  // namespace corvane
