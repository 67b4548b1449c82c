// The workbook part check: the main workbook part is a Transitional SpreadsheetML
// workbook whose sheet list agrees with its relationships and the content types, and
// every relationship id it uses exists. It only refuses; nothing is kept.
#pragma once

#include <string_view>

#include "base/core_error.h"
#include "base/package_limits.h"
#include "base/run.h"
#include "package/content_types.h"

namespace corvane {

// Despite the name, only a check: reads the workbook part and refuses it when a rule
// above is broken; nothing is kept.
Status parse_workbook_xml(const PackageMetadata& metadata, std::string_view workbook_bytes, const PackageLimits& limits,
                          RunContext& ctx);

}  // namespace corvane
