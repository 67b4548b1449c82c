#include "engine/recompress.h"

#include <gtest/gtest.h>

#include <random>

#include "base/hash.h"
#include "platform/fs.h"
#include "support/engine_support.h"
#include "support/memory_file.h"
#include "support/parallel_runners.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "support/zip_check.h"
#include "zip/walk.h"

namespace corvane {
namespace {

using test::TempDir;
using test::ZipBuilder;

constexpr uint16_t dos_date_of(unsigned year, unsigned month, unsigned day) {
  return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}
constexpr uint16_t dos_time_of(unsigned hour, unsigned minute, unsigned second) {
  return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}

std::string sheet_xml(size_t rows) {
  std::string s = "<worksheet><sheetData>";
  for (size_t r = 1; r <= rows; ++r)
    s += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r * 7) +
         "</v></c></row>";
  return s + "</sheetData></worksheet>";
}

std::string noise(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// A candidate file in a temporary folder, and the recompression into it.
struct Output {
  TempDir dir;
  std::filesystem::path path = dir / ".tmpAAAAAA";
  File file = std::move(*create_new_file(path));

  std::string bytes() const { return test::read_file(path); }
};

Status recompress(const std::string& source_bytes, const std::vector<PartEntry>& parts, const PartEdits& edits,
                  Output& out, test::TestRun& wb, uint64_t limit = PackageLimits{}.max_output_bytes) {
  File source = test::memory_file(source_bytes);
  TRY_ASSIGN(ZipArchive archive, ZipArchive::open(source));
  PackageLimits limits;
  limits.max_output_bytes = limit;
  TRY(recompress_members(archive, parts, edits, SheetScans{}, out.file, limits, wb.ctx));
  return ok();
}

TEST(Recompress, WritesKeptMembersInSourceOrderWithTheirOptions) {
  ZipBuilder zip;
  auto& types = zip.add("[Content_Types].xml", "<Types/>");
  types.unix_mode(0100600);
  types.dos_date = dos_date_of(2021, 3, 4);
  types.dos_time = dos_time_of(10, 20, 30);
  zip.add_directory("xl/").external_attributes = 0;
  zip.add("xl/calcChain.xml", "<calcChain/>");
  auto& sheet = zip.add("xl/worksheets/sheet1.xml", sheet_xml(8000));  // several 64 KiB chunks
  sheet.dos_attributes(0x01);                                          // DOS host, read-only
  sheet.dos_date = dos_date_of(2020, 13, 1);                           // month 13
  zip.add_stored("xl/empty.bin", "");
  zip.add("xl/workbook.xml", "<workbook old=\"1\"/>");
  zip.add_stored("xl/media/image1.bin", noise(70000, 1));
  zip.central_order = std::vector<size_t>{6, 0, 1, 2, 3, 4, 5};  // central order differs from local order

  PartEdits edits;
  edits.removed = {"xl/calcChain.xml"};
  edits.rewritten = {{"xl/workbook.xml", "<workbook new=\"2\"/>"}};
  Output out;
  test::TestRun wb;
  ASSERT_TRUE(recompress(zip.build(), test::member_table(zip), edits, out, wb));

  struct Expected {
    std::string name;
    std::string data;
    uint16_t method;
    uint32_t mode;  // type and permission bits
    uint16_t dos_date;
    uint16_t dos_time;
  };
  const std::vector<Expected> expected = {
      {"xl/media/image1.bin", zip.entry(6).data, 8, 0100644, 0x0021, 0},
      {"[Content_Types].xml", "<Types/>", 8, 0100600, dos_date_of(2021, 3, 4), dos_time_of(10, 20, 30)},
      {"xl/", "", 0, 040755, 0x0021, 0},
      {"xl/worksheets/sheet1.xml", zip.entry(3).data, 8, 0100444, 0x0021, 0},
      {"xl/empty.bin", "", 8, 0100644, 0x0021, 0},
      {"xl/workbook.xml", "<workbook new=\"2\"/>", 8, 0100644, 0x0021, 0},
  };
  auto written = test::check_plain_archive(out.bytes());
  ASSERT_TRUE(written) << written.error();
  ASSERT_EQ(written->size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& w = (*written)[i];
    const auto& e = expected[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(w.name, e.name);
    EXPECT_EQ(w.data, e.data);
    EXPECT_EQ(w.method, e.method);
    EXPECT_EQ(w.external_attributes >> 16, e.mode);
    EXPECT_EQ(w.dos_date, e.dos_date);
    EXPECT_EQ(w.dos_time, e.dos_time);
  }

  // The strict container walk of the inspector accepts what was written.
  File candidate = std::move(*File::open_read(out.path));
  const std::string bytes = out.bytes();
  auto layout = walk_container(candidate, bytes.size(), PackageLimits{}, wb.ctx);
  ASSERT_TRUE(layout) << layout.error().display();
  EXPECT_EQ(layout->entries.size(), expected.size());
}

TEST(Recompress, CopiesOnlyWhatInspectionRecorded) {
  ZipBuilder zip;
  zip.add("xl/a.xml", sheet_xml(3000));
  zip.add("xl/b.xml", "<b/>");
  struct Case {
    const char* label;
    std::function<void(std::vector<PartEntry>&)> change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"member yields more than recorded", [](auto& t) { t[0].size -= 1; },
       "verification failed: source grew during recompression"},
      {"member yields less than recorded", [](auto& t) { t[0].size += 1; },
       "verification failed: source changed during recompression: xl/a.xml"},
      {"other bytes of the recorded length", [](auto& t) { t[1].digest = blake3_hex("<c/>"); },
       "verification failed: source changed during recompression: xl/b.xml"},
      {"the archive names another member", [](auto& t) { t[1].name = "xl/c.xml"; },
       "verification failed: source changed during recompression: xl/c.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto table = test::member_table(zip);
    c.change(table);
    Output out;
    test::TestRun wb;
    auto r = recompress(zip.build(), table, {}, out, wb);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), c.error);
  }
}

// The source file is replaced on disk after inspection by bytes of the same length and
// layout: one stored member holds other bytes.
TEST(Recompress, SourceReplacedAfterInspectionIsCaught) {
  auto package = [](char fill) {
    ZipBuilder zip;
    zip.add("[Content_Types].xml", "<Types/>");
    zip.add_stored("xl/media/image1.bin", std::string(100000, fill));
    zip.add("xl/workbook.xml", "<workbook/>");
    return zip;
  };
  const ZipBuilder inspected = package('a');
  const std::string replaced = package('b').build();
  ASSERT_EQ(replaced.size(), inspected.build().size());
  Output out;
  test::TestRun wb;
  auto r = recompress(replaced, test::member_table(inspected), {}, out, wb);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "verification failed: source changed during recompression: xl/media/image1.bin");
}

TEST(Recompress, OutputLimitFailsTheOperationThatWrote) {
  ZipBuilder zip;
  zip.add_stored("xl/media/image1.bin", noise(200000, 2));
  struct Case {
    uint64_t limit;
    ErrorKind kind;
  };
  // 10 bytes: the first local header does not fit (a header write); 1000 bytes: the
  // header fits and the member's data does not.
  for (const Case& c : {Case{10, ErrorKind::Zip}, Case{1000, ErrorKind::Io}}) {
    SCOPED_TRACE(c.limit);
    Output out;
    test::TestRun wb;
    auto r = recompress(zip.build(), test::member_table(zip), {}, out, wb, c.limit);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), c.kind);
    EXPECT_NE(r.error().display().find("output byte limit exceeded"), std::string::npos) << r.error().display();
    EXPECT_LE(out.bytes().size(), c.limit);
  }
}

TEST(Recompress, StopDuringACopyEndsIt) {
  ZipBuilder zip;
  zip.add("xl/worksheets/sheet1.xml", sheet_xml(20000));
  zip.add("xl/b.xml", "<b/>");
  Output out;
  test::TestRun wb;
  wb.sink.on_step = [&](double) { wb.stop(); };
  auto r = recompress(zip.build(), test::member_table(zip), {}, out, wb);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "operation cancelled");
  ASSERT_EQ(wb.sink.steps.size(), 1u);  // stopped at the progress call after the first announcement
}

// A member of many deflate chunks, deflated on a pool: a stop halfway through ends it at
// the next progress call, and a passed output limit is the data write's I/O error, as for a
// member of one chunk.
TEST(Recompress, StopOrLimitInsideAChunkedMemberEndsIt) {
  ZipBuilder zip;
  zip.add("xl/worksheets/sheet1.xml", sheet_xml(150000));  // about 8 MiB: 8 chunks and more
  zip.add("xl/b.xml", "<b/>");
  const std::string source = zip.build();
  {
    Output out;
    test::TestRun wb;
    auto pool = std::make_shared<test::ThreadPool>(4);
    wb.options.pool = pool;
    wb.sink.on_step = [&](double f) {
      if (f > 0.7) wb.stop();  // past the first batch of four chunks
    };
    auto r = recompress(source, test::member_table(zip), {}, out, wb);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "operation cancelled");
    EXPECT_GT(pool->submitted, 0u);  // chunks were offered before the stop
    EXPECT_LT(wb.sink.steps.back(), 0.8);
  }
  {
    Output out;
    test::TestRun wb;
    wb.options.pool = std::make_shared<test::ThreadPool>(4);
    const uint64_t limit = 200000;
    auto r = recompress(source, test::member_table(zip), {}, out, wb, limit);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::Io);
    EXPECT_EQ(r.error().display(), "I/O error: output byte limit exceeded");
    EXPECT_LE(out.bytes().size(), limit);
  }
}

TEST(Recompress, ProgressOfACopyRisesThroughTheStage) {
  ZipBuilder zip;
  zip.add("xl/worksheets/sheet1.xml", sheet_xml(20000));
  Output out;
  test::TestRun wb;
  ASSERT_TRUE(recompress(zip.build(), test::member_table(zip), {}, out, wb));
  ASSERT_GT(wb.sink.steps.size(), 3u);
  for (double f : wb.sink.steps) {
    EXPECT_GE(f, 0.15);
    EXPECT_LE(f, 0.85);
  }
  EXPECT_NEAR(wb.sink.steps.back(), 0.85, 1e-9);  // the call before the last read has done = size
}

}  // namespace
}  // namespace corvane
