// What the window tests that run the real program in processes of their own share: the
// driver that starts this same program again for one window and waits for it, the
// setting of a window process (its storage inside the test's folder, and a time limit),
// and small helpers for the files and the page.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvane::test {

// Runs this program again as `program MODE DIR` and waits for it; its exit status, 1 when
// it could not be started or did not exit. `test` names the test in the log line.
int run_self(const std::string& test, const std::string& mode, const std::filesystem::path& dir);

// Prepares the process of one window: its local storage, cache and settings inside
// `dir`/data, settings in memory, no shader cache, and an exit with status 2 after
// `seconds` (logged under `test`).
void set_up_window_process(const std::string& test, const std::filesystem::path& dir, unsigned seconds);

// Enough larger workbooks that a run over them lasts several seconds on any machine: six
// rounds of the batch's parallel jobs, between 24 and 192.
unsigned many_workbooks_count();

bool have_xdotool();

// The folder's entries in path order; none when it cannot be read.
std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder);

// A page script that clicks the element `selector` finds.
std::string click(const std::string& selector);

}  // namespace corvane::test
