// How the application writes JSON for the page: compact (no blank or line break between
// tokens), keys in the order they were added, numbers in their shortest exact form
// (0.0 stays "0.0"), a number that is not finite as null.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace corvane {

using OrderedJson = nlohmann::ordered_json;

// Text that is not valid UTF-8 is written with U+FFFD in place of each bad sequence, so
// writing never fails; callers that must refuse such text test it before.
std::string compact_json(const OrderedJson& value);
std::string compact_json(const nlohmann::json& value);

}  // namespace corvane
