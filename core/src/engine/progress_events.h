// The events that reach the application while a batch runs: a workbook started, a
// workbook's progress (the core's Step), and a workbook finished with its result. The
// core announces only Step; the workbook job announces the other two. They live here,
// beside the WorkbookResult that Finished carries, and reach the core's stages through
// the StepSink that every ProgressSink is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <variant>

#include "base/run.h"
#include "engine/result.h"

namespace corvane {

struct StartedEvent {
  const std::filesystem::path& path;
};
struct FinishedEvent {
  uint64_t done;
  uint64_t total;
  const WorkbookResult& result;
};
using ProgressEvent = std::variant<StartedEvent, StepEvent, FinishedEvent>;

// Where progress events go. Called from any pool thread; emitting never fails as far as
// the core is concerned. The core's own Step events arrive through emit_step, which
// hands them to emit.
class ProgressSink : public StepSink {
 public:
  virtual void emit(const ProgressEvent& event) = 0;
  void emit_step(const StepEvent& event) final { emit(event); }
};

// A sink that drops everything.
class NullSink final : public ProgressSink {
 public:
  void emit(const ProgressEvent&) override {}
};

}  // namespace corvane
