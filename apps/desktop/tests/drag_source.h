// A window right of the program's that offers one path for dragging, as a file manager
// would, so that a test can drive a real drag and drop with xdotool.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace corvane::test {

struct DragSource {
  std::string uri;              // the file: URI offered
  GtkWidget* window = nullptr;  // set once shown
  bool asked = false;           // the receiving window asked for the dragged data
};

// Shows the source window for `path`. `source` must outlive the window.
void show_drag_source(DragSource& source, const std::string& path);

}  // namespace corvane::test
