#include "job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <variant>

#include "base/core_error.h"
#include "engine/engine.h"
#include "inputs.h"

namespace corvane {

uint64_t file_size_or_zero(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

std::expected<File, std::string> open_workbook_source(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open itself from waiting on a FIFO with no writer; a regular
  // file ignores it, and it is cleared again before the engine reads.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno).text());
  File file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::unexpected(IoError::from_errno(errno).text());
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return std::unexpected(IoError::from_errno(errno).text());
  }
  return file;
}

namespace {

// A stop that the engine notices inside a stage ends its work with the cancellation error,
// which it reports as kind Other. The workbook was stopped, not failed: it is reported as
// stopped (the engine's text stays), like one stopped before it began or before its copy
// was published.
void report_cancelled_as_stopped(WorkbookResult& result) {
  Outcome::Failed* failed = std::get_if<Outcome::Failed>(&result.outcome.value);
  if (failed != nullptr && failed->why == FailureKind::Other && failed->cause == ErrorKind::Cancelled) {
    failed->why = FailureKind::Stopped;
  }
}

WorkbookResult run_job(const JobContext& ctx, const std::filesystem::path& path) {
  if (!ctx.collisions.empty() && ctx.collisions.contains(path)) {
    return WorkbookResult::failed(path, std::string(kNameTakenText), FailureKind::NameTaken, file_size_or_zero(path));
  }
  if (is_cancelled(ctx.options)) {
    return WorkbookResult::failed(path, std::string(kNotStartedText), FailureKind::Stopped, file_size_or_zero(path));
  }
  ctx.sink.emit(StartedEvent{path});
  uint64_t size = file_size_or_zero(path);
  auto source = open_workbook_source(path);
  if (!source) return WorkbookResult::failed(path, std::move(source.error()), FailureKind::Other, size);
  auto output = output_path_for(path, ctx.options.output_dir);
  if (!output) return WorkbookResult::failed(path, output.error().display(), FailureKind::Other, size);
  WorkbookResult result;
  if (ctx.output_folder) {
    process_workbook(result, path, std::move(*source), ctx.output_folder, *output, ctx.options, size, ctx.sink);
  } else {
    process_workbook(result, path, std::move(*source), *output, ctx.options, size, ctx.sink);
  }
  report_cancelled_as_stopped(result);
  return result;
}

}  // namespace

WorkbookResult process_queued_workbook(const JobContext& ctx, const std::filesystem::path& path) {
  WorkbookResult result = run_job(ctx, path);
  std::lock_guard hold(ctx.finishing);
  uint64_t done = ctx.done.fetch_add(1) + 1;
  ctx.sink.emit(FinishedEvent{done, ctx.total, result});
  return result;
}

}  // namespace corvane
