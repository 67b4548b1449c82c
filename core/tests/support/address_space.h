// Running a piece of a test in a child process whose address space may grow only by a
// given allowance, to show that an operation on a large input holds no more than a small
// multiple of it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>

namespace corvane::test {

// Forks; the child limits its address space to what it maps at the start plus
// `allowance` bytes and runs `body`. Succeeds when the child ran to the end and `body`
// returned true; an allocation beyond the limit ends the child and fails.
::testing::AssertionResult runs_within_address_space(size_t allowance, const std::function<bool()>& body);

}  // namespace corvane::test
