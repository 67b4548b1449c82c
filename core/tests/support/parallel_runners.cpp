#include "support/parallel_runners.h"

#include <atomic>
#include <thread>
#include <vector>

namespace corvane::test {

void ThreadPool::run_all(size_t count, const std::function<void(size_t)>& task) {
  ++batches;
  tasks += count;
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < count; i = next++) task(i);
  };
  std::vector<std::thread> threads;
  for (size_t t = 1; t < workers_ && t < count; ++t) threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();
}

}  // namespace corvane::test
