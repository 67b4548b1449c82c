#include "dialogs.h"

namespace corvane {

std::string extension_glob(std::string_view extension) {
  std::string glob = "*.";
  for (char c : extension) {
    bool upper = c >= 'A' && c <= 'Z';
    bool lower = c >= 'a' && c <= 'z';
    if (upper || lower) {
      char l = upper ? static_cast<char>(c + 32) : c;
      char u = static_cast<char>(l - 32);
      glob += '[';
      glob += l;
      glob += u;
      glob += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      // "[" inside brackets is literal; "]" first in a bracket is literal too.
      glob += '[';
      glob += c;
      glob += ']';
    } else {
      glob += c;
    }
  }
  return glob;
}

}  // namespace corvane
