// defined-names: removes from the workbook part the defined names whose target was
// deleted, so that nothing but "#REF!" is left of their reference. The part's text is
// spliced with the markup scanners, so everything not removed stays byte for byte as it
// was.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/core_error.h"
#include "reductions/edit.h"
#include "reductions/reduction.h"

namespace corvane {

// True when a defined name's value text (as written, references not replaced) is a
// reference of which nothing but "#REF!" is left: "#REF!", "Sheet!#REF!", "#REF!:#REF!"
// and the like, string literals aside.
bool is_dead_reference(std::string_view value_text);

// The workbook text without its removable definedName elements (the whole definedNames
// element when all go), or nothing when none goes. Fails (Package) with "unterminated
// XML comment", "unterminated XML prologue", "unterminated XML tag" or "unterminated
// element in the workbook part".
Result<std::optional<std::string>> remove_dead_defined_names(std::string_view text);

// The names, lower-cased as formulas compare them, of every definedName in the workbook
// text's definedNames element whose value is a dead reference, built-in names among
// them: every name that remove_dead_defined_names may remove, and the others whose target
// is gone all the same. Fails as remove_dead_defined_names.
Result<std::set<std::string>> dead_defined_names(std::string_view text);

// Empty, or one ReplacePart of the workbook part.
Result<std::vector<Edit>> plan_defined_names(const PlanContext& context);

}  // namespace corvane
