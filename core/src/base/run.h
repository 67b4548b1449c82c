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

#include "base/byte_stream.h"
#include "base/core_error.h"
#include "base/package_limits.h"
#include "base/parallel_runner.h"
#include "base/reduction_ids.h"

namespace corvane {

using StopFlag = std::shared_ptr<std::atomic<bool>>;
using MonotonicInstant = std::chrono::steady_clock::time_point;

struct RunOptions {
  std::filesystem::path output_dir;
  std::optional<MonotonicInstant> deadline;  // the application never sets one
  ReductionSet reductions;
  PackageLimits limits;
  double min_saving_fraction = 0.02;
  StopFlag stop_flag;  // null: the run is never stopped by request
  // The caller's data-parallel pool, shared by the workbooks of the batch; null: the work
  // that could be split runs on the workbook's own thread (with the same result).
  std::shared_ptr<ParallelRunner> pool;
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

// One announcement of a workbook's progress: the weighted fraction done and the
// workbook. The only event the core itself emits; the application's events (a workbook
// started, a workbook finished with its result) are built on it in the engine.
struct StepEvent {
  double fraction;
  const std::filesystem::path& path;
};

// Where the core announces a workbook's progress. Called from any pool thread; emitting
// never fails as far as the core is concerned. The engine's ProgressSink is one.
class StepSink {
 public:
  virtual ~StepSink() = default;
  virtual void emit_step(const StepEvent& event) = 0;
};

// How far the stage under way has got over all its members, so that a stage's share of
// the bar fills with the bytes of the whole stage rather than restarting with every
// member. A stage that knows its members' sizes opens the meter with their sum before
// the first member and finishes each member with its size; in between, a member's own
// progress (bytes done of that member) counts on top of the members finished, and so do
// the bytes a streamed member's source has given, which its heartbeats announce. An
// update of a stage the meter does not measure keeps its own done and total.
//
// A stage run as several passes over different bytes (reading the source, then scanning
// its worksheets; reading the candidate, then checking it) is shared among them: each of
// its next `count` openings fills one of `count` equal slices of the stage, in order, and
// never passes its slice. Opening another stage gives up the slices not yet opened.
class StageMeter {
 public:
  void share(ProgressStage stage, uint32_t count);
  void open(ProgressStage stage, uint64_t total);
  void close();
  // The current member is done; `bytes` is what it counts for in the total.
  void finish_member(uint64_t bytes);
  // The current member's streamed source gave `bytes` more.
  void streamed(uint64_t bytes) { streamed_ += bytes; }

  // The update as the stage's: done = the finished members plus the member's done,
  // total = the stage's. Unchanged when the meter does not measure its stage.
  ProgressUpdate over_stage(const ProgressUpdate& member) const;
  // The stage's update for the streamed bytes of the current member, when the meter
  // measures `stage`.
  std::optional<ProgressUpdate> streamed_over_stage(ProgressStage stage) const;

 private:
  // The update of the open stage at `done` of its total, within its slice.
  ProgressUpdate at(std::optional<std::string> part, uint64_t done) const;

  std::optional<ProgressStage> stage_;
  uint64_t total_ = 0;
  uint64_t finished_ = 0;
  uint64_t streamed_ = 0;
  uint32_t slice_ = 0;  // of the open stage
  uint32_t slices_ = 1;
  std::optional<ProgressStage> shared_;  // the stage whose next openings take slices
  uint32_t next_slice_ = 0;
  uint32_t shared_slices_ = 1;
};

// Opens a meter for a stage and closes it again when it goes out of scope, on every path
// out of the stage.
class MeteredStage {
 public:
  MeteredStage(StageMeter& meter, ProgressStage stage, uint64_t total) : meter_(meter) { meter_.open(stage, total); }
  ~MeteredStage() { meter_.close(); }
  MeteredStage(const MeteredStage&) = delete;
  MeteredStage& operator=(const MeteredStage&) = delete;

 private:
  StageMeter& meter_;
};

// One per workbook; owns nothing but the meter of the stage under way.
struct RunContext {
  uint8_t& last_percent;
  StepSink& sink;
  const std::filesystem::path& source_path;
  const RunOptions& options;
  StageMeter meter{};
  // Set (by another thread) when the job no longer needs what this context's pass
  // makes: the pass's progress calls then end it as a stop request would, Cancelled.
  // Null for the job's own passes.
  const std::atomic<bool>* given_up = nullptr;
};

// True when the deadline is present and reached (tested first) or the stop flag is set.
bool is_cancelled(const RunOptions& options);

// is_cancelled, or the context's pass is given up.
bool should_stop(const RunContext& ctx);

// start[stage] + weight[stage] * min(1, done / total); the stage's start when total is 0.
double weighted_fraction(const ProgressUpdate& update);

// 100 * fraction, clamped to 0..255 and truncated toward zero.
uint8_t whole_percent(double fraction);

// Emits Step when the fraction's whole percent is above last_percent, and raises it.
void announce(RunContext& ctx, double fraction);

// The progress callback: announces the update's fraction (over the whole stage when the
// context's meter measures it), then returns whether to go on.
bool report_phase_progress(RunContext& ctx, const ProgressUpdate& update);

// The same as a Status: Cancelled when the callback asks to stop.
Status report_progress(RunContext& ctx, const ProgressUpdate& update);

// The heartbeat of a streaming stage: announces how far the stage has got when the meter
// measures it, else raises last_percent to the stage's start percent (emitting the start
// fraction); then tests the deadline and the stop flag.
Status heartbeat(RunContext& ctx, ProgressStage stage);

// A source whose bytes count for the stage's meter as the current member's streamed
// bytes. Both must outlive it.
class MeteredSource final : public ByteSource {
 public:
  MeteredSource(ByteSource& source, StageMeter& meter) : source_(source), meter_(meter) {}
  Result<size_t> read(char* buf, size_t n) override {
    auto r = source_.read(buf, n);
    if (r) meter_.streamed(*r);
    return r;
  }

 private:
  ByteSource& source_;
  StageMeter& meter_;
};

inline constexpr uint64_t kHeartbeatEvents = 4096;

// Runs the heartbeat when the event count (after counting the current event) is a
// multiple of 4096.
inline Status heartbeat_if_due(RunContext& ctx, ProgressStage stage, uint64_t event_count) {
  if (event_count % kHeartbeatEvents != 0) return ok();
  return heartbeat(ctx, stage);
}

}  // namespace corvane
