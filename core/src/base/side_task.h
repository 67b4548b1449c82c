// A pass of one workbook's job that may run beside the job's own thread: offered to the
// run's pool, it runs on a pool thread when one is free, and otherwise on the job's thread
// when the job takes its result. The result is the same either way, so a job whose pool
// is busy (every thread running a workbook of its own) works as if the pass were not
// offered at all.
//
// Run by the job as it takes the result, the pass runs under the job's RunContext, so its
// progress shows as it would in order. Anywhere else (a pool thread, or the job's own
// thread when a pool runs what it is given at once) it runs under a context of its own:
// the same run options (the stop flag and the deadline are tested as always), its own
// last percent and meter, and a sink that announces nothing, since a pass beside the job
// must not move the workbook's bar, which the job's thread alone moves forward.
//
// Whatever the pass reads must outlive it: take() or drop() it (the destructor drops it)
// before that goes away.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "base/claimable_task.h"
#include "base/core_error.h"
#include "base/run.h"

namespace corvane {

// A sink that drops every step: the sink of a pass that runs beside the job.
class QuietSink final : public StepSink {
 public:
  void emit_step(const StepEvent&) override {}
};

template <class T>
class SideTask {
 public:
  using Work = std::function<Result<T>(RunContext&)>;

  // Offers `work` to the pool of `job`'s run options (without a pool, or with a pool of
  // one thread, it waits for take()).
  SideTask(RunContext& job, Work work) : state_(std::make_unique<State>(job, std::move(work))) {
    // The task holds the state by address, not by share: the state owns the task, and the
    // pool's copy of the task never starts it once drop() has returned.
    State* state = state_.get();
    state_->task = std::make_shared<ClaimableTask>([state] { state->run(); });
    // A pool of one thread has none to run it beside the job: the job runs it as it takes
    // the result, without the cost of a hand-over.
    ParallelRunner* pool = job.options.pool.get();
    if (pool && pool->concurrency() > 1) ClaimableTask::offer(state_->task, pool);
  }
  ~SideTask() { drop(); }
  SideTask(const SideTask&) = delete;
  SideTask& operator=(const SideTask&) = delete;

  // The pass's result: run here when no pool thread has begun it, else waited for.
  Result<T> take() {
    state_->taking.store(true, std::memory_order_relaxed);
    state_->task->finish();
    // Without a result, the work threw on the thread that ran it.
    if (!state_->result) return fail(CoreError::other("a pass beside the workbook's job ended without a result"));
    return std::move(*state_->result);
  }

  // No thread has begun the pass yet (see ClaimableTask::unclaimed).
  bool unclaimed() const { return state_->task->unclaimed(); }

  // Makes sure the pass does not run and is not running: for a job that no longer needs
  // its result.
  void drop() {
    if (state_) state_->task->drop();
  }

 private:
  struct State {
    State(RunContext& job_ctx, Work w)
        : job(job_ctx),
          job_thread(std::this_thread::get_id()),
          last_percent(job_ctx.last_percent),
          beside{last_percent, quiet, job_ctx.source_path, job_ctx.options},
          work(std::move(w)) {}

    // Under the job's context only when the job runs it as it takes the result: a pool may
    // also run a task on the thread that offers it, in the middle of the job's own work.
    void run() {
      const bool by_taker = taking.load(std::memory_order_relaxed) && std::this_thread::get_id() == job_thread;
      result.emplace(work(by_taker ? job : beside));
    }

    RunContext& job;
    std::thread::id job_thread;
    uint8_t last_percent;
    QuietSink quiet;
    RunContext beside;
    Work work;
    std::optional<Result<T>> result;
    std::atomic<bool> taking{false};
    std::shared_ptr<ClaimableTask> task;
  };

  std::unique_ptr<State> state_;
};

}  // namespace corvane
