#include "engine/candidate.h"

#include <unistd.h>

#include <cerrno>

namespace corvane {

Candidate::Candidate(Candidate&& other) noexcept
    : file_(std::move(other.file_)),
      path_(std::move(other.path_)),
      published_(other.published_),
      owns_name_(other.owns_name_) {
  other.owns_name_ = false;
}

Candidate& Candidate::operator=(Candidate&& other) noexcept {
  if (this != &other) {
    discard();
    file_ = std::move(other.file_);
    path_ = std::move(other.path_);
    published_ = other.published_;
    owns_name_ = other.owns_name_;
    other.owns_name_ = false;
  }
  return *this;
}

void Candidate::discard() {
  file_.close();
  if (owns_name_ && !published_) remove_file_quietly(path_);
  owns_name_ = false;
}

IoResult<Candidate> create_candidate(const std::filesystem::path& folder) {
  RandomCandidateNames names;
  return create_candidate(folder, names);
}

IoResult<Candidate> create_candidate(const std::filesystem::path& folder, CandidateNames& names) {
  for (uint32_t attempt = 1; attempt <= kCandidateAttempts; ++attempt) {
    if (attempt == kCandidateReseedAttempt) names.reseed();
    std::filesystem::path path = folder / (std::string(kCandidatePrefix) + names.next());
    auto file = create_new_file(path);
    if (file) return Candidate(std::move(*file), std::move(path));
    if (!file.error().name_exists) return std::unexpected(std::move(file.error().error));
  }
  return std::unexpected(IoError::custom(std::string(kTooManyTemporaryFiles)));
}

FsResult<void> publish(Candidate& candidate, const std::filesystem::path& output_path) {
  auto other_failure = [](IoError e) { return std::unexpected(FsError{false, std::move(e)}); };
  if (auto r = set_normal_attribute(candidate.path_); !r) return other_failure(std::move(r.error()));
  // The data must be on disk before the name is: after a crash the output name must never
  // stand for an empty or partial file.
  if (auto r = sync_file(candidate.file_); !r) {
    (void)set_temporary_attribute(candidate.path_);
    return other_failure(std::move(r.error()));
  }
  if (auto r = rename_no_replace(candidate.path_, output_path); !r) {
    (void)set_temporary_attribute(candidate.path_);
    return std::unexpected(std::move(r.error()));
  }
  candidate.published_ = true;
  candidate.file_.close();
  // The copy is in place and visible; a folder that fails to sync cannot undo that, so
  // the result stays a success rather than report a published copy as not written.
  std::filesystem::path folder = output_path.parent_path();
  (void)sync_folder(folder.empty() ? std::filesystem::path(".") : folder);
  return {};
}

}  // namespace corvane
