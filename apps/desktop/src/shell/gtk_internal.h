// Inside the GTK + WebKitGTK shell: how its pieces reach the main thread, and the parts
// that shell_gtk.cpp assembles. Not part of the shell's contract.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "assets.h"
#include "dialogs.h"
#include "drag_tracker.h"
#include "folder_opener.h"
#include "main_queue.h"

namespace corvane::gtk {

struct MainThread {
  MainQueue& queue;
  std::thread::id id;
  bool is_current() const { return std::this_thread::get_id() == id; }
};

// Starts `start` on the main thread and waits for the value it hands to its callback.
// On the main thread itself it spins a nested loop instead of waiting, so it cannot
// deadlock.
template <class T>
T run_on_main_and_wait(const MainThread& main, std::function<void(std::function<void(T)>)> start) {
  if (main.is_current()) {
    std::optional<T> result;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    start([&](T value) {
      result.emplace(std::move(value));
      g_main_loop_quit(loop);
    });
    if (!result) g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return std::move(*result);
  }
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> future = promise->get_future();
  main.queue.post([start, promise] { start([promise](T value) { promise->set_value(std::move(value)); }); });
  return future.get();
}

class GtkDialogService final : public DialogService {
 public:
  GtkDialogService(MainThread main, GtkWindow* parent, DialogTitles titles)
      : main_(main), parent_(parent), titles_(std::move(titles)) {}
  std::optional<std::vector<std::string>> pick_files(const std::vector<FileFilter>& filters) override;
  std::optional<std::string> pick_folder() override;

 private:
  MainThread main_;
  GtkWindow* parent_;
  DialogTitles titles_;
};

class GioFolderOpener final : public FolderOpener {
 public:
  GioFolderOpener(MainThread main, GtkWindow* parent) : main_(main), parent_(parent) {}
  std::expected<void, std::string> open_folder(std::string_view path) override;

 private:
  MainThread main_;
  GtkWindow* parent_;
};

// Serves `assets` under corvane://app/ with `csp` as each response's
// Content-Security-Policy header.
void register_asset_scheme(WebKitWebContext* context, AssetTable assets, std::string csp);

// Takes out of the page's context menu every item that would load a document or leave the
// page; true when anything is left to show.
bool trim_context_menu(WebKitContextMenu* menu, bool developer_tools);

// Feeds the web view's drag signals to `tracker`.
void connect_drag_signals(WebKitWebView* view, DragTracker& tracker);

}  // namespace corvane::gtk
