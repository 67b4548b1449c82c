// Oracles outside the product for copies of workbooks: LibreOffice headless (every sheet
// as CSV), Python's zipfile, and the openpyxl workbooks of the fixtures script.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace corvane::test {

inline constexpr char kPython[] = "/usr/bin/python3";

// The files of a folder in name order.
std::vector<std::filesystem::path> workbooks_in(const std::filesystem::path& dir);

// Runs core/tests/fixtures/make_workbooks.py into `dir` (all its workbooks, or `names`);
// true when it succeeded.
bool make_openpyxl_workbooks(const std::filesystem::path& dir, const std::vector<std::string>& names = {});

// LibreOffice headless with a profile of its own, so that runs never share one; standard
// output and error together.
CommandResult soffice(const std::string& arguments);

// Every sheet of every workbook in `dir`, converted by LibreOffice into `csv_dir`: CSV file
// name ("{stem}-{sheet}.csv") -> contents.
std::map<std::string, std::string> sheets_as_csv(const std::filesystem::path& dir,
                                                 const std::filesystem::path& csv_dir);

// The background colour that LibreOffice shows in each cell of the first sheet of a
// workbook, conditional formats applied, read from its HTML export (made in `html_dir`):
// one line per row, each cell's colour ("#RRGGBB", or "-" for none) followed by a space.
// Empty when the export failed.
std::string cell_colours(const std::filesystem::path& workbook, const std::filesystem::path& html_dir);

// The widths LibreOffice gives the first `count` columns of the first sheet of every
// workbook in `dir`, read from the OpenDocument copies it writes into `ods_dir`: file stem
// -> widths as it writes them (for example "0.889in").
std::map<std::string, std::vector<std::string>> column_widths(const std::filesystem::path& dir,
                                                              const std::filesystem::path& ods_dir, int count);

// Every member's name, size and SHA-256 as Python's zipfile reads them, one line each,
// after zipfile's own CRC test of every member; empty when zipfile refuses the file.
std::string zipfile_listing(const std::filesystem::path& file);

// unzip's test of every member (exit code 0 when every member passed).
CommandResult unzip_test(const std::filesystem::path& file);

}  // namespace corvane::test
