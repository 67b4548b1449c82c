/*
 * These are the shared test helpers: fixture workbooks from a Python producer, golden files, and
 * two recording sinks. `RecordingSink` turns each progress event into an owned `Recorded` under
 * its mutex. `GatedEventSink` records every event, then parks the emitting thread while its gate
 * is closed, so a test can call `wait_until_reached`, look at the run, and `open()` it. `wait_for`
 * polls a captured reply until it appears or the timeout ends.
 */
#include "app_support.h"

#include <gtest/gtest.h>

#include <thread>
#include <type_traits>
#include <variant>

#include "support/temp_dir.h"

namespace corvane::test {

void make_stored_workbooks(const std::vector<std::pair<std::filesystem::path, std::string>>& books) {
  std::string command = "/usr/bin/python3 " APP_TESTS_DIR "/fixtures/make_stored_workbooks.py";
  // Each pair is shell-quoted because paths may hold spaces or quotes.
  for (const auto& [path, kind] : books) command += " " + shell_quote(path.string() + "=" + kind);
  CommandResult made = run_command(command);
  // `ASSERT_EQ` fails the calling test but returns only from this helper.
  ASSERT_EQ(made.exit_code, 0) << command;
}

std::string golden(const std::string& name) {
  std::string text = read_file(std::filesystem::path(APP_TESTS_DIR) / "golden" / name);
  // `EXPECT` rather than `ASSERT`: a missing or empty golden file is flagged, and the comparison
  // that follows still runs.
  EXPECT_FALSE(text.empty()) << name;
  return text;
}

// Fields a kind does not carry stay 0 or `nullopt`. The `else` branch takes every alternative
// other than `StartedEvent` and `StepEvent`.
void RecordingSink::emit(const ProgressEvent& event) {
  Recorded r = std::visit(
      [](const auto& e) -> Recorded {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, StartedEvent>) {
          return Recorded{Recorded::Started, e.path, 0, 0, 0, std::nullopt};
        } else if constexpr (std::is_same_v<E, StepEvent>) {
          return Recorded{Recorded::Step, e.path, e.fraction, 0, 0, std::nullopt};
        } else {
          return Recorded{Recorded::Finished, e.result.path, 0, e.done, e.total, e.result};
        }
      },
      event);
  {
    // Only the push is locked. `on_event` runs after the lock is released, so a callback can call
    // `events()` without deadlocking on the non-recursive mutex.
    std::lock_guard lock(mutex_);
    events_.push_back(r);
  }
  if (on_event) on_event(r);
}

std::vector<Recorded> RecordingSink::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<Recorded> RecordingSink::of_kind(Recorded::Kind kind) const {
  std::vector<Recorded> out;
  // The loop iterates over the copy `events()` returned, so moving out of it does not touch the
  // stored events.
  for (Recorded& r : events()) {
    if (r.kind == kind) out.push_back(std::move(r));
  }
  return out;
}

void GatedEventSink::emit(std::string_view name, std::string json_payload) {
  // Each event is recorded before the gate is checked, so a held event already shows in
  // `events()`.
  recorded_.emit(name, std::move(json_payload));
  std::unique_lock lock(mutex_);
  if (open_) return;
  // While the gate is closed, every emit, not only the first, marks the gate reached, wakes
  // waiters and blocks for up to 60 s.
  reached_ = true;
  changed_.notify_all();
  changed_.wait_for(lock, std::chrono::seconds(60), [this] { return open_; });
}

bool GatedEventSink::wait_until_reached(std::chrono::seconds timeout) {
  std::unique_lock lock(mutex_);
  // Returns false if no emit reached the gate within the timeout.
  return changed_.wait_for(lock, timeout, [this] { return reached_; });
}

void GatedEventSink::open() {
  std::lock_guard lock(mutex_);
  open_ = true;
  changed_.notify_all();
}

std::optional<Answer> wait_for(const CapturedReply& reply, std::chrono::seconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    // This polls every 5 ms, with one last look after the deadline.
    if (auto answer = reply.get()) return answer;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return reply.get();
}

}  // namespace corvane::test
