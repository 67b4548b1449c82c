// A generated worksheet of 300000 rows (about 30 MB of XML), never held whole: it is
// made row by row as the rewrite reads it, rewritten into a ZIP entry of a candidate
// file, and verified against a second generation of the same rows while the candidate
// streams out of the archive. The heap in use is sampled at every read and must stay
// far below the size of the part.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/candidate.h"
#include "platform/limited_output.h"
#include "sheet/cf_read.h"
#include "sheet/rewrite.h"
#include "sheet/verify.h"
#include "support/metadata_fixtures.h"
#include "support/sheet_support.h"
#include "support/temp_dir.h"
#include "support/xml_events.h"
#include "xml/reader.h"
#include "zip/reader.h"
#include "zip/writer.h"

namespace corvane {
namespace {

using test::kSheetPart;
using test::outcome;

constexpr uint32_t kDataRows = 200000;
constexpr uint32_t kAllRows = 300000;
constexpr size_t kHeapAllowance = 8u << 20;

size_t heap_in_use() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// The highest heap use seen at any read.
struct HeapWatch {
  size_t baseline = heap_in_use();
  size_t peak = 0;
  void sample() { peak = std::max(peak, heap_in_use()); }
  size_t growth() const { return peak > baseline ? peak - baseline : 0; }
};

std::string cf_block(const std::string& sqref, int priority) {
  return "<conditionalFormatting sqref=\"" + sqref + "\"><cfRule type=\"cellIs\" priority=\"" +
         std::to_string(priority) +
         "\" operator=\"greaterThan\"><formula>100</formula></cfRule></conditionalFormatting>";
}

// Rows 1 to 200000 hold values, an empty cell of column C's hoisted style and an empty
// blank-styled cell past the last column; rows above hold only blank-styled empty cells.
class GeneratedSheet final : public ByteSource {
 public:
  explicit GeneratedSheet(HeapWatch& watch) : watch_(watch) {
    pending_ = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"";
    pending_ += test::kMainNs;
    pending_ +=
        "\"><dimension ref=\"A1:H300000\"/><sheetFormatPr defaultRowHeight=\"15\" defaultColWidth=\"10\"/>"
        "<sheetData>";
  }

  Result<size_t> read(char* buf, size_t n) override {
    watch_.sample();
    while (pending_.size() - pos_ < n && !done_) more();
    size_t count = std::min(n, pending_.size() - pos_);
    std::memcpy(buf, pending_.data() + pos_, count);
    pos_ += count;
    return count;
  }

  uint64_t bytes() const { return produced_; }

 private:
  void more() {
    pending_.erase(0, pos_);
    pos_ = 0;
    size_t before = pending_.size();
    for (int i = 0; i < 256 && !done_; ++i) {
      if (++row_ > kAllRows) {
        pending_ += "</sheetData>" + cf_block("A1:A100000", 1) + cf_block("A100001:A200000", 2) + "</worksheet>";
        done_ = true;
        break;
      }
      std::string r = std::to_string(row_);
      if (row_ <= kDataRows)
        pending_ += "<row r=\"" + r + "\" spans=\"1:8\"><c r=\"A" + r + "\"><v>" + r + "</v></c><c r=\"B" + r +
                    "\" t=\"s\"><v>" + std::to_string(row_ % 97) + "</v></c><c r=\"C" + r + "\" s=\"1\"/><c r=\"H" + r +
                    "\" s=\"2\"/></row>\n";
      else
        pending_ +=
            "<row r=\"" + r + "\" spans=\"1:2\"><c r=\"A" + r + "\" s=\"3\"/><c r=\"B" + r + "\" s=\"3\"/></row>\n";
    }
    produced_ += pending_.size() - before;
  }

  HeapWatch& watch_;
  std::string pending_;
  size_t pos_ = 0;
  uint32_t row_ = 0;
  bool done_ = false;
  uint64_t produced_ = 0;
};

// A member of the candidate archive, decompressed as it is read.
class EntrySource final : public ByteSource {
 public:
  EntrySource(ZipEntryStream stream, HeapWatch& watch) : stream_(std::move(stream)), watch_(watch) {}
  Result<size_t> read(char* buf, size_t n) override {
    watch_.sample();
    return stream_.read(buf, n);
  }

 private:
  ZipEntryStream stream_;
  HeapWatch& watch_;
};

WorksheetEditPlan big_plan() {
  WorksheetEditPlan plan;
  plan.part_name = std::string(kSheetPart);
  plan.used_range = UsedRangeVisible{{0, 2, 3}};
  plan.last_row = kDataRows;
  plan.last_column = 4;
  plan.column_hoist = {{3, 1}};
  plan.dimension = CellCorner{2, kDataRows};
  ConditionalFormatMerge merge;
  merge.merged_blocks = {0, 1};
  merge.replacements[0] = test::owned_events(cf_block("A1:A200000", 1));
  for (auto [sqref, priority] : {std::pair{"A1:A100000", 1}, std::pair{"A100001:A200000", 2}})
    merge.merged_rules.insert({read_cf_rules(test::owned_events(cf_block(sqref, priority))).front().text, sqref});
  plan.cf_merge = std::move(merge);
  return plan;
}

TEST(WorksheetRewriteBig, AGeneratedSheetIsRewrittenAndVerifiedInBoundedMemory) {
  test::TempDir dir;
  auto candidate = create_candidate(dir.path());
  ASSERT_TRUE(candidate);
  WorksheetEditPlan plan = big_plan();
  test::TestRun run;

  HeapWatch rewrite_watch;
  uint64_t source_bytes = 0;
  {
    LimitedOutput out(candidate->file(), uint64_t{1} << 32);
    ZipWriter writer(out);
    ASSERT_TRUE(writer.start_file(kSheetPart, {}));
    GeneratedSheet source(rewrite_watch);
    ASSERT_EQ(outcome(rewrite_worksheet(source, writer, plan, {}, kSheetPart, run.ctx.options.limits, run.ctx)), "ok");
    ASSERT_TRUE(writer.finish());
    source_bytes = source.bytes();
  }
  EXPECT_GT(source_bytes, uint64_t{25} << 20);
  EXPECT_LT(rewrite_watch.growth(), kHeapAllowance) << "rewrite";

  HeapWatch verify_watch;
  auto archive = ZipArchive::open(candidate->file());
  ASSERT_TRUE(archive);
  auto entry = archive->open_entry_by_name(kSheetPart);
  ASSERT_TRUE(entry);
  uint64_t candidate_bytes = entry->info().uncompressed_size;
  EXPECT_LT(candidate_bytes, source_bytes * 3 / 4);
  GeneratedSheet source(verify_watch);
  EntrySource written(std::move(*entry), verify_watch);
  XmlReader source_reader(source);
  XmlReader candidate_reader(written);
  ASSERT_EQ(outcome(verify_worksheet(source_reader, candidate_reader, plan, {}, kSheetPart, run.ctx.options.limits,
                                     run.ctx)),
            "ok");
  EXPECT_LT(verify_watch.growth(), kHeapAllowance) << "verify";
  EXPECT_EQ(run.sink.steps, (std::vector<double>{0.15, 0.85}));
}

// A sink that keeps nothing but the byte count, sampling the heap at every write.
class CountingSink final : public ByteSink {
 public:
  explicit CountingSink(HeapWatch& watch) : watch_(watch) {}
  Status write(std::string_view bytes) override {
    watch_.sample();
    bytes_ += bytes.size();
    return ok();
  }
  uint64_t bytes() const { return bytes_; }

 private:
  HeapWatch& watch_;
  uint64_t bytes_ = 0;
};

// A text read in small pieces, sampling the heap at every read.
class WatchedSource final : public ByteSource {
 public:
  WatchedSource(std::string_view text, HeapWatch& watch) : text_(text, 8192), watch_(watch) {}
  Result<size_t> read(char* buf, size_t n) override {
    watch_.sample();
    return text_.read(buf, n);
  }

 private:
  MemorySource text_;
  HeapWatch& watch_;
};

TEST(WorksheetRewriteBig, ColumnDefinitionsSplitIntoManyPiecesAreNeverHeldWhole) {
  // 10000 overlapping `col` elements (a malformed sheet), each cut by 40 hoisted columns
  // into 81 pieces: some 800000 new elements, about 30 MB, from a source of 350 KB.
  std::string cols = "<cols>";
  for (int i = 0; i < 10000; ++i) cols += "<col min=\"1\" max=\"100\" width=\"3\"/>";
  std::string source = test::worksheet_xml(cols + "</cols><sheetData/>");
  WorksheetEditPlan plan;
  plan.part_name = std::string(kSheetPart);
  for (uint32_t column = 2; column <= 80; column += 2) plan.column_hoist[column] = 1;
  test::TestRun run;

  std::string candidate;
  {
    MemorySource in(source);
    StringSink out;
    ASSERT_EQ(outcome(rewrite_worksheet(in, out, plan, {}, kSheetPart, run.ctx.options.limits, run.ctx)), "ok");
    candidate = out.take();
  }
  ASSERT_GT(candidate.size(), size_t{25} << 20);

  HeapWatch rewrite_watch;
  {
    MemorySource in(source);
    CountingSink out(rewrite_watch);
    ASSERT_EQ(outcome(rewrite_worksheet(in, out, plan, {}, kSheetPart, run.ctx.options.limits, run.ctx)), "ok");
    EXPECT_EQ(out.bytes(), candidate.size());
  }
  EXPECT_LT(rewrite_watch.growth(), kHeapAllowance) << "rewrite";

  HeapWatch verify_watch;
  WatchedSource source_bytes(source, verify_watch);
  WatchedSource candidate_bytes(candidate, verify_watch);
  XmlReader source_reader(source_bytes);
  XmlReader candidate_reader(candidate_bytes);
  ASSERT_EQ(outcome(verify_worksheet(source_reader, candidate_reader, plan, {}, kSheetPart, run.ctx.options.limits,
                                     run.ctx)),
            "ok");
  EXPECT_LT(verify_watch.growth(), kHeapAllowance) << "verify";
}

}  // namespace
}  // namespace corvane
