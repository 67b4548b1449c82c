/*
 * Creates a close-on-exec memfd, writes the bytes at offset 0 and returns it as a File; any
 * failure aborts the program.
 */
#include "support/memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace corvane::test {

File memory_file(std::string_view bytes) {
  int fd = memfd_create("corvane-test", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  File file(fd);
  if (!file.write_all_at(0, bytes.data(), bytes.size())) std::abort();
  return file;
}

}  // namespace corvane::test
