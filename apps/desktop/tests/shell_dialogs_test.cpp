// Dialog filters: the extension patterns, checked against GTK's own filter matching
// (GtkFileFilter needs no display).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "dialogs.h"

namespace corvane {
namespace {

// The new filter is floating, so ref_sink takes ownership and the unref frees it. One glob is
// added per extension, and GTK's own matcher is asked about a display name only.
bool gtk_filter_accepts(const std::vector<std::string>& extensions, const char* name) {
  GtkFileFilter* filter = gtk_file_filter_new();
  g_object_ref_sink(filter);
  for (const std::string& ext : extensions) gtk_file_filter_add_pattern(filter, extension_glob(ext).c_str());
  GtkFileFilterInfo info{};
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = name;
  bool accepted = gtk_file_filter_filter(filter, &info);
  g_object_unref(filter);
  return accepted;
}

// Each letter becomes a [lower upper] class, digits and dots stay as they are, and any other
// character is bracketed to match literally. For example, "7z" becomes "*.7[zZ]" and "a*b" becomes
// "*.[aA][*][bB]".
TEST(DialogFilterTest, Globs) {
  EXPECT_EQ(extension_glob("xlsx"), "*.[xX][lL][sS][xX]");
  EXPECT_EQ(extension_glob("XLTM"), "*.[xX][lL][tT][mM]");
  EXPECT_EQ(extension_glob("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
  EXPECT_EQ(extension_glob("7z"), "*.7[zZ]");
  EXPECT_EQ(extension_glob("a*b"), "*.[aA][*][bB]");
}

// The leading "*" also matches nothing, so ".xlsx" is shown. Any extra suffix, trailing space, or
// nearby extension such as xls or xlsb is not.
TEST(DialogFilterTest, WorkbookFilterMatchesAnyLetterCaseAndNothingElse) {
  const std::vector<std::string> workbooks = {"xlsx", "xlsm", "xltx", "xltm"};
  struct Case {
    const char* name;
    bool shown;
  };
  const Case cases[] = {
      {"Book.xlsx", true},  {"BOOK.XLSX", true}, {"report.XlSm", true}, {"t.xltx", true},
      {"T.XLTM", true},     {".xlsx", true},     {"Book.xls", false},   {"Book.xlsx.bak", false},
      {"Book.xlsb", false}, {"Bookxlsx", false}, {"Book.csv", false},   {"Book.XLSX ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(gtk_filter_accepts(workbooks, c.name), c.shown) << c.name;
}

}  // namespace
}  // namespace corvane
