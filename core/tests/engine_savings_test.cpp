// What each reduction is credited in whole runs of the engine: only the bytes its own
// edits removed, never the recompression's gain on the parts it touched, and, for a
// worksheet that several reductions rewrote together, each its own share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/engine_support.h"
#include "support/reduction_workbooks.h"
#include "support/zip_check.h"

namespace corvane {
namespace {

using test::Bench;
using test::PackageParts;
using test::text_of;

constexpr char kSheet[] = "xl/worksheets/sheet1.xml";
const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// The parts at deflate level 9 (the engine's own, so that recompression gains next to
// nothing on them), but the worksheet stored, as SheetJS writes by default: whatever the
// copy saves on the sheet beyond the bytes the edits removed is the recompression's.
std::string with_stored_sheet(const PackageParts& parts) {
  test::ZipBuilder zip;
  zip.level = 9;
  for (const auto& [name, bytes] : parts.parts) {
    if (name == kSheet) zip.add_stored(name, bytes);
    else zip.add(name, bytes);
  }
  return zip.build();
}

struct EngineRun {
  WorkbookResult result;
  std::string copy;
};

EngineRun run_engine(const std::string& bytes, const ReductionSet& selection) {
  Bench b;
  b.options.min_saving_fraction = 0;
  b.options.reductions = selection;
  EngineRun r{b.run(b.source(bytes)), {}};
  if (r.result.outcome.shrunk()) r.copy = test::read_file(b.out / "book.xlsx");
  return r;
}

// The decompressed bytes of one member of an archive.
std::string member(const std::string& archive, const std::string& name) {
  for (auto& [n, bytes] : test::archive_members(archive))
    if (n == name) return bytes;
  return {};
}

// A sheet whose elements carry a namespace prefix is credited like any other: dropping
// its one empty-string cell credits empty-strings the bytes the cell took.
TEST(Savings, AnEmptyStringDroppedFromAPrefixedSheetIsCredited) {
  PackageParts parts = test::excel_workbook({"<sheetData/>"}, {});
  parts[kSheet] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<x:worksheet xmlns:x=\"" + kMain +
                  "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\"><x:v>1</x:v></x:c></x:row>"
                  "<x:row r=\"2\"><x:c r=\"A2\"><x:v>2</x:v></x:c><x:c r=\"F2\" t=\"str\"><x:v></x:v></x:c></x:row>"
                  "</x:sheetData></x:worksheet>";
  const std::string bytes = with_stored_sheet(parts);
  const EngineRun r = run_engine(bytes, {ReductionId::EmptyStrings});
  ASSERT_TRUE(r.result.outcome.shrunk()) << text_of(r.result.outcome);
  const std::string cell = "<x:c r=\"F2\" t=\"str\"><x:v></x:v></x:c>";
  EXPECT_EQ(member(r.copy, kSheet).size() + cell.size(), parts[kSheet].size());
  EXPECT_EQ(r.result.savings, (std::vector<ReductionSaving>{{ReductionId::EmptyStrings, cell.size()}}));
}

}  // namespace
}  // namespace corvane
