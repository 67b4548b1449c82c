// Stand-ins for the shell's services, so commands and the batch runner can be tested
// without a display. Thread-safe where the real services are.
#pragma once

#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dialogs.h"
#include "event_sink.h"
#include "folder_opener.h"
#include "reply.h"

namespace corvane::test {

// Keeps every event in the order emitted.
class RecordingEventSink final : public EventSink {
 public:
  struct Event {
    std::string name;
    std::string payload;
  };

  void emit(std::string_view name, std::string json_payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), std::move(json_payload)});
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

// Fills in dialogs from queued choices (nothing = dismissed) and records what was asked.
class ScriptedDialogService final : public DialogService {
 public:
  void answer_files(std::optional<std::vector<std::string>> paths) {
    std::lock_guard lock(mutex_);
    // Kept as (dismissed, paths): an optional of a vector trips g++ 12's
    // maybe-uninitialized warning when moved through a deque.
    files_.emplace_back(!paths.has_value(), paths.value_or(std::vector<std::string>{}));
  }
  void answer_folder(std::optional<std::string> path) {
    std::lock_guard lock(mutex_);
    folders_.push_back(std::move(path));
  }

  std::optional<std::vector<std::string>> pick_files(const std::vector<FileFilter>& filters) override {
    std::lock_guard lock(mutex_);
    file_requests_.push_back(filters);
    if (files_.empty()) return std::nullopt;
    auto [dismissed, paths] = std::move(files_.front());
    files_.pop_front();
    if (dismissed) return std::nullopt;
    return paths;
  }

  std::optional<std::string> pick_folder() override {
    std::lock_guard lock(mutex_);
    ++folder_requests_;
    if (folders_.empty()) return std::nullopt;
    auto answer = std::move(folders_.front());
    folders_.pop_front();
    return answer;
  }

  std::vector<std::vector<FileFilter>> file_requests() const {
    std::lock_guard lock(mutex_);
    return file_requests_;
  }
  int folder_requests() const {
    std::lock_guard lock(mutex_);
    return folder_requests_;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::pair<bool, std::vector<std::string>>> files_;
  std::deque<std::optional<std::string>> folders_;
  std::vector<std::vector<FileFilter>> file_requests_;
  int folder_requests_ = 0;
};

// Applies the real opener's rule and records the folders it would have opened; `fail`
// makes it return that error after the rule passes.
class RecordingFolderOpener final : public FolderOpener {
 public:
  std::optional<std::string> fail;

  std::expected<void, std::string> open_folder(std::string_view path) override {
    auto checked = check_folder_to_open(path);
    if (!checked) return checked;
    std::lock_guard lock(mutex_);
    if (fail) return std::unexpected(*fail);
    opened_.emplace_back(path);
    return {};
  }

  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
};

// A Reply whose Answer lands in `answer` (shared, so it outlives the Reply's copies).
struct CapturedReply {
  std::shared_ptr<std::optional<Answer>> answer = std::make_shared<std::optional<Answer>>();
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();

  Reply::Deliver deliver() const {
    auto a = answer;
    auto m = mutex;
    return [a, m](Answer got) {
      std::lock_guard lock(*m);
      *a = std::move(got);
    };
  }
  Reply reply(std::string command = "test") const { return Reply(std::move(command), deliver()); }
  std::optional<Answer> get() const {
    std::lock_guard lock(*mutex);
    return *answer;
  }
};

}  // namespace corvane::test
