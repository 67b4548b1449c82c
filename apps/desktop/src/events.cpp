/*
 * Turns the core's progress events into JSON payloads for the page. `file_step_for` maps each
 * event to a FileStep, `file_step_json` writes it with null for absent fields, and
 * `emit_progress_event` sends it, then sends a done/total count after each finished workbook.
 */
#include "events.h"

#include <cmath>
#include <type_traits>
#include <variant>

#include "json_text.h"
#include "path_rules.h"
#include "reductions/registry.h"

namespace corvane {
namespace {

FileStep finished_step(const FinishedEvent& finished) {
  const WorkbookResult& result = finished.result;
  FileStep step;
  step.path = path_text(result.path);
  step.outcome = std::string(result.outcome.name());
  // `why` is set only for a failed outcome; shrunk and unchanged results keep it null.
  if (const Outcome::Failed* failed = result.outcome.failed()) step.why = failed->why;
  step.after_bytes = result.after_bytes;
  for (const ReductionSaving& saving : result.savings) {
    // The page shows what was removed; a reduction credited with nothing is left out.
    if (saving.bytes == 0) continue;
    // Savings keep the result's order; each id is written as its slug text.
    step.savings.push_back({std::string(reduction_slug(saving.id)), saving.bytes});
  }
  return step;
}

}  // namespace

FileStep file_step_for(const ProgressEvent& event) {
  return std::visit(
      [](const auto& e) -> FileStep {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, StartedEvent>) {
          FileStep step;
          step.path = path_text(e.path);
          step.fraction = 0.0;
          return step;
        } else if constexpr (std::is_same_v<E, StepEvent>) {
          FileStep step;
          step.path = path_text(e.path);
          step.fraction = e.fraction;
          return step;
        } else {
          // The Finished case carries no fraction, so its step's fraction is written as null.
          return finished_step(e);
        }
      },
      event);
}

std::string file_step_json(const FileStep& step) {
  // OrderedJson keeps keys in insertion order, which is the order FileStep declares them.
  OrderedJson out = OrderedJson::object();
  out["path"] = step.path;
  // A NaN or infinite fraction is written as null, since JSON has no number for it.
  out["fraction"] = step.fraction && std::isfinite(*step.fraction) ? OrderedJson(*step.fraction) : OrderedJson();
  out["outcome"] = step.outcome ? OrderedJson(*step.outcome) : OrderedJson();
  out["why"] = step.why ? OrderedJson(std::string(failure_kind_name(*step.why))) : OrderedJson();
  out["after_bytes"] = step.after_bytes ? OrderedJson(*step.after_bytes) : OrderedJson();
  OrderedJson savings = OrderedJson::array();
  for (const FileStepSaving& saving : step.savings) {
    OrderedJson entry = OrderedJson::object();
    entry["slug"] = saving.slug;
    entry["bytes"] = saving.bytes;
    savings.push_back(std::move(entry));
  }
  out["savings"] = std::move(savings);
  return compact_json(out);
}

std::string batch_progress_json(const BatchProgress& progress) {
  OrderedJson out = OrderedJson::object();
  out["done"] = progress.done;
  out["total"] = progress.total;
  return compact_json(out);
}

void emit_file_step(EventSink& events, const FileStep& step) { events.emit(kFileStepEvent, file_step_json(step)); }

void emit_progress_event(EventSink& events, const ProgressEvent& event) {
  emit_file_step(events, file_step_for(event));
  if (const FinishedEvent* finished = std::get_if<FinishedEvent>(&event)) {
    // Sent after the file-step, so the page sees the workbook's outcome before its count rises.
    events.emit(kBatchProgressEvent, batch_progress_json({finished->done, finished->total}));
  }
}

}  // namespace corvane
