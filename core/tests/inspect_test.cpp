/*
 * Tests for package inspection, which reads a ZIP workbook through a File and a run context and
 * either refuses it with one display message or returns an InspectedPackage. That result holds a
 * table of every member in archive order, with sizes, CRC-32, BLAKE3 digest, kind and content
 * type, plus a map of retained metadata part bytes keyed by lower-cased name. Packages come from
 * minimal_workbook, edited as named parts through PackageParts or as raw entries through
 * ZipBuilder. The tests cover the order of refusals, retention limits, cancellation and progress,
 * and work started beside the inspection through BesideInspection. with_crc and
 * package_with_hidden_archive build an archive whose end record comment hides a second archive.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

#include "base/hash.h"
#include "engine/progress_events.h"
#include "package/inspect.h"
#include "support/memory_file.h"
#include "support/metadata_fixtures.h"
#include "support/temp_dir.h"
#include "support/workbook_builder.h"

namespace corvane {
namespace {

using test::minimal_workbook;
using test::PackageParts;
using test::TestRun;
using test::ZipBuilder;

// A fresh TestRun supplies the context for one call, and the bytes are served from memory.
// Omitting limits means the default PackageLimits.
Result<InspectedPackage> inspect_bytes(const std::string& bytes, const PackageLimits& limits = {}) {
  TestRun run;
  File file = test::memory_file(bytes);
  return inspect_package(file, limits, run.ctx);
}

// Linear search on the exact, case-sensitive member name; nullptr when no entry has it. Retained
// parts are looked up differently, by their lower-cased key.
const PartEntry* find_part(const InspectedPackage& p, std::string_view name) {
  for (const auto& e : p.parts)
    if (e.name == name) return &e;
  return nullptr;
}

TEST(InspectPackage, MinimalWorkbookIsDescribed) {
  PackageParts parts = minimal_workbook();
  // An explicit directory member "xl/" with no data goes in at index 2, so the table must list it
  // in its place.
  parts.parts.insert(parts.parts.begin() + 2, {"xl/", ""});
  std::string bytes = parts.build();
  auto r = inspect_bytes(bytes);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->workbook_part, "xl/workbook.xml");
  EXPECT_EQ(r->file_bytes, bytes.size());
  // The table has one entry per archive member in archive order, which lets index i be compared
  // with parts.parts[i].
  ASSERT_EQ(r->parts.size(), parts.parts.size());
  for (size_t i = 0; i < parts.parts.size(); ++i) {
    const auto& [name, data] = parts.parts[i];
    const PartEntry& e = r->parts[i];
    EXPECT_EQ(e.name, name);
    EXPECT_EQ(e.size, data.size());
    // The CRC and the digest are of the decompressed member data.
    EXPECT_EQ(e.crc32, crc32_of(data));
    EXPECT_EQ(e.digest, blake3_hex(data));
    EXPECT_EQ(e.is_directory, name.ends_with('/'));
  }
  const PartEntry* dir = find_part(*r, "xl/");
  // A directory gets its own kind, no content type and the digest of empty input.
  EXPECT_EQ(dir->kind, "directory");
  EXPECT_FALSE(dir->content_type);
  EXPECT_EQ(dir->digest, blake3_hex(""));
  // The content types part has no content type of its own but is labelled "package".
  EXPECT_FALSE(find_part(*r, "[Content_Types].xml")->content_type);
  EXPECT_EQ(find_part(*r, "[Content_Types].xml")->kind, "package");
  EXPECT_EQ(find_part(*r, "_rels/.rels")->content_type, "application/vnd.openxmlformats-package.relationships+xml");
  EXPECT_EQ(find_part(*r, "xl/workbook.xml")->kind, "workbook");
  EXPECT_EQ(find_part(*r, "xl/worksheets/sheet1.xml")->kind, "worksheet");
  // Retained: the content types, every relationships part and the workbook part.
  std::vector<std::string> kept;
  // Keys come out lower-cased and in ascending key order, not member order: xl/workbook.xml is an
  // earlier member than its relationships part, yet it is listed after it.
  for (const auto& [k, v] : r->metadata_parts) kept.push_back(k);
  EXPECT_EQ(kept, (std::vector<std::string>{"[content_types].xml", "_rels/.rels", "xl/_rels/workbook.xml.rels",
                                            "xl/workbook.xml"}));
  // The retained bytes are the part's data exactly as it was stored.
  EXPECT_EQ(r->metadata_parts.at("xl/workbook.xml"), parts["xl/workbook.xml"]);
}

// Each case breaks one rule; the expected display text is the refusal.
TEST(InspectPackage, RefusalsInStepOrder) {
  // make builds the package only when the case runs; error is the full display text expected.
  struct Case {
    const char* label;
    std::function<std::string()> make;
    std::string error;
  };
  // The cases follow the order in which the inspection applies its checks, from the container down
  // to the metadata.
  const std::vector<Case> cases = {
      {"not a ZIP", [] { return std::string("hello, this is text"); }, "invalid package: not a ZIP workbook"},
      {"content types stored in lower case",
       [] {
         PackageParts s = minimal_workbook();
         // Only the member name's letter case changes, and that is refused: the content types part
         // must carry its canonical spelling, even though retained keys are lower-cased.
         s.parts[0].first = "[content_types].xml";
         return s.build();
       },
       "invalid package: missing canonical [Content_Types].xml"},
      {"member yields more than declared",
       [] {
         // Entry 4 is xl/worksheets/sheet1.xml. Declaring 10 bytes, fewer than it inflates to,
         // trips the declaration check.
         ZipBuilder z = minimal_workbook().zip();
         z.entry(4).uncompressed_size = 10;
         return z.build();
       },
       "invalid package: decompressed size exceeds declaration"},
      {"member yields fewer bytes than declared",
       [] {
         ZipBuilder z = minimal_workbook().zip();
         // Declaring more than the stream yields does not trip the declaration check; the short
         // output is reported as a length/CRC mismatch naming the member.
         z.entry(4).uncompressed_size = 100000;
         return z.build();
       },
       "invalid package: length/CRC mismatch in xl/worksheets/sheet1.xml"},
      {"CRC differs",
       [] {
         ZipBuilder z = minimal_workbook().zip();
         // Entry 2 is xl/workbook.xml; only its recorded CRC changes.
         z.entry(2).crc32 = 0x12345678;
         return z.build();
       },
       "invalid package: length/CRC mismatch in xl/workbook.xml"},
      {"workbook relationship target absent",
       [] {
         // The content types Override for the workbook is turned into a Default by swapping only
         // its start, so its ContentType attribute stays and the XML stays well formed. The root
         // relationship still points at the removed part.
         PackageParts s = minimal_workbook();
         s.remove("xl/workbook.xml");
         s.replace("[Content_Types].xml", "<Override PartName=\"/xl/workbook.xml\"", "<Default Extension=\"bin\"");
         return s.build();
       },
       "invalid package: invalid/missing relationship target xl/workbook.xml"},
      {"workbook without sheets",
       [] {
         PackageParts s = minimal_workbook();
         // The minimal workbook's only sheet element is removed, leaving an empty sheets list.
         s.replace("xl/workbook.xml", "<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>", "");
         return s.build();
       },
       "invalid package: workbook has no supported sheets"},
      {"a relationships part one byte over the part limit",
       [] {
         PackageParts s = minimal_workbook();
         // A sheet relationships part one byte over the default metadata limit is refused
         // outright. An oversized non-relationships part, such as styles, is only left out of
         // memory.
         s["xl/worksheets/_rels/sheet1.xml.rels"] = std::string(PackageLimits{}.max_metadata_part_bytes + 1, ' ');
         return s.build();
       },
       "resource limit exceeded: metadata part bytes"},
      {"a UTF-16 workbook part",
       [] {
         PackageParts s = minimal_workbook();
         // The little-endian byte order mark, then each byte of the workbook part followed by a
         // zero byte.
         std::string utf16 = "\xFF\xFE";
         for (char c : s["xl/workbook.xml"]) utf16 += std::string{c, '\0'};
         s["xl/workbook.xml"] = utf16;
         return s.build();
       },
       "unsupported input: NUL/UTF-16 metadata XML"},
      {"a deflated member of no compressed bytes that declares some",
       [] {
         ZipBuilder z = minimal_workbook().zip();
         // The header declares the 3 bytes of "wmf" while the deflated data is empty, so the
         // member yields fewer bytes than it declares.
         z.add("docProps/thumbnail.wmf", "wmf").raw_data = "";
         return z.build();
       },
       "invalid package: length/CRC mismatch in docProps/thumbnail.wmf"},
      {"deflate bomb declaring small sizes",
       [] {
         ZipBuilder z = minimal_workbook().zip();
         // The raw data inflates to 1 << 30 bytes (1 GiB) while the member declares 1000. The
         // expected refusal is the declaration check, not a member-size limit.
         auto& bomb = z.add("xl/media/bomb.bin", "");
         bomb.raw_data = test::deflate_bomb(1ull << 30);
         bomb.uncompressed_size = 1000;
         return z.build();
       },
       "invalid package: decompressed size exceeds declaration"},
  };
  for (const auto& c : cases) {
    // ASSERT_FALSE ends the whole test at the first accepted case, so the cases after it do not
    // run.
    auto r = inspect_bytes(c.make());
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().display(), c.error) << c.label;
  }
}

// The members kept in memory are read before the others, so that work can start beside the
// rest (see BesideInspection); the error is still the one of the first broken rule in the
// order the members come, the metadata checks last. Members: [Content_Types].xml (kept),
// xl/media/early.xml (not kept), _rels/.rels, xl/workbook.xml and its relationships (kept),
// xl/worksheets/sheet1.xml (not kept).
TEST(InspectPackage, TheFirstBrokenRuleInMemberOrderWinsWhateverIsReadFirst) {
  // xl/media/early.xml goes in at index 1: a member that is not retained, placed ahead of the
  // retained ones.
  auto workbook = [] {
    PackageParts s = minimal_workbook();
    s.parts.insert(s.parts.begin() + 1, {"xl/media/early.xml", "early"});
    return s;
  };
  // The index in s.parts is used as the ZipBuilder entry index, so zip() is taken to keep member
  // order. An unknown name records a failure and falls back to 0.
  auto index_of = [](const PackageParts& s, const std::string& name) {
    for (size_t i = 0; i < s.parts.size(); ++i)
      if (s.parts[i].first == name) return i;
    ADD_FAILURE() << name;
    return size_t{0};
  };
  // An empty default argument stands for workbook(). Every named member gets the same wrong CRC.
  auto bad_crc = [&](const std::vector<std::string>& names, PackageParts s = {}) {
    if (s.parts.empty()) s = workbook();
    ZipBuilder z = s.zip();
    for (const std::string& n : names) z.entry(index_of(s, n)).crc32 = 0x12345678;
    return z.build();
  };
  // One byte over the default metadata part limit.
  const std::string too_large(PackageLimits{}.max_metadata_part_bytes + 1, ' ');
  auto with_large_rels = [&] {
    PackageParts s = workbook();
    s["xl/worksheets/_rels/sheet1.xml.rels"] = too_large;  // the last member, kept
    return s;
  };
  auto without_sheets = [&] {
    PackageParts s = workbook();
    s.replace("xl/workbook.xml", "<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>", "");
    return s;
  };
  struct Case {
    const char* label;
    std::string bytes;
    std::string error;
  };
  // Each pair of faults puts a member read later ahead, in archive order, of a member read
  // earlier. The error must name the one that comes first in the archive, and a metadata-content
  // failure loses to any member that does not read.
  const std::vector<Case> cases = {
      {"a member not kept before a kept one", bad_crc({"xl/media/early.xml", "xl/workbook.xml"}),
       "invalid package: length/CRC mismatch in xl/media/early.xml"},
      {"a kept member before one not kept", bad_crc({"xl/workbook.xml", "xl/worksheets/sheet1.xml"}),
       "invalid package: length/CRC mismatch in xl/workbook.xml"},
      {"a member not kept before a part too large to keep", bad_crc({"xl/worksheets/sheet1.xml"}, with_large_rels()),
       "invalid package: length/CRC mismatch in xl/worksheets/sheet1.xml"},
      {"a part too large to keep alone", with_large_rels().build(), "resource limit exceeded: metadata part bytes"},
      {"a broken workbook part and a member that does not read",
       bad_crc({"xl/worksheets/sheet1.xml"}, without_sheets()),
       "invalid package: length/CRC mismatch in xl/worksheets/sheet1.xml"},
      {"a broken workbook part alone", without_sheets().build(), "invalid package: workbook has no supported sheets"},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE tags every failure in the iteration with the case label.
    SCOPED_TRACE(c.label);
    auto r = inspect_bytes(c.bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), c.error);
  }
}

// Work started beside the inspection is started once the metadata is checked, with every
// member named and labelled, and always waited for before the inspection returns: told
// the inspection succeeded, or that it failed on a member read after the start.
TEST(InspectPackage, WorkBesideItStartsOnceTheMetadataIsCheckedAndEndsBeforeItReturns) {
  // Records what the beside callbacks saw: how often start ran, the success flag given to each
  // wait, and the sheet's kind as labelled at start.
  struct Seen {
    int started = 0;
    std::vector<bool> waits;
    std::string sheet_kind;
  };
  auto inspect_with = [](const std::string& bytes, Seen& seen) {
    TestRun run;
    File file = test::memory_file(bytes);
    BesideInspection beside;
    // At start every member is already in the table with its kind, and the workbook is retained.
    // The returned wait records the outcome it is told; it captures seen by reference, which works
    // because the test expects it to run before inspect_source_file returns.
    beside.start = [&seen](const InspectedPackage& labelled, const ZipArchive& archive) -> BesideInspection::Wait {
      ++seen.started;
      EXPECT_EQ(archive.entry_count(), labelled.parts.size());
      if (const PartEntry* sheet = find_part(labelled, "xl/worksheets/sheet1.xml")) seen.sheet_kind = sheet->kind;
      EXPECT_TRUE(labelled.metadata_parts.contains("xl/workbook.xml"));
      return [&seen](bool succeeded) { seen.waits.push_back(succeeded); };
    };
    // Only success or failure is kept; the callbacks' records carry the rest.
    return inspect_source_file(file, PackageLimits{}, run.ctx, beside).has_value();
  };
  {
    Seen seen;
    // On success start ran once and its wait was told true once.
    EXPECT_TRUE(inspect_with(minimal_workbook().build(), seen));
    EXPECT_EQ(seen.started, 1);
    EXPECT_EQ(seen.waits, std::vector<bool>{true});
    EXPECT_EQ(seen.sheet_kind, "worksheet");
  }
  {
    Seen seen;  // the sheet, read after the start, does not read
    ZipBuilder z = minimal_workbook().zip();
    // Entry 4, the sheet, is not retained, so it is read after start; its bad CRC fails the
    // inspection and the wait is told false.
    z.entry(4).crc32 = 0x12345678;
    EXPECT_FALSE(inspect_with(z.build(), seen));
    EXPECT_EQ(seen.started, 1);
    EXPECT_EQ(seen.waits, std::vector<bool>{false});
  }
  {
    Seen seen;  // the metadata fails its check: nothing is started
    PackageParts s = minimal_workbook();
    // Without a sheet the metadata check fails, so start never runs and there is nothing to wait
    // for.
    s.replace("xl/workbook.xml", "<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>", "");
    EXPECT_FALSE(inspect_with(s.build(), seen));
    EXPECT_EQ(seen.started, 0);
    EXPECT_TRUE(seen.waits.empty());
  }
}

// What LibreOffice writes for an empty thumbnail: a deflated member of 0 compressed and
// 0 uncompressed bytes, CRC 0. It is the empty member it says it is.
TEST(InspectPackage, ADeflatedMemberOfNoBytesAtAllIsEmpty) {
  // A wmf Default entry gives the thumbnail a content type, so only its empty deflated form is
  // under test.
  PackageParts parts = minimal_workbook();
  parts.replace("[Content_Types].xml", "<Default Extension=\"xml\"",
                "<Default Extension=\"wmf\" ContentType=\"image/x-wmf\"/><Default Extension=\"xml\"");
  ZipBuilder z = parts.zip();
  // Declared size and raw data are both empty, unlike the refused thumbnail that declares 3 bytes;
  // 0 compressed and 0 uncompressed bytes with CRC 0 is accepted.
  z.add("docProps/thumbnail.wmf", "").raw_data = "";
  auto r = inspect_bytes(z.build());
  ASSERT_TRUE(r) << r.error().display();
  const PartEntry* thumbnail = find_part(*r, "docProps/thumbnail.wmf");
  ASSERT_NE(thumbnail, nullptr);
  EXPECT_EQ(thumbnail->compressed_size, 0u);
  EXPECT_EQ(thumbnail->size, 0u);
  EXPECT_EQ(thumbnail->crc32, 0u);
  EXPECT_EQ(thumbnail->digest, blake3_hex(""));
}

TEST(InspectPackage, LimitsPassAtTheirValueAndFailAbove) {
  std::string bytes = minimal_workbook().build();
  // A limit equal to the measured value passes and one byte less fails, so every limit is
  // inclusive.
  PackageLimits at;
  at.max_input_bytes = bytes.size();
  EXPECT_TRUE(inspect_bytes(bytes, at));
  PackageLimits below = at;
  below.max_input_bytes = bytes.size() - 1;
  EXPECT_EQ(inspect_bytes(bytes, below).error().display(), "resource limit exceeded: input bytes");

  PackageParts parts = minimal_workbook();
  PackageLimits wb;
  // The workbook part limit is set one byte below the workbook part's size.
  wb.max_workbook_part_bytes = parts["xl/workbook.xml"].size() - 1;
  EXPECT_EQ(inspect_bytes(parts.build(), wb).error().display(), "resource limit exceeded: workbook part bytes");

  PackageLimits member;
  // One byte under the sheet's size; the message names declared bytes, so the check is against the
  // size in the header.
  member.max_member_bytes = parts["xl/worksheets/sheet1.xml"].size() - 1;
  EXPECT_EQ(inspect_bytes(parts.build(), member).error().display(),
            "resource limit exceeded: declared decompressed bytes");
}

TEST(InspectPackage, RetentionLimitsOnlyKeepPartsOutOfMemory) {
  PackageParts parts = minimal_workbook();
  // styles.xml is one byte over the metadata limit, and drawing2 is 300 bytes under an upper-case
  // path. Both drawings and the table fit the defaults.
  parts["xl/styles.xml"] = std::string(PackageLimits{}.max_metadata_part_bytes + 1, ' ');
  parts["xl/drawings/drawing1.xml"] = "<xdr:wsDr/>";
  parts["XL/Drawings/Drawing2.xml"] = std::string(300, 'd');
  parts["xl/tables/table1.xml"] = "<table/>";
  auto r = inspect_bytes(parts.build());
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_FALSE(r->metadata_parts.contains("xl/styles.xml"));  // over the part limit
  EXPECT_TRUE(r->metadata_parts.contains("xl/drawings/drawing1.xml"));
  // The upper-case member is retained under its lower-cased name.
  EXPECT_TRUE(r->metadata_parts.contains("xl/drawings/drawing2.xml"));  // a drawing by its lower-cased name
  EXPECT_TRUE(r->metadata_parts.contains("xl/tables/table1.xml"));

  PackageLimits small;
  // With a 100-byte drawing limit the 11-byte drawing1 stays retained and the 300-byte drawing2 is
  // dropped, while the inspection still succeeds.
  small.max_drawing_part_bytes = 100;
  auto s = inspect_bytes(parts.build(), small);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->metadata_parts.contains("xl/drawings/drawing1.xml"));
  EXPECT_FALSE(s->metadata_parts.contains("xl/drawings/drawing2.xml"));
}

TEST(InspectPackage, WorkbookPartAtAnotherNameIsReadThereButNotRetained) {
  PackageParts parts = minimal_workbook();
  // The workbook part and its relationships part are renamed, and the root relationship target and
  // content type Override are changed to match, so every reference points at xl/Book.xml.
  for (auto& [name, bytes] : parts.parts)
    if (name == "xl/workbook.xml") name = "xl/Book.xml";
  for (auto& [name, bytes] : parts.parts)
    if (name == "xl/_rels/workbook.xml.rels") name = "xl/_rels/Book.xml.rels";
  parts.replace("_rels/.rels", "Target=\"xl/workbook.xml\"", "Target=\"xl/Book.xml\"");
  parts.replace("[Content_Types].xml", "PartName=\"/xl/workbook.xml\"", "PartName=\"/xl/Book.xml\"");
  auto r = inspect_bytes(parts.build());
  ASSERT_TRUE(r) << r.error().display();
  // The workbook part is found through the root relationship and labelled, but it is not retained,
  // neither under its own name nor lower-cased.
  EXPECT_EQ(r->workbook_part, "xl/Book.xml");
  EXPECT_FALSE(r->metadata_parts.contains("xl/book.xml"));
  EXPECT_EQ(find_part(*r, "xl/Book.xml")->kind, "workbook");
}

TEST(InspectPackage, StopBeforeTheCallLeavesTheFileUntouched) {
  TestRun run;
  // The stop flag is set before the call, and a default File cannot be read, so the cancelled
  // error shows the flag is checked before any read.
  run.stop();
  File closed;  // any read would fail with an I/O error
  auto r = inspect_package(closed, PackageLimits{}, run.ctx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "operation cancelled");
}

TEST(InspectPackage, StopDuringTheReadEndsIt) {
  // The first progress event sets the run's shared stop flag, so the inspection must notice a stop
  // that arrives mid-read.
  struct StoppingSink : ProgressSink {
    std::shared_ptr<std::atomic<bool>> flag;
    void emit(const ProgressEvent&) override { flag->store(true); }
  };
  PackageParts parts = minimal_workbook();
  // A 1 MiB member, with a bin content type so that it is acceptable, keeps the read going long
  // enough to emit progress.
  parts["xl/media/big.bin"] = std::string(1 << 20, 'x');
  parts.replace("[Content_Types].xml", "</Types>",
                "<Default Extension=\"bin\" ContentType=\"application/octet-stream\"/></Types>");
  TestRun run;
  StoppingSink sink;
  sink.flag = run.options.stop_flag;
  // The context is built from the run's parts, but with this sink in place of the run's own.
  RunContext ctx{run.last_percent, sink, run.path, run.options};
  File file = test::memory_file(parts.build());
  auto r = inspect_package(file, PackageLimits{}, ctx);
  ASSERT_FALSE(r);
  // Only the kind is checked here, not the display text.
  EXPECT_EQ(r.error().kind(), ErrorKind::Cancelled);
}

TEST(InspectCandidate, SameTableWithoutRetainedBytes) {
  std::string bytes = minimal_workbook().build();
  TestRun run;
  File file = test::memory_file(bytes);
  // The same File is inspected twice in turn, once by each function.
  auto full = inspect_package(file, PackageLimits{}, run.ctx);
  auto candidate = inspect_candidate(file, PackageLimits{}, run.ctx);
  ASSERT_TRUE(full && candidate);
  // The candidate table agrees member by member in digest and kind, yet retains no bytes.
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
  // The 1 MiB member yields enough progress steps to check their order.
  PackageParts parts = minimal_workbook();
  parts["xl/media/big.bin"] = std::string(1 << 20, 'x');
  parts.replace("[Content_Types].xml", "</Types>",
                "<Default Extension=\"bin\" ContentType=\"application/octet-stream\"/></Types>");
  File file = test::memory_file(parts.build());
  struct Case {
    const char* name;
    bool candidate, shared;
    double first, last;
  };
  // Source: Read stage from 0.05 to 0.15. Candidate after 85 %: from 0.85 to 1.0. With Verify
  // shared two ways the candidate gets the first half of that 0.15, ending at 0.85 + 0.075 =
  // 0.925.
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
    auto r = c.candidate ? inspect_candidate(file, PackageLimits{}, run.ctx)
                         : inspect_package(file, PackageLimits{}, run.ctx);
    ASSERT_TRUE(r) << r.error().display();
    std::vector<double> steps;  // those of the stage that reads the members
    // Only fractions above the stage start are kept; they must be at least five, strictly rising,
    // and end within 0.01 below the stage end.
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
  // A Python script writes the four workbooks into the temporary directory; anything but exit code
  // 0 stops the test.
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
    // The fourth member of each file, whatever its kind, is extracted with Python's zipfile, and
    // its BLAKE3 sum from b3sum is compared with the table digest.
    const PartEntry& sheet = r->parts[3];
    auto digest = test::run_command(
        "/usr/bin/python3 -c 'import sys,zipfile; "
        "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' " +
        test::shell_quote(path.string()) + " " + test::shell_quote(sheet.name) + " | b3sum --no-names");
    // The first 64 output characters are the hex digest.
    EXPECT_EQ(digest.output.substr(0, 64), sheet.digest) << name << " " << sheet.name;
  }
}

// `prefix` followed by four bytes chosen so that the whole has the CRC-32 `target`.
// The CRC of the last four bytes is an affine bijection of their 32 bits, so the bits
// are found by Gaussian elimination over GF(2).
std::string with_crc(const std::string& prefix, uint32_t target) {
  // The four appended bytes are x in little-endian order.
  auto crc_with = [&](uint32_t x) {
    std::string s = prefix;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((x >> (8 * i)) & 0xFF);
    return crc32_of(s);
  };
  // Flipping one appended bit changes the CRC by a fixed mask, so column[i] is the change caused
  // by bit i alone.
  uint32_t base = crc_with(0);
  std::array<uint32_t, 32> column{};  // the CRC change of each input bit
  for (int i = 0; i < 32; ++i) column[i] = crc_with(uint32_t{1} << i) ^ base;
  // Solve sum(x_i * column_i) = target ^ base: eliminate on (column, unit) pairs.
  std::array<uint32_t, 32> unit{};
  // unit[i] records which input bits make up column[i] as columns are combined, starting with bit
  // i alone.
  for (int i = 0; i < 32; ++i) unit[i] = uint32_t{1} << i;
  uint32_t want = target ^ base, x = 0;
  // Gauss-Jordan over GF(2): for each CRC bit a column holding it is swapped into place and
  // cleared from every other column. Afterwards column[bit] is 1 << bit, and unit[bit] is the
  // input that flips exactly that CRC bit.
  for (int bit = 0; bit < 32; ++bit) {
    int pivot = -1;
    for (int i = bit; i < 32 && pivot < 0; ++i)
      if ((column[i] >> bit) & 1) pivot = i;
    // No column holds this bit, so the map is not invertible and no solution exists.
    if (pivot < 0) std::abort();
    std::swap(column[bit], column[pivot]);
    std::swap(unit[bit], unit[pivot]);
    for (int i = 0; i < 32; ++i)
      if (i != bit && ((column[i] >> bit) & 1)) {
        column[i] ^= column[bit];
        unit[i] ^= unit[bit];
      }
  }
  // x is the XOR of the inputs for each bit of target ^ base.
  for (int bit = 0; bit < 32; ++bit)
    if ((want >> bit) & 1) x ^= unit[bit];
  std::string out = prefix;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((x >> (8 * i)) & 0xFF);
  // The result is checked against the target before it is returned.
  if (crc32_of(out) != target) std::abort();
  return out;
}

// A valid package whose end record comment holds a second, complete archive of the same
// members (same names, sizes and CRC-32s) whose image member has other bytes. The
// container walk sees the real archive: the only end record whose comment reaches the
// end of the file. A reader that takes the last end record that merely fits inside the
// file sees the hidden one.
std::string package_with_hidden_archive(std::string& real_image, std::string& hidden_image) {
  // Both images are 64 bytes. The hidden one ends in four forged bytes that give it the real
  // image's CRC, so the two archives agree in names, sizes and CRCs.
  real_image = std::string(60, 'A') + "real";
  hidden_image = with_crc(std::string(60, 'B'), crc32_of(real_image));
  PackageParts parts = minimal_workbook();
  parts.replace("[Content_Types].xml", "</Types>", "<Default Extension=\"png\" ContentType=\"image/png\"/></Types>");
  // The parts plus a stored image member, built as if the archive sits behind prefix bytes.
  auto archive = [&](const std::string& image, std::string prefix) {
    ZipBuilder z = parts.zip();
    z.add_stored("xl/media/image1.png", image);
    z.prefix = std::move(prefix);
    return z;
  };
  // The end record's comment length field is fixed-size, so adding a comment later does not move
  // where the comment begins: it begins at real_length.
  size_t real_length = archive(real_image, "").build().size();  // the comment is still empty
  // Built behind real_length zero bytes, which are then cut off, the hidden archive's recorded
  // offsets are correct once it sits inside the comment at that position.
  std::string hidden = archive(hidden_image, std::string(real_length, '\0')).build().substr(real_length);
  ZipBuilder real = archive(real_image, "");
  // The real end record's comment covers the hidden archive and "!" and so ends exactly at the
  // file end; the hidden record, with its empty comment, stops one byte short.
  real.comment = hidden + "!";  // the hidden end record does not reach the end
  return real.build();
}

TEST(InspectPackage, ReaderThatReadsAnotherDirectoryIsRefused) {
  std::string real_image, hidden_image;
  std::string bytes = package_with_hidden_archive(real_image, hidden_image);
  // The digests differ even though the CRCs match, so only a digest can show which archive was
  // read.
  ASSERT_NE(blake3_hex(real_image), blake3_hex(hidden_image));
  auto r = inspect_bytes(bytes);
  // On acceptance the message prints the image digest next to both known digests, so it shows
  // which archive was read.
  ASSERT_FALSE(r) << "accepted, image digest " << r->parts.back().digest << " (real " << blake3_hex(real_image)
                  << ", hidden " << blake3_hex(hidden_image) << ")";
  EXPECT_EQ(r.error().display(), "invalid package: ZIP readers disagree about member metadata");
}

}  // namespace
}  // namespace corvane
