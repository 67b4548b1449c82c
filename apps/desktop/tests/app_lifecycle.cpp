// The real program window under a virtual X server, while a batch runs: the page cannot be
// reloaded (by script or by key) and the run goes on in view; a stop leaves every row
// saying what became of its workbook; when the page's process dies the page is shown anew,
// the batch it no longer sees is stopped, and the new page says so, with the copies
// written and where; a window closed during a run, or a program asked to end by a signal
// during one, leaves only finished copies in the output folder; and a Stop pressed with
// the real pointer in a run of thousands of quick workbooks takes effect at once, every
// workbook not written then reading stopped.
//
//   app_lifecycle                makes the workbooks, runs the windows below one after
//                                the other, checks what the closed and the signalled ones
//                                left, removes it all
//   app_lifecycle reload DIR     the window whose page is reloaded and whose process dies
//   app_lifecycle close DIR      the window closed while its run writes
//   app_lifecycle signal DIR     the program sent SIGTERM while its run writes
//   app_lifecycle thousands DIR  the window that stops a run of thousands
#include <glib.h>
#include <gtk/gtk.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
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
using corvane::test::have_xdotool;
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
  fs::path many;       // the workbooks
  fs::path reloaded;   // copies of the run whose page is reloaded
  fs::path crashed;    // copies of the run whose page's process dies
  fs::path probe;      // the new page's empty runs, to learn when the old run has ended
  fs::path closed;     // copies of the run whose window is closed
  fs::path signalled;  // copies of the run whose program is sent SIGTERM
  fs::path thousands;  // folders of thousands of small workbooks
  fs::path stopped;    // copies of the stopped run of thousands
};

Folders folders_in(const fs::path& dir) {
  return {dir / "many",          dir / "reloaded copies",  dir / "crashed copies", dir / "probe",
          dir / "closed copies", dir / "signalled copies", dir / "thousands",      dir / "stopped copies"};
}

// The run of thousands: this many folders of this many workbooks.
constexpr unsigned kShelves = 50;
constexpr unsigned kPerShelf = 100;
constexpr unsigned kThousands = kShelves * kPerShelf;

// The exit status of a program that ended on SIGTERM after its own clean-up.
constexpr int kSignalledStatus = 128 + SIGTERM;

// The engine's unfinished copies: ".tmp" and six letters or digits.
size_t unfinished_in(const fs::path& folder) {
  size_t n = 0;
  for (const fs::path& p : files_in(folder)) n += p.filename().string().starts_with(".tmp") ? 1 : 0;
  return n;
}

// The finished copies in the folder.
size_t copies_in(const fs::path& folder) { return files_in(folder).size() - unfinished_in(folder); }

// What the page says after its process died during a run: the run was stopped, and how
// many copies it wrote where.
std::string stopped_run_text(size_t copies, const fs::path& out) {
  std::string count = copies == 0   ? "no copies were"
                      : copies == 1 ? "1 copy was"
                                    : std::to_string(copies) + " copies were";
  return "The page was reloaded, so the run was stopped: " + count + " written to " + out.string() + ".";
}

// Drops the folder of workbooks, chooses the output folder (the scripted dialog's next
// choice) and presses Shrink; ends once the run goes and has begun writing into `out`.
std::vector<WindowStep> start_run(Shell& shell, const Folders& f, const fs::path& out, bool drop) {
  size_t count = files_in(f.many).size();
  std::vector<WindowStep> steps;
  if (drop) {
    steps.push_back(
        action("drop the folder of workbooks", [&shell, many = f.many] { shell.simulate_file_drop({many.string()}); }));
    steps.push_back(
        within(30, script("the workbooks are queued", "return document.querySelectorAll('#rows .row').length;",
                          std::to_string(count))));
  }
  steps.push_back(script("choose the output folder", click("#choose-out") + "return true;", "true"));
  steps.push_back(script("the folder shows", "return document.getElementById('dest-path').textContent;",
                         Json(out.string()).dump()));
  steps.push_back(script("press Shrink", click("#run") + "return true;", "true"));
  steps.push_back(within(30, native_check("the run writes: an unfinished copy is in the folder",
                                          [out] { return unfinished_in(out) > 0; })));
  steps.push_back(
      script("the page shows the run going",
             "return [document.body.classList.contains('running'), document.getElementById('stop').hidden];",
             "[true,false]"));
  return steps;
}

// ---- the window whose page is reloaded ----

std::vector<WindowStep> reload_steps(Shell& shell, const Folders& f) {
  size_t count = files_in(f.many).size();
  std::vector<WindowStep> steps = {
      script("the page starts",
             "window.marker = 'the first page';"
             "return document.querySelectorAll('#reductions .reduction').length;",
             "10"),
  };
  for (WindowStep& s : start_run(shell, f, f.reloaded, true)) steps.push_back(std::move(s));
  steps.push_back(script("reload the page from its script, every way",
                         "location.reload(); location.href = location.href; location.assign('index.html');"
                         "history.go(0); return true;",
                         "true"));
  if (have_xdotool()) {
    static int x = 0;
    static int y = 0;
    steps.push_back(script_verified("find a spot of the page that does nothing",
                                    "const r = document.getElementById('kpi').getBoundingClientRect();"
                                    "return [Math.round(r.left + 4), Math.round(r.top + r.height / 2)];",
                                    [](const Json& at) {
                                      x = at[0];
                                      y = at[1];
                                      return std::string();
                                    }));
    steps.push_back(action("press the reload keys in the page", [] {
      std::string keys = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                         " click 1 key F5 sleep 0.2 key ctrl+r sleep 0.2 key ctrl+shift+r";
      g_spawn_command_line_sync(keys.c_str(), nullptr, nullptr, nullptr, nullptr);
    }));
  } else {
    std::fprintf(stderr, "skip  the reload keys (xdotool not found)\n");
  }
  steps.push_back(script("the page is the first one still, and its run goes on in view",
                         "await new Promise((r) => setTimeout(r, 600));"
                         "return [window.marker, document.body.classList.contains('running'),"
                         " document.getElementById('stop').hidden, document.querySelectorAll('#rows .row').length];",
                         Json::array({"the first page", true, false, count}).dump()));
  steps.push_back(script("press Stop", click("#stop") + "return true;", "true"));
  steps.push_back(within(
      60,
      script_verified(
          "every row says what became of its workbook: written, or stopped (never \"not written\")",
          "if (document.body.classList.contains('running')) return null;"
          "return [...document.querySelectorAll('#rows .row')].map((r) => { const c = r.querySelector('.result');"
          " return [r.querySelector('.name').textContent, c.textContent, c.className.replace('cell result', '').trim(),"
          " c.title]; });",
          [f](const Json& rows) -> std::string {
            if (!rows.is_array()) return "still running";
            const std::vector<std::string> stopped = {
                "not started: the run was stopped", "operation cancelled",
                "the run was stopped before this file was written; nothing was published"};
            size_t not_started = 0;
            for (const Json& row : rows) {
              std::string name = row[0];
              bool written = fs::exists(f.reloaded / name);
              if (written ? row[2] != "good"
                          : (row[1] != "stopped" || row[2] != "quiet" ||
                             std::find(stopped.begin(), stopped.end(), row[3]) == stopped.end())) {
                return name + " reads " + row.dump();
              }
              if (row[3] == stopped[0]) ++not_started;
            }
            if (not_started == 0) return "the run ended before Stop: the workbooks are too few or too small";
            return unfinished_in(f.reloaded) == 0 ? "" : "an unfinished copy was left";
          })));

  // The page's process dies during the next run: the page is shown anew, and the run it
  // no longer sees stops.
  for (WindowStep& s : start_run(shell, f, f.crashed, false)) steps.push_back(std::move(s));
  steps.push_back(script("mark the page", "window.marker = 'the old page'; return true;", "true"));
  steps.push_back(action("the page's process dies", [&shell] { shell.simulate_page_crash(); }));
  steps.push_back(
      within(60, script("the page is shown anew and starts",
                        "return [window.marker ?? null, document.querySelectorAll('#reductions .reduction').length,"
                        " document.getElementById('empty').hidden];",
                        "[null,10,false]")));
  steps.push_back(
      within(60, script_verified("the new page says that the run was stopped, how many copies were written, and where",
                                 "return document.getElementById('skipped').textContent;",
                                 [f](const Json& said) -> std::string {
                                   std::string want = stopped_run_text(copies_in(f.crashed), f.crashed);
                                   return said == want ? "" : "reads " + said.dump() + ", not " + Json(want).dump();
                                 })));
  steps.push_back(within(60, script("the old run has stopped: the new page may run",
                                    "try { await window.__CORVANE__.invoke('run_batch', {paths: [], output: " +
                                        Json(f.probe.string()).dump() +
                                        ", transforms: [], minSavingPercent: 0}); return 'ran'; }"
                                        " catch (e) { return e.message; }",
                                    R"("ran")")));
  steps.push_back(native_check("the stopped run left only finished copies, and not all of them", [f, count] {
    std::vector<fs::path> copies = files_in(f.crashed);
    return unfinished_in(f.crashed) == 0 && copies.size() < count && !fs::exists(f.probe);
  }));
  return steps;
}

// ---- the window closed during a run ----

std::vector<WindowStep> close_steps(Shell& shell, const Folders& f) {
  std::vector<WindowStep> steps = {
      script("the page starts", "return document.querySelectorAll('#reductions .reduction').length;", "10"),
  };
  for (WindowStep& s : start_run(shell, f, f.closed, true)) steps.push_back(std::move(s));
  steps.push_back(action("note when the window closes", [f] {
    std::ofstream(f.closed.parent_path() / "closed-at") << std::chrono::steady_clock::now().time_since_epoch().count();
  }));
  // The runner closes the window after the last step, as the close button does.
  return steps;
}

// ---- the program sent SIGTERM during a run ----

std::vector<WindowStep> signal_steps(Shell& shell, const Folders& f) {
  std::vector<WindowStep> steps = {
      script("the page starts", "return document.querySelectorAll('#reductions .reduction').length;", "10"),
  };
  for (WindowStep& s : start_run(shell, f, f.signalled, true)) steps.push_back(std::move(s));
  steps.push_back(action("send the program SIGTERM, as a logout does", [f] {
    std::ofstream(f.signalled.parent_path() / "signalled-at")
        << std::chrono::steady_clock::now().time_since_epoch().count();
    kill(getpid(), SIGTERM);
  }));
  // The program ends on its own; a window still open after this fails the test.
  steps.push_back(within(30, native_check("the program ends", [] { return false; })));
  return steps;
}

// ---- a Stop in a run of thousands ----

// The jobs a batch runs at once: one per core it may use.
size_t parallel_jobs() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) return static_cast<size_t>(CPU_COUNT(&cpus));
  return std::max(1u, std::thread::hardware_concurrency());
}

long long wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// What the run of thousands noted as it went.
struct ThousandsNotes {
  fs::path out;  // the copies
  int x = 0;     // the middle of Stop, in the window
  int y = 0;
  size_t copies_at_rest = 0;  // when the pointer came to rest on Stop
  std::chrono::steady_clock::time_point rested_at;
  bool armed = false;      // the next button press is the press on Stop
  long long press_ms = 0;  // when the window took it, on the wall clock (the page's too)
  size_t copies_at_press = 0;
  size_t unfinished_at_press = 0;
  std::string page_said;  // the summary, read just after the rest
  size_t disk_then = 0;   // the copies on disk just after it was read
  Json page_noted;        // when the page took the press and said "Stopping…"
};
ThousandsNotes g_thousands;

// Every event of the window passes here first: the press on Stop is noted the moment the
// window takes it from the display, before the page has seen it.
void note_press(GdkEvent* event, gpointer) {
  ThousandsNotes& n = g_thousands;
  if (event->type == GDK_BUTTON_PRESS && n.armed) {
    n.armed = false;
    n.press_ms = wall_ms();
    n.copies_at_press = copies_in(n.out);
    n.unfinished_at_press = unfinished_in(n.out);
  }
  gtk_main_do_event(event);
}

// Stop is pressed with the real pointer, as a user presses it: the press waits in the
// page's event loop behind whatever the page is busy with, so the test measures the page
// as well as the command. Stop takes effect at once when the copies written after the
// press are few: no more than half of what the run wrote in the second the pointer rested
// on Stop before it, nor than two per parallel job (the jobs under way may finish, and so
// may those begun before the flag is seen). A count, not a time: a page that takes most
// of a second to see the press fails, however fast or slow the machine.
std::vector<WindowStep> thousands_steps(Shell& shell, const Folders& f) {
  ThousandsNotes& n = g_thousands;
  n.out = f.stopped;
  std::vector<std::string> shelves;
  for (const fs::path& shelf : files_in(f.thousands)) shelves.push_back(shelf.string());
  const bool pointer = have_xdotool();
  if (!pointer) std::fprintf(stderr, "skip  Stop pressed with the pointer (xdotool not found): pressed by script\n");
  std::vector<WindowStep> steps = {
      script("the page starts", "return document.querySelectorAll('#reductions .reduction').length;", "10"),
      action("drop the folders of thousands of workbooks", [&shell, shelves] { shell.simulate_file_drop(shelves); }),
      within(120, script("the workbooks are queued", "return document.getElementById('run').textContent;",
                         Json("Shrink " + std::to_string(kThousands) + " workbooks").dump())),
      script("choose the output folder", click("#choose-out") + "return true;", "true"),
      script("the folder shows", "return document.getElementById('dest-path').textContent;",
             Json(f.stopped.string()).dump()),
      script("press Shrink", click("#run") + "return true;", "true"),
      within(60, native_check("the run writes copies", [out = f.stopped] { return copies_in(out) >= 100; })),
      // The page notes, on the wall clock, when it takes the press and when Stop says
      // "Stopping…".
      script_verified(
          "find Stop, and have the page note when it takes the press and says Stopping…",
          "const stop = document.getElementById('stop');"
          "const noted = window.stopNoted = {pressed: null, stopping: null};"
          "document.addEventListener('click', (e) => {"
          " if (stop.contains(e.target) && noted.pressed === null) noted.pressed = Date.now(); }, true);"
          "new MutationObserver(() => {"
          " if (stop.textContent === 'Stopping…' && noted.stopping === null) noted.stopping = Date.now(); })"
          ".observe(stop, {childList: true, characterData: true, subtree: true});"
          "const r = stop.getBoundingClientRect();"
          "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];",
          [&n](const Json& at) -> std::string {
            n.x = at.at(0);
            n.y = at.at(1);
            return n.x > 0 && n.y > 0 ? "" : "Stop is not in view";
          }),
      action("move the pointer onto Stop",
             [&n, out = f.stopped, pointer] {
               if (pointer) {
                 std::string move = "xdotool mousemove " + std::to_string(n.x) + " " + std::to_string(n.y);
                 g_spawn_command_line_sync(move.c_str(), nullptr, nullptr, nullptr, nullptr);
               }
               n.rested_at = std::chrono::steady_clock::now();
               n.copies_at_rest = copies_in(out);
             }),
      native_check("the pointer rests on Stop for a second",
                   [&n] { return std::chrono::steady_clock::now() - n.rested_at >= std::chrono::seconds(1); }),
      script_verified("read the summary, to compare with the disk",
                      "return document.getElementById('kpi').textContent;",
                      [&n, out = f.stopped](const Json& said) {
                        n.disk_then = copies_in(out);
                        n.page_said = said.is_string() ? said.get<std::string>() : said.dump();
                        return std::string();
                      }),
  };
  if (pointer) {
    steps.push_back(action("press Stop with the pointer", [&n] {
      gdk_event_handler_set(note_press, nullptr, nullptr);
      n.armed = true;
      // Not waited for: the window takes the press from its own loop, as it comes.
      g_spawn_command_line_async("xdotool click 1", nullptr);
    }));
  } else {
    steps.push_back(action("note the press", [&n, out = f.stopped] {
      n.press_ms = wall_ms();
      n.copies_at_press = copies_in(out);
      n.unfinished_at_press = unfinished_in(out);
    }));
    steps.push_back(script("press Stop by script", click("#stop") + "return true;", "true"));
  }
  steps.push_back(within(
      60,
      script_verified("the page takes the press and Stop reads Stopping…, taking no second press, until the run ends",
                      "const stop = document.getElementById('stop');"
                      "const held = stop.disabled || stop.getAttribute('aria-disabled') === 'true';"
                      "return [window.stopNoted, stop.hidden || (stop.textContent === 'Stopping…' && held)];",
                      [&n](const Json& got) -> std::string {
                        n.page_noted = got.at(0);
                        if (n.page_noted.at("pressed").is_null()) return "the page has not taken the press";
                        if (n.page_noted.at("stopping").is_null()) return "Stop never read Stopping…";
                        return got.at(1) == true ? "" : "Stop reads something else: " + got.dump();
                      })));
  steps.push_back(within(120, script("the run ends", "return document.body.classList.contains('running');", "false")));
  steps.push_back(action("tell the figures", [&n, out = f.stopped] {
    long long page_took = n.page_noted.at("pressed").get<long long>() - n.press_ms;
    long long stopping = n.page_noted.at("stopping").get<long long>() - n.press_ms;
    // How far the page's count was behind the disk, in copies and in seconds of the run.
    size_t page_count = std::strtoul(n.page_said.c_str(), nullptr, 10);
    size_t behind = n.disk_then > page_count ? n.disk_then - page_count : 0;
    size_t pace = std::max<size_t>(1, n.copies_at_press - n.copies_at_rest);
    std::fprintf(stderr,
                 "app lifecycle: a run of %u with %zu parallel jobs wrote %zu copies in the second before Stop was "
                 "pressed; the page said \"%s\" with %zu copies on disk (%zu behind, %.2f s); the page took the press "
                 "%lld ms after the "
                 "window did, and Stop read Stopping… %lld ms after it; %zu copies when it was pressed (%zu "
                 "unfinished), %zu at the end: %zu written after the press\n",
                 kThousands, parallel_jobs(), n.copies_at_press - n.copies_at_rest, n.page_said.c_str(), n.disk_then,
                 behind, static_cast<double>(behind) / static_cast<double>(pace), page_took, stopping,
                 n.copies_at_press, n.unfinished_at_press, copies_in(out), copies_in(out) - n.copies_at_press);
  }));
  steps.push_back(script_verified(
      "the Stop took effect at once: fewer copies were written after the press than in half a second before it",
      "return true;", [&n, out = f.stopped](const Json&) -> std::string {
        size_t after = copies_in(out) - n.copies_at_press;
        size_t bound = std::max((n.copies_at_press - n.copies_at_rest) / 2, 2 * parallel_jobs());
        if (after <= bound) return "";
        return std::to_string(after) + " copies were written after Stop was pressed, more than " +
               std::to_string(bound);
      }));
  // Every row, scrolled into view in turn (a long queue draws only the rows in view): a
  // row reads stopped exactly when its workbook has no copy; a written one shows its size.
  steps.push_back(within(
      120,
      script_verified("the run was stopped: every row whose workbook was not written reads stopped",
                      "const list = document.getElementById('rows');"
                      "const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() =>"
                      " requestAnimationFrame(r))));"
                      "const seen = new Map();"
                      "for (let top = 0; ; top += Math.max(list.clientHeight - 64, 32)) {"
                      " list.scrollTop = top; await frames();"
                      " for (const r of list.querySelectorAll('.row')) {"
                      "  const c = r.querySelector('.result');"
                      "  seen.set(r.querySelector('.name').textContent, [c.textContent, c.className.replace('cell "
                      "result', '').trim()]);"
                      " }"
                      " if (list.scrollTop + list.clientHeight >= list.scrollHeight - 1) break;"
                      "}"
                      "return [...seen].map(([name, [said, tone]]) => [name, said, tone]);",
                      [f](const Json& rows) -> std::string {
                        if (rows.size() != kThousands) return "the list holds " + std::to_string(rows.size()) + " rows";
                        if (copies_in(f.stopped) >= kThousands)
                          return "every workbook was written: the Stop never took effect";
                        if (unfinished_in(f.stopped) > 0) return "an unfinished copy was left";
                        for (const Json& row : rows) {
                          std::string name = row.at(0);
                          bool written = fs::exists(f.stopped / name);
                          if (written ? row.at(2) != "good" : (row.at(1) != "stopped" || row.at(2) != "quiet")) {
                            return name + (written ? " was written" : " was not written") + " and reads " + row.dump();
                          }
                        }
                        return "";
                      })));
  return steps;
}

[[noreturn]] void run_window(const std::string& mode, const fs::path& dir) {
  set_up_window_process("app lifecycle", dir, 240);

  static Folders f = folders_in(dir);
  static std::string m = mode;
  auto dialogs = std::make_shared<corvane::test::ScriptedDialogService>();
  if (mode == "reload") {
    dialogs->answer_folder(f.reloaded.string());
    dialogs->answer_folder(f.crashed.string());
  } else if (mode == "signal") {
    dialogs->answer_folder(f.signalled.string());
  } else if (mode == "thousands") {
    dialogs->answer_folder(f.stopped.string());
  } else {
    dialogs->answer_folder(f.closed.string());
  }

  static std::unique_ptr<WindowRunner> runner;
  corvane::AppMainOptions options;
  options.dialogs = dialogs;
  options.ephemeral = true;
  options.started = [](Shell& shell) {
    std::vector<WindowStep> steps = m == "reload"      ? reload_steps(shell, f)
                                    : m == "signal"    ? signal_steps(shell, f)
                                    : m == "thousands" ? thousands_steps(shell, f)
                                                       : close_steps(shell, f);
    runner = std::make_unique<WindowRunner>(shell, std::move(steps), "", nullptr);
    runner->start();
  };
  corvane::app_main(std::move(options));
}

// ---- the driver ----

// The seconds from the moment a window process wrote into `file` until now (the same
// monotonic clock in both processes).
double seconds_since_noted(const fs::path& file) {
  long long noted = 0;
  std::ifstream(file) >> noted;
  auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return static_cast<double>(now - noted) / 1e9;
}

// What a run that was ended left in `out`: no unfinished copy, and every copy a whole
// workbook of a queued name (a ZIP file that a second reader finds sound).
int check_left(const Folders& f, const fs::path& out, const char* what) {
  size_t unfinished = unfinished_in(out);
  std::vector<fs::path> copies = files_in(out);
  std::fprintf(stderr, "app lifecycle: the %s left %zu copies, %zu of them unfinished\n", what, copies.size(),
               unfinished);
  if (unfinished > 0) return 1;
  for (const fs::path& copy : copies) {
    if (!fs::exists(f.many / copy.filename())) {
      std::fprintf(stderr, "app lifecycle: %s is no queued workbook's copy\n", copy.c_str());
      return 1;
    }
    std::string test =
        "/usr/bin/python3 -c 'import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' '" +
        copy.string() + "'";
    if (std::system(test.c_str()) != 0) {
      std::fprintf(stderr, "app lifecycle: %s is not a whole workbook\n", copy.c_str());
      return 1;
    }
  }
  return 0;
}

int run_windows(const fs::path& dir, const Folders& f) {
  int rc = run_self("app lifecycle", "reload", dir);
  if (rc != 0) return rc;
  rc = run_self("app lifecycle", "close", dir);
  if (rc != 0) return rc;
  std::fprintf(stderr, "app lifecycle: the process ended %.2f s after the window was closed\n",
               seconds_since_noted(dir / "closed-at"));
  rc = check_left(f, f.closed, "closed window");
  if (rc != 0) return rc;
  rc = run_self("app lifecycle", "signal", dir);
  std::fprintf(stderr, "app lifecycle: the process ended %.2f s after SIGTERM\n",
               seconds_since_noted(dir / "signalled-at"));
  if (rc != kSignalledStatus) {
    std::fprintf(stderr, "app lifecycle: the signalled program ended with %d, not %d\n", rc, kSignalledStatus);
    return 1;
  }
  rc = check_left(f, f.signalled, "signalled program");
  if (rc != 0) return rc;
  return run_self("app lifecycle", "thousands", dir);
}

int drive() {
  char dir_template[] = "/tmp/corvane-app-lifecycle-XXXXXX";
  fs::path dir = mkdtemp(dir_template);
  Folders f = folders_in(dir);
  unsigned many = many_workbooks_count();
  const std::string maker = "/usr/bin/python3 '" APP_TESTS_DIR "/fixtures/make_window_workbooks.py' ";
  std::string make = maker + "many '" + f.many.string() + "' " + std::to_string(many) + " && " + maker + "thousands '" +
                     f.thousands.string() + "' " + std::to_string(kShelves) + " " + std::to_string(kPerShelf);
  int rc = 1;
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "app lifecycle: cannot make the workbooks\n");
  } else {
    rc = run_windows(dir, f);
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) run_window(argv[1], argv[2]);
  return drive();
}
