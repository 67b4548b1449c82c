/*
 * Builds and reads URIs of the page's own origin by plain prefix comparison, with no parsing or
 * case folding.
 */
#include "app_uri.h"

namespace corvane {
namespace {

constexpr std::string_view kPrefix = "corvane://app/";

}  // namespace

std::string app_uri(std::string_view asset_path) {
  std::string uri(kPrefix);
  uri += asset_path;
  return uri;
}

bool is_app_uri(std::string_view uri) { return uri.starts_with(kPrefix); }

std::optional<std::string_view> asset_path_of(std::string_view uri) {
  if (!is_app_uri(uri)) return std::nullopt;
  std::string_view rest = uri.substr(kPrefix.size());
  return rest.substr(0, rest.find_first_of("?#"));
}

}  // namespace corvane
