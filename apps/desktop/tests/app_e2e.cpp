// End-to-end runs of the real program window under a virtual X server, driven through the
// page and the real bridge: start-up (the catalogue in the rail, the theme attributes), a
// real drag and drop of a folder made with xdotool, a run into a folder chosen through
// the (scripted) folder dialog, a long run stopped from the page, and the theme choice
// kept across a restart. Pictures of the window in both themes go to the test artefacts.
//
//   app_e2e               makes the workbooks, runs the two windows below one after the
//                         other, removes the workbooks; exits 77 (skipped) without xdotool
//   app_e2e first DIR     the first window (local storage under DIR/data)
//   app_e2e restart DIR   the second window, on the same local storage
#include <cairo.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_main.h"
#include "drag_source.h"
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
using corvane::test::picture;
using corvane::test::run_self;
using corvane::test::script;
using corvane::test::script_verified;
using corvane::test::set_up_window_process;
using corvane::test::WindowRunner;
using corvane::test::WindowStep;
using corvane::test::within;
using Json = nlohmann::json;

// The exit status the header gives for a skipped test. drive() returns it when xdotool cannot be
// found, so a machine without xdotool reports a skip rather than a failure.
constexpr int kSkipped = 77;

// ---- what the page shows ----
// The fixtures are pinned (make_window_workbooks.py), so the sizes the page shows for
// them are known texts. Only where a figure depends on when a Stop lands is the page's
// text read back as a number and held against the bytes on disk.

// The queued folder as the page lists it, and what a run of the default reductions shows.
constexpr const char* kQueueKpi = "6 workbooks · 188.5 KB";
// Each row is name, result text, tone and hover title, in the row order the page lists them. The
// result text runs the copy's size and its saving together as the cell's textContent reads them.
// compact.xlsx is the one row with no copy, and the only row with a title.
constexpr const char* kQueueRows =
    R"([["chart.xlsx","6.7 KB0.3% smaller","good",""],)"
    R"(["compact.xlsx","already smallest","quiet","already as small as this engine can make it"],)"
    R"(["plain.xlsx","6.3 KB0.6% smaller","good",""],)"
    R"(["template.xltx","4.8 KB0.4% smaller","good",""],)"
    R"(["used_range.xlsx","5.5 KB50.4% smaller","good",""],)"
    R"(["wide.xlsx","150.7 KB1.4% smaller","good",""]])";
// The bold figure inside kQueueSummary: 188.5 KB before minus 180.7 KB after gives 7.8 KB.
constexpr const char* kQueueSaved = "7.8 KB";
// The elapsed time is already replaced by "#s" through kSummaryExpr, so the text is fixed. The 5
// written plus 1 unchanged add up to the 6 workbooks of kQueueKpi.
constexpr const char* kQueueSummary = "saved 7.8 KB · 188.5 KB → 180.7 KB · #s · 5 written, 1 unchanged";
// Every ledger workbook is the same file: the row of its copy, and a run of one of them.
constexpr const char* kLedgerCopy = "969.9 KB1.5% smaller";
constexpr const char* kLedgerSummary = "saved 15.1 KB · 985.0 KB → 969.9 KB · #s · 1 written, 0 unchanged";

// Whether a size the page shows ("12 B", "969.9 KB", "1.2 MB") stands for `bytes`: the
// page keeps one decimal of units of a thousand.
bool shows_bytes(const std::string& text, uint64_t bytes) {
  // The factors are decimal, so "1.2 MB" stands for 1,200,000 bytes, not a power of two.
  static const std::map<std::string, double> units = {{"B", 1}, {"KB", 1e3}, {"MB", 1e6}, {"GB", 1e9}};
  std::smatch m;
  // Only a whole number with at most one decimal, a single space and one of these four units
  // matches. "1.25 KB", "1,000 B" or a bare number all return false.
  if (!std::regex_match(text, m, std::regex(R"((\d+(?:\.\d)?) (B|KB|MB|GB))"))) return false;
  double unit = units.at(m[2]);
  double shown = std::stod(m[1]) * unit;
  // Bytes must match exactly. Larger units allow half of the last shown decimal, because the page
  // rounds to it. For example, "969.9 KB" stands for 969,940 bytes (40 off, within the 50 allowed)
  // but not for 969,960. The 1e-6 * unit term absorbs floating-point error in stod times unit.
  double slack = unit == 1 ? 0 : 0.05 * unit;
  return std::abs(shown - static_cast<double>(bytes)) <= slack + 1e-6 * unit;
}

// Reads the whole file as raw bytes (binary, so no newline translation), for byte-for-byte
// comparison. A file that cannot be opened reads as an empty string.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The rail before any run: the ten rows by their short names, safe (green) before low
// risk (yellow), each group in catalogue order, every one switched on.
const char* kRailAtStart = R"([["calc-chain","Calculation cache","green","true"],)"
                           R"(["conditional-formats","Split conditional formats","green","true"],)"
                           R"(["used-range","Empty cells past your data","green","true"],)"
                           R"(["shapes","Empty invisible shapes","green","true"],)"
                           R"(["empty-strings","Empty-string cells","green","true"],)"
                           R"(["defined-names","Dead defined names","yellow","true"],)"
                           R"(["external-links","Linked-workbook caches","yellow","true"],)"
                           R"(["used-range-aggressive","Painted empty cells","yellow","true"],)"
                           R"(["pivot-cache-records","Pivot table source copies","yellow","true"],)"
                           R"(["data-model","Power Pivot data model","yellow","true"]])";

// ---- page scripts ----

const char* kRail =
    "return [...document.querySelectorAll('#reductions .reduction')].map((r) => [r.dataset.slug,"
    " r.querySelector('.label').textContent, r.querySelector('.dot').classList.contains('green') ? 'green' : 'yellow',"
    " r.getAttribute('aria-checked')]);";

// Each row: name, result text, result tone (its classes past "cell result"), hover title.
const char* kRowsExpr =
    "[...document.querySelectorAll('#rows .row')].map((r) => { const c = r.querySelector('.result');"
    " return [r.querySelector('.name').textContent, c.textContent,"
    " c.className.replace('cell result', '').trim(), c.title]; })";

// The summary line with its elapsed time written as "#s".
const char* kSummaryExpr = "document.getElementById('kpi').textContent.replace(/ · \\d+\\.\\ds · /, ' · #s · ')";

// Waits (a little, bounded) for running transitions and slides to end, then for two
// frames, so a picture shows a settled window.
WindowStep settled() {
  // Each frame waits for whichever comes first, the next animation frame or a 50 ms timer. The
  // loop is capped at 700 ms, so an endless animation cannot hang the step. The two closing frames
  // let styles set as the last animation ended reach the screen before a picture is taken.
  return script("let the window settle",
                // A frame, or 50 ms when the engine paints none.
                "const frame = () => new Promise((r) => { requestAnimationFrame(r); setTimeout(r, 50); });"
                "const until = Date.now() + 700;"
                "while (document.getAnimations().some((a) => a.playState === 'running') && Date.now() < until)"
                "  await frame();"
                "await frame(); await frame();"
                "return true;",
                "true");
}

// ---- pictures ----

struct Rgb {
  // Channels 0 to 255, as read out of a cairo pixel.
  int r, g, b;
};

// The strip and the queue's background in each palette.
Rgb panel_of(const std::string& theme) { return theme == "dark" ? Rgb{0x12, 0x19, 0x22} : Rgb{0xfb, 0xf8, 0xf2}; }
// panel_of and paper_of must follow the page's palettes. check_picture compares against them, so a
// change of either colour in the page must be made here too.
Rgb paper_of(const std::string& theme) { return theme == "dark" ? Rgb{0x0e, 0x13, 0x1a} : Rgb{0xf5, 0xf1, 0xe8}; }

// Returns an empty string when the PNG is exactly 1160 x 700 and both sampled pixels match the
// theme's palette. Otherwise it returns a sentence saying what is wrong, which the picture step
// reports.
std::string check_picture(const std::string& path, const std::string& theme) {
  // cairo never returns null here; on failure it returns an error surface. So the status is what
  // must be checked, and the surface must still be destroyed.
  cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    std::string problem = path + ": " + cairo_status_to_string(cairo_surface_status(image));
    cairo_surface_destroy(image);
    return problem;
  }
  // cairo requires a flush before its pixel data is read directly.
  cairo_surface_flush(image);
  int width = cairo_image_surface_get_width(image);
  int height = cairo_image_surface_get_height(image);
  std::string problem;
  // The size is checked first, so the sample points (700, 4) and (4, 696) are known to lie inside
  // the image.
  if (width != 1160 || height != 700) {
    problem = "the picture is " + std::to_string(width) + " x " + std::to_string(height);
  } else {
    // Rows are addressed through the stride, which may be wider than width * 4.
    const unsigned char* data = cairo_image_surface_get_data(image);
    int stride = cairo_image_surface_get_stride(image);
    auto pixel = [&](int x, int y) {
      // cairo stores ARGB32 and RGB24 pixels as native-endian 32-bit words, so red sits in bits 16
      // to 23 whatever the byte order. Alpha is dropped, which is exact for opaque pixels.
      uint32_t argb = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
      return Rgb{static_cast<int>((argb >> 16) & 0xff), static_cast<int>((argb >> 8) & 0xff),
                 static_cast<int>(argb & 0xff)};
    };
    // A tolerance of 2 per channel absorbs small differences in how the screen is captured without
    // letting the other palette pass.
    auto near = [](Rgb a, Rgb b) {
      return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
    };
    // Above every control of the strip, and the queue's bottom-left corner.
    if (!near(pixel(700, 4), panel_of(theme))) problem = "the strip is not in the " + theme + " palette";
    else if (!near(pixel(4, 696), paper_of(theme))) problem = "the queue is not in the " + theme + " palette";
  }
  // The surface is released on both the size-failure path and the sampled path, and the problem
  // text outlives it.
  cairo_surface_destroy(image);
  return problem;
}

// Switches the theme from the page's own buttons and pictures the window as `state`.
std::vector<WindowStep> pictures_in(const std::vector<std::string>& themes, const std::string& state,
                                    const fs::path& artifacts) {
  // Each theme adds three steps in order: choose it, let the window settle, then take the picture.
  std::vector<WindowStep> steps;
  for (const std::string& theme : themes) {
    // After the click, the expected answer is the choice, the shown palette and exactly one
    // pressed button, all naming the theme. For dark that reads ["dark","dark",["dark"]].
    steps.push_back(
        script("choose the " + theme + " theme",
               click("[data-theme-set=\"" + theme + "\"]") +
                   "const root = document.documentElement;"
                   "return [root.dataset.themeChoice, root.dataset.theme,"
                   " [...document.querySelectorAll('[aria-pressed=\"true\"]')].map((b) => b.dataset.themeSet)];",
               Json::array({theme, theme, Json::array({theme})}).dump()));
    // The theme switch starts transitions, so a picture taken without settling could catch colours
    // halfway between palettes.
    steps.push_back(settled());
    // For example, window-dark-queued.png in the artefacts folder. The state name keeps pictures
    // of different moments from overwriting each other.
    std::string path = (artifacts / ("window-" + theme + "-" + state + ".png")).string();
    // The theme is captured by value because the check runs later, when the runner reaches this
    // step.
    steps.push_back(picture("picture: " + theme + ", " + state, path,
                            [theme](const std::string& p) { return check_picture(p, theme); }));
  }
  return steps;
}

// ---- the real drag ----

// The folder offered for dragging, as a file manager would.
corvane::test::DragSource g_source;

// Starts xdotool without waiting for it, so the GTK loop keeps turning and can serve the drag
// while the pointer moves. g_spawn_command_line_async splits the arguments itself, with no shell.
// A failure to start is only printed; the following checks then time out and fail.
void xdotool_async(const std::string& args) {
  GError* error = nullptr;
  if (!g_spawn_command_line_async(("xdotool " + args).c_str(), &error)) {
    std::fprintf(stderr, "cannot start xdotool: %s\n", error->message);
    g_clear_error(&error);
  }
}

// Short moves of the pointer only; the drag itself needs the loop running.
void pointer_away() { g_spawn_command_line_sync("xdotool mousemove 1230 500", nullptr, nullptr, nullptr, nullptr); }

// ---- the files ----

struct Folders {
  fs::path queue;  // the small mixed folder
  fs::path many;   // the many larger workbooks
  fs::path out;    // copies of the first run
  fs::path stops;  // copies of the stopped run
};

// These are only paths. out and stops are the folders the scripted dialog answers with, and
// "stopped copies" deliberately contains a space.
Folders folders_in(const fs::path& dir) {
  return {dir / "queue", dir / "many", dir / "copies", dir / "stopped copies"};
}

// Every file but the .txt files, which the page leaves out of the queue. The result is compared
// with the page's row order, so it must come in the order the page lists them.
std::vector<std::string> workbook_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::path& p : files_in(folder)) {
    if (p.extension() != ".txt") names.push_back(p.filename().string());
  }
  return names;
}

// A file that does not exist counts as 0 bytes. The rerun check relies on this: a copy of size 0
// means no copy was written.
uint64_t size_of(const fs::path& p) {
  std::error_code ec;
  uint64_t n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

// Every input byte for byte, read before any run, to prove no run changed one.
std::map<fs::path, std::string> g_inputs;

// Must run before any step, since every later comparison measures the inputs against these bytes.
// Only the first window calls it.
void remember_inputs(const Folders& f) {
  for (const fs::path& folder : {f.queue, f.many}) {
    for (const fs::path& p : files_in(folder)) g_inputs[p] = read_text(p);
  }
}

// Returns the first input whose bytes differ, or an empty string when all are unchanged. An input
// that can no longer be read also counts as changed.
std::string inputs_changed() {
  for (const auto& [path, bytes] : g_inputs) {
    if (read_text(path) != bytes) return path.string() + " changed";
  }
  return "";
}

// ---- the first window ----

std::vector<WindowStep> start_up_steps() {
  // Run first, while the page is untouched, so the rail order and the theme attributes are those
  // of a fresh start with nothing stored.
  return {
      script("the page starts: ten rail rows by their short names, safe ones first, all on", kRail, kRailAtStart),
      script("the theme attributes are set: the system's choice and palette, its button pressed, nothing stored",
             "const root = document.documentElement;"
             "const dark = window.matchMedia('(prefers-color-scheme: dark)').matches;"
             "return [root.dataset.themeChoice, root.dataset.theme === (dark ? 'dark' : 'light'),"
             " [...document.querySelectorAll('[aria-pressed=\"true\"]')].map((b) => b.dataset.themeSet),"
             " localStorage.getItem('theme')];",
             R"(["system",true,["system"],null])"),
      script("the empty window: the drop panel, no header, Clear and Shrink off, no folder chosen",
             "const $ = (id) => document.getElementById(id);"
             "return [$('empty').hidden, $('thead').hidden, $('clear').disabled, $('run').disabled,"
             " $('run').textContent, $('dest-path').textContent, $('dest').classList.contains('wants'),"
             " $('kpi').textContent, $('stop').hidden, $('open-out').hidden];",
             R"([false,true,true,true,"Shrink","no folder chosen",true,"",true,true])"),
      action("move the pointer off the window", pointer_away),
  };
}

// A real pointer drag from a separate GTK window, so the drop goes through the platform's drag and
// drop rather than a simulated event.
std::vector<WindowStep> drag_steps(const Folders& f, const fs::path& artifacts) {
  // Read when the steps are built, before the window runs. With six workbooks the expected button
  // text is "Shrink 6 workbooks".
  std::vector<std::string> names = workbook_names(f.queue);

  // The source window must be mapped first, or the drag would start from nothing.
  std::vector<WindowStep> steps = {
      native_check("the drag source is on screen",
                   [] { return g_source.window != nullptr && gtk_widget_get_mapped(g_source.window); }),
      action("drag the folder from the source over the window (button held)",
             [] {
               // The button goes down on the source window at x 1230, outside the page. A few
               // small moves pass the drag threshold, then the pointer crosses onto the window
               // with the button still held, so the dragging state can be checked and pictured
               // before the drop.
               xdotool_async(
                   "mousemove 1230 100 sleep 0.3 mousedown 1 sleep 0.2 mousemove 1220 110 sleep 0.1 "
                   "mousemove 1200 110 sleep 0.1 mousemove 800 300 sleep 0.2 mousemove 600 320");
             }),
      within(30, script("the drag over the window marks the drop target",
                        "return document.body.classList.contains('dragging');", "true")),
      within(30, native_check("the window asked for the dragged folder", [] { return g_source.asked; })),
  };
  // Pictured mid-drag, in dark only, while the drop target is marked.
  for (WindowStep& s : pictures_in({"dark"}, "dragging", artifacts)) steps.push_back(std::move(s));
  // A small move before the release, so the window sees motion over the same spot it drops on.
  steps.push_back(action("drop it", [] { xdotool_async("mousemove 610 330 sleep 0.2 mouseup 1"); }));
  // The skipped note stays hidden (null): the text file is left without a message. Shrink stays
  // disabled because no output folder is chosen yet.
  steps.push_back(within(
      30, script("the dropped folder fills the queue: its workbooks in path order, the text file quietly left",
                 "const $ = (id) => document.getElementById(id);"
                 "return [[...document.querySelectorAll('#rows .row .name')].map((n) => n.textContent),"
                 " document.body.classList.contains('dragging'), $('skipped').hidden ? null : $('skipped').textContent,"
                 " $('kpi').textContent, $('thead').hidden, $('empty').hidden, $('clear').disabled,"
                 " $('run').textContent, $('run').disabled];",
                 Json::array({names, false, nullptr, kQueueKpi, false, true, false,
                              "Shrink " + std::to_string(names.size()) + " workbooks", true})
                     .dump())));
  // The pointer leaves before the pictures, so no hover state shows in them.
  steps.push_back(action("move the pointer off the window", pointer_away));
  for (WindowStep& s : pictures_in({"dark", "light"}, "queued", artifacts)) steps.push_back(std::move(s));
  return steps;
}

// What a run's rows add up to, counted from the copies on disk.
struct RunFigures {
  // Sizes of all sources behind the rows, whatever became of each.
  uint64_t before = 0;
  // Copy sizes for written rows and source sizes for the rest, so before minus after is the saving
  // the summary should show.
  uint64_t after = 0;
  // Rows whose copy is in the folder.
  int written = 0;
  // Rows neither written nor "already smallest".
  int failed = 0;
};

// Holds the rows against the copies on disk: a row reads `copy_text(name)` exactly where its
// copy is in the folder, and that copy is smaller than its source; `others` judges the
// rest. Counts what the summary must add up to into `figures`.
std::string judge_rows(const Json& page, const fs::path& sources, const fs::path& copies,
                       const std::function<std::string(const std::string& name)>& copy_text,
                       const std::function<std::string(const Json& row)>& others, int must_fail, RunFigures& figures) {
  // Each row's name is erased as it is matched, so any name left at the end is a copy the page
  // does not show.
  std::set<std::string> written;
  for (const fs::path& p : files_in(copies)) written.insert(p.filename().string());
  for (const Json& row : page.at("rows")) {
    std::string name = row.at(0);
    uint64_t source = size_of(sources / name);
    figures.before += source;
    // erase returns 1 when the copy exists, which marks the row as written.
    if (written.erase(name) > 0) {
      uint64_t copy = size_of(copies / name);
      figures.after += copy;
      ++figures.written;
      // A copy must be strictly smaller than its source; an equal size fails too.
      if (copy >= source) return name + ": the copy is not smaller";
      Json want = Json::array({name, copy_text(name), "good", ""});
      if (row != want) return name + ": the row should read " + want.dump();
    } else {
      // An unwritten workbook keeps its full size in the after total, so it adds nothing to the
      // saving.
      figures.after += source;
      std::string problem = others(row);
      if (!problem.empty()) return name + ": " + problem;
      // In the queue run the one unwritten row is "already smallest", so failed stays 0 there.
      if (row.at(1) != "already smallest") ++figures.failed;
    }
  }
  // std::set keeps names sorted, so the first stray copy named is the alphabetically first.
  if (!written.empty()) return "the copies folder holds " + *written.begin() + ", which no row shows as written";
  // The stopped run passes 1 here, proving the stop cut at least one workbook short.
  if (figures.failed < must_fail) return "fewer than " + std::to_string(must_fail) + " rows not written";
  return "";
}

// The summary of a run whose count of copies depends on when a Stop landed: its counts
// are those of the rows, and each size it shows stands for the bytes on disk.
std::string judge_stopped_summary(const Json& page, const RunFigures& figures) {
  // The elapsed time is already "#s" through kSummaryExpr.
  std::string summary = page.at("summary");
  std::smatch m;
  // Groups: 1 saved, 2 before, 3 after, 4 written, 5 the optional not-written count. "0 unchanged"
  // is fixed because every ledger workbook can shrink.
  if (!std::regex_match(summary, m,
                        std::regex(
                            "saved (.+) · (.+) → (.+) · #s · (\\d+) written, 0 unchanged(?:, (\\d+) not written)?")))
    return "the summary should have the done form: " + summary;
  // When there is no "not written" part, 0 failed rows are expected.
  if (std::stoi(m[4]) != figures.written || (m[5].matched ? std::stoi(m[5]) : 0) != figures.failed)
    return "the summary should count " + std::to_string(figures.written) + " written and " +
           std::to_string(figures.failed) + " not written: " + summary;
  // Each size is held against the bytes the rows add up to. For example, 4 copies of 969.9 KB from
  // sources of 985.0 KB make 60.4 KB saved.
  if (!shows_bytes(m[1], figures.before - figures.after) || !shows_bytes(m[2], figures.before) ||
      !shows_bytes(m[3], figures.after))
    return "the summary's sizes should be those on disk: " + summary;
  // The bold accent text must be the same saving that group 1 shows.
  if (page.at("saved") != m[1].str()) return "the saving should be in bold";
  return "";
}

// A page script template. The placeholders are swapped for kRowsExpr and kSummaryExpr, and saved
// is null when no bold accent figure is shown.
const char* kRunState =
    "const $ = (id) => document.getElementById(id);"
    "return {rows: %ROWS%, summary: %SUMMARY%, saved: document.querySelector('#kpi b.accent')?.textContent ?? null};";

// 6 and 9 are the lengths of "%ROWS%" and "%SUMMARY%". If either placeholder disappears, find
// gives npos and replace throws std::out_of_range.
std::string run_state_script() {
  std::string s = kRunState;
  s.replace(s.find("%ROWS%"), 6, kRowsExpr);
  s.replace(s.find("%SUMMARY%"), 9, kSummaryExpr);
  return s;
}

// The real pointer over a low-risk rail row brings up its tip, with its caution.
std::vector<WindowStep> tip_steps(const fs::path& artifacts) {
  // Shared between the two captureless lambdas. The runner takes the steps in order, so the first
  // step fills x and y before the move reads them.
  static int x = 0;
  static int y = 0;
  std::vector<WindowStep> steps = {
      script_verified(
          "find the rail row of dead defined names",
          "const r = document.querySelector('#reductions .reduction[data-slug=\"defined-names\"]')"
          ".getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];",
          [](const Json& at) {
            // Page coordinates of the row's centre, used directly as xdotool coordinates.
            x = at[0];
            y = at[1];
            return std::string();
          }),
      action("move the pointer onto it",
             [] {
               // Synchronous, so the pointer is already over the row when the tip check runs.
               g_spawn_command_line_sync(("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y)).c_str(),
                                         nullptr, nullptr, nullptr, nullptr);
             }),
      script("its tip shows: the name, the description, what the run found, the caution",
             "const tip = document.getElementById('tip');"
             "return tip.hidden ? null : [...tip.children].map((c) => c.className);",
             R"(["tip-name","tip-describe","tip-facts","tip-caution"])"),
  };
  // Pictured with the tip showing, after the run, so its facts include what the run found.
  for (WindowStep& s : pictures_in({"light", "dark"}, "done-tip", artifacts)) steps.push_back(std::move(s));
  // Leaving the window must hide the tip, which the next step checks.
  steps.push_back(action("move the pointer off the window", pointer_away));
  // The tip must be hidden again before the stop steps begin.
  steps.push_back(script("the tip goes", "return document.getElementById('tip').hidden;", "true"));
  return steps;
}

// Follows the drag, so the six workbooks are queued. It picks the first scripted folder answer,
// f.out.
std::vector<WindowStep> run_steps(const Folders& f, const fs::path& artifacts) {
  // The click opens the folder dialog, whose first queued answer is f.out. The temporary path is
  // long enough that the page must cut its start: the text begins left of its box while its right
  // end lines up with the box within 1 px.
  std::vector<WindowStep> steps = {
      script("choose the output folder", click("#choose-out") + "return true;", "true"),
      script("the chosen folder shows, too long for the rail: its start cut, its own name in view; Shrink is ready",
             "const $ = (id) => document.getElementById(id);"
             "const box = $('dest-path').getBoundingClientRect();"
             "const text = $('dest-path').firstElementChild.getBoundingClientRect();"
             "return [$('dest-path').textContent, text.left < box.left - 1, Math.abs(text.right - box.right) <= 1,"
             " $('dest').classList.contains('wants'), $('run').disabled];",
             Json::array({f.out.string(), true, true, false, false}).dump()),
      script("press Shrink", click("#run") + "return true;", "true"),
      within(60, script("the run ends: Show copies offered, Stop gone, Shrink back",
                        "const $ = (id) => document.getElementById(id);"
                        "return [$('open-out').hidden, $('stop').hidden, document.body.classList.contains('running'),"
                        " $('run').textContent, $('run').disabled];",
                        R"([false,true,false,"Shrink 6 workbooks",false])")),
      script_verified("the rows show the results and the summary the done form; the copies are in the folder",
                      run_state_script(),
                      [f](const Json& page) {
                        // In the queue run only compact.xlsx may go unwritten, with its quiet tone
                        // and exact title.
                        auto others = [](const Json& row) -> std::string {
                          if (row[0] != "compact.xlsx") return "should have been written";
                          Json want = {"compact.xlsx", "already smallest", "quiet",
                                       "already as small as this engine can make it"};
                          return row == want ? "" : "should read " + want.dump();
                        };
                        // The exact row texts are checked first. judge_rows then proves each
                        // "smaller" row has a smaller copy on disk.
                        const Json rows = Json::parse(kQueueRows);
                        if (page.at("rows") != rows) return std::string("the rows should read ") + kQueueRows;
                        // The expected text for a written row is taken from the same pinned rows.
                        auto copy_text = [&rows](const std::string& name) -> std::string {
                          for (const Json& row : rows)
                            if (row[0] == name) return row[1];
                          return "";
                        };
                        RunFigures figures;
                        // must_fail is 0: compact.xlsx is the only unwritten row, and it does not
                        // count as failed.
                        std::string problem = judge_rows(page, f.queue, f.out, copy_text, others, 0, figures);
                        if (!problem.empty()) return problem;
                        // The pinned summary text is compared whole.
                        if (page.at("summary") != kQueueSummary)
                          return std::string("the summary should read ") + kQueueSummary;
                        if (page.at("saved") != kQueueSaved) return std::string("the saving should be in bold");
                        // The last check: the run must not have touched any input.
                        return inputs_changed();
                      }),
      native_check("a second producer (openpyxl) reads every copy with the same cells as its source",
                   [f] {
                     // same_cells.py gets the source and its copy of the same name. Any non-zero
                     // exit fails the check.
                     for (const fs::path& copy : files_in(f.out)) {
                       std::string compare = "/usr/bin/python3 '" APP_TESTS_DIR "/fixtures/same_cells.py' '" +
                                             (f.queue / copy.filename()).string() + "' '" + copy.string() + "'";
                       if (std::system(compare.c_str()) != 0) return false;
                     }
                     // An empty output folder would let the loop pass without checking anything,
                     // so it fails here.
                     return !files_in(f.out).empty();
                   }),
      script("the rail after the run: the reductions that took something first, largest first",
             "const units = {B: 1, KB: 1e3, MB: 1e6, GB: 1e9, TB: 1e12};"
             "const bytes = [...document.querySelectorAll('#reductions .reduction')].map((r) => {"
             "  const [value, unit] = r.querySelector('.amount').textContent.split(' ');"
             "  return unit ? Number(value) * units[unit] : 0; });"
             "return [bytes[0] > 0, bytes.every((b, i) => i === 0 || b <= bytes[i - 1])];",
             Json::array({true, true}).dump()),
  };
  // Pictured in the done state, before the tip steps add a hover.
  for (WindowStep& s : pictures_in({"light", "dark"}, "done", artifacts)) steps.push_back(std::move(s));
  // The tip steps read what this run found, so they must follow it.
  for (WindowStep& s : tip_steps(artifacts)) steps.push_back(std::move(s));
  return steps;
}

// Follows run_steps, so the output folder is f.out and the second scripted answer, f.stops, is
// still queued.
std::vector<WindowStep> stop_steps(Shell& shell, const Folders& f, const fs::path& artifacts) {
  // count and total are taken from disk when the steps are built, and the queue must show both.
  size_t count = workbook_names(f.many).size();
  std::string shrink_all = "Shrink " + std::to_string(count) + " workbooks";
  // The sum of every ledger workbook's size, held against the size the page shows.
  uint64_t total = 0;
  for (const std::string& n : workbook_names(f.many)) total += size_of(f.many / n);
  // Clear keeps f.out as the destination. The drop goes through the shell's simulated file drop
  // rather than xdotool. In the running check, four backslashes in C++ become two in the page
  // script, and the JavaScript string turns them into the single backslash of \d for RegExp.
  std::vector<WindowStep> steps = {
      script("Clear empties the queue and keeps the folder",
             click("#clear") +
                 "const $ = (id) => document.getElementById(id);"
                 "return [$('empty').hidden, $('thead').hidden, $('kpi').textContent, $('skipped').hidden,"
                 " document.querySelectorAll('#rows .row').length, $('dest-path').textContent];",
             Json::array({false, true, "", true, 0, f.out.string()}).dump()),
      action("drop the folder of many workbooks",
             [&shell, many = f.many] { shell.simulate_file_drop({many.string()}); }),
      within(30,
             script_verified(
                 "the many workbooks are queued; their count and size show",
                 "return [document.querySelectorAll('#rows .row').length, document.getElementById('kpi').textContent];",
                 [count, total](const Json& page) -> std::string {
                   // The kpi reads like "N workbooks · 12.3 MB". The count prefix must match
                   // exactly, and shows_bytes judges the size after it.
                   std::string kpi = page.at(1);
                   std::string head = std::to_string(count) + " workbooks · ";
                   // The JSON number is compared with count directly, so the row count must equal
                   // count exactly.
                   if (page.at(0) != count || !kpi.starts_with(head) || !shows_bytes(kpi.substr(head.size()), total))
                     return "the queue should hold " + std::to_string(count) + " workbooks of " +
                            std::to_string(total) + " bytes: " + page.dump();
                   return "";
                 })),
      script("choose another output folder", click("#choose-out") + "return true;", "true"),
      script("the new folder shows", "return document.getElementById('dest-path').textContent;",
             Json(f.stops.string()).dump()),
      script("press Shrink", click("#run") + "return true;", "true"),
      within(30, script("the run goes: Stop offered, Shrink busy, bars in the rows, the count written so far",
                        "const $ = (id) => document.getElementById(id);"
                        // Marked disabled: Shrink and Stop keep the keyboard's focus while they wait.
                        "const off = (e) => e.disabled || e.getAttribute('aria-disabled') === 'true';"
                        "return [document.body.classList.contains('running'), $('stop').hidden, off($('stop')),"
                        " $('stop').textContent, $('run').textContent, off($('run')),"
                        " document.querySelectorAll('#rows .bar').length > 0,"
                        " new RegExp('^\\\\d+ of " +
                            std::to_string(count) + " written$').test($('kpi').textContent)];",
                        R"([true,false,false,"Stop","Writing…",true,true,true])")),
  };
  // Taken while the run is still going, so the bars and the "Writing…" state show. The many
  // workbooks must be enough to keep the run going this long.
  for (WindowStep& s : pictures_in({"dark", "light"}, "running", artifacts)) steps.push_back(std::move(s));
  // If the run has already ended, the script returns an explaining sentence instead of the
  // expected pair, so the step fails with that reason.
  steps.push_back(script("press Stop: it says it is stopping",
                         "if (!document.body.classList.contains('running'))"
                         "  return 'the run ended before Stop: the workbooks are too few or too small';" +
                             click("#stop") +
                             "const stop = document.getElementById('stop');"
                             "return [stop.getAttribute('aria-disabled') === 'true', stop.textContent];",
                         R"([true,"Stopping…"])"));
  // Shrink comes back with the full count: every queued workbook is still ticked after a stop.
  steps.push_back(
      within(60, script("the stopped run ends: Stop gone, no bars, Shrink and Clear back",
                        "const $ = (id) => document.getElementById(id);"
                        "return [document.body.classList.contains('running'), $('stop').hidden,"
                        " document.querySelectorAll('#rows .bar').length, $('run').textContent, $('run').disabled,"
                        " $('clear').disabled];",
                        Json::array({false, true, 0, shrink_all, false, false}).dump())));
  // How many copies exist depends on when Stop landed, so the rows are checked against the folder,
  // not against a fixed list.
  steps.push_back(script_verified(
      "every row says what became of it: copies written whole, the rest stopped (also those cut off mid-work)",
      run_state_script(), [f](const Json& page) {
        // Rows that never started, rows cancelled mid-work and rows stopped before publishing are
        // all accepted, but only as "stopped" with a quiet tone.
        auto others = [](const Json& row) -> std::string {
          const std::set<std::string> stopped = {
              "not started: the run was stopped", "operation cancelled",
              "the run was stopped before this file was written; nothing was published"};
          if (row[1] == "stopped" && row[2] == "quiet" && stopped.contains(row[3])) return "";
          return "neither written nor stopped: " + row.dump();
        };
        RunFigures figures;
        std::string problem = judge_rows(
            page, f.many, f.stops, [](const std::string&) { return std::string(kLedgerCopy); }, others, 1, figures);
        // The summary is only judged when the rows pass, and the inputs last.
        if (problem.empty()) problem = judge_stopped_summary(page, figures);
        return problem.empty() ? inputs_changed() : problem;
      }));
  // Pictured after the stop, with stopped rows showing.
  for (WindowStep& s : pictures_in({"light", "dark"}, "stopped", artifacts)) steps.push_back(std::move(s));
  // After a stop the page works as before: ticks and switches respond, and the next run
  // (which clears the stop) writes.
  steps.push_back(
      script("after the stop, ticks and switches answer again",
             "const $ = (id) => document.getElementById(id);"
             "$('check-all').click(); const none = $('run').textContent;"
             "const row = [...document.querySelectorAll('#rows .row')].find("
             "  (r) => r.querySelector('.result').textContent === 'stopped');"
             "window.rerun = row.querySelector('.name').textContent; row.click();"
             "const one = $('run').textContent;"
             "const rail = document.querySelector('#reductions .reduction');"
             "rail.click(); const off = document.querySelector('#reductions .reduction').getAttribute('aria-checked');"
             "document.querySelector('#reductions .reduction').click();"
             "const on = document.querySelector('#reductions .reduction').getAttribute('aria-checked');"
             "return [none, one, off, on];",
             R"(["Shrink","Shrink 1 workbook","false","true"])"));
  // Only the one row ticked by the previous step is run, into f.stops again.
  steps.push_back(script("press Shrink again", click("#run") + "return true;", "true"));
  // The page is expected to keep window.rerun from the previous step; its absence means the page
  // was loaded anew.
  steps.push_back(within(
      60, script_verified("the next run writes the stopped workbook; the others are left out",
                          "const rows = " + std::string(kRowsExpr) +
                              ";"
                              "return {running: document.body.classList.contains('running'), rerun: window.rerun, rows,"
                              " summary: " +
                              kSummaryExpr + "};",
                          [f](const Json& page) -> std::string {
                            // A result read while the run still goes would be partial.
                            if (page.at("running") != false) return "still running";
                            // The name lives in the page: a page shown anew (its process
                            // ended) has none, and the run it no longer sees tells nothing.
                            if (!page.contains("rerun") || !page["rerun"].is_string())
                              return "the page no longer names the workbook it ran again: it was shown anew";
                            // The name the page picked among the stopped rows, so the check
                            // follows whichever row it was.
                            std::string name = page["rerun"];
                            uint64_t source = size_of(f.many / name);
                            uint64_t copy = size_of(f.stops / name);
                            // size_of gives 0 when no copy exists, so this catches both no copy
                            // and a copy that is not smaller.
                            if (copy == 0 || copy >= source) return "no smaller copy of " + name;
                            for (const Json& row : page.at("rows")) {
                              // Every other row must read "left out", because it was unticked.
                              Json want = row[0] == name ? Json::array({name, kLedgerCopy, "good", ""})
                                                         : Json::array({row[0], "left out", "quiet", ""});
                              if (row != want) return "a row should read " + want.dump();
                            }
                            // The summary must count only this one workbook: 985.0 KB before and 1
                            // written.
                            if (page.at("summary") != kLedgerSummary)
                              return std::string("the summary should read ") + kLedgerSummary;
                            return inputs_changed();
                          })));
  return steps;
}

// The order matters. The drag queues the folder the run needs, the run uses the first scripted
// folder before the stop run uses the second, and the dark choice at the end is what the restart
// window checks.
std::vector<WindowStep> first_window(Shell& shell, const Folders& f, const fs::path& artifacts) {
  std::vector<WindowStep> steps = start_up_steps();
  for (WindowStep& s : pictures_in({"light", "dark"}, "empty", artifacts)) steps.push_back(std::move(s));
  for (WindowStep& s : drag_steps(f, artifacts)) steps.push_back(std::move(s));
  for (WindowStep& s : run_steps(f, artifacts)) steps.push_back(std::move(s));
  for (WindowStep& s : stop_steps(shell, f, artifacts)) steps.push_back(std::move(s));
  // Chosen last and stored in local storage, which lives under DIR/data and so survives into the
  // restart window.
  steps.push_back(script("choose the dark theme to keep",
                         click("[data-theme-set=\"dark\"]") + "return localStorage.getItem('theme');", R"("dark")"));
  return steps;
}

// Runs in a new process on the same storage. Its steps expect the dark theme stored by the first
// window, then return the choice to the system.
std::vector<WindowStep> restart_window() {
  return {
      script("after a restart the page starts again", kRail, kRailAtStart),
      script("the kept theme is back: dark chosen and shown, its button pressed",
             "const root = document.documentElement;"
             "return [root.dataset.themeChoice, root.dataset.theme,"
             " [...document.querySelectorAll('[aria-pressed=\"true\"]')].map((b) => b.dataset.themeSet),"
             " localStorage.getItem('theme')];",
             R"(["dark","dark",["dark"],"dark"])"),
      script("following the system again forgets the choice",
             click("[data-theme-set=\"system\"]") +
                 "const dark = window.matchMedia('(prefers-color-scheme: dark)').matches;"
                 "const root = document.documentElement;"
                 "return [root.dataset.themeChoice, root.dataset.theme === (dark ? 'dark' : 'light'),"
                 " localStorage.getItem('theme')];",
             R"(["system",true,null])"),
  };
}

// Runs one window, chosen by mode, in this process, driving it through the steps the runner is
// given.
[[noreturn]] void run_window(const std::string& mode, const fs::path& dir) {
  set_up_window_process("app e2e", dir, 240);

  // Static so the captureless started lambda can reach them.
  static Folders f = folders_in(dir);
  static fs::path artifacts = ARTIFACTS_DIR;
  std::error_code ignored;
  fs::create_directories(artifacts, ignored);

  // Answers are given in order to the page's folder requests: f.out for the first Choose, f.stops
  // for the second. The restart window asks for none.
  auto dialogs = std::make_shared<corvane::test::ScriptedDialogService>();
  dialogs->answer_folder(f.out.string());
  dialogs->answer_folder(f.stops.string());

  // Static so the runner outlives the started callback that creates it.
  static std::unique_ptr<WindowRunner> runner;
  static bool first = mode == "first";
  corvane::AppMainOptions options;
  options.dialogs = dialogs;
  // Not ephemeral, so local storage is kept on disk; the theme stored by the first window is read
  // back after the restart.
  options.ephemeral = false;
  // The callback builds the steps for the mode and starts the runner on the shell it is given.
  options.started = [](Shell& shell) {
    std::vector<WindowStep> steps;
    if (first) {
      // The inputs are remembered, and the drag source shown, before the first step, which checks
      // that the source is on screen.
      remember_inputs(f);
      corvane::test::show_drag_source(g_source, f.queue);
      steps = first_window(shell, f, artifacts);
    } else {
      steps = restart_window();
    }
    // On failure the runner writes a picture to this path, named by mode.
    std::string failed = (artifacts / ("window-failed-" + std::string(first ? "first" : "restart") + ".png")).string();
    std::error_code gone;
    // Removed first, so a failure picture left over can never be mistaken for this run's.
    fs::remove(failed, gone);  // from an earlier run
    runner = std::make_unique<WindowRunner>(shell, std::move(steps), failed, nullptr);
    runner->start();
  };
  corvane::app_main(std::move(options));
}

// ---- the driver ----

int drive() {
  // Checked before anything is made, so a skip leaves nothing to clean up.
  if (!have_xdotool()) {
    std::fprintf(stderr, "app e2e: skipped, xdotool is not installed\n");
    return kSkipped;
  }
  // mkdtemp rewrites the X's in place, so the template must be a writable array.
  char dir_template[] = "/tmp/corvane-app-e2e-XXXXXX";
  fs::path dir = mkdtemp(dir_template);
  Folders f = folders_in(dir);
  // How many ledger workbooks to make. The stopped run needs enough of them to be caught mid-run.
  unsigned many = many_workbooks_count();
  std::string make = "/usr/bin/python3 '" APP_TESTS_DIR "/fixtures/make_window_workbooks.py' ";
  int rc = 1;
  // Both fixture sets must be made. If either fails, rc stays 1 and no window runs.
  if (std::system((make + "queue '" + f.queue.string() + "'").c_str()) != 0 ||
      std::system((make + "many '" + f.many.string() + "' " + std::to_string(many)).c_str()) != 0) {
    std::fprintf(stderr, "app e2e: cannot make the workbooks\n");
  } else {
    // Each window runs in its own process on the same DIR. The restart runs only after the first
    // window passed, since it depends on the theme that window stored.
    rc = run_self("app e2e", "first", dir);
    if (rc == 0) rc = run_self("app e2e", "restart", dir);
  }
  std::error_code ignored;
  // Removes the workbooks, the copies and the window's local storage together.
  fs::remove_all(dir, ignored);
  return rc;
}

}  // namespace

// Exactly two arguments mean a child window (first or restart DIR). Any other count runs the
// driver.
int main(int argc, char** argv) {
  if (argc == 3) run_window(argv[1], argv[2]);
  return drive();
}
