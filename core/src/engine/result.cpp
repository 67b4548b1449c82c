/*
 * Gives the failure kinds and outcomes their fixed names and builds failed results. Both failed
 * builders set before and after sizes to the source length, so a failed workbook never reports a
 * size change.
 */
#include "engine/result.h"

namespace corvane {

std::string_view failure_kind_name(FailureKind kind) {
  switch (kind) {
    case FailureKind::DestinationTaken: return "destination_taken";
    case FailureKind::NameTaken: return "name_taken";
    case FailureKind::Stopped: return "stopped";
    case FailureKind::Other: return "other";
  }
  // Reached only for a value outside the four enumerators, such as one made by a cast; that value
  // is named other.
  return "other";
}

std::string_view Outcome::name() const {
  if (shrunk()) return "shrunk";
  if (unchanged()) return "unchanged";
  return "failed";
}

WorkbookResult WorkbookResult::failed(const std::filesystem::path& source, std::string error, FailureKind why,
                                      uint64_t source_length) {
  WorkbookResult r;
  r.path = source;
  r.before_bytes = source_length;
  r.after_bytes = source_length;
  r.outcome = Outcome::Failed{std::move(error), why};
  return r;
}

WorkbookResult WorkbookResult::failed(const std::filesystem::path& source, const CoreError& error,
                                      uint64_t source_length) {
  // The text builder always stores a Failed outcome, so this std::get cannot throw. This overload
  // adds the error's kind as the cause.
  WorkbookResult r = failed(source, error.display(), FailureKind::Other, source_length);
  std::get<Outcome::Failed>(r.outcome.value).cause = error.kind();
  return r;
}

std::string destination_taken_text(const std::filesystem::path& output_path, std::string_view os_error) {
  std::string text = output_path.string();
  text += " is already there. Nothing was overwritten. (";
  text += os_error;
  text += ")";
  return text;
}

}  // namespace corvane
