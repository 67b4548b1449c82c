// `pick`: the system's file-open dialog, several files at once, showing workbooks. Runs as
// a task (the dialog blocks its thread until the user closes it) and replies with the
// chosen paths as texts, or [] when the dialog is dismissed.
#pragma once

#include <vector>

#include "app_handle.h"
#include "dialogs.h"
#include "reply.h"

namespace corvane {

// One filter, "Workbooks": xlsx, xlsm, xltx, xltm.
std::vector<FileFilter> workbook_file_filters();

void pick_command(const AppHandle& app, const Reply& reply);

}  // namespace corvane
