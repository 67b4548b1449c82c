// defined-names: removes from the workbook part the defined names whose target was
// deleted, so that nothing but "#REF!" is left of their reference. The part's text is
// spliced with the markup scanners, so everything not removed stays byte for byte as it
// was.
#pragma once

#include <optional>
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

// One definedName of the workbook part's definedNames element.
struct DefinedNameValue {
  std::string key;         // its name lower-cased, as formulas compare names
  std::string_view value;  // the text between its tags as written; empty when self-closing
  bool operator==(const DefinedNameValue&) const = default;
};

// Every definedName in the workbook text's definedNames element, built-in names among
// them, in text order; the values view the text. Fails as remove_dead_defined_names.
Result<std::vector<DefinedNameValue>> defined_name_values(std::string_view text);

// Empty, or one ReplacePart of the workbook part.
Result<std::vector<Edit>> plan_defined_names(const PlanContext& context);

}  // namespace corvane
