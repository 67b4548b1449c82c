#include "support/address_space.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <new>

namespace corvane::test {
namespace {

// The bytes the process maps now (the first field of /proc/self/statm, in pages).
size_t mapped_bytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

::testing::AssertionResult runs_within_address_space(size_t allowance, const std::function<bool()>& body) {
  const pid_t child = fork();
  if (child < 0) return ::testing::AssertionFailure() << "fork failed";
  if (child == 0) {
    const rlim_t limit = mapped_bytes() + allowance;
    const rlimit bound{limit, limit};
    if (setrlimit(RLIMIT_AS, &bound) != 0) _exit(3);
    // A child that hangs (an allocation failure that left a thread waiting) is ended by
    // the alarm and reported, rather than holding up the tests.
    alarm(600);
    int code = 1;
    try {
      code = body() ? 0 : 1;
    } catch (const std::bad_alloc&) {
      code = 2;
    }
    _exit(code);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return ::testing::AssertionFailure() << "waitpid failed";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 1) return ::testing::AssertionFailure() << "the check failed";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
    return ::testing::AssertionFailure() << "ran out of its address space";
  return ::testing::AssertionFailure() << "the child ended with status " << status;
}

}  // namespace corvane::test
