// Which cell formats show nothing on a cell without content: no fill and no border,
// neither their own nor through the cell style they are based on.
#pragma once

#include <cstdint>
#include <set>
#include <string_view>

namespace corvane {

// Indices into the cellXfs list of the styles part (the number a cell's `s` holds).
using BlankStyles = std::set<uint32_t>;

// Never fails: a styles part the reader cannot read yields the empty set.
BlankStyles analyse_styles(std::string_view styles_bytes);

}  // namespace corvane
