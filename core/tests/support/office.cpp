/*
 * Runs outside oracles as shell commands and parses their printed output: LibreOffice conversions
 * into caller-given folders, the fixtures script, and two Python snippets embedded here. Failures
 * mostly surface as empty results, because soffice's exit status is never checked and callers look
 * only at the files that appear.
 */
#include "support/office.h"

#include <algorithm>
#include <sstream>

namespace corvane::test {
namespace fs = std::filesystem;

namespace {

// Reading every member first through testzip makes a CRC failure exit nonzero, which
// zipfile_listing turns into an empty string.
constexpr char kZipfileListing[] = R"(
import hashlib, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
bad = z.testzip()
if bad is not None:
    sys.exit("bad member " + bad)
for i in z.infolist():
    print(i.filename, i.file_size, hashlib.sha256(z.read(i)).hexdigest())
)";

// The column widths of the first table of each OpenDocument spreadsheet named, one line
// per file: its stem, then the widths of its first columns, repeated columns expanded.
constexpr char kColumnWidths[] = R"py(
import re, sys, zipfile
from pathlib import Path
count = int(sys.argv[1])
for name in sys.argv[2:]:
    content = zipfile.ZipFile(name).read("content.xml").decode()
    widths = dict(re.findall(r'<style:style style:name="([^"]+)" style:family="table-column">'
                             r'<style:table-column-properties[^>]*?style:column-width="([^"]+)"', content))
    table = content[content.index("<table:table "):]
    columns = []
    for attributes in re.findall(r"<table:table-column ([^>]*?)/?>", table):
        style = re.search(r'table:style-name="([^"]+)"', attributes)
        repeated = re.search(r'table:number-columns-repeated="(\d+)"', attributes)
        columns += [widths.get(style.group(1) if style else "", "?")] * min(int(repeated.group(1)) if repeated else 1, count)
        if len(columns) >= count:
            break
    print(Path(name).stem, *columns[:count])
)py";

}  // namespace

std::vector<fs::path> workbooks_in(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
  // Sorting by full path gives name order within one folder, and that fixes the order in which
  // files are passed on the command lines below.
  std::sort(files.begin(), files.end());
  return files;
}

bool make_openpyxl_workbooks(const fs::path& dir, const std::vector<std::string>& names) {
  std::string command = std::string(kPython) + " " +
                        shell_quote(std::string(CORVANE_SOURCE_DIR) + "/core/tests/fixtures/make_workbooks.py") + " " +
                        shell_quote(dir.string());
  for (const std::string& n : names) command += " " + shell_quote(n);
  // Only the exit code counts; the script's output is discarded.
  return run_command(command).exit_code == 0;
}

CommandResult soffice(const std::string& arguments) {
  // The profile folder is destroyed when this function returns, so each call starts LibreOffice
  // with a fresh profile.
  TempDir profile;
  return run_command("soffice --headless -env:UserInstallation=file://" + profile.path().string() + " " + arguments +
                     " 2>&1");
}

std::map<std::string, std::string> sheets_as_csv(const fs::path& dir, const fs::path& csv_dir) {
  std::string files;
  for (const fs::path& f : workbooks_in(dir)) files += " " + shell_quote(f.string());
  // All files go into one conversion call, and the map is built from whatever csv_dir holds
  // afterwards, so it also includes any file that was already there.
  soffice("--convert-to " +
          shell_quote("csv:Text - txt - csv (StarCalc):44,34,UTF8,1,,0,false,true,false,false,false,-1") +
          " --outdir " + shell_quote(csv_dir.string()) + files);
  std::map<std::string, std::string> sheets;
  for (const auto& e : fs::directory_iterator(csv_dir)) sheets[e.path().filename().string()] = read_file(e.path());
  return sheets;
}

std::string cell_colours(const fs::path& workbook, const fs::path& html_dir) {
  soffice("--convert-to html --outdir " + shell_quote(html_dir.string()) + " " + shell_quote(workbook.string()));
  const fs::path html = html_dir / (workbook.stem().string() + ".html");
  if (!fs::exists(html)) return {};
  const std::string text = read_file(html);
  // The first sheet's table ends where the next one begins.
  const size_t end = std::min(text.find("</table>"), text.size());
  std::string colours;
  for (size_t pos = text.find("<tr"); pos < end; pos = text.find("<tr", pos + 1)) {
    const size_t row_end = std::min(text.find("</tr>", pos), end);
    // Cells are searched only up to row_end, the earlier of the row's "</tr>" and the table end,
    // so one row's cells never spill into the next.
    for (size_t cell = text.find("<td", pos); cell < row_end; cell = text.find("<td", cell + 1)) {
      const std::string tag = text.substr(cell, text.find('>', cell) - cell);
      const size_t colour = tag.find("bgcolor=\"");
      // The 9 skips the text bgcolor=" itself and the 7 takes "#RRGGBB"; a cell with no bgcolor
      // yields "-".
      colours += colour == std::string::npos ? std::string("-") : tag.substr(colour + 9, 7);
      colours += ' ';
    }
    colours += '\n';
  }
  return colours;
}

std::map<std::string, std::vector<std::string>> column_widths(const fs::path& dir, const fs::path& ods_dir, int count) {
  std::string files;
  for (const fs::path& f : workbooks_in(dir)) files += " " + shell_quote(f.string());
  soffice("--convert-to ods --outdir " + shell_quote(ods_dir.string()) + files);
  std::string converted;
  for (const fs::path& f : workbooks_in(ods_dir)) converted += " " + shell_quote(f.string());
  std::map<std::string, std::vector<std::string>> widths;
  // With no converted files, Python is not run at all and the map stays empty.
  if (converted.empty()) return widths;
  auto r =
      run_command(std::string(kPython) + " -c " + shell_quote(kColumnWidths) + " " + std::to_string(count) + converted);
  std::istringstream lines(r.output);
  // Each output line is a stem followed by its widths; e.g. "book 0.889in 1.2in" gives
  // widths["book"] = {"0.889in", "1.2in"}.
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string stem;
    words >> stem;
    for (std::string w; words >> w;) widths[stem].push_back(w);
  }
  return widths;
}

std::string zipfile_listing(const fs::path& file) {
  auto r = run_command(std::string(kPython) + " -c " + shell_quote(kZipfileListing) + " " + shell_quote(file.string()));
  // A nonzero exit, including testzip finding a bad member, yields an empty string.
  return r.exit_code == 0 ? r.output : std::string();
}

CommandResult unzip_test(const fs::path& file) {
  return run_command("unzip -tq " + shell_quote(file.string()) + " 2>&1");
}

}  // namespace corvane::test
