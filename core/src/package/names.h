// The fixed identifiers of the Open Packaging Conventions and of Transitional Office
// Open XML that the package readers compare, byte for byte.
#pragma once

#include <string_view>

namespace corvane {

inline constexpr std::string_view kContentTypesNamespace =
    "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr std::string_view kPackageRelationshipsNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view kSpreadsheetMainNamespace =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// The namespace of relationship-id attributes, and the stem of relationship types.
inline constexpr std::string_view kOfficeRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kOfficeDocumentRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr std::string_view kHyperlinkRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";

inline constexpr std::string_view kRelationshipsContentType =
    "application/vnd.openxmlformats-package.relationships+xml";
inline constexpr std::string_view kWorkbookContentTypes[] = {
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
    "application/vnd.ms-excel.sheet.macroEnabled.main+xml",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml",
    "application/vnd.ms-excel.template.macroEnabled.main+xml",
};

// Stored and lower-cased names of the content types part.
inline constexpr std::string_view kContentTypesPartName = "[Content_Types].xml";
inline constexpr std::string_view kContentTypesKey = "[content_types].xml";

}  // namespace corvane
