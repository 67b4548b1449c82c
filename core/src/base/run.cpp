/*
 * Turns per-member progress into one weighted fraction for the workbook, emits it only when its
 * whole percent rises, and tests for a stop on each report. Each stage holds a fixed span of the
 * bar: Inspect 0–5 %, Read 5–15 %, Recompress 15–85 % and Verify 85–100 %. StageMeter lifts a
 * member's done onto the stage's total, or onto one slice of the stage when the stage is shared.
 * heartbeat serves streaming stages between member reports.
 */
#include "base/run.h"

#include <algorithm>
#include <cmath>

namespace corvane {
namespace {

// Indexed by ProgressStage. Each start is the previous start plus its weight: 0+0.05, 0.05+0.1,
// 0.15+0.7 and 0.85+0.15 reach 1.0. The percents below are these starts times 100.
constexpr double kStart[] = {0.0, 0.05, 0.15, 0.85};
constexpr double kWeight[] = {0.05, 0.1, 0.7, 0.15};
constexpr uint8_t kStartPercent[] = {0, 5, 15, 85};

}  // namespace

double stage_start(ProgressStage stage) { return kStart[static_cast<size_t>(stage)]; }
double stage_weight(ProgressStage stage) { return kWeight[static_cast<size_t>(stage)]; }

void StageMeter::share(ProgressStage stage, uint32_t count) {
  shared_ = stage;
  next_slice_ = 0;
  shared_slices_ = std::max<uint32_t>(count, 1);
}

void StageMeter::open(ProgressStage stage, uint64_t total) {
  stage_ = stage;
  total_ = total;
  finished_ = 0;
  streamed_ = 0;
  slice_ = 0;
  slices_ = 1;
  // Only the shared stage takes a slice. Its last opening clears shared_, so a later opening of
  // that stage fills the whole stage again. Opening any other stage gives up the unopened slices.
  if (shared_ == stage) {
    slice_ = next_slice_++;
    slices_ = shared_slices_;
    if (next_slice_ == shared_slices_) shared_.reset();
  } else {
    shared_.reset();
  }
}

void StageMeter::close() { stage_.reset(); }

void StageMeter::finish_member(uint64_t bytes) {
  finished_ += bytes;
  streamed_ = 0;
}

ProgressUpdate StageMeter::at(std::optional<std::string> part, uint64_t done) const {
  if (slices_ == 1) return ProgressUpdate{std::move(part), done, total_, *stage_};
  // A stage without bytes fills its slice at once; one with bytes never passes it.
  const uint64_t size = std::max<uint64_t>(total_, 1);
  // Example with 2 slices, total 100, slice 1 and done 150: within is min(150, 100) = 100, giving
  // 200 of 200, the end of the second slice.
  const uint64_t within = total_ == 0 ? size : std::min(done, size);
  return ProgressUpdate{std::move(part), slice_ * size + within, slices_ * size, *stage_};
}

ProgressUpdate StageMeter::over_stage(const ProgressUpdate& member) const {
  if (stage_ != member.stage) return member;
  return at(member.part, finished_ + member.done);
}

std::optional<ProgressUpdate> StageMeter::streamed_over_stage(ProgressStage stage) const {
  if (stage_ != stage) return std::nullopt;
  return at(std::nullopt, finished_ + streamed_);
}

bool is_cancelled(const RunOptions& options) {
  if (options.deadline && std::chrono::steady_clock::now() >= *options.deadline) return true;
  return options.stop_flag && options.stop_flag->load(std::memory_order_relaxed);
}

bool should_stop(const RunContext& ctx) {
  if (ctx.given_up && ctx.given_up->load(std::memory_order_relaxed)) return true;
  return is_cancelled(ctx.options);
}

double weighted_fraction(const ProgressUpdate& update) {
  double part = 0.0;
  if (update.total != 0) part = std::min(1.0, static_cast<double>(update.done) / static_cast<double>(update.total));
  return stage_start(update.stage) + stage_weight(update.stage) * part;
}

uint8_t whole_percent(double fraction) {
  double p = 100.0 * fraction;
  if (!(p > 0.0)) return 0;  // also NaN
  if (p >= 255.0) return 255;
  return static_cast<uint8_t>(p);
}

void announce(RunContext& ctx, double fraction) {
  uint8_t p = whole_percent(fraction);
  // last_percent only rises, so a repeated or lower percent emits nothing and the bar never moves
  // back.
  if (p <= ctx.last_percent) return;
  ctx.last_percent = p;
  ctx.sink.emit_step(StepEvent{fraction, ctx.source_path});
}

bool report_phase_progress(RunContext& ctx, const ProgressUpdate& update) {
  announce(ctx, weighted_fraction(ctx.meter.over_stage(update)));
  return !should_stop(ctx);
}

Status report_progress(RunContext& ctx, const ProgressUpdate& update) {
  if (!report_phase_progress(ctx, update)) return fail(CoreError::cancelled());
  return ok();
}

Status heartbeat(RunContext& ctx, ProgressStage stage) {
  double start = stage_start(stage);
  uint8_t start_percent = kStartPercent[static_cast<size_t>(stage)];
  if (auto streamed = ctx.meter.streamed_over_stage(stage)) {
    announce(ctx, weighted_fraction(*streamed));
  } else if (ctx.last_percent < start_percent) {
    ctx.last_percent = start_percent;
    ctx.sink.emit_step(StepEvent{start, ctx.source_path});
  }
  if (should_stop(ctx)) return fail(CoreError::cancelled());
  return ok();
}

}  // namespace corvane
