// Test helpers: a temporary folder removed at the end of the test, small file helpers,
// and running an outside program (an oracle) to capture its output.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);

struct CommandResult {
  int exit_code = -1;
  std::string output;  // standard output
};

// Runs a command through /bin/sh and captures its standard output.
CommandResult run_command(const std::string& command);

// Quotes a text for /bin/sh.
std::string shell_quote(std::string_view text);

}  // namespace corvane::test
