// The workbooks the engine's equivalence tests run over: every reduction workbook of the
// tests (also deflated at level 1), sheets on which a plan could change nothing,
// workbooks of several sheets, the workbooks openpyxl makes, and a small variant of every
// benchmark workbook.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvane::test {

// A worksheet body: rows 1 to `rows` of numbers in A and, in B, an empty string; then
// `blank` rows of cells that show nothing; then `tail`.
std::string empty_string_sheet_body(int rows, int blank, const std::string& tail = "");

// Writes the corpus into `dir` and returns its workbooks; empty when a producer failed.
std::vector<std::filesystem::path> write_workbook_corpus(const std::filesystem::path& dir);

}  // namespace corvane::test
