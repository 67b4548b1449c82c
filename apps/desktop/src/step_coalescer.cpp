/*
 * Keeps the latest progress step for each path, in first-held order: a vector of slots holds the
 * steps and a map gives each path its slot.
 */
#include "step_coalescer.h"

#include <utility>

namespace corvane {

void StepCoalescer::hold(FileStep step) {
  auto [it, inserted] = index_.try_emplace(step.path, steps_.size());
  if (inserted) {
    steps_.emplace_back(std::move(step));
  } else {
    steps_[it->second] = std::move(step);
  }
}

std::optional<FileStep> StepCoalescer::take(const std::string& path) {
  auto it = index_.find(path);
  if (it == index_.end()) return std::nullopt;
  // Leaves an empty slot so other paths' slot numbers stay valid; only the full take clears the
  // slots.
  std::optional<FileStep> step = std::exchange(steps_[it->second], std::nullopt);
  index_.erase(it);
  return step;
}

std::vector<FileStep> StepCoalescer::take() {
  std::vector<FileStep> out;
  out.reserve(index_.size());
  for (std::optional<FileStep>& step : steps_) {
    if (step) out.push_back(std::move(*step));
  }
  steps_.clear();
  index_.clear();
  return out;
}

}  // namespace corvane
