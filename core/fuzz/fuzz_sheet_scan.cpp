// Fuzzes the worksheet scan: the input becomes the one worksheet of a small valid
// workbook (with styles, and a table named through the sheet's relationships), written
// in memory with the product's ZIP writer, inspected, and scanned with small limits.
// The scan must either fail with a displayable error or give a scan whose figures agree
// with each other and never name a column past XFD.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/run.h"
#include "engine/candidate.h"
#include "engine/progress_events.h"
#include "package/inspect.h"
#include "platform/file.h"
#include "platform/limited_output.h"
#include "sheet/scan.h"
#include "sheet/styles.h"
#include "sheet/worksheet_xml.h"
#include "zip/writer.h"

using namespace corvane;

namespace {

// Aborts on a false condition so that the fuzzer records the input; it guards both the building of
// the fixed package and every figure of the scan.
void check(bool condition) {
  if (!condition) std::abort();
}

const char kMain[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char kRels[] = "http://schemas.openxmlformats.org/package/2006/relationships";
const char kDocRels[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Returns eight part names and their text, in the order they are written. Only the worksheet comes
// from the input; the other parts are fixed, so any rejection or odd scan comes from the sheet
// alone.
std::vector<std::pair<std::string, std::string>> package_parts(std::string_view sheet) {
  // The two defaults give every .rels and .xml part a type, so the styles and table parts need no
  // override of their own.
  std::string types =
      std::string("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">") +
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-"
      "officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-"
      "officedocument.spreadsheetml.worksheet+xml\"/></Types>";
  std::string root_rels = std::string("<Relationships xmlns=\"") + kRels + "\"><Relationship Id=\"rId1\" Type=\"" +
                          kDocRels + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
  // The sheet's r:id rId1 resolves through the workbook's relationships below to
  // worksheets/sheet1.xml.
  std::string workbook = std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kDocRels +
                         "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  std::string workbook_rels = std::string("<Relationships xmlns=\"") + kRels + "\"><Relationship Id=\"rId1\" Type=\"" +
                              kDocRels +
                              "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
                              "Type=\"" +
                              kDocRels + "/styles\" Target=\"styles.xml\"/></Relationships>";
  // The relative target resolves from xl/worksheets to xl/tables/table1.xml, the last part
  // written.
  std::string sheet_rels = std::string("<Relationships xmlns=\"") + kRels + "\"><Relationship Id=\"rId1\" Type=\"" +
                           kDocRels + "/table\" Target=\"../tables/table1.xml\"/></Relationships>";
  std::string table = std::string("<table xmlns=\"") + kMain +
                      "\" id=\"1\" name=\"T\" displayName=\"T\" ref=\"B2:D9\">"
                      "<autoFilter ref=\"B2:D9\"/></table>";
  // Two fills (none, then solid) and three cell formats, the second of which uses the solid fill;
  // the expected BlankStyles{0, 2} in the entry point holds for exactly this stylesheet, so
  // changing fills or formats here changes that expectation.
  std::string styles = std::string("<styleSheet xmlns=\"") + kMain +
                       "\"><fills><fill><patternFill patternType=\"none\"/>"
                       "</fill><fill><patternFill patternType=\"solid\"/></fill></fills><borders><border/></borders>"
                       "<cellStyleXfs><xf/></cellStyleXfs><cellXfs><xf/><xf fillId=\"1\"/><xf/></cellXfs></styleSheet>";
  return {{"[Content_Types].xml", types},
          {"_rels/.rels", root_rels},
          {"xl/workbook.xml", workbook},
          {"xl/_rels/workbook.xml.rels", workbook_rels},
          {"xl/styles.xml", styles},
          {"xl/worksheets/sheet1.xml", std::string(sheet)},
          {"xl/worksheets/_rels/sheet1.xml.rels", sheet_rels},
          {"xl/tables/table1.xml", table}};
}

// Each part is started, written and finished in turn before the archive is finished, all into
// output capped at 64 MiB; any failed step aborts.
void write_package(const File& file, std::string_view sheet) {
  LimitedOutput out(file, uint64_t{64} << 20);
  ZipWriter zip(out);
  for (const auto& [name, bytes] : package_parts(sheet)) {
    check(zip.start_file(name, EntryOptions{}).has_value());
    check(zip.write(bytes).has_value());
    check(zip.finish_file().has_value());
  }
  check(zip.finish().has_value());
}

// Only the upper bound is checked here; column numbers inside the per-column maps are also checked
// against one.
void check_extent(const Extent& e) { check(e.column <= kMaxColumn); }

void check_scan(const WorksheetScan& s) {
  for (const Extent* e : {&s.content_extent, &s.referenced_extent, &s.dimension_extent, &s.painted_extent,
                          &s.empty_string_extent, &s.written_extent, &s.contentless_extent})
    check_extent(*e);
  check(s.empty_form_cell_count <= s.cell_count);
  check(s.contentless_cells <= s.cell_count);
  // positioned sums the cells counted per column, by_style the cells counted per column and style.
  uint64_t positioned = 0, by_style = 0;
  for (const auto& [column, cells] : s.column_cells) {
    check(column >= 1 && column <= kMaxColumn);
    positioned += cells.cell_count;
    for (const auto& [style, counted] : cells.by_style) {
      // A style entry exists only once a cell is counted for it, and its last row never lies past
      // the written extent.
      check(counted.count > 0 && counted.last_row <= s.written_extent.row);
      by_style += counted.count;
    }
    check(cells.last_painted_row <= s.painted_extent.row);
    check(cells.last_empty_string_row <= s.empty_string_extent.row);
  }
  check(positioned <= s.cell_count);
  // With columns over the bound no per-column tally is kept; otherwise the per-style counts add up
  // to the contentless cells exactly: two such cells of style 1 in column 2 and one of style 0 in
  // column 3 make by_style 3, which must equal contentless_cells 3.
  check(s.columns_over_bound ? s.column_cells.empty() : by_style == s.contentless_cells);
  check(s.contentless_extent.row <= s.written_extent.row && s.contentless_extent.column <= s.written_extent.column);
  for (const auto& [column, style] : s.column_styles) check(column >= 1 && column <= kMaxColumn);
  // A captured block runs from its conditionalFormatting start tag to its end tag, so it holds at
  // least those two events.
  for (const auto& block : s.cf_blocks) {
    check(block.events.size() >= 2);
    check(local_name(block.events.front().view()) == "conditionalFormatting");
    check(local_name(block.events.back().view()) == "conditionalFormatting");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The package is built in a memory file so that inspection and the scan read it by position, as
  // they read a workbook on disk.
  int fd = memfd_create("fuzz_sheet_scan", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  File file(fd);
  write_package(file, std::string_view(reinterpret_cast<const char*>(data), size));

  RunOptions options;
  NullSink sink;
  std::filesystem::path path = "fuzz.xlsx";
  uint8_t last_percent = 0;
  RunContext ctx{last_percent, sink, path, options};

  // Inspection must accept the package whatever the sheet bytes are, because every other part is
  // fixed and valid.
  auto package = inspect_package(file, PackageLimits{}, ctx);
  check(package.has_value());
  BlankStyles blank = analyse_styles(package->metadata_parts.at("xl/styles.xml"));
  check(blank == (BlankStyles{0, 2}));

  PackageLimits limits;
  limits.max_metadata_xml_events = 25;     // 100,000 events per sheet
  limits.max_metadata_part_bytes = 16384;  // bytes of captured conditional formatting
  // The scan reads the sheet through the archive, guided by the parts and metadata that inspection
  // found.
  auto scans = scan_worksheets(*ZipArchive::open(file), package->parts, package->metadata_parts, blank, limits, ctx);
  // A refused sheet is acceptable only with a displayable message.
  if (!scans) {
    check(!scans.error().display().empty());
    return 0;
  }
  // A sheet whose text is UTF-16 gets no scan and is left as it is.
  check(scans->size() <= 1);
  if (scans->empty()) return 0;
  check_scan(scans->begin()->second);
  return 0;
}
