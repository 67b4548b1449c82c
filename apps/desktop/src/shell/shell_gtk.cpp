// The shell on GTK 3 and WebKitGTK: one GtkWindow holding one WebKitWebView.
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app_uri.h"
#include "bridge.h"
#include "bridge_script.h"
#include "event_outbox.h"
#include "gtk_internal.h"
#include "shell.h"

namespace corvane {

struct Shell::Impl {
  explicit Impl(ShellConfig c)
      : config(std::move(c)),
        queue([this] { wake(); }),
        main{queue, std::this_thread::get_id()},
        bridge(tasks),
        outbox([this](std::string script, std::function<void()> ran) { send_events(script, std::move(ran)); }) {}

  ShellConfig config;
  MainQueue queue;
  gtk::MainThread main;
  TaskPool tasks;
  Bridge bridge;
  EventOutbox outbox;  // main thread
  std::unique_ptr<DragTracker> drag;
  std::unique_ptr<gtk::GioFolderOpener> folders;
  std::atomic<int> exit_status{0};
  std::function<void()> page_load_handler;
  std::function<void()> exit_handler;

  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  // The next navigation is the shell's own load of the page; every other one is refused.
  bool own_load_pending = false;
  // The page finished loading since the shell last loaded it.
  bool page_finished = false;

  // The one way the page is loaded, at start and after its process ended.
  void load_page() {
    if (page_load_handler) page_load_handler();
    outbox.reset();  // the events of the page that is gone
    own_load_pending = true;
    page_finished = false;
    webkit_web_view_load_uri(view, app_uri(config.window.start_page).c_str());
  }

  // g_idle_add may be called from any thread; it wakes the default main context.
  void wake() {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          static_cast<Impl*>(p)->queue.drain();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }

  // Runs the events' script in the page; `ran` once it has run there, or at once when the
  // view shows no page of the app's.
  void send_events(const std::string& script, std::function<void()> ran) {
    const char* uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
    if (uri == nullptr || !is_app_uri(uri)) {
      ran();
      return;
    }
    using Ran = std::function<void()>;
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Ran> ran(static_cast<Ran*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (value != nullptr) g_object_unref(value);
          g_clear_error(&error);
          (*ran)();
        },
        new Ran(std::move(ran)));
  }
};

namespace {

using Impl = Shell::Impl;

// --- the command bridge -------------------------------------------------------------

// What a pending call keeps alive until its reply is sent on the main thread.
struct PendingCall {
  PendingCall(JSCContext* c, WebKitScriptMessageReply* r) : context(c), reply(r) {}
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
  JSCContext* context;
  WebKitScriptMessageReply* reply;
  ~PendingCall() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
};

void send_answer(const PendingCall& call, const Answer& answer) {
  if (!answer.ok) {
    webkit_script_message_reply_return_error_message(call.reply, error_wire_text(answer.text).c_str());
    return;
  }
  // The page parses the text itself, so the key order is the one the reply was written in.
  JSCValue* value = jsc_value_new_string(call.context, answer.text.c_str());
  webkit_script_message_reply_return_value(call.reply, value);
  g_object_unref(value);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  Impl* impl = static_cast<Impl*>(data);
  auto call = std::make_shared<PendingCall>(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))),
                                            webkit_script_message_reply_ref(reply));
  // Called once, on whatever thread replied; the reply and the last reference to the
  // call travel to the main thread together. The events emitted before the reply reach
  // the page before it.
  Reply::Deliver deliver = [impl, call](Answer answer) mutable {
    impl->queue.post([impl, call = std::move(call), answer = std::move(answer)] {
      impl->outbox.flush();
      send_answer(*call, answer);
    });
  };

  const char* page = webkit_web_view_get_uri(impl->view);
  gchar* json = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  impl->bridge.dispatch(page != nullptr ? page : "", json != nullptr ? json : "", std::move(deliver));
  g_free(json);
  return TRUE;
}

// --- navigation --------------------------------------------------------------------

// The view shows the app's page, loaded by the shell, and nothing else. The page never
// navigates: a link, a form, a script, a dropped file, a key or a menu that would load
// another document, or the page again (a reload, back and forward), is refused, as is
// every new window. A reload would lose the queue and the results while a batch went on
// out of sight.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  Impl* impl = static_cast<Impl*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (impl->own_load_pending && uri != nullptr && is_app_uri(uri)) {
        impl->own_load_pending = false;
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: webkit_policy_decision_ignore(decision); return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      // A response the view cannot show would become a download.
      if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) {
  // TRUE: no menu at all when nothing is left in it.
  return gtk::trim_context_menu(menu, static_cast<Impl*>(data)->config.developer_tools) ? FALSE : TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<Impl*>(data)->page_finished = true;
}

// The page's process ended (it crashed, or ran out of memory): the window would stay
// blank. The shell shows the page anew, which first stops a batch still running for the
// page that is gone. A page that ended before it finished loading is not loaded again,
// so a page that cannot load does not loop.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  Impl* impl = static_cast<Impl*>(data);
  if (impl->window == nullptr || !impl->page_finished) return;
  impl->queue.post([impl] {
    if (impl->view != nullptr) impl->load_page();
  });
}

// The system asks the program to end (a logout or shutdown, Ctrl+C in a terminal, the
// terminal closed): the window closes as its close button closes it, so a running batch
// stops and deletes its unfinished copies before the process ends, with the status a
// shell expects of a program ended by that signal.
template <int Signal>
gboolean on_end_signal(gpointer data) {
  Impl* impl = static_cast<Impl*>(data);
  impl->exit_status.store(128 + Signal);
  if (impl->window != nullptr) gtk_window_close(impl->window);
  return G_SOURCE_CONTINUE;
}

void on_download(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

void on_destroy(GtkWidget*, gpointer data) {
  Impl* impl = static_cast<Impl*>(data);
  impl->window = nullptr;
  impl->view = nullptr;  // destroyed with the window
  gtk_main_quit();
}

// --- building ----------------------------------------------------------------------

WebKitWebView* build_view(Impl& impl) {
  const ShellConfig& c = impl.config;
  WebKitWebContext* context = c.ephemeral ? webkit_web_context_new_ephemeral() : webkit_web_context_new();
  gtk::register_asset_scheme(context, c.assets, c.content_security_policy);
  g_signal_connect(context, "download-started", G_CALLBACK(on_download), nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string script(bridge_script());
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  const std::string handler(kBridgeHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), nullptr);
  const std::string signal = "script-message-with-reply-received::" + handler;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), &impl);

  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(context);  // the view holds both

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, c.developer_tools ? TRUE : FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, c.developer_tools ? TRUE : FALSE);

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &impl);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), &impl);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &impl);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &impl);
  return view;
}

}  // namespace

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Shell::~Shell() = default;

std::expected<std::unique_ptr<Shell>, std::string> Shell::create(ShellConfig config) {
  if (!config.program_name.empty()) g_set_prgname(config.program_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
  if (find_asset(config.assets, config.window.start_page) == nullptr) {
    return std::unexpected("the start page " + config.window.start_page + " is not among the page files");
  }

  auto impl = std::make_unique<Impl>(std::move(config));
  Impl& i = *impl;
  const WindowConfig& w = i.config.window;

  i.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  if (i.window == nullptr) return std::unexpected("cannot create the window");
  gtk_window_set_title(i.window, w.title.c_str());
  gtk_window_set_role(i.window, w.label.c_str());
  gtk_widget_set_name(GTK_WIDGET(i.window), w.label.c_str());
  gtk_window_set_default_size(i.window, w.width, w.height);
  g_signal_connect(i.window, "destroy", G_CALLBACK(on_destroy), &i);

  i.view = build_view(i);
  // The minimum is the view's own size request, so it bounds the inner size exactly.
  gtk_widget_set_size_request(GTK_WIDGET(i.view), w.min_width, w.min_height);
  gtk_container_add(GTK_CONTAINER(i.window), GTK_WIDGET(i.view));

  std::unique_ptr<Shell> shell(new Shell(std::move(impl)));
  Impl& ready = *shell->impl_;
  ready.drag = std::make_unique<DragTracker>(*shell);
  gtk::connect_drag_signals(ready.view, *ready.drag);
  ready.folders = std::make_unique<gtk::GioFolderOpener>(ready.main, ready.window);
  ready.bridge.set_dialog_service(
      std::make_shared<gtk::GtkDialogService>(ready.main, ready.window, ready.config.dialog_titles));
  // GLib takes the signal itself and runs the handler on the main loop.
  g_unix_signal_add(SIGTERM, on_end_signal<SIGTERM>, &ready);
  g_unix_signal_add(SIGINT, on_end_signal<SIGINT>, &ready);
  g_unix_signal_add(SIGHUP, on_end_signal<SIGHUP>, &ready);
  return shell;
}

void Shell::set_command_handler(CommandHandler handler) { impl_->bridge.set_command_handler(std::move(handler)); }

void Shell::set_page_load_handler(std::function<void()> handler) { impl_->page_load_handler = std::move(handler); }

void Shell::set_exit_handler(std::function<void()> handler) { impl_->exit_handler = std::move(handler); }

void Shell::set_dialog_service(std::shared_ptr<DialogService> dialogs) {
  if (dialogs) impl_->bridge.set_dialog_service(std::move(dialogs));
}

DialogService& Shell::dialogs() { return *impl_->bridge.dialog_service(); }

FolderOpener& Shell::folder_opener() { return *impl_->folders; }

TaskPool& Shell::tasks() { return impl_->tasks; }

void Shell::emit(std::string_view name, std::string json_payload) {
  // Checked and escaped on the emitting thread; the page parses the payload itself, so a
  // key such as "__proto__" stays a plain key.
  if (!nlohmann::json::accept(json_payload)) return;
  std::string script;
  try {
    script = event_script(nlohmann::json(std::string(name)).dump(),
                          "JSON.parse(" + nlohmann::json(std::move(json_payload)).dump() + ")");
  } catch (const nlohmann::json::exception&) {
    return;  // a name that is not UTF-8
  }
  Impl* impl = impl_.get();
  impl->queue.post([impl, script = std::move(script)] { impl->outbox.add(std::move(script)); });
}

void Shell::post(std::function<void()> task) { impl_->queue.post(std::move(task)); }

void Shell::close(int exit_status) {
  Impl* impl = impl_.get();
  impl->exit_status.store(exit_status);
  // The same way as the window's close button: delete-event, then destroy.
  impl->queue.post([impl] {
    if (impl->window != nullptr) gtk_window_close(impl->window);
  });
}

void Shell::run() {
  Impl& i = *impl_;
  i.load_page();
  gtk_widget_show_all(GTK_WIDGET(i.window));
  gtk_main();
  // The window is destroyed; the display is told at once, so it is off the screen while
  // the exit handler waits for work on other threads.
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
  if (i.exit_handler) i.exit_handler();
  // Whatever still runs on other threads ends with the program.
  std::fflush(nullptr);
  _exit(i.exit_status.load());
}

void Shell::simulate_page_crash() {
  if (impl_->view != nullptr) webkit_web_view_terminate_web_process(impl_->view);
}

void Shell::evaluate(std::string function_body, std::function<void(std::expected<std::string, std::string>)> done) {
  using Done = std::function<void(std::expected<std::string, std::string>)>;
  webkit_web_view_call_async_javascript_function(
      impl_->view, function_body.c_str(), static_cast<gssize>(function_body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> callback(static_cast<Done*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          std::string text = error != nullptr ? error->message : "evaluation failed";
          g_clear_error(&error);
          (*callback)(std::unexpected(std::move(text)));
          return;
        }
        gchar* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
        std::string text = json != nullptr ? json : "null";
        g_free(json);
        g_object_unref(value);
        (*callback)(std::move(text));
      },
      new Done(std::move(done)));
}

void Shell::simulate_file_drop(std::vector<std::string> paths) {
  DragTracker& drag = *impl_->drag;
  drag.motion();
  drag.data(std::move(paths));
  drag.drop();
}

void Shell::snapshot_png(std::string png_path, std::function<void(std::expected<void, std::string>)> done) {
  struct Pending {
    std::string path;
    std::function<void(std::expected<void, std::string>)> done;
  };
  webkit_web_view_get_snapshot(
      impl_->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (surface == nullptr) {
          std::string text = error != nullptr ? error->message : "snapshot failed";
          g_clear_error(&error);
          pending->done(std::unexpected(std::move(text)));
          return;
        }
        cairo_status_t status = cairo_surface_write_to_png(surface, pending->path.c_str());
        cairo_surface_destroy(surface);
        if (status != CAIRO_STATUS_SUCCESS) {
          pending->done(std::unexpected(pending->path + ": " + cairo_status_to_string(status)));
          return;
        }
        pending->done({});
      },
      new Pending{std::move(png_path), std::move(done)});
}

}  // namespace corvane
