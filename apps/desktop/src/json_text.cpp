/*
 * Both overloads write compact text, leave non-ASCII as UTF-8, and replace invalid UTF-8 instead
 * of throwing.
 */
#include "json_text.h"

namespace corvane {

std::string compact_json(const OrderedJson& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string compact_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace corvane
