// The data-parallel pool that the caller lends the core. The core starts no threads of its
// own: work that can be split (the deflate of a large member, in chunks) is handed to the
// pool in batches, and the core waits for each batch before it goes on. Without a pool the
// same work runs on the calling thread, one piece after the other, with the same result.
#pragma once

#include <cstddef>
#include <functional>

namespace corvane {

class ParallelRunner {
 public:
  virtual ~ParallelRunner() = default;

  // How many tasks of one batch may usefully run at once; at least 1.
  virtual size_t concurrency() const = 0;

  // Runs task(i) for every i below count, each exactly once, in any order, possibly in
  // parallel and possibly on the calling thread, and returns when every one has returned.
  // A task never throws; it reports its failure through what it writes.
  virtual void run_all(size_t count, const std::function<void(size_t)>& task) = 0;
};

}  // namespace corvane
