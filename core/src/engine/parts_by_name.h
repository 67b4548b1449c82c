// A member table looked up by stored name, the first member of each name, so that finding
// one of thousands of touched or streamed members costs a lookup, not a walk of the
// table. Views the table, which must outlive it and stay unchanged.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "package/inspect.h"

namespace corvane {

class PartsByName {
 public:
  explicit PartsByName(const std::vector<PartEntry>& parts) {
    for (const PartEntry& p : parts) by_name_.emplace(p.name, &p);
  }
  const PartEntry* find(const std::string& name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<std::string_view, const PartEntry*> by_name_;
};

}  // namespace corvane
