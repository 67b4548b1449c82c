// A File whose bytes live in memory (memfd), for tests that read archives without
// touching the disk.
#pragma once

#include <string_view>

#include "platform/file.h"

namespace corvane::test {

// A readable File holding exactly these bytes. Aborts the test program when the
// kernel refuses the memory file.
File memory_file(std::string_view bytes);

}  // namespace corvane::test
