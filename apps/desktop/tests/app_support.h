// Helpers for the application's tests: real workbooks made by a second producer, a
// progress sink that records what the core and the jobs report, an event sink that holds
// the first event until told, waiting for a reply, and the golden JSON files.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/run.h"
#include "engine/progress_events.h"
#include "engine/result.h"
#include "event_sink.h"
#include "reply.h"
#include "test_doubles.h"

namespace corvane::test {

// Writes stored (uncompressed) openpyxl workbooks: each pair is (file, kind) with kind
// plain, template, chart or wide. Fails the calling test when the producer fails.
void make_stored_workbooks(const std::vector<std::pair<std::filesystem::path, std::string>>& books);

// The golden file's bytes.
std::string golden(const std::string& name);

// One progress event, owned.
struct Recorded {
  enum Kind { Started, Step, Finished } kind;
  std::filesystem::path path;
  double fraction = 0;
  uint64_t done = 0;
  uint64_t total = 0;
  std::optional<WorkbookResult> result;
};

class RecordingSink final : public ProgressSink {
 public:
  // Called with each event after it is recorded, outside the lock.
  std::function<void(const Recorded&)> on_event;

  void emit(const ProgressEvent& event) override;
  std::vector<Recorded> events() const;
  std::vector<Recorded> of_kind(Recorded::Kind kind) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Recorded> events_;
};

// Records events; the first emit blocks until open() (or 60 s), so a run can be held
// in flight while a test looks at it.
class GatedEventSink final : public EventSink {
 public:
  void emit(std::string_view name, std::string json_payload) override;
  // True once an emit is waiting at the gate.
  bool wait_until_reached(std::chrono::seconds timeout = std::chrono::seconds(60));
  void open();
  std::vector<RecordingEventSink::Event> events() const { return recorded_.events(); }

 private:
  RecordingEventSink recorded_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool open_ = false;
};

// Waits for the call's reply (60 s at most).
std::optional<Answer> wait_for(const CapturedReply& reply, std::chrono::seconds timeout = std::chrono::seconds(60));

}  // namespace corvane::test
