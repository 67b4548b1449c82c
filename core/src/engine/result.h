// What became of one workbook: written smaller, left unchanged with a reason, or not
// written with a message and a machine-readable kind. Every workbook of a batch ends in
// exactly one WorkbookResult.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/core_error.h"
#include "base/reduction_ids.h"

namespace corvane {

enum class FailureKind : uint8_t {
  DestinationTaken = 0,  // publishing under the output name failed because a file of that name is there
  NameTaken = 1,         // another queued workbook writes the same output name
  Stopped = 2,           // the run was stopped before the workbook began or before its copy was published
  Other = 3,             // every other failure
};

// "destination_taken", "name_taken", "stopped", "other".
std::string_view failure_kind_name(FailureKind kind);

struct Outcome {
  struct Shrunk {
    bool operator==(const Shrunk&) const = default;
  };
  struct Unchanged {
    std::string reason;
    bool operator==(const Unchanged&) const = default;
  };
  struct Failed {
    Failed(std::string error_text = {}, FailureKind kind = FailureKind::Other,
           std::optional<ErrorKind> error_cause = std::nullopt)
        : error(std::move(error_text)), why(kind), cause(error_cause) {}

    std::string error;
    FailureKind why = FailureKind::Other;
    // The kind of the core error whose display `error` is, when a core error ended the
    // work: how a caller tells a stop noticed inside a stage from other failures without
    // reading the text.
    std::optional<ErrorKind> cause;
    bool operator==(const Failed&) const = default;
  };

  Outcome(Shrunk s) : value(s) {}
  Outcome(Unchanged u) : value(std::move(u)) {}
  Outcome(Failed f) : value(std::move(f)) {}

  bool shrunk() const { return std::holds_alternative<Shrunk>(value); }
  const Unchanged* unchanged() const { return std::get_if<Unchanged>(&value); }
  const Failed* failed() const { return std::get_if<Failed>(&value); }
  // "shrunk", "unchanged", "failed".
  std::string_view name() const;

  bool operator==(const Outcome&) const = default;

  std::variant<Shrunk, Unchanged, Failed> value;
};

struct WorkbookResult {
  std::filesystem::path path;            // the source workbook, as the job was given it
  uint64_t before_bytes = 0;             // the source's size
  uint64_t after_bytes = 0;              // the published copy's size; before_bytes when nothing was written
  std::vector<ReductionSaving> savings;  // empty unless shrunk
  Outcome outcome = Outcome::Unchanged{};

  // A failed result: no savings, both sizes the source length.
  static WorkbookResult failed(const std::filesystem::path& source, std::string error, FailureKind why,
                               uint64_t source_length);
  // The same for a core error that ended the work: its display, kind Other, and its kind
  // as the cause.
  static WorkbookResult failed(const std::filesystem::path& source, const CoreError& error, uint64_t source_length);
};

// The fixed texts of results.
inline constexpr std::string_view kSavingBelowThreshold = "saving below the threshold";
inline constexpr std::string_view kAlreadySmallest = "already as small as this engine can make it";
inline constexpr std::string_view kNameTakenText = "another queued workbook is already writing this name";
inline constexpr std::string_view kNotStartedText = "not started: the run was stopped";
inline constexpr std::string_view kStoppedBeforePublishText =
    "the run was stopped before this file was written; nothing was published";

// "{output} is already there. Nothing was overwritten. ({os error})": the text of a
// publish refused because the output name exists.
std::string destination_taken_text(const std::filesystem::path& output_path, std::string_view os_error);

}  // namespace corvane
