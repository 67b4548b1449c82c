// Drives the real shell window (GTK + WebKitGTK, under a virtual X server) through its
// contract: the page loads under the content security policy, commands round-trip,
// events from other threads arrive in order, the folder dialog replies, navigation away
// is refused, and dropped files reach the page as events, also through a real drag made
// with xdotool when it is installed. Exits 0 when every step passed.
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "drag_source.h"
#include "shell.h"
#include "shell_smoke_assets.h"
#include "startup.h"
#include "test_doubles.h"

namespace {

using corvane::Shell;
using Json = nlohmann::json;

// One step: either a script whose JSON result must equal `expect` (retried until then
// when `poll` is set), or a native action.
struct Step {
  std::string name;
  std::string body;
  std::string expect;
  bool poll = false;
  std::function<void()> action;
  std::function<bool()> until;  // a native check, retried until true
};

// Builds a script step: both native members stay empty, so next() sends it to the evaluate path
// and check() compares the result.
Step script(std::string name, std::string body, std::string expect, bool poll = false) {
  return Step{std::move(name), std::move(body), std::move(expect), poll, {}, {}};
}

// Builds an action step: it has no body and no expectation, because next() runs the function and
// moves on without checking anything.
Step action(std::string name, std::function<void()> fn) {
  return Step{std::move(name), "", "", false, std::move(fn), {}};
}

// Builds a native wait step. The poll flag is set, but next() gives until steps their own retry
// limit and never reads poll for them.
Step wait_until(std::string name, std::function<bool()> fn) {
  return Step{std::move(name), "", "", true, {}, std::move(fn)};
}

// Walks the steps one at a time on the main loop. Each step either finishes at once or ends in a
// callback, and both schedule the next step through later(), so steps never overlap. Its first
// failure closes the shell with 1; finishing the list closes it with 0.
class Runner {
 public:
  // Holds the shell by reference: the shell must outlive the runner and every step still pending
  // on the loop.
  Runner(Shell& shell, std::vector<Step> steps) : shell_(shell), steps_(std::move(steps)) {}

  // main posts this onto the shell's loop, so the first step runs only once run() is turning.
  void start() { next(); }

 private:
  // Checks in this order: an action, then a native check, then a script. A Step that has both
  // action and until would only ever run its action.
  void next() {
    // Past the last step: exit code 0 means every step passed. Any failure has already closed with
    // 1 and stopped scheduling.
    if (index_ == steps_.size()) {
      std::fprintf(stderr, "shell smoke: all %zu steps passed\n", steps_.size());
      shell_.close(0);
      return;
    }
    const Step& step = steps_[index_];
    // An action cannot fail here. Whatever it starts, such as a dialog or an xdotool run, is
    // judged by the steps after it.
    if (step.action) {
      step.action();
      ++index_;
      // Goes back through the main loop with a zero timeout instead of calling next() directly.
      // Events that the action started are handled first, and the stack does not grow with each
      // step.
      later(0);
      return;
    }
    // A native check gets up to 200 tries 50 ms apart, about 10 seconds, before the step fails.
    if (step.until) {
      if (step.until()) {
        std::fprintf(stderr, "ok    %s\n", step.name.c_str());
        ++index_;
        // Resets the counter so that each polled step gets its own 200 tries.
        polls_ = 0;
        later(0);
      } else if (++polls_ < 200) {
        later(50);
      } else {
        std::fprintf(stderr, "FAIL  %s\n", step.name.c_str());
        shell_.close(1);
      }
      return;
    }
    // Evaluation is asynchronous: check() runs later from the shell's callback, with the step
    // still at index_. The scripts are written as function bodies that use return and await.
    shell_.evaluate(step.body, [this](std::expected<std::string, std::string> got) { check(got); });
  }

  void check(const std::expected<std::string, std::string>& got) {
    const Step& step = steps_[index_];
    // Turns an engine error into text only for the FAIL message. A failed evaluation never counts
    // as a pass, because same also requires got.
    std::string text = got ? *got : "error: " + got.error();
    // Compare as JSON values so the engine's spacing does not matter; the key order is
    // compared by the scripts themselves where it matters.
    Json value = Json::parse(text, nullptr, false);
    // With exceptions off, bad JSON becomes a discarded value instead of a throw, so a malformed
    // result fails the step instead of ending the process.
    Json expected = Json::parse(step.expect, nullptr, false);
    bool same = got && !value.is_discarded() && value == expected;
    if (same) {
      std::fprintf(stderr, "ok    %s\n", step.name.c_str());
      ++index_;
      polls_ = 0;
      later(0);
      return;
    }
    // A polled script step retries up to 200 times, 50 ms apart. A plain script step fails on its
    // first mismatch.
    if (step.poll && ++polls_ < 200) {
      later(50);
      return;
    }
    std::fprintf(stderr, "FAIL  %s\n  got:      %s\n  expected: %s\n", step.name.c_str(), text.c_str(),
                 step.expect.c_str());
    // Nothing is scheduled after this, so the run stops at the first failing step.
    shell_.close(1);
  }

  // One-shot timer: returning G_SOURCE_REMOVE fires it once. The raw this pointer means the Runner
  // must stay alive until the loop stops, which main ensures by keeping it on its stack across
  // run().
  void later(guint ms) {
    g_timeout_add(
        ms,
        [](gpointer self) -> gboolean {
          static_cast<Runner*>(self)->next();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  Shell& shell_;
  std::vector<Step> steps_;
  size_t index_ = 0;
  int polls_ = 0;
};

// Serves the page's test commands. Returning false means the name is unknown, and the page then
// expects "unknown command: nope". Returning true means the command was taken, even when reply is
// never used, as with forget.
bool handle(Shell& shell, std::string_view name, const Json& args, corvane::Reply reply) {
  if (name == "echo") {
    // An ordered_json keeps insertion order, so zeta is written before alpha. args is a plain
    // json, which sorts its keys: the page sends {b, a} and reads back {a, b}.
    nlohmann::ordered_json out;
    out["zeta"] = 1;
    out["alpha"] = args;
    reply.ok(out);
  } else if (name == "fail") {
    // Answers with the page's own text when one is given. This lets the page check that a NUL, a
    // non-ASCII letter and quotes come back unchanged, for example 15 characters in and 15 out.
    reply.err(args.contains("text") ? args["text"].get<std::string>() : "A run is already in progress.");
  } else if (name == "later") {
    // The reply is copied into the task and sent from a pool thread after 20 ms, so the answer
    // crosses threads.
    shell.tasks().post([reply] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      reply.ok(Json("answered from a task"));
    });
  } else if (name == "reveal") {
    // On the main thread, as the application's small commands run.
    auto opened = shell.folder_opener().open_folder(args.value("path", ""));
    if (opened) {
      reply.ok(Json("opened"));
    } else {
      reply.err(opened.error());
    }
  } else if (name == "hang") {
    // A job that never ends, on a pool thread and on a joinable thread of its own: closing
    // the window must still end the process.
    static std::thread forever([] {
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    });
    shell.tasks().post([] {
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    });
    reply.ok(Json(nullptr));
  } else if (name == "forget") {
    // Taken but never replied to: the page must still hear back.
  } else if (name == "throw") {
    // The page expects this exception to reach it as "command throw failed: boom".
    throw std::runtime_error("boom");
  } else if (name == "burst") {
    // The task captures the shell by reference and the reply by copy, and sends the reply only
    // after every emit has returned.
    shell.tasks().post([&shell, reply] {
      // Two threads take turns; the page must see the events in emission order, and all
      // of them before the reply, which is sent after them.
      for (int round = 0; round < 2; ++round) {
        // Each thread is joined before the next one starts. Thread 0 emits n = 0..149 and thread 1
        // emits n = 150..299, so emission order equals n, which the page checks with got.every((n,
        // i) => n === i).
        std::thread t([&shell, round] {
          for (int i = 0; i < 150; ++i) shell.emit("tick", Json{{"n", round * 150 + i}}.dump());
        });
        t.join();
      }
      // A payload that is not JSON, sent between the ticks and the reply: the reply must still
      // arrive after it.
      shell.emit("not-json", "{oops");
      // 300 equals the number of ticks, and the page compares both numbers to 300.
      reply.ok(Json(300));
    });
  } else {
    return false;
  }
  return true;
}

std::vector<Step> page_steps() {
  // The order matters. The three dialog steps take, in turn, the three answers that main queued on
  // the scripted dialog service. window.marker, set during navigation, is read later to prove that
  // nothing reloaded. window.drags, set up last, is filled by drag_steps.
  return {
      script("module script ran", "return window.moduleRan === true;", "true", true),
      script("inline script blocked by the policy",
             "return [window.inlineRan === undefined, window.violations.includes('script-src') || "
             "window.violations.includes('script-src-elem')];",
             "[true,true]", true),
      script("bridge object frozen and read-only",
             "'use strict'; let threw = false; try { window.__CORVANE__.invoke = null; } catch (e) { threw = true; }"
             "try { window.__CORVANE__ = {}; } catch (e) {}"
             "return [Object.isFrozen(window.__CORVANE__), typeof window.__CORVANE__.invoke, threw,"
             " Object.keys(window.__CORVANE__)];",
             R"([true,"function",true,["invoke","listen","openDialog"]])"),
      script("utf-8 page, title, inner size",
             "return [document.characterSet, document.getElementById('text').textContent, "
             "document.title, window.innerWidth, window.innerHeight];",
             R"(["UTF-8","Größe → 100 %","Shell test",1160,700])"),
      script(
          "page files served with type and policy",
          "const r = await fetch('main.js');"
          "return [r.status, r.headers.get('content-type'), r.headers.get('content-security-policy')];",
          R"([200,"text/javascript; charset=utf-8","default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'"])"),
      script("unknown page file is not found",
             "try { await fetch('missing.js'); return 'served'; } catch (e) { return 'refused'; }", R"("refused")"),
      script("result resolves with key order kept",
             "const r = await window.__CORVANE__.invoke('echo', {b: [true, null, 'x'], a: 1});"
             "return JSON.stringify(r);",
             R"("{\"zeta\":1,\"alpha\":{\"a\":1,\"b\":[true,null,\"x\"]}}")"),
      script("error rejects with the exact text",
             "try { await window.__CORVANE__.invoke('fail', {}); return 'resolved'; }"
             "catch (e) { return [e instanceof Error, e.message]; }",
             R"([true,"A run is already in progress."])"),
      script(
          "an error text arrives whole: a NUL, letters beyond ASCII, a quote",
          "try { await window.__CORVANE__.invoke('fail', {text: '/tmp\\u0000/etc \\u00fc \"x\"'}); return 'resolved'; }"
          "catch (e) { return [e instanceof Error, e.message === '/tmp\\u0000/etc \\u00fc \"x\"', e.message.length]; }",
          R"([true,true,15])"),
      script("an error text that is itself JSON arrives as it was",
             "try { await window.__CORVANE__.invoke('fail', {text: '\"quoted\"'}); } catch (e) { return e.message; }",
             R"("\"quoted\"")"),
      script("answer from another thread", "return await window.__CORVANE__.invoke('later');",
             R"("answered from a task")"),
      script("unknown command gets the shell's error",
             "try { await window.__CORVANE__.invoke('nope'); } catch (e) { return e.message; }",
             R"("unknown command: nope")"),
      script("unanswered command gets an error",
             "try { await window.__CORVANE__.invoke('forget'); } catch (e) { return e.message; }",
             R"("command forget ended without an answer")"),
      script("throwing command gets an error",
             "try { await window.__CORVANE__.invoke('throw'); } catch (e) { return e.message; }",
             R"("command throw failed: boom")"),
      script("arguments must be an object",
             "try { await window.__CORVANE__.invoke('echo', [1]); } catch (e) { return e.message; }",
             R"("arguments of command echo must be an object")"),
      script("events from other threads arrive in order, before the answer",
             "const got = []; const off = window.__CORVANE__.listen('tick', (p) => got.push(p.n));"
             "const answer = await window.__CORVANE__.invoke('burst');"
             "off(); const inOrder = got.length === 300 && got.every((n, i) => n === i);"
             "return [answer, got.length, inOrder];",
             "[300,300,true]"),
      script("unlisten stops delivery",
             "const got = []; const off = window.__CORVANE__.listen('tick', (p) => got.push(p.n)); off();"
             "await window.__CORVANE__.invoke('burst'); return got.length;",
             "0"),
      script("folder dialog answers a path",
             "return await window.__CORVANE__.openDialog({directory: true, multiple: false});",
             R"("/tmp/chosen folder")"),
      script("dismissed folder dialog answers null",
             "return await window.__CORVANE__.openDialog({directory: true, multiple: false});", "null"),
      script("folder path that is not UTF-8 is refused",
             "try { return await window.__CORVANE__.openDialog({directory: true}); } catch (e) { return e.message; }",
             R"("path contains invalid UTF-8 characters")"),
      script(
          "other dialogs are refused",
          "const out = [];"
          "for (const o of [{multiple: true}, {directory: true, multiple: true}, {directory: true, title: 'x'}, {}]) {"
          "  try { await window.__CORVANE__.openDialog(o); out.push('opened'); } catch (e) { out.push(e.message); } }"
          "return out;",
          R"(["the page may open only a single-folder dialog","the page may open only a single-folder dialog",)"
          R"("the page may open only a single-folder dialog","the page may open only a single-folder dialog"])"),
      script("navigation to other schemes and new windows refused",
             "window.marker = 'kept';"
             "const opened = window.open('corvane://app/index.html');"
             "location.href = 'file:///etc/hostname';"
             "return opened === null;",
             "true"),
      script("navigation refused: data", "location.href = 'data:text/html,<p>x</p>'; return true;", "true"),
      script("navigation refused: web", "location.href = 'https://example.org/'; return true;", "true"),
      // The page itself never loads again: a reload would lose what it holds.
      script("reload refused: script", "location.reload(); return true;", "true"),
      script("reload refused: the same address", "location.href = location.href; return true;", "true"),
      script("reload refused: the start page by name", "location.assign('index.html'); return true;", "true"),
      script("reload refused: history", "history.go(0); return true;", "true"),
      script("page still in place after refused navigations",
             "await new Promise((r) => setTimeout(r, 400));"
             "return [window.marker, location.href];",
             R"(["kept","corvane://app/index.html"])"),
      script("listen for drag events",
             "window.drags = [];"
             "for (const n of ['drag-enter', 'drag-leave', 'drag-drop'])"
             "  window.__CORVANE__.listen(n, (p) => window.drags.push([n, p]));"
             "return true;",
             "true"),
  };
}

// The system dialogs, driven through GTK from inside the process: the shell shows GTK's
// own file chooser (there is no portal here), which the steps find, inspect and close.
GtkFileChooser* open_chooser() {
  // Returns the last visible file chooser dialog among the toplevels, or null when none is shown
  // yet, which makes the wait steps try again.
  GtkFileChooser* found = nullptr;
  // The list is newly allocated but the windows are not referenced, so only the list itself is
  // freed.
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    // The visibility check skips choosers that exist but are not on screen.
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
      found = GTK_FILE_CHOOSER(w->data);
    }
  }
  g_list_free(windows);
  return found;
}

// gtk_window_get_title can return null; an empty string then fails the title comparison instead of
// crashing it.
std::string title_of(GtkFileChooser* chooser) {
  const gchar* title = gtk_window_get_title(GTK_WINDOW(chooser));
  return title == nullptr ? std::string() : std::string(title);
}

// Each file name in the list is newly allocated, so the list is freed with g_free on every
// element.
bool chosen_count_is(GtkFileChooser* chooser, guint count) {
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  guint n = g_slist_length(names);
  g_slist_free_full(names, g_free);
  return n == count;
}

// Shared by a pool task that writes and main-loop checks that read, so every field is read and
// written under mutex. done tells "not answered yet" apart from "answered with nothing", because
// an empty folder means the dialog was dismissed.
struct DialogProbe {
  std::mutex mutex;
  bool done = false;
  std::optional<std::vector<std::string>> files;
  std::optional<std::string> folder;
};

// The shell's dialog calls block a pool thread while GTK shows the chooser on the main loop. These
// steps find that chooser, inspect it and answer it. shell and probe are captured by reference and
// must outlive the run; dir and books are copied into the lambdas.
std::vector<Step> dialog_steps(Shell& shell, DialogProbe& probe, const std::string& dir,
                               const std::vector<std::string>& books) {
  // Reads done under the lock, so a check never sees a half-written answer.
  auto answered = [&probe] {
    std::lock_guard lock(probe.mutex);
    return probe.done;
  };
  return {
      script("page loaded", "return window.moduleRan === true;", "true", true),
      action("pick files from a task",
             [&shell, &probe] {
               shell.tasks().post([&shell, &probe] {
                 // With this filter, picks holds a.XLSX and b.xltm, which match, and notes.txt and
                 // c.xls, which do not. The upper-case XLSX shows that the extension match ignores
                 // case.
                 auto files = shell.dialogs().pick_files({{"Workbooks", {"xlsx", "xlsm", "xltx", "xltm"}}});
                 std::lock_guard lock(probe.mutex);
                 probe.files = std::move(files);
                 probe.done = true;
               });
             }),
      wait_until("file dialog shown, titled: open, several files, one filter Workbooks",
                 [] {
                   GtkFileChooser* c = open_chooser();
                   // "Test files" is the first of dialog_titles set in main.
                   if (c == nullptr || title_of(c) != "Test files") {
                     return false;
                   }
                   GSList* filters = gtk_file_chooser_list_filters(c);
                   // Requires exactly one filter named Workbooks, the open action and multiple
                   // selection.
                   bool ok = g_slist_length(filters) == 1 &&
                             std::string(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data))) == "Workbooks" &&
                             gtk_file_chooser_get_action(c) == GTK_FILE_CHOOSER_ACTION_OPEN &&
                             gtk_file_chooser_get_select_multiple(c);
                   g_slist_free(filters);
                   return ok;
                 }),
      action("go to the folder",
             [books] {
               // The folder of the first book is picks, where the four test files were written.
               gchar* folder = g_path_get_dirname(books.front().c_str());
               gtk_file_chooser_set_current_folder(open_chooser(), folder);
               g_free(folder);
             }),
      script("let the folder load", "await new Promise((r) => setTimeout(r, 300)); return true;", "true"),
      wait_until("select all that the filter shows, and confirm",
                 [] {
                   // The folder loads in the background; select again until it has.
                   GtkFileChooser* c = open_chooser();
                   // Selects every file the filter shows and confirms only when the count is 2,
                   // the two workbooks. Fewer means the folder has not finished loading.
                   if (c == nullptr) return false;
                   gtk_file_chooser_select_all(c);
                   if (!chosen_count_is(c, 2)) return false;
                   // Accepting ends the dialog, so pick_files returns in the waiting task.
                   gtk_dialog_response(GTK_DIALOG(c), GTK_RESPONSE_ACCEPT);
                   return true;
                 }),
      wait_until("the task gets the two workbooks, any letter case, not the text file",
                 [&probe, books, answered] {
                   // Compares in order with books: a.XLSX, then b.xltm.
                   if (!answered()) return false;
                   std::lock_guard lock(probe.mutex);
                   return probe.files.has_value() && *probe.files == books;
                 }),
      action("pick a folder from a task",
             [&shell, &probe] {
               {
                 // done is reset before the task is posted, so the file answer from the previous
                 // step is not taken as the folder answer.
                 std::lock_guard lock(probe.mutex);
                 probe.done = false;
               }
               shell.tasks().post([&shell, &probe] {
                 auto folder = shell.dialogs().pick_folder();
                 std::lock_guard lock(probe.mutex);
                 probe.folder = std::move(folder);
                 probe.done = true;
               });
             }),
      wait_until("folder dialog shown, titled, then dismissed",
                 [] {
                   // "Test folder" is the second of dialog_titles. The chooser must be set to
                   // select a single folder.
                   GtkFileChooser* c = open_chooser();
                   if (c == nullptr || title_of(c) != "Test folder") {
                     return false;
                   }
                   if (gtk_file_chooser_get_action(c) != GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ||
                       gtk_file_chooser_get_select_multiple(c)) {
                     return false;
                   }
                   // Cancel makes pick_folder give back no folder, which the next step checks.
                   gtk_dialog_response(GTK_DIALOG(c), GTK_RESPONSE_CANCEL);
                   return true;
                 }),
      wait_until("dismissing answers nothing",
                 [&probe, answered] {
                   if (!answered()) return false;
                   std::lock_guard lock(probe.mutex);
                   // An empty folder is how a dismissed dialog shows up.
                   return !probe.folder.has_value();
                 }),
      script("the page opens the real folder dialog",
             "window.folderResult = 'pending';"
             "window.__CORVANE__.openDialog({directory: true, multiple: false})"
             "  .then((v) => { window.folderResult = v; }, (e) => { window.folderResult = 'error: ' + e.message; });"
             "return true;",
             "true"),
      wait_until("choose the folder",
                 [dir] {
                   // Sets the folder on every try and accepts only once the chooser reports it as
                   // current, since the change can take effect later.
                   GtkFileChooser* c = open_chooser();
                   if (c == nullptr) return false;
                   gtk_file_chooser_set_current_folder(c, dir.c_str());
                   gchar* current = gtk_file_chooser_get_current_folder(c);
                   // Compares std::string with the returned C string, which has already been
                   // checked for null.
                   bool there = current != nullptr && dir == current;
                   g_free(current);
                   if (there) gtk_dialog_response(GTK_DIALOG(c), GTK_RESPONSE_ACCEPT);
                   return there;
                 }),
      script("the page gets the folder", "return window.folderResult;", Json(dir).dump(), true),
  };
}

// The labels of the context menu on screen (mnemonic marks taken out), or nothing when no
// menu shows.
std::optional<std::vector<std::string>> shown_menu() {
  // Looks at each visible toplevel whose direct child is a GtkMenu and returns the labels of the
  // last one found. Only visible items with a non-empty label are kept.
  std::optional<std::vector<std::string>> found;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (!gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
    if (child == nullptr || !GTK_IS_MENU(child)) continue;
    std::vector<std::string> labels;
    GList* items = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* i = items; i != nullptr; i = i->next) {
      if (!GTK_IS_MENU_ITEM(i->data) || !gtk_widget_get_visible(GTK_WIDGET(i->data))) continue;
      const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(i->data));
      std::string text = label != nullptr ? label : "";
      // Removes every underscore, so "_Copy" becomes "Copy"; an underscore that is part of a label
      // is removed as well.
      std::erase(text, '_');
      // Items without a label, such as separators, are left out.
      if (!text.empty()) labels.push_back(text);
    }
    g_list_free(items);
    found = std::move(labels);
  }
  g_list_free(windows);
  return found;
}

// Runs synchronously, so the main loop waits until xdotool returns. Its output and exit status are
// ignored.
void xdotool(const char* args) {
  std::string command = std::string("xdotool ") + args;
  g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, nullptr, nullptr);
}

// The page's context menu holds nothing that navigates, and no menu shows where nothing
// else is left; the reload keys do nothing.
std::vector<Step> context_menu_steps() {
  // Point (500,500) is blank page and (60,30) lies on the text, which is enlarged to 60px with no
  // margin. Two right clicks give menus = 2 at the end; the left click before the reload keys does
  // not count. The marker must still be 'kept', showing that the keys did not reload the page.
  return {
      script("count the page's context menus; make the text a large target",
             "window.menus = 0; document.addEventListener('contextmenu', () => { window.menus += 1; });"
             "const t = document.getElementById('text'); t.style.fontSize = '60px'; t.style.margin = '0';"
             "window.marker = 'kept'; return true;",
             "true"),
      action("right-click a blank spot of the page", [] { xdotool("mousemove 500 500 click 3"); }),
      script("the page got the right click", "await new Promise((r) => setTimeout(r, 400)); return window.menus;", "1",
             true),
      wait_until("no menu shows: back, forward, stop and reload are gone, and nothing is left",
                 [] { return !shown_menu().has_value(); }),
      action("close any menu", [] { xdotool("key Escape"); }),
      script(
          "select the text",
          "const r = document.createRange(); r.selectNodeContents(document.getElementById('text'));"
          "getSelection().removeAllRanges(); getSelection().addRange(r); return getSelection().toString().length > 0;",
          "true"),
      action("right-click the selection", [] { xdotool("mousemove 60 30 click 3"); }),
      wait_until("on the selection the menu offers to copy it, and nothing that navigates",
                 [] {
                   auto labels = shown_menu();
                   if (!labels) return false;
                   bool copy = std::find(labels->begin(), labels->end(), "Copy") != labels->end();
                   for (const char* gone : {"Back", "Forward", "Stop", "Reload"}) {
                     if (std::find(labels->begin(), labels->end(), gone) != labels->end()) return false;
                   }
                   return copy;
                 }),
      action("close the menu", [] { xdotool("key Escape"); }),
      action("press the reload keys in the page",
             [] { xdotool("mousemove 500 500 click 1 key F5 sleep 0.2 key ctrl+r sleep 0.2 key ctrl+shift+r"); }),
      script("the page is still the one loaded at start",
             "await new Promise((r) => setTimeout(r, 600)); return [window.marker, window.menus];", R"(["kept",2])"),
  };
}

// The simulated drop always runs. The real drag, the reveal checks, the context menu, the
// never-ending jobs and the window size run only when xdotool was found.
std::vector<Step> drag_steps(Shell& shell, const std::string& dropped_path, bool real_drag) {
  // window.drags was created by the last page step. The simulated drop includes a path that is not
  // UTF-8.
  std::vector<Step> steps = {
      action("simulated drop", [&shell] { shell.simulate_file_drop({"/tmp/a b.xlsx", "/tmp/\xff.xlsx"}); }),
      script("simulated drop reaches the page", "return window.drags;",
             // A path that is not UTF-8 travels as a NUL and its bytes in hexadecimal.
             R"([["drag-enter",null],["drag-drop",{"paths":["/tmp/a b.xlsx","\u00002f746d702fff2e786c7378"]}]])", true),
  };
  // Skips only the xdotool-driven part and still counts as passing.
  if (!real_drag) {
    std::fprintf(stderr, "skip  real drag and window size (xdotool not found)\n");
    return steps;
  }
  // Clears the simulated events so the real drag's four events are compared alone.
  steps.push_back(script("reset", "window.drags = []; return true;", "true"));
  // Started asynchronously: a synchronous run would block the main loop, which has to handle the
  // drag while xdotool moves the pointer.
  steps.push_back(action("real drag with xdotool", [] {
    // In, out again (a real leave), back in, drop.
    const char* script =
        "xdotool mousemove 1230 100 sleep 0.3 mousedown 1 sleep 0.2 "
        "mousemove 1220 110 sleep 0.1 mousemove 1200 110 sleep 0.1 "
        "mousemove 800 300 sleep 0.2 mousemove 600 320 sleep 0.3 "
        "mousemove 1230 120 sleep 0.3 mousemove 1240 130 sleep 0.5 "
        "mousemove 700 300 sleep 0.2 mousemove 600 320 sleep 0.5 mouseup 1";
    GError* error = nullptr;
    // A failed start is only logged; the polled check after it then fails once its tries run out.
    if (!g_spawn_command_line_async(script, &error)) {
      std::fprintf(stderr, "cannot start xdotool: %s\n", error->message);
      g_clear_error(&error);
    }
  }));
  // Two enters because the pointer leaves and comes back. The drop carries exactly the one file
  // shown by the drag source.
  Json expected = Json::array({Json::array({"drag-enter", nullptr}), Json::array({"drag-leave", nullptr}),
                               Json::array({"drag-enter", nullptr}),
                               Json::array({"drag-drop", Json{{"paths", Json::array({dropped_path})}}})});
  steps.push_back(
      script("real drag: enter, leave, enter, drop with the path", "return window.drags;", expected.dump(), true));
  steps.push_back(script("page not replaced by the dropped file",
                         "await new Promise((r) => setTimeout(r, 500));"
                         "return [window.marker, location.href];",
                         R"(["kept","corvane://app/index.html"])"));
  // The path 'tmp' is relative, so it is refused with a message that starts with the path itself.
  steps.push_back(script("reveal refuses a relative path without asking the system",
                         "try { return await window.__CORVANE__.invoke('reveal', {path: 'tmp'}); }"
                         " catch (e) { return e.message; }",
                         R"("tmp is not an absolute path")"));
  // The path is written into the script as a JSON string literal, so its space, '#' and '%' reach
  // the page as they are. The expected text is, for example, ".../Book 1 #%.xlsx is not a folder
  // that is there".
  steps.push_back(script("reveal refuses a file",
                         "try { return await window.__CORVANE__.invoke('reveal', {path: " + Json(dropped_path).dump() +
                             "}); } catch (e) { return e.message; }",
                         Json(dropped_path + " is not a folder that is there").dump()));
  // Whether a file manager opens depends on the machine; either way the call replies.
  steps.push_back(script("reveal of a folder goes to the system and answers",
                         "try { await window.__CORVANE__.invoke('reveal', {path: '/tmp'}); return true; }"
                         " catch (e) { return e.message.length > 0; }",
                         "true"));
  // Runs after the reveal checks and before the window is shrunk, since its click positions assume
  // the full-size window.
  for (Step& step : context_menu_steps()) steps.push_back(std::move(step));
  // From here on, threads run that never end. The final close(0) must still end the process, and
  // the 90-second watchdog would catch it if it did not.
  steps.push_back(script("start jobs that never end", "return await window.__CORVANE__.invoke('hang');", "null"));
  // Last, since it changes the window that the drag above aims at.
  steps.push_back(action("shrink the window below its minimum", [] {
    // Asynchronous; the polled step below waits for the window to settle.
    g_spawn_command_line_async("xdotool search --name \"^Shell test$\" windowsize 400 300", nullptr);
  }));
  // 860 by 560 are min_width and min_height from main's configuration; the request for 400 by 300
  // must not go below them.
  steps.push_back(script("the window keeps its minimum inner size",
                         "await new Promise((r) => setTimeout(r, 300));"
                         "return [window.innerWidth, window.innerHeight];",
                         "[860,560]", true));
  return steps;
}

}  // namespace

// Local storage kept between runs: `shell_smoke storage-write <folder>` stores a value,
// a second run with `storage-read <folder>` must find it.
std::vector<Step> storage_steps(bool write) {
  // Both storage runs first wait for the page's module script to have run.
  std::vector<Step> steps = {script("page loaded", "return window.moduleRan === true;", "true", true)};
  if (write) {
    steps.push_back(
        script("store", "localStorage.setItem('theme', 'dark'); return localStorage.getItem('theme');", R"("dark")"));
    // The window then closes at once: the value must survive that too.
  } else {
    // Passes only if the storage-write run, using the same folder, left the value behind.
    steps.push_back(script("stored value kept", "return localStorage.getItem('theme');", R"("dark")"));
  }
  return steps;
}

// With at least two arguments, the first names a mode and the second a folder. Anything else runs
// the full test.
int main(int argc, char** argv) {
  std::string mode = argc > 2 ? argv[1] : "";
  bool storage = mode == "storage-write" || mode == "storage-read";
  if (storage) {
    // Data and cache go to the given folder, so a write run and a later read run share local
    // storage; config.ephemeral is false in these modes.
    g_setenv("XDG_DATA_HOME", argv[2], TRUE);
    g_setenv("XDG_CACHE_HOME", argv[2], TRUE);
  }

  // A stuck step must not hang the test run.
  std::thread([] {
    // Watchdog: _exit skips destructors and exit handlers, so threads that never end cannot hold
    // the process. Code 2 keeps a timeout apart from a failed step, which gives 1.
    std::this_thread::sleep_for(std::chrono::seconds(90));
    std::fprintf(stderr, "shell smoke: timed out\n");
    _exit(2);
  }).detach();

  // GTK's file chooser keeps its settings; here they stay in memory.
  g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
  // Steps check these values: 1160 by 700 against the page's inner size, 860 by 560 against the
  // shrunk window, the dialog titles in dialog_steps and the policy string against the served
  // header.
  corvane::ShellConfig config = corvane::build_configuration([storage] {
    corvane::ShellConfig c;
    c.program_name = "corvane-shell-smoke";
    c.window.title = "Shell test";
    c.dialog_titles = {"Test files", "Test folder"};
    c.window.width = 1160;
    c.window.height = 700;
    c.window.min_width = 860;
    c.window.min_height = 560;
    c.assets = corvane::shell_smoke_assets();
    c.content_security_policy = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'";
    // Only storage runs keep their data between runs.
    c.ephemeral = !storage;
    return c;
  });
  std::unique_ptr<Shell> shell = corvane::start_shell(std::move(config));

  Shell& s = *shell;
  // The handler captures the shell by reference and hands each reply to handle by move.
  shell->set_command_handler([&s](std::string_view name, const Json& args, corvane::Reply reply) {
    return handle(s, name, args, std::move(reply));
  });

  if (storage) {
    Runner runner(s, storage_steps(mode == "storage-write"));
    // Posted so that start runs inside run()'s loop. runner stays on the stack until run returns.
    shell->post([&runner] { runner.start(); });
    shell->run();
  }

  // mkdtemp fills in the XXXXXX in place, so the template must be a writable array.
  char dir_template[] = "/tmp/corvane-smoke-XXXXXX";
  std::string dir = mkdtemp(dir_template);
  // The name has a space, '#' and '%', which must reach the page unchanged in the drop and reveal
  // steps.
  std::string dropped = dir + "/Book 1 #%.xlsx";
  std::ofstream(dropped) << "x";
  // Returns a newly allocated path, or null when xdotool is absent, which turns the real drag off.
  gchar* xdotool = g_find_program_in_path("xdotool");
  bool real_drag = xdotool != nullptr;
  g_free(xdotool);
  // Kept alive until main returns, so its window stays up for the real drag.
  corvane::test::DragSource drag_source;
  if (real_drag) corvane::test::show_drag_source(drag_source, dropped);

  std::string picks = dir + "/picks";
  g_mkdir(picks.c_str(), 0700);
  // Two workbooks, plus notes.txt and c.xls that the Workbooks filter must leave out.
  std::vector<std::string> books = {picks + "/a.XLSX", picks + "/b.xltm"};
  for (const std::string& b : books) std::ofstream(b) << "x";
  std::ofstream(picks + "/notes.txt") << "x";
  std::ofstream(picks + "/c.xls") << "x";
  DialogProbe probe;
  std::vector<Step> steps = dialog_steps(s, probe, dir, books);
  // From here on the page's folder dialog takes its choices from a script.
  auto dialogs = std::make_shared<corvane::test::ScriptedDialogService>();
  // Three answers, taken in turn by the page's three dialog steps: a path, a dismissal and a path
  // that is not UTF-8.
  dialogs->answer_folder("/tmp/chosen folder");
  dialogs->answer_folder(std::nullopt);
  dialogs->answer_folder("/tmp/\xff");
  // Swapped in as a step, after the real-dialog steps, so those still use GTK's own chooser.
  steps.push_back(action("script the dialogs", [&s, dialogs] { s.set_dialog_service(dialogs); }));
  for (Step& step : page_steps()) steps.push_back(std::move(step));
  for (Step& step : drag_steps(s, dropped, real_drag)) steps.push_back(std::move(step));
  // The full order is: real dialogs, page checks, then drag and the rest.
  Runner runner(s, std::move(steps));
  shell->post([&runner] { runner.start(); });
  shell->run();
}
