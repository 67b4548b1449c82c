// The kind label of every member: a short lower-case text derived from the member's
// stored name and its content type.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// One of "directory", "package", "pivot_cache_definition", "pivot_cache_records",
// "pivot_table", "worksheet", "shared_strings", "styles", "image", "data_model",
// "calc_chain", "external_link", "chart", "drawing", "embedding", "revision", "vba",
// "comments", "table", "theme", "custom_xml", "printer_settings", "workbook", "other".
std::string part_kind(std::string_view stored_name, std::optional<std::string_view> content_type);

}  // namespace corvane
