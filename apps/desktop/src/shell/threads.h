// Threads with a stack of a chosen size, and blocking work that must not take the
// process down when it throws.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace corvane {

inline constexpr size_t kEightMiB = size_t{8} * 1024 * 1024;

// Runs `work` on a new thread named `name` (the system keeps 15 bytes of it) with a stack
// of `stack_bytes`, and waits for it to end. Errors:
//  - the thread cannot be created: "unable to create thread with 8MiB stack: <system
//    text> (os error N)" (the size as given);
//  - `work` ends with an exception: the exception's what() text ("unknown exception" for
//    one that is not a std::exception).
std::expected<void, std::string> run_on_own_thread(std::string_view name, size_t stack_bytes,
                                                   std::function<void()> work);

// Runs blocking `work` on a thread of its own (8 MiB stack) and waits for its result;
// errors as for run_on_own_thread. Call it from a task, not from the main thread.
template <class F>
auto run_blocking(std::string_view name, F&& work) -> std::expected<std::invoke_result_t<F&>, std::string> {
  using T = std::invoke_result_t<F&>;
  if constexpr (std::is_void_v<T>) {
    return run_on_own_thread(name, kEightMiB, std::function<void()>(std::forward<F>(work)));
  } else {
    std::optional<T> result;
    auto status = run_on_own_thread(name, kEightMiB, [&] { result.emplace(work()); });
    if (!status) return std::unexpected(std::move(status.error()));
    return std::move(*result);
  }
}

}  // namespace corvane
