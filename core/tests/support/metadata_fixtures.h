// Test helpers for the metadata readers: the run of one workbook (support/test_run.h),
// outcomes as texts for tables, and builders of small package XML texts.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/core_error.h"
#include "base/run.h"
#include "support/test_run.h"

namespace corvane::test {

// "kind: text" of an error, or "ok", for table comparisons.
std::string outcome(const Status& s);
template <class T>
std::string outcome(const Result<T>& r) {
  if (r) return "ok";
  return outcome(Status(std::unexpected(r.error())));
}

inline constexpr const char* kContentTypesNs = "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr const char* kPackageRelsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* kDocRelsNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* kOfficeDocumentType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr const char* kWorksheetType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
inline constexpr const char* kRelsContentType = "application/vnd.openxmlformats-package.relationships+xml";
inline constexpr const char* kWorkbookContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
inline constexpr const char* kWorksheetContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";

// A relationships part: each entry is the inside of one Relationship element's tag
// (its attributes).
std::string relationships_xml(const std::vector<std::string>& relationship_attributes);

// A content types part from Default and Override entries written as element texts.
std::string content_types_xml(const std::vector<std::string>& entries);

// An ASCII text as UTF-16 (little-endian, or big-endian), after its byte-order mark.
std::string utf16(std::string_view ascii, bool big_endian = false);

}  // namespace corvane::test
