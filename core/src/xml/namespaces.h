// Namespace prefixes of XML names: the scopes of namespace declarations and resolving a
// prefix to its namespace name (qualified names are split by split_qualified_name,
// qualified_name.h). The prefix "xml" is always
// bound to its standard namespace; a default namespace applies to element names only.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xml/event.h"
#include "xml/qualified_name.h"

namespace corvane {

inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// "xmlns" (the default namespace) or a name beginning "xmlns:".
bool is_namespace_declaration(std::string_view attribute_name);

// The constraints of one declaration (its value already unescaped): the prefix "xml"
// only for its own namespace, the prefix "xmlns" never declared, no prefix bound to the
// empty name, and neither reserved namespace bound to another prefix.
XmlResult<void> check_namespace_declaration(std::string_view attribute_name, std::string_view value);

enum class NameBinding : uint8_t {
  Bound,       // the prefix (or the default namespace) names a namespace
  Unbound,     // no prefix and no default namespace in force
  Undeclared,  // a prefix that no declaration in force binds
};

struct ResolvedName {
  NameBinding binding = NameBinding::Unbound;
  std::string_view namespace_name;  // empty unless Bound; valid until the scope changes
};

class NamespaceScope {
 public:
  // Opens the scope of one element with the declarations among its attributes. An
  // attribute that does not parse, a value that does not unescape and a declaration that
  // breaks the constraints above bind nothing (the caller reports them per attribute).
  void enter(const XmlEvent& tag);
  // Closes the innermost scope.
  void leave();

  ResolvedName resolve_element(std::string_view prefix) const;
  ResolvedName resolve_attribute(std::string_view prefix) const;

 private:
  const std::string* lookup(std::string_view prefix) const;

  // Prefix (empty for the default namespace) -> its namespace names, innermost last; an
  // empty name undeclares the default namespace. Indexed by prefix so that a tag with
  // many declarations does not make every later lookup walk them all.
  std::map<std::string, std::vector<std::string>, std::less<>> bindings_;
  std::vector<std::string> declared_;  // prefixes in declaration order, for leave()
  std::vector<size_t> marks_;          // declared_.size() when each open scope began
};

}  // namespace corvane
