// The batch report as the page gets it: compact JSON, keys in the order of BatchSummary;
// each file entry carries "reason" when unchanged, "error" and "why" when failed; each
// entry of "skipped_paths" is {"path", "reason"}, its path as the page knows it.
#pragma once

#include <expected>
#include <string>

#include "batch_runner.h"

namespace corvane {

inline constexpr char kInvalidPathText[] = "path contains invalid UTF-8 characters";

// Fails with kInvalidPathText when a workbook's path is not valid UTF-8 (the expansion
// never takes such a path). Other texts that are not UTF-8 get U+FFFD.
std::expected<std::string, std::string> batch_summary_json(const BatchSummary& summary);

}  // namespace corvane
