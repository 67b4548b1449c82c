/*
 * Runs one job on a new pthread with a chosen stack size and waits for it, turning creation errors
 * and escaped exceptions into error text. The Job lives on the caller's stack, and the join keeps
 * it alive while the thread uses it.
 */
#include "threads.h"

#include <pthread.h>

#include <exception>
#include <memory>

#include "base/core_error.h"

namespace corvane {
namespace {

struct Job {
  std::function<void()> work;
  std::string name;  // at most 15 bytes, what the system keeps
  std::optional<std::string> failure;
};

// Catches everything, so no exception leaves the thread; the text is stored for the caller to read
// after the join.
void* trampoline(void* arg) {
  Job* job = static_cast<Job*>(arg);
  // Named from inside, before the work runs, so the work always sees its name.
  pthread_setname_np(pthread_self(), job->name.c_str());
  try {
    job->work();
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown exception";
  }
  return nullptr;
}

std::string size_text(size_t bytes) {
  constexpr size_t kMiB = size_t{1024} * 1024;
  // Example: 8388608 bytes gives "8MiB", while 1000 gives "1000 bytes".
  if (bytes % kMiB == 0) return std::to_string(bytes / kMiB) + "MiB";
  return std::to_string(bytes) + " bytes";
}

std::string creation_error(size_t stack_bytes, int code) {
  return "unable to create thread with " + size_text(stack_bytes) + " stack: " + IoError::from_errno(code).text();
}

}  // namespace

std::expected<void, std::string> run_on_own_thread(std::string_view name, size_t stack_bytes,
                                                   std::function<void()> work) {
  Job job{std::move(work), std::string(name.substr(0, 15)), std::nullopt};
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc != 0) return std::unexpected(creation_error(stack_bytes, rc));
  // A setstacksize error skips creation but still destroys attr, then reports its own code.
  rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, trampoline, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected(creation_error(stack_bytes, rc));

  pthread_join(thread, nullptr);
  if (job.failure) return std::unexpected(std::move(*job.failure));
  return {};
}

}  // namespace corvane
