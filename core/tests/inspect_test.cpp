#include <gtest/gtest.h>

#include "hash.h"
#include "inspect.h"
#include "support/memory_file.h"
#include "support/metadata_fixtures.h"
#include "support/temp_dir.h"
#include "support/workbook_builder.h"

namespace corvane {
namespace {

using test::minimal_workbook;
using test::PackageSpec;
using test::TestRun;
using test::ZipBuilder;

Result<InspectedPackage> inspect_bytes(const std::string& bytes, const PackageLimits& limits = {}) {
  TestRun run;
  File file = test::memory_file(bytes);
  return inspect_package(file, limits, run.ctx);
}

const PartEntry* find_part(const InspectedPackage& p, std::string_view name) {
  for (const auto& e : p.parts)
    if (e.name == name) return &e;
  return nullptr;
}

TEST(InspectPackage, MinimalWorkbookIsDescribed) {
  PackageSpec spec = minimal_workbook();
  spec.parts.insert(spec.parts.begin() + 2, {"xl/", ""});
  std::string bytes = spec.build();
  auto r = inspect_bytes(bytes);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->workbook_part, "xl/workbook.xml");
  EXPECT_EQ(r->file_bytes, bytes.size());
  ASSERT_EQ(r->parts.size(), spec.parts.size());
  for (size_t i = 0; i < spec.parts.size(); ++i) {
    const auto& [name, data] = spec.parts[i];
    const PartEntry& e = r->parts[i];
    EXPECT_EQ(e.name, name);
    EXPECT_EQ(e.size, data.size());
    EXPECT_EQ(e.crc32, crc32_of(data));
    EXPECT_EQ(e.digest, blake3_hex(data));
    EXPECT_EQ(e.is_directory, name.ends_with('/'));
  }
  const PartEntry* dir = find_part(*r, "xl/");
  EXPECT_EQ(dir->kind, "directory");
  EXPECT_FALSE(dir->content_type);
  EXPECT_EQ(dir->digest, blake3_hex(""));
  EXPECT_FALSE(find_part(*r, "[Content_Types].xml")->content_type);
  EXPECT_EQ(find_part(*r, "[Content_Types].xml")->kind, "package");
  EXPECT_EQ(find_part(*r, "_rels/.rels")->content_type, "application/vnd.openxmlformats-package.relationships+xml");
  EXPECT_EQ(find_part(*r, "xl/workbook.xml")->kind, "workbook");
  EXPECT_EQ(find_part(*r, "xl/worksheets/sheet1.xml")->kind, "worksheet");
  // Retained: the content types, every relationships part and the workbook part.
  std::vector<std::string> kept;
  for (const auto& [k, v] : r->metadata_parts) kept.push_back(k);
  EXPECT_EQ(kept, (std::vector<std::string>{"[content_types].xml", "_rels/.rels", "xl/_rels/workbook.xml.rels",
                                            "xl/workbook.xml"}));
  EXPECT_EQ(r->metadata_parts.at("xl/workbook.xml"), spec["xl/workbook.xml"]);
}

// Each case breaks one rule; the expected display text is the refusal.
TEST(InspectPackage, RefusalsInStepOrder) {
  struct Case {
    const char* label;
    std::function<std::string()> make;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"not a ZIP", [] { return std::string("hello, this is text"); }, "invalid package: not a ZIP workbook"},
      {"content types stored in lower case",
       [] {
         PackageSpec s = minimal_workbook();
         s.parts[0].first = "[content_types].xml";
         return s.build();
       },
       "invalid package: missing canonical [Content_Types].xml"},
      {"member yields more than declared",
       [] {
         ZipBuilder z = minimal_workbook().zip();
         z.entry(4).uncompressed_size = 10;
         return z.build();
       },
       "invalid package: decompressed size exceeds declaration"},
      {"member yields fewer bytes than declared",
       [] {
         ZipBuilder z = minimal_workbook().zip();
         z.entry(4).uncompressed_size = 100000;
         return z.build();
       },
       "invalid package: length/CRC mismatch in xl/worksheets/sheet1.xml"},
      {"CRC differs",
       [] {
         ZipBuilder z = minimal_workbook().zip();
         z.entry(2).crc32 = 0x12345678;
         return z.build();
       },
       "invalid package: length/CRC mismatch in xl/workbook.xml"},
      {"workbook relationship target absent",
       [] {
         PackageSpec s = minimal_workbook();
         s.remove("xl/workbook.xml");
         s.replace("[Content_Types].xml", "<Override PartName=\"/xl/workbook.xml\"", "<Default Extension=\"bin\"");
         return s.build();
       },
       "invalid package: invalid/missing relationship target xl/workbook.xml"},
      {"workbook without sheets",
       [] {
         PackageSpec s = minimal_workbook();
         s.replace("xl/workbook.xml", "<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>", "");
         return s.build();
       },
       "invalid package: workbook has no supported sheets"},
      {"a relationships part of 9,000,000 bytes",
       [] {
         PackageSpec s = minimal_workbook();
         s["xl/worksheets/_rels/sheet1.xml.rels"] = std::string(9'000'000, ' ');
         return s.build();
       },
       "resource limit exceeded: metadata part bytes"},
      {"deflate bomb declaring small sizes",
       [] {
         ZipBuilder z = minimal_workbook().zip();
         auto& bomb = z.add("xl/media/bomb.bin", "");
         bomb.raw_data = test::deflate_bomb(1ull << 30);
         bomb.uncompressed_size = 1000;
         return z.build();
       },
       "invalid package: decompressed size exceeds declaration"},
  };
  for (const auto& c : cases) {
    auto r = inspect_bytes(c.make());
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().display(), c.error) << c.label;
  }
}

TEST(InspectPackage, LimitsPassAtTheirValueAndFailAbove) {
  std::string bytes = minimal_workbook().build();
  PackageLimits at;
  at.max_input_bytes = bytes.size();
  EXPECT_TRUE(inspect_bytes(bytes, at));
  PackageLimits below = at;
  below.max_input_bytes = bytes.size() - 1;
  EXPECT_EQ(inspect_bytes(bytes, below).error().display(), "resource limit exceeded: input bytes");

  PackageSpec spec = minimal_workbook();
  PackageLimits wb;
  wb.max_workbook_part_bytes = spec["xl/workbook.xml"].size() - 1;
  EXPECT_EQ(inspect_bytes(spec.build(), wb).error().display(), "resource limit exceeded: workbook part bytes");

  PackageLimits member;
  member.max_member_bytes = spec["xl/worksheets/sheet1.xml"].size() - 1;
  EXPECT_EQ(inspect_bytes(spec.build(), member).error().display(),
            "resource limit exceeded: declared decompressed bytes");
}

TEST(InspectPackage, RetentionLimitsOnlyKeepPartsOutOfMemory) {
  PackageSpec spec = minimal_workbook();
  spec["xl/styles.xml"] = std::string(9'000'000, ' ');
  spec["xl/drawings/drawing1.xml"] = "<xdr:wsDr/>";
  spec["XL/Drawings/Drawing2.xml"] = std::string(300, 'd');
  spec["xl/tables/table1.xml"] = "<table/>";
  auto r = inspect_bytes(spec.build());
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_FALSE(r->metadata_parts.contains("xl/styles.xml"));  // over the part limit
  EXPECT_TRUE(r->metadata_parts.contains("xl/drawings/drawing1.xml"));
  EXPECT_TRUE(r->metadata_parts.contains("xl/drawings/drawing2.xml"));  // a drawing by its lower-cased name
  EXPECT_TRUE(r->metadata_parts.contains("xl/tables/table1.xml"));

  PackageLimits small;
  small.max_drawing_part_bytes = 100;
  auto s = inspect_bytes(spec.build(), small);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->metadata_parts.contains("xl/drawings/drawing1.xml"));
  EXPECT_FALSE(s->metadata_parts.contains("xl/drawings/drawing2.xml"));
}

TEST(InspectPackage, WorkbookPartAtAnotherNameIsReadThereButNotRetained) {
  PackageSpec spec = minimal_workbook();
  for (auto& [name, bytes] : spec.parts)
    if (name == "xl/workbook.xml") name = "xl/Book.xml";
  for (auto& [name, bytes] : spec.parts)
    if (name == "xl/_rels/workbook.xml.rels") name = "xl/_rels/Book.xml.rels";
  spec.replace("_rels/.rels", "Target=\"xl/workbook.xml\"", "Target=\"xl/Book.xml\"");
  spec.replace("[Content_Types].xml", "PartName=\"/xl/workbook.xml\"", "PartName=\"/xl/Book.xml\"");
  auto r = inspect_bytes(spec.build());
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->workbook_part, "xl/Book.xml");
  EXPECT_FALSE(r->metadata_parts.contains("xl/book.xml"));
  EXPECT_EQ(find_part(*r, "xl/Book.xml")->kind, "workbook");
}

TEST(InspectPackage, StopBeforeTheCallLeavesTheFileUntouched) {
  TestRun run;
  run.stop();
  File closed;  // any read would fail with an I/O error
  auto r = inspect_package(closed, PackageLimits{}, run.ctx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "operation cancelled");
}

TEST(InspectPackage, StopDuringTheReadEndsIt) {
  struct StoppingSink : ProgressSink {
    std::shared_ptr<std::atomic<bool>> flag;
    void emit(const ProgressEvent&) override { flag->store(true); }
  };
  PackageSpec spec = minimal_workbook();
  spec["xl/media/big.bin"] = std::string(1 << 20, 'x');
  spec.replace("[Content_Types].xml", "</Types>", "<Default Extension=\"bin\" ContentType=\"application/octet-stream\"/></Types>");
  TestRun run;
  StoppingSink sink;
  sink.flag = run.options.stop_flag;
  RunContext ctx{run.last_percent, sink, run.path, run.options};
  File file = test::memory_file(spec.build());
  auto r = inspect_package(file, PackageLimits{}, ctx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Cancelled);
}

TEST(InspectCandidate, SameTableWithoutRetainedBytes) {
  std::string bytes = minimal_workbook().build();
  TestRun run;
  File file = test::memory_file(bytes);
  auto full = inspect_package(file, PackageLimits{}, run.ctx);
  auto candidate = inspect_candidate(file, PackageLimits{}, run.ctx);
  ASSERT_TRUE(full && candidate);
  EXPECT_TRUE(candidate->metadata_parts.empty());
  ASSERT_EQ(candidate->parts.size(), full->parts.size());
  for (size_t i = 0; i < full->parts.size(); ++i) {
    EXPECT_EQ(candidate->parts[i].digest, full->parts[i].digest);
    EXPECT_EQ(candidate->parts[i].kind, full->parts[i].kind);
  }
}

// Reading the candidate is part of its checks: after the candidate is written (85 %), its
// inspection moves the bar with the bytes it reads, the source's inspection moves it
// through the Read stage alone, and a shared Verify stage gives the candidate's reading
// its first half.
TEST(InspectCandidate, ItsReadingMovesTheVerifyStage) {
  PackageSpec spec = minimal_workbook();
  spec["xl/media/big.bin"] = std::string(1 << 20, 'x');
  spec.replace("[Content_Types].xml", "</Types>", "<Default Extension=\"bin\" ContentType=\"application/octet-stream\"/></Types>");
  File file = test::memory_file(spec.build());
  struct Case {
    const char* name;
    bool candidate, shared;
    double first, last;
  };
  const Case cases[] = {
      {"the source", false, false, 0.05, 0.15},
      {"the candidate", true, false, 0.85, 1.0},
      {"the candidate in a shared stage", true, true, 0.85, 0.925},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRun run;
    if (c.candidate) run.last_percent = 85;
    if (c.shared) run.ctx.meter.share(ProgressStage::Verify, 2);
    auto r = c.candidate ? inspect_candidate(file, PackageLimits{}, run.ctx) : inspect_package(file, PackageLimits{}, run.ctx);
    ASSERT_TRUE(r) << r.error().display();
    std::vector<double> steps;  // those of the stage that reads the members
    for (double f : run.sink.steps)
      if (f > c.first) steps.push_back(f);
    ASSERT_GE(steps.size(), 5u);
    for (size_t i = 1; i < steps.size(); ++i) EXPECT_GT(steps[i], steps[i - 1]);
    EXPECT_LE(steps.back(), c.last + 1e-9);
    EXPECT_GE(steps.back(), c.last - 0.01);
  }
}

// Real workbooks from a second producer are accepted, and each member's digest matches
// b3sum of the bytes Python's zipfile extracts.
TEST(InspectPackage, RealWorkbooksFromOpenpyxl) {
  test::TempDir dir;
  auto made = test::run_command("/usr/bin/python3 " CORVANE_SOURCE_DIR "/core/tests/fixtures/make_workbooks.py " +
                                test::shell_quote(dir.path().string()));
  ASSERT_EQ(made.exit_code, 0);
  for (const char* name : {"plain.xlsx", "template.xltx", "chart.xlsx", "wide.xlsx"}) {
    auto path = dir / name;
    auto file = File::open_read(path);
    ASSERT_TRUE(file);
    TestRun run;
    auto r = inspect_package(*file, PackageLimits{}, run.ctx);
    ASSERT_TRUE(r) << name << ": " << r.error().display();
    bool has_worksheet = false;
    for (const auto& e : r->parts) has_worksheet |= e.kind == "worksheet";
    EXPECT_TRUE(has_worksheet) << name;
    const PartEntry& sheet = r->parts[3];
    auto digest = test::run_command("/usr/bin/python3 -c 'import sys,zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' " +
                                    test::shell_quote(path.string()) + " " + test::shell_quote(sheet.name) +
                                    " | b3sum --no-names");
    EXPECT_EQ(digest.output.substr(0, 64), sheet.digest) << name << " " << sheet.name;
  }
}

}  // namespace
}  // namespace corvane
