/*
 * Runs the page's batch command: decodes the arguments and takes the run, so a second batch is
 * refused while one is going. It runs the batch on a blocking worker that sends progress to the
 * page. It then releases the run with a notice for a reloaded page, and replies with the report or
 * an error. run_notice replies with a waiting notice, or null.
 */
#include "run_command.h"

#include <filesystem>
#include <string>
#include <vector>

#include "batch_runner.h"
#include "command.h"
#include "page_path.h"
#include "page_progress_sink.h"
#include "report_json.h"
#include "run_options.h"
#include "threads.h"

namespace corvane {
namespace {

struct BatchArgs {
  std::vector<std::string> paths;
  std::string output;
  std::vector<std::string> transforms;
  double min_saving_percent = 0;
};

// Reads the four arguments in order and stops at the first one its helper refuses, passing that
// helper's text on.
std::expected<BatchArgs, std::string> decode(const nlohmann::json& args) {
  constexpr char kName[] = "run_batch";
  BatchArgs out;
  auto paths = text_list_arg(kName, args, "paths");
  if (!paths) return std::unexpected(paths.error());
  out.paths = std::move(*paths);
  auto output = text_arg(kName, args, "output");
  if (!output) return std::unexpected(output.error());
  out.output = std::move(*output);
  auto transforms = text_list_arg(kName, args, "transforms");
  if (!transforms) return std::unexpected(transforms.error());
  out.transforms = std::move(*transforms);
  auto percent = number_arg(kName, args, "minSavingPercent");
  if (!percent) return std::unexpected(percent.error());
  out.min_saving_percent = *percent;
  return out;
}

}  // namespace

std::string stopped_run_text(uint64_t copies, std::string_view output) {
  std::string count = copies == 0   ? "no copies were"
                      : copies == 1 ? "1 copy was"
                                    : std::to_string(copies) + " copies were";
  return "The page was reloaded, so the run was stopped: " + count + " written to " + std::string(output) + ".";
}

void run_batch_command(const AppHandle& app, AppStates& states, const nlohmann::json& args, const Reply& reply) {
  auto decoded = decode(args);
  if (!decoded) {
    reply.err(decoded.error());
    return;
  }
  std::optional<BusyGuard> run = try_take_run(states.busy);
  if (!run) {
    reply.err(kRunInProgressText);
    return;
  }
  std::vector<std::filesystem::path> paths;
  for (const std::string& text : decoded->paths) paths.emplace_back(path_of_page_text(text));
  auto reductions = reduction_set_from(decoded->transforms);
  if (!reductions) {
    // The run is given back before the error reply, as it is after a finished batch below.
    run->release();
    reply.err(reductions.error());
    return;
  }
  // A stop asked for before this point, also one left from an earlier batch, is forgotten.
  states.cancel.flag->store(false);
  RunOptions options =
      batch_run_options(decoded->output, std::move(*reductions), decoded->min_saving_percent, states.cancel.flag);

  // The sink lives inside the worker call, so its destructor sends the steps still held before the
  // report is built.
  auto finished = run_blocking("batch", [&] {
    PageProgressSink sink(app.events);
    return run_batch_blocking(paths, options, sink);
  });
  // The run is released before the reply, so the page may start the next one at once. A
  // page shown anew during the batch gets no reply: it is told what became of the batch.
  uint64_t copies = finished && *finished ? (*finished)->shrunk : 0;
  // Copies count shrunk workbooks only when both the worker and the batch succeeded; otherwise the
  // notice says none were written.
  run->release_telling(states.notice, stopped_run_text(copies, decoded->output));
  if (!finished) {
    reply.err(finished.error());
    return;
  }
  // This is a batch that failed as a whole, as against run_blocking's own failure just above.
  if (!*finished) {
    reply.err(finished->error().display());
    return;
  }
  auto json = batch_summary_json(**finished);
  if (!json) {
    reply.err(json.error());
    return;
  }
  reply.ok_json(std::move(*json));
}

void run_notice_command(AppStates& states, const Reply& reply) {
  std::optional<std::string> text = take_run_notice(states);
  reply.ok(text ? nlohmann::json(*text) : nlohmann::json(nullptr));
}

}  // namespace corvane
