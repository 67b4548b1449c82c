#include "catalogue_json.h"

#include "json_text.h"
#include "reductions/registry.h"

namespace corvane {

std::string catalogue_json() {
  // nlohmann::json keeps object keys sorted, which is the order this reply promises.
  nlohmann::json out = nlohmann::json::array();
  for (const ReductionInfo& info : reduction_catalogue()) {
    nlohmann::json entry = nlohmann::json::object();
    entry["default_on"] = info.default_on;
    entry["describe"] = std::string(info.describe);
    entry["id"] = std::string(reduction_slug(info.id));
    entry["safety"] = std::string(safety_name(info.safety));
    entry["slug"] = std::string(info.slug);
    out.push_back(std::move(entry));
  }
  return compact_json(out);
}

}  // namespace corvane
