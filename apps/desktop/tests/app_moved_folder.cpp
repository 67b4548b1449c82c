// The real program window under a virtual X server: the output folder is renamed while a
// batch writes into it. Every copy still goes into the folder the user chose, now under
// its new name, no unfinished copy is left in it, and nothing appears at the old name.
//
//   app_moved_folder             makes the workbooks, runs the window below, checks what
//                                it left, removes it all
//   app_moved_folder window DIR  the window whose output folder is renamed during the run
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_main.h"
#include "test_doubles.h"
#include "window_driver.h"
#include "window_runner.h"

namespace {

namespace fs = std::filesystem;
using corvane::Shell;
using corvane::test::action;
using corvane::test::click;
using corvane::test::files_in;
using corvane::test::many_workbooks_count;
using corvane::test::native_check;
using corvane::test::run_self;
using corvane::test::script;
using corvane::test::script_verified;
using corvane::test::set_up_window_process;
using corvane::test::WindowRunner;
using corvane::test::WindowStep;
using corvane::test::within;
using Json = nlohmann::json;

struct Folders {
  fs::path many;   // the workbooks
  fs::path out;    // the output folder as chosen
  fs::path moved;  // the same folder, renamed during the run
};

Folders folders_in(const fs::path& dir) { return {dir / "many", dir / "copies", dir / "copies moved"}; }

// The engine's unfinished copies: ".tmp" and six letters or digits.
size_t unfinished_in(const fs::path& folder) {
  size_t n = 0;
  for (const fs::path& p : files_in(folder)) n += p.filename().string().starts_with(".tmp") ? 1 : 0;
  return n;
}

std::vector<WindowStep> steps(Shell& shell, const Folders& f) {
  const size_t count = files_in(f.many).size();
  return {
      script("the page starts", "return document.querySelectorAll('#reductions .reduction').length;", "10"),
      action("drop the folder of workbooks", [&shell, many = f.many] { shell.simulate_file_drop({many.string()}); }),
      within(30, script("the workbooks are queued", "return document.querySelectorAll('#rows .row').length;",
                        std::to_string(count))),
      script("choose the output folder", click("#choose-out") + "return true;", "true"),
      within(10, script("the folder shows", "return document.getElementById('dest-path').textContent;",
                        Json(f.out.string()).dump())),
      script("press Shrink", click("#run") + "return true;", "true"),
      // Renamed the moment an unfinished copy is seen in it, so that the rename falls
      // between a candidate's creation and its publishing.
      within(30, native_check("rename the output folder while a copy is being written",
                              [f] {
                                if (unfinished_in(f.out) == 0) return false;
                                fs::rename(f.out, f.moved);
                                return true;
                              })),
      within(240,
             script_verified("the run ends with every workbook written",
                             "if (document.body.classList.contains('running')) return null;"
                             "return [...document.querySelectorAll('#rows .row .result')].map((c) => c.className);",
                             [count](const Json& cells) -> std::string {
                               if (!cells.is_array()) return "still running";
                               if (cells.size() != count) return "rows: " + cells.dump();
                               for (const Json& c : cells) {
                                 if (c.get<std::string>().find("good") == std::string::npos)
                                   return "a row reads " + c.dump();
                               }
                               return "";
                             })),
  };
}

[[noreturn]] void run_window(const fs::path& dir) {
  set_up_window_process("app moved folder", dir, 300);
  static Folders f = folders_in(dir);
  auto dialogs = std::make_shared<corvane::test::ScriptedDialogService>();
  dialogs->answer_folder(f.out.string());

  static std::unique_ptr<WindowRunner> runner;
  corvane::AppMainOptions options;
  options.dialogs = dialogs;
  options.ephemeral = true;
  options.started = [](Shell& shell) {
    runner = std::make_unique<WindowRunner>(shell, steps(shell, f), "", nullptr);
    runner->start();
  };
  corvane::app_main(std::move(options));
}

// What the window left: nothing at the old name, and in the renamed folder a copy of
// every workbook and no unfinished one.
int check_moved(const Folders& f) {
  const size_t count = files_in(f.many).size();
  const std::vector<fs::path> copies = files_in(f.moved);
  const size_t unfinished = unfinished_in(f.moved);
  std::fprintf(stderr, "app moved folder: the renamed folder holds %zu copies of %zu workbooks, %zu unfinished\n",
               copies.size() - unfinished, count, unfinished);
  if (fs::exists(f.out)) {
    std::fprintf(stderr, "app moved folder: something was written under the old name\n");
    return 1;
  }
  if (unfinished > 0 || copies.size() != count) return 1;
  for (const fs::path& copy : copies) {
    if (!fs::exists(f.many / copy.filename())) {
      std::fprintf(stderr, "app moved folder: %s is no queued workbook's copy\n", copy.c_str());
      return 1;
    }
  }
  return 0;
}

int drive() {
  char dir_template[] = "/tmp/corvane-app-moved-XXXXXX";
  fs::path dir = mkdtemp(dir_template);
  Folders f = folders_in(dir);
  std::string make = "/usr/bin/python3 '" APP_TESTS_DIR "/fixtures/make_window_workbooks.py' many '" + f.many.string() +
                     "' " + std::to_string(many_workbooks_count());
  int rc = 1;
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "app moved folder: cannot make the workbooks\n");
  } else {
    rc = run_self("app moved folder", "window", dir);
    if (rc == 0) rc = check_moved(f);
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) run_window(argv[2]);
  return drive();
}
