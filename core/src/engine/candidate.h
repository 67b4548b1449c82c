// The candidate copy of one workbook: a new, empty file with a random name in the output
// folder, and either published under the output
// name without replacing anything or deleted when its owner goes away.
#pragma once

#include <cstdint>
#include <filesystem>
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

// Owns the open candidate file and its path. Deletes the file by name when it goes away
// unless it was published. Move-only.
class Candidate {
 public:
  Candidate(File file, std::filesystem::path path) : file_(std::move(file)), path_(std::move(path)) {}
  ~Candidate() { discard(); }
  Candidate(Candidate&& other) noexcept;
  Candidate& operator=(Candidate&& other) noexcept;
  Candidate(const Candidate&) = delete;
  Candidate& operator=(const Candidate&) = delete;

  const File& file() const { return file_; }
  const std::filesystem::path& path() const { return path_; }
  bool published() const { return published_; }

  // Closes the file and, unless it was published, deletes it by name (errors ignored).
  // Safe to call more than once.
  void discard();

 private:
  friend FsResult<void> publish(Candidate& candidate, const std::filesystem::path& output_path);

  File file_;
  std::filesystem::path path_;
  bool published_ = false;
  bool owns_name_ = true;
};

// Creates a new candidate in `folder`: up to 65536 names ".tmp" + six letters or digits,
// each created exclusively; only a name that exists is retried, and the generator is
// reseeded before the fourth attempt. Any other creation error is returned as it came;
// exhaustion is "too many temporary files exist".
IoResult<Candidate> create_candidate(const std::filesystem::path& folder);
IoResult<Candidate> create_candidate(const std::filesystem::path& folder, CandidateNames& names);

// Publishes a complete candidate under `output_path` without replacing anything: marks it
// normal, syncs its data, renames it without replacing, and syncs the folder. The error
// tells a name that already exists (`name_exists`) from every other failure. On failure
// the candidate stays unpublished (marked temporary again) and is deleted with its owner;
// on success it is published and its file closed.
FsResult<void> publish(Candidate& candidate, const std::filesystem::path& output_path);

}  // namespace corvane
