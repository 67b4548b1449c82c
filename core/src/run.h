// What travels with every workbook through the core: the options of a batch, the
// per-workbook progress and stop channel, the weighted progress stages, and the
// heartbeat that streaming stages give every 4096 XML events.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core_error.h"
#include "package_limits.h"
#include "transforms/registry.h"

namespace corvane {

struct WorkbookResult;

using StopFlag = std::shared_ptr<std::atomic<bool>>;
using MonotonicInstant = std::chrono::steady_clock::time_point;

struct RunOptions {
  std::filesystem::path output_dir;
  std::optional<MonotonicInstant> deadline;  // the application never sets one
  ReductionSet reductions;
  PackageLimits limits;
  double min_saving_fraction = 0.02;
  StopFlag stop_flag;  // null: the run is never stopped by request
};

enum class ProgressStage : uint8_t { Inspect = 0, Read = 1, Recompress = 2, Verify = 3 };

double stage_start(ProgressStage stage);
double stage_weight(ProgressStage stage);

struct ProgressUpdate {
  std::optional<std::string> part;
  uint64_t done = 0;
  uint64_t total = 0;
  ProgressStage stage = ProgressStage::Inspect;
};

// The events that reach the application. The core itself only emits Step; the
// workbook job emits Started and Finished.
struct StartedEvent {
  const std::filesystem::path& path;
};
struct StepEvent {
  double fraction;
  const std::filesystem::path& path;
};
struct FinishedEvent {
  uint64_t done;
  uint64_t total;
  const WorkbookResult& result;
};
using ProgressEvent = std::variant<StartedEvent, StepEvent, FinishedEvent>;

// Where progress events go. Called from any pool thread; emitting never fails as far as
// the core is concerned.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void emit(const ProgressEvent& event) = 0;
};

// A sink that drops everything.
class NullSink final : public ProgressSink {
 public:
  void emit(const ProgressEvent&) override {}
};

// One per workbook; owns nothing.
struct RunContext {
  uint8_t& last_percent;
  ProgressSink& sink;
  const std::filesystem::path& source_path;
  const RunOptions& options;
};

// True when the deadline is present and reached (tested first) or the stop flag is set.
bool is_cancelled(const RunOptions& options);

// start[stage] + weight[stage] * min(1, done / total); the stage's start when total is 0.
double weighted_fraction(const ProgressUpdate& update);

// 100 * fraction, clamped to 0..255 and truncated toward zero.
uint8_t whole_percent(double fraction);

// Emits Step when the fraction's whole percent is above last_percent, and raises it.
void announce(RunContext& ctx, double fraction);

// The progress callback: announces the update's fraction, then answers whether to go on.
bool report_phase_progress(RunContext& ctx, const ProgressUpdate& update);

// The same as a Status: Cancelled when the callback answers stop.
Status report_progress(RunContext& ctx, const ProgressUpdate& update);

// The heartbeat of a streaming stage: raises last_percent to the stage's start percent
// (emitting the start fraction), then tests the deadline and the stop flag.
Status heartbeat(RunContext& ctx, ProgressStage stage);

inline constexpr uint64_t kHeartbeatEvents = 4096;

// Runs the heartbeat when the event count (after counting the current event) is a
// multiple of 4096.
inline Status heartbeat_if_due(RunContext& ctx, ProgressStage stage, uint64_t event_count) {
  if (event_count % kHeartbeatEvents != 0) return ok();
  return heartbeat(ctx, stage);
}

}  // namespace corvane
