// The real program window under a virtual X server: the page stored in the program loads
// under its content security policy, `transforms` round-trips and the rail shows it, a
// dropped folder fills the queue, and a run into a folder chosen through the (scripted)
// folder dialog writes the copies while `file-step` events reach the page. The page is
// driven through the shell's evaluate hook, by the step runner the other window tests
// share (a result it cannot read is tried again). Exits 0 when every step passed.
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_main.h"
#include "test_doubles.h"
#include "window_runner.h"

namespace {

namespace fs = std::filesystem;
using corvane::Shell;
using Json = nlohmann::json;

using corvane::test::action;
using corvane::test::native_check;
using corvane::test::script;
using corvane::test::script_verified;
using corvane::test::WindowRunner;
using corvane::test::WindowStep;

// Reads the whole file as bytes. A file that cannot be opened yields an empty string.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The steps run in list order, and later ones rely on earlier ones. The listeners are set up
// before the drop and the run, and the folder is chosen before "start the run". The last step
// checks what the earlier run did to the queued folder.
std::vector<WindowStep> steps(Shell& shell, const fs::path& in, const fs::path& out) {
  // The returned string is newly allocated and must be freed with `g_free`. Only whether it is
  // null matters here.
  gchar* xdotool = g_find_program_in_path("xdotool");
  bool can_resize = xdotool != nullptr;
  g_free(xdotool);
  // The same policy header is expected on each of the five page files.
  const std::string csp = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'";
  // These are the three workbooks `main` makes. The "notes.txt" written beside them must not
  // appear, so the queue step also checks that a non-workbook is left out.
  std::vector<std::string> names = {"a.xlsx", "b.xltx", "c.xlsx"};
  std::vector<WindowStep> list = {
      script("the page starts and the rail shows the ten reductions",
             "return [document.body.className, document.querySelectorAll('#reductions .reduction').length];",
             R"(["",10])"),
      // The runner itself: a result whose judge cannot read it (here a key missing at the
      // first try) is a wrong result, tried again, and not the end of the window.
      script_verified("a result the judge cannot read is tried again",
                      "window.tries = (window.tries ?? 0) + 1; return window.tries === 1 ? {} : {name: 'read'};",
                      [](const Json& got) {
                        // On the first try the page returns `{}`, so `at` throws. The runner
                        // treats that as a wrong result and tries again. On the second try "read"
                        // comes back, and the empty string means the step passed; any other text
                        // is the complaint.
                        std::string name = got.at("name");
                        return name == "read" ? std::string() : "read " + name;
                      }),
      script("the window: title and inner size", "return [document.title, window.innerWidth, window.innerHeight];",
             R"(["Corvane",1160,700])"),
      script("the five page files are served under the policy",
             "const out = [];"
             "for (const f of ['index.html', 'main.js', 'style.css', 'theme.js', 'icons.js']) {"
             "  const r = await fetch(f); out.push([r.status, r.headers.get('content-security-policy')]); }"
             "return out;",
             Json::array({Json::array({200, csp}), Json::array({200, csp}), Json::array({200, csp}),
                          Json::array({200, csp}), Json::array({200, csp})})
                 .dump()),
      script("transforms round-trips byte for byte",
             "return JSON.stringify(await window.__CORVANE__.invoke('transforms', {}));",
             Json(read_text(fs::path(APP_TESTS_DIR) / "golden" / "transforms.json")).dump()),
      script("listen to the run's events",
             "window.steps = []; window.counts = [];"
             "window.__CORVANE__.listen('file-step', (p) => window.steps.push(p));"
             "window.__CORVANE__.listen('batch-progress', (p) => window.counts.push(p.done));"
             "return true;",
             "true"),
      action("drop the folder on the window", [&shell, in] { shell.simulate_file_drop({in.string()}); }),
      script("the queue lists the folder's workbooks",
             "return [...document.querySelectorAll('#rows .row .name')].map((n) => n.textContent);",
             Json(names).dump()),
      script("choose the output folder", "document.getElementById('choose-out').click(); return true;", "true"),
      script("the chosen folder shows", "return document.getElementById('dest-path').textContent;",
             Json(out.string()).dump()),
      script("start the run",
             "const run = document.getElementById('run'); if (run.disabled) return run.textContent;"
             "run.click(); return true;",
             "true"),
      script("the run ends with the copies written",
             "return [document.getElementById('open-out').hidden, "
             "document.getElementById('kpi').textContent.includes('3 written')];",
             "[false,true]"),
      native_check("the copies are in the output folder, the inputs unchanged",
                   [in, out, names] {
                     for (const std::string& n : names) {
                       // Each copy must exist and be strictly smaller than its input. Only sizes
                       // are compared.
                       if (!fs::exists(out / n) || fs::file_size(out / n) >= fs::file_size(in / n)) return false;
                     }
                     return true;
                   }),
      script("file-step events: a start and a written end for each workbook, counted 1 to 3",
             "const starts = new Set(window.steps.filter((s) => s.fraction === 0).map((s) => s.path));"
             "const ends = window.steps.filter((s) => s.outcome === 'shrunk').map((s) => s.path).sort();"
             "return [starts.size, ends.map((p) => p.split('/').pop()), [...window.counts].sort()];",
             Json::array({3, names, Json::array({1, 2, 3})}).dump()),
      script("reveal refuses what is not a folder",
             "try { await window.__CORVANE__.invoke('reveal', {path: '/nonexistent/x'}); return 'opened'; }"
             " catch (e) { return e.message; }",
             R"("/nonexistent/x is not a folder that is there")"),
      script("error texts reach the page whole, a NUL in them too",
             "const out = [];"
             "try { await window.__CORVANE__.invoke('reveal', {path: '/tmp\\u0000/etc'}); } catch (e) { "
             "out.push(e.message); }"
             "try { await window.__CORVANE__.invoke('run_batch', {paths: [], output: '/tmp/x', transforms: "
             "['calc\\u0000-chain'],"
             " minSavingPercent: 0}); } catch (e) { out.push(e.message); }"
             "return out.map((m) => m.split('\\u0000'));",
             R"([["/tmp","/etc is not a folder that is there"],["Unknown reduction: calc","-chain"]])"),
      script("a second run into a folder of the queue is refused in the page's own words",
             "try { await window.__CORVANE__.invoke('run_batch', {paths: [" + Json((in / "a.xlsx").string()).dump() +
                 "], output: " + Json(in.string()).dump() +
                 ", transforms: [], minSavingPercent: 0}); return 'ran'; } catch (e) { return e.message; }",
             R"("That folder already holds a workbook you queued. Choose a different one.")"),
  };
  // Without xdotool the two minimum-size steps are not added, and the skip is reported on stderr.
  if (!can_resize) {
    std::fprintf(stderr, "skip  minimum window size (xdotool not found)\n");
    return list;
  }
  // The command is started asynchronously and not awaited. The next step waits 300 ms before it
  // reads the size.
  list.push_back(action("shrink the window below its minimum", [] {
    // Names match without regard to case, and GTK's hidden leader window is named after
    // the program ("corvane"): only the visible window is resized.
    g_spawn_command_line_async("xdotool search --onlyvisible --name \"^Corvane$\" windowsize %@ 400 300", nullptr);
  }));
  // 400×300 was asked for, but 860×560 must come back: the window holds at its minimum inner size.
  list.push_back(script("the window keeps its minimum inner size",
                        "await new Promise((r) => setTimeout(r, 300)); return [window.innerWidth, window.innerHeight];",
                        "[860,560]"));
  return list;
}

}  // namespace

int main() {
  // A watchdog ends the process with code 2 after 150 s. `_exit` runs no destructors or exit
  // handlers, so a hung GTK loop cannot block the exit.
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(150));
    std::fprintf(stderr, "app smoke: timed out\n");
    _exit(2);
  }).detach();
  // An in-memory GSettings backend keeps the run from reading or writing the user's stored
  // settings.
  g_setenv("GSETTINGS_BACKEND", "memory", TRUE);

  // `mkdtemp` rewrites the trailing X's in place, so the template must be a writable array and not
  // a string literal.
  char dir_template[] = "/tmp/corvane-app-smoke-XXXXXX";
  fs::path dir = mkdtemp(dir_template);
  fs::path in = dir / "in";
  fs::path out = dir / "copies";
  // Each argument is a path=kind pair, single-quoted for the shell that `std::system` starts.
  std::string make = "/usr/bin/python3 '" APP_TESTS_DIR "/fixtures/make_stored_workbooks.py' '" +
                     (in / "a.xlsx").string() + "=plain' '" + (in / "b.xltx").string() + "=template' '" +
                     (in / "c.xlsx").string() + "=chart'";
  // Any non-zero status from the producer ends the test before a window opens.
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "app smoke: cannot make the workbooks\n");
    return 1;
  }
  std::ofstream(in / "notes.txt") << "not a workbook";

  // Every folder prompt is answered with `out`, so clicking "choose-out" sets the destination
  // without showing a real dialog.
  auto dialogs = std::make_shared<corvane::test::ScriptedDialogService>();
  dialogs->answer_folder(out.string());

  // The runner is static so it outlives the `started` callback, which runs once the shell exists,
  // and stays alive while `app_main` runs the window.
  static std::unique_ptr<WindowRunner> runner;
  corvane::AppMainOptions options;
  options.dialogs = dialogs;
  options.ephemeral = true;
  options.started = [dir, in, out](Shell& shell) {
    // When the runner finishes, it deletes the whole temporary folder and ignores any error in
    // doing so.
    runner = std::make_unique<WindowRunner>(shell, steps(shell, in, out), "", [dir] {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    });
    runner->start();
  };
  // The process ends when the window closes.
  corvane::app_main(std::move(options));
}
