/*
 * Handles the four commands that answer at once on the calling thread; a bad argument is answered
 * with the helper's error text, and each success replies with JSON or null.
 */
#include "immediate_commands.h"

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "catalogue_json.h"
#include "command.h"
#include "page_path.h"
#include "queue_listing.h"

namespace corvane {

void transforms_command(const Reply& reply) { reply.ok_json(catalogue_json()); }

void queue_command(const nlohmann::json& args, const Reply& reply) {
  auto texts = text_list_arg("queue", args, "paths");
  if (!texts) {
    reply.err(texts.error());
    return;
  }
  std::vector<std::filesystem::path> paths;
  for (const std::string& text : *texts) paths.emplace_back(path_of_page_text(text));
  reply.ok_json(queue_listing_json(build_queue_listing(paths)));
}

void stop_command(Cancelled& cancel, const Reply& reply) {
  // Only raises the shared flag; the running batch's jobs poll it, and the next run clears it when
  // it takes the run.
  cancel.flag->store(true);
  reply.ok(nlohmann::json(nullptr));
}

void reveal_command(FolderOpener& folders, const nlohmann::json& args, const Reply& reply) {
  auto path = text_arg("reveal", args, "path");
  if (!path) {
    reply.err(path.error());
    return;
  }
  // Read up to a NUL byte, the text would name another folder.
  struct stat st;
  // stat follows links, so a link to a folder is accepted; any stat failure, such as a missing
  // path, gets the same not-a-folder reply.
  if (path->find('\0') != std::string::npos || ::stat(path->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    reply.err(*path + kNotAFolderSuffix);
    return;
  }
  auto opened = folders.open_folder(*path);
  if (!opened) {
    reply.err(opened.error());
    return;
  }
  reply.ok(nlohmann::json(nullptr));
}

}  // namespace corvane
