/*
 * Opens the file dialog with one workbook filter and replies with a JSON array of the chosen paths
 * as page texts; a dismissed dialog gives [].
 */
#include "pick.h"

#include "json_text.h"
#include "page_path.h"

namespace corvane {

std::vector<FileFilter> workbook_file_filters() { return {{"Workbooks", {"xlsx", "xlsm", "xltx", "xltm"}}}; }

void pick_command(const AppHandle& app, const Reply& reply) {
  auto chosen = app.dialogs().pick_files(workbook_file_filters());
  OrderedJson out = OrderedJson::array();
  if (chosen) {
    for (const std::string& path : *chosen) out.push_back(page_text_of_path(path));
  }
  reply.ok_json(compact_json(out));
}

}  // namespace corvane
