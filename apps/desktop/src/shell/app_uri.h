// Where the page lives. The page is served from a scheme of the program's own, and only a
// document at that origin may talk to the application: the navigation policy and the
// command bridge both ask is_app_uri.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

inline constexpr std::string_view kAppScheme = "corvane";
inline constexpr std::string_view kAppOrigin = "corvane://app";

// "corvane://app/" followed by the asset path.
std::string app_uri(std::string_view asset_path);

// True when `uri` is a document of the app's page: exactly "corvane://app/" and then a
// path. The engine writes scheme and host in lower case, so anything else (another
// scheme, another host, a port, user information, no slash) is not the page.
bool is_app_uri(std::string_view uri);

// The asset path a request names: what follows "corvane://app/" up to a '?' or '#'.
// Nothing when `uri` is not an app URI.
std::optional<std::string_view> asset_path_of(std::string_view uri);

}  // namespace corvane
