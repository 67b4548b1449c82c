// What the application's commands reach of the shell.
#pragma once

#include <functional>

#include "dialogs.h"
#include "event_sink.h"
#include "folder_opener.h"
#include "task_pool.h"

namespace corvane {

struct AppHandle {
  EventSink& events;      // events to the page, from any thread
  TaskPool& tasks;        // where `pick` and `run_batch` run
  FolderOpener& folders;  // the system's file manager
  // Asked at each use, since the service may be replaced after the handler is installed.
  std::function<DialogService&()> dialogs;
};

}  // namespace corvane
