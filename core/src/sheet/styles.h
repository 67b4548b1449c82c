// Which cell formats show nothing on a cell without content: no fill and no border,
// neither their own nor through the cell style they are based on.
#pragma once

#include <cstdint>
#include <set>
#include <string_view>

namespace corvane {

// Indices into the cellXfs list of the styles part (the number a cell's `s` holds).
using BlankStyles = std::set<uint32_t>;

// The styles part's key among the metadata parts kept in memory.
inline constexpr std::string_view kStylesPart = "xl/styles.xml";

// What the cell formats show on a cell without content.
struct StyleAnalysis {
  // No fill, no border and nothing of the below: the format shows nothing.
  BlankStyles blank;
  // Formats whose protection (unlocked, or hiding a formula) or alignment (a title
  // centred across the empty cells after it) shows on an empty cell, by themselves or
  // through the cell style they are based on: neither a fill nor a border, yet a cell
  // that carries one differs from no cell.
  std::set<uint32_t> shown_when_empty;
};

// Never fails: a styles part the reader cannot read yields empty sets.
StyleAnalysis analyse_style_formats(std::string_view styles_bytes);

// analyse_style_formats(styles_bytes).blank.
BlankStyles analyse_styles(std::string_view styles_bytes);

}  // namespace corvane
