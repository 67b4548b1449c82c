#include "window_driver.h"

#include <glib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include <nlohmann/json.hpp>

namespace corvane::test {

namespace fs = std::filesystem;

int run_self(const std::string& test, const std::string& mode, const fs::path& dir) {
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args = {self, mode, dir.string()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return 1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return 1;
  std::fprintf(stderr, "%s: the %s window ended with %d\n", test.c_str(), mode.c_str(),
               WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

void set_up_window_process(const std::string& test, const fs::path& dir, unsigned seconds) {
  // Each window keeps its local storage, cache and settings inside the test's folder.
  for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
    g_setenv(name, (dir / "data").c_str(), TRUE);
  }
  g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
  // The engine's helper processes may outlive the window by a moment; they keep no cache
  // in the folder that the driver then removes.
  g_setenv("MESA_SHADER_CACHE_DISABLE", "true", TRUE);
  // Under Xvfb the page is painted by Mesa's software GL, whose painting thread in the web
  // process has crashed under load (the shell then shows a fresh page mid-test); the
  // engine's own CPU painting draws the same page without it.
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", TRUE);
  std::thread([test, seconds] {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    std::fprintf(stderr, "%s: timed out\n", test.c_str());
    _exit(2);
  }).detach();
}

unsigned many_workbooks_count() { return std::clamp(6 * std::thread::hardware_concurrency(), 24u, 192u); }

bool have_xdotool() {
  gchar* found = g_find_program_in_path("xdotool");
  bool have = found != nullptr;
  g_free(found);
  return have;
}

std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string click(const std::string& selector) {
  return "document.querySelector(" + nlohmann::json(selector).dump() + ").click();";
}

}  // namespace corvane::test
