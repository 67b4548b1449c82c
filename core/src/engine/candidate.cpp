#include "engine/candidate.h"

#include <memory>
#include <utility>

namespace corvane {

Candidate::Candidate(Candidate&& other) noexcept
    : folder_(std::move(other.folder_)),
      file_(std::move(other.file_)),
      name_(std::move(other.name_)),
      published_(other.published_),
      owns_name_(other.owns_name_) {
  other.owns_name_ = false;
}

Candidate& Candidate::operator=(Candidate&& other) noexcept {
  if (this != &other) {
    discard();
    folder_ = std::move(other.folder_);
    file_ = std::move(other.file_);
    name_ = std::move(other.name_);
    published_ = other.published_;
    owns_name_ = other.owns_name_;
    other.owns_name_ = false;
  }
  return *this;
}

void Candidate::discard() {
  file_.close();
  if (owns_name_ && !published_) remove_file_quietly(*folder_, name_);
  owns_name_ = false;
}

IoResult<Candidate> create_candidate(const std::filesystem::path& folder) {
  RandomCandidateNames names;
  return create_candidate(folder, names);
}

IoResult<Candidate> create_candidate(const std::filesystem::path& folder, CandidateNames& names) {
  auto opened = Folder::open(folder);
  if (!opened) return std::unexpected(std::move(opened.error()));
  return create_candidate(std::make_shared<const Folder>(std::move(*opened)), names);
}

IoResult<Candidate> create_candidate(std::shared_ptr<const Folder> folder, CandidateNames& names) {
  for (uint32_t attempt = 1; attempt <= kCandidateAttempts; ++attempt) {
    if (attempt == kCandidateReseedAttempt) names.reseed();
    std::string name = std::string(kCandidatePrefix) + names.next();
    auto file = create_new_file(*folder, name);
    if (file) return Candidate(std::move(folder), std::move(*file), std::move(name));
    if (!file.error().name_exists) return std::unexpected(std::move(file.error().error));
  }
  return std::unexpected(IoError::custom(std::string(kTooManyTemporaryFiles)));
}

FsResult<void> publish(Candidate& candidate, const std::filesystem::path& output_path) {
  auto other_failure = [](IoError e) { return std::unexpected(FsError{false, std::move(e)}); };
  if (auto r = set_normal_attribute(candidate.file_); !r) return other_failure(std::move(r.error()));
  // The data must be on disk before the name is: after a crash the output name must never
  // stand for an empty or partial file.
  if (auto r = sync_file(candidate.file_); !r) {
    (void)set_temporary_attribute(candidate.file_);
    return other_failure(std::move(r.error()));
  }
  const Folder& folder = *candidate.folder_;
  if (auto r = rename_no_replace(folder, candidate.file_, candidate.name_, output_path.filename().string()); !r) {
    (void)set_temporary_attribute(candidate.file_);
    return std::unexpected(std::move(r.error()));
  }
  candidate.published_ = true;
  candidate.file_.close();
  // The copy is in place and visible; a folder that fails to sync cannot undo that, so
  // the result stays a success rather than report a published copy as not written.
  (void)sync_folder(folder);
  return {};
}

}  // namespace corvane
