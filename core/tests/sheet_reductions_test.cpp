// The worksheet reductions inside whole runs of the engine on sheets written the way a
// spreadsheet application writes them: a sheet whose rows repeat a number.
#include <gtest/gtest.h>

#include <string>

#include "support/engine_support.h"
#include "support/metadata_fixtures.h"
#include "support/reduction_workbooks.h"
#include "support/temp_dir.h"
#include "support/zip_check.h"
#include "transforms/registry.h"

namespace corvane {
namespace {

using test::Bench;
using test::PackageSpec;
using test::text_of;

constexpr char kSheet[] = "xl/worksheets/sheet1.xml";

// Rows that repeat a number past the data: the rewrite would keep the second and the check
// would take the first for it, failing the whole workbook. The dropping reductions leave
// such a sheet alone and every other reduction goes on.
TEST(SheetReductions, RowsOutOfOrderLeaveTheSheetAloneAndTheRestGoesOn) {
  PackageSpec spec = test::reduction_workbook(ReductionId::CalcChain).source;
  spec.replace(kSheet, "</sheetData>", "<row r=\"66\"></row><row r=\"66\">x</row></sheetData>");
  PackageSpec copy = test::reduction_workbook(ReductionId::CalcChain).copy;
  copy.replace(kSheet, "</sheetData>", "<row r=\"66\"></row><row r=\"66\">x</row></sheetData>");

  test::ZipBuilder zip = spec.zip();
  zip.level = 1;
  Bench b;
  b.options.min_saving_fraction = 0;
  b.options.reductions = default_reductions();
  const WorkbookResult r = b.run(b.source(zip.build()));
  ASSERT_TRUE(r.outcome.shrunk()) << text_of(r.outcome);
  EXPECT_EQ(test::archive_members(test::read_file(b.out / "book.xlsx")), copy.parts);
  ASSERT_FALSE(r.savings.empty());
  EXPECT_EQ(r.savings.front().id, ReductionId::CalcChain);
}

}  // namespace
}  // namespace corvane
