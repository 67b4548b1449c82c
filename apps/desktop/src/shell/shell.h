// The webview shell: one window showing the app's page from assets stored in the
// program, the command bridge to the page, events to it, its drag-and-drop and the
// system dialogs. This is the piece another platform replaces; nothing here names a
// toolkit type.
//
// Threads: create, the setters and run belong to the main thread, which then runs the
// event loop; commands are dispatched there. emit, post and close may be called from
// any thread.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assets.h"
#include "command.h"
#include "dialogs.h"
#include "event_sink.h"
#include "folder_opener.h"
#include "task_pool.h"

namespace corvane {

struct WindowConfig {
  std::string label = "main";
  std::string title;
  std::string start_page = "index.html";  // an asset path
  int width = 0;                          // inner size, logical pixels
  int height = 0;
  int min_width = 0;  // the window cannot be made smaller than this
  int min_height = 0;
};

struct ShellConfig {
  // The program's name for the system; the page's local storage is kept under it
  // ($XDG_DATA_HOME/<program_name>). Empty keeps the executable's name.
  std::string program_name;
  WindowConfig window;
  AssetTable assets;
  DialogTitles dialog_titles;
  // Sent as the Content-Security-Policy header of every page file.
  std::string content_security_policy;
  // Keep no local storage or cache on disk (tests).
  bool ephemeral = false;
  // The engine's inspector and console output on standard output (development).
  bool developer_tools = false;
};

class Shell final : public EventSink {
 public:
  // Starts the toolkit and builds the window (not shown yet). Fails with a text when
  // there is no display or the window cannot be built.
  static std::expected<std::unique_ptr<Shell>, std::string> create(ShellConfig config);
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Main thread, before run(): the handler of the page's commands (without one every
  // command is unknown), and a replacement for the system dialogs (tests; null is
  // ignored). The replacement also stands in for the page's folder dialog.
  void set_command_handler(CommandHandler handler);
  void set_dialog_service(std::shared_ptr<DialogService> dialogs);

  // Main thread, before run(): `handler` runs on the main thread each time the shell is
  // about to load the page: at start, and again when the page's process has ended (a
  // crash) and the window would stay blank. Nothing else loads the page: every navigation
  // of the view, a reload by key, menu or script among them, is refused.
  void set_page_load_handler(std::function<void()> handler);

  // Main thread, before run(): `handler` runs on the main thread once the window has
  // closed and is off the screen, just before the process ends. It may wait a little for
  // work on other threads to end.
  void set_exit_handler(std::function<void()> handler);

  // The services the application's commands use. The system dialogs unless replaced;
  // take the reference after any replacement.
  DialogService& dialogs();
  FolderOpener& folder_opener();
  TaskPool& tasks();

  // EventSink: any thread, delivered in order on the main thread. The events that come
  // while the page is still running earlier ones are sent to it together, once it is done.
  void emit(std::string_view name, std::string json_payload) override;

  // Runs `task` on the main thread, in order with events and command replies.
  void post(std::function<void()> task);

  // Closes the window, as its close button does; the process then ends with
  // `exit_status`. Any thread. SIGTERM, SIGINT and SIGHUP (a logout or shutdown, Ctrl+C,
  // the terminal closed) close it the same way, with the status 128 + the signal's number.
  void close(int exit_status = 0);

  // Shows the window, loads the start page and runs the event loop until the window
  // closes; then runs the exit handler and ends the process (threads still working after
  // that are not waited for).
  [[noreturn]] void run();

  // For tests and diagnostics, main thread: runs `function_body` as the body of an async
  // function in the page (it may `await` and `return`); `done` gets the returned value
  // as JSON text ("null" for undefined), or the error's text.
  void evaluate(std::string function_body, std::function<void(std::expected<std::string, std::string>)> done);

  // For tests, main thread: the page gets the events of files dragged onto the window
  // and dropped, as from a real drag.
  void simulate_file_drop(std::vector<std::string> paths);

  // For tests, main thread: ends the page's process, as a crash would.
  void simulate_page_crash();

  // For tests, main thread: writes what the window shows of the page as a PNG file at
  // `png_path`; `done` gets nothing, or the error's text.
  void snapshot_png(std::string png_path, std::function<void(std::expected<void, std::string>)> done);

  struct Impl;

 private:
  explicit Shell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane
