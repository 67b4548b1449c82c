// The candidate copy of one workbook: a new, empty file with a random name in the output
// folder, and either published under the output name without replacing anything or
// deleted when its owner goes away. The candidate keeps the folder it was made in open
// and does all three in that folder, so that a folder moved during the run gets its copy
// or nothing, never a leftover candidate.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/core_error.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace corvane {

inline constexpr std::string_view kCandidatePrefix = ".tmp";
inline constexpr size_t kCandidateRandomChars = 6;
inline constexpr uint32_t kCandidateAttempts = 65536;
// The attempt (counting from 1) before which the name generator is reseeded.
inline constexpr uint32_t kCandidateReseedAttempt = 4;
inline constexpr std::string_view kTooManyTemporaryFiles = "too many temporary files exist";

// Where candidate names come from. Tests inject their own.
class CandidateNames {
 public:
  virtual ~CandidateNames() = default;
  // The six characters that follow ".tmp".
  virtual std::string next() = 0;
  // Reseeds the generator from the system's random source.
  virtual void reseed() = 0;
};

// Six letters or digits drawn uniformly by a generator seeded from the system.
class RandomCandidateNames final : public CandidateNames {
 public:
  std::string next() override { return alnum_.draw(kCandidateRandomChars); }
  void reseed() override { alnum_.reseed(); }

 private:
  RandomAlnum alnum_;
};

// Owns the open candidate file, its name and the folder it was made in. Deletes the file
// from that folder when it goes away unless it was published. Move-only.
class Candidate {
 public:
  Candidate(std::shared_ptr<const Folder> folder, File file, std::string name)
      : folder_(std::move(folder)), file_(std::move(file)), name_(std::move(name)) {}
  ~Candidate() { discard(); }
  Candidate(Candidate&& other) noexcept;
  Candidate& operator=(Candidate&& other) noexcept;
  Candidate(const Candidate&) = delete;
  Candidate& operator=(const Candidate&) = delete;

  const File& file() const { return file_; }
  const Folder& folder() const { return *folder_; }
  // ".tmp" and the six characters, within the folder.
  const std::string& name() const { return name_; }
  // The folder's path as it was opened, joined with the name: where the candidate was
  // made, which is not where it is once the folder has moved.
  std::filesystem::path path() const { return folder_->path() / name_; }
  bool published() const { return published_; }

  // Closes the file and, unless it was published, deletes it from its folder (errors
  // ignored). Safe to call more than once.
  void discard();

 private:
  friend FsResult<void> publish(Candidate& candidate, const std::filesystem::path& output_path);

  std::shared_ptr<const Folder> folder_;
  File file_;
  std::string name_;
  bool published_ = false;
  bool owns_name_ = true;
};

// Creates a new candidate in `folder`: up to 65536 names ".tmp" + six letters or digits,
// each created exclusively; only a name that exists is retried, and the generator is
// reseeded before the fourth attempt. Any other creation error is returned as it came;
// exhaustion is "too many temporary files exist". The path forms open the folder first
// (a failure to open it is returned as it came).
IoResult<Candidate> create_candidate(const std::filesystem::path& folder);
IoResult<Candidate> create_candidate(const std::filesystem::path& folder, CandidateNames& names);
IoResult<Candidate> create_candidate(std::shared_ptr<const Folder> folder, CandidateNames& names);

// Publishes a complete candidate under the file name of `output_path`, in the candidate's
// own folder, without replacing anything: marks it normal, syncs its data, publishes it
// by the first form the file system offers (a no-replace rename, a hard link, or an
// exclusive copy; see rename_no_replace), and syncs the folder. The error tells a name
// that already exists (`name_exists`) from every other failure. On failure the candidate
// stays unpublished (marked temporary again) and is deleted with its owner; on success it
// is published and its file closed.
FsResult<void> publish(Candidate& candidate, const std::filesystem::path& output_path);

}  // namespace corvane
