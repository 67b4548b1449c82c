#include "engine/checks_as_written.h"

#include <optional>
#include <string>
#include <utility>

#include "base/byte_pipe.h"
#include "base/hash.h"
#include "base/side_task.h"

namespace corvane {
namespace {

constexpr size_t kDrainBytes = 65536;
// A smaller worksheet is checked after the candidate's inspection, as it always was: its
// check is short, and a hand-over to the pool would cost about as much as it saves.
constexpr uint64_t kMinBytesBeside = uint64_t{1} << 20;
// A check beside the rewrite follows it for its whole length, holding a pool thread that
// mostly waits for bytes, and the deflate of the same rewrite loses that thread. With few
// threads that costs the deflate more than the check saves after the inspection (over a
// 150 MB sheet: 2 threads 13.8 s against 8.3 s, 4 threads 5.5 s against 5.1 s); from five
// threads on it saves (5 threads 4.3 s against 4.5 s, 8 threads 3.4 s against 3.7 s).
constexpr size_t kMinThreadsBeside = 5;

// Writes to the entry, and hands the same bytes to the pipe for as long as it has a reader.
class TeeSink final : public ByteSink {
 public:
  TeeSink(ByteSink& entry, BytePipe& pipe) : entry_(entry), pipe_(pipe) {}
  Status write(std::string_view bytes) override {
    TRY(entry_.write(bytes));
    if (feeding_) feeding_ = pipe_.write(bytes);
    return ok();
  }

 private:
  ByteSink& entry_;
  BytePipe& pipe_;
  bool feeding_ = true;
};

// Counts and hashes every byte read through it.
class HashedSource final : public ByteSource {
 public:
  explicit HashedSource(ByteSource& source) : source_(source) {}
  Result<size_t> read(char* buf, size_t n) override {
    TRY_ASSIGN(const size_t k, source_.read(buf, n));
    hasher_.update(std::string_view(buf, k));
    count_ += k;
    return k;
  }
  uint64_t count() const { return count_; }
  std::string hex_digest() const { return hasher_.hex_digest(); }

 private:
  ByteSource& source_;
  Blake3 hasher_;
  uint64_t count_ = 0;
};

}  // namespace

struct ChecksAsWritten::Sheet {
  Sheet(const PartEntry& p, ByteSink& entry) : part(p), tee(entry, pipe) {}
  const PartEntry& part;
  BytePipe pipe;  // made on the writing thread
  TeeSink tee;
  std::optional<SideTask<std::optional<WrittenCheck>>> check;
};

ChecksAsWritten::ChecksAsWritten(const ZipArchive& source, const WorkbookPlan& plan, const PackageLimits& limits,
                                 RunContext& ctx)
    : source_(source), plan_(plan), limits_(limits), ctx_(ctx) {
  const ParallelRunner* pool = ctx.options.pool.get();
  beside_ = pool && pool->concurrency() >= kMinThreadsBeside;
}

ChecksAsWritten::~ChecksAsWritten() {
  for (auto& sheet : sheets_) sheet->pipe.abandon();
  for (auto& sheet : sheets_)
    if (sheet->check) sheet->check->drop();
}

ByteSink& ChecksAsWritten::begin(const PartEntry& part, ByteSink& entry) {
  auto plan = plan_.edits.worksheet_plans.find(part.name);
  current_ = nullptr;
  if (!beside_ || plan == plan_.edits.worksheet_plans.end() || part.size < kMinBytesBeside) return entry;
  Sheet* sheet = sheets_.emplace_back(std::make_unique<Sheet>(part, entry)).get();
  current_ = sheet;
  const WorksheetEditPlan& sheet_plan = plan->second;
  sheet->check.emplace(ctx_, [this, sheet, &sheet_plan](RunContext& c) -> Result<std::optional<WrittenCheck>> {
    BytePipe& pipe = sheet->pipe;
    if (!pipe.begin_reading()) return std::optional<WrittenCheck>();
    struct StopOnExit {
      BytePipe& pipe;
      ~StopOnExit() { pipe.stop_reading(); }
    } stop{pipe};
    PipeSource from_pipe(pipe);
    HashedSource written(from_pipe);
    const std::string& name = sheet->part.name;
    Status status =
        check_rewritten_sheet(source_, &sheet->part, name, written, sheet_plan, scan_of(plan_.scans, name), limits_, c);
    // What the check left unread is read too, so that the digest covers every byte
    // written; a pipe the writer abandoned gives no outcome.
    std::string rest(kDrainBytes, '\0');
    for (;;) {
      auto n = written.read(rest.data(), rest.size());
      if (!n) return std::optional<WrittenCheck>();
      if (*n == 0) break;
    }
    return std::optional<WrittenCheck>(WrittenCheck{std::move(status), written.count(), written.hex_digest()});
  });
  return sheet->tee;
}

void ChecksAsWritten::end(bool complete) {
  if (!current_) return;
  if (complete) current_->pipe.close();
  else current_->pipe.abandon();
  current_ = nullptr;
}

WrittenChecks ChecksAsWritten::take() {
  WrittenChecks outcomes;
  for (auto& sheet : sheets_) {
    auto outcome = sheet->check->take();
    if (outcome && *outcome) outcomes.insert_or_assign(sheet->part.name, std::move(**outcome));
  }
  return outcomes;
}

}  // namespace corvane
