// The batch's output folder: created with every missing level before the jobs run, and
// taken away again afterwards when the batch wrote nothing into it. Only the levels this
// batch made are removed, deepest first, and each only while it is empty.
#pragma once

#include <filesystem>
#include <vector>

#include "base/core_error.h"

namespace corvane {

class CreatedFolders {
 public:
  CreatedFolders() = default;
  explicit CreatedFolders(std::vector<std::filesystem::path> levels) : levels_(std::move(levels)) {}

  // Outermost first: the levels that did not exist and that this call made.
  const std::vector<std::filesystem::path>& levels() const { return levels_; }

  // Removes the made levels that are empty, innermost first; errors are ignored (a level
  // that holds something stays, and so do the levels above it).
  void remove_if_empty() const;

 private:
  std::vector<std::filesystem::path> levels_;
};

// Creates `folder` and its missing parents. Fails with an Io error when a level cannot be
// made, the path names something that is not a folder or holds a NUL byte; levels made
// before the failure are removed again.
Result<CreatedFolders> create_output_folder(const std::filesystem::path& folder);

}  // namespace corvane
