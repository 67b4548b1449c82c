// The reply of `transforms`: the ten reductions in id order, each an object whose keys
// are written in sorted order (default_on, describe, id, safety, slug).
#pragma once

#include <string>

namespace corvane {

std::string catalogue_json();

}  // namespace corvane
