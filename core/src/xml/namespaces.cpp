/*
 * Keeps the namespace each prefix means while elements nest: enter pushes one tag's valid
 * declarations onto a stack per prefix and marks where they began, leave pops back to the latest
 * mark, and the resolve methods read the top of a prefix's stack. Calls of enter and leave must
 * pair up as tags open and close.
 */
#include "xml/namespaces.h"

#include "xml/values.h"

namespace corvane {

bool is_namespace_declaration(std::string_view attribute_name) {
  return attribute_name == "xmlns" || attribute_name.starts_with("xmlns:");
}

XmlResult<void> check_namespace_declaration(std::string_view attribute_name, std::string_view value) {
  std::string_view prefix;
  if (attribute_name != "xmlns") {
    auto q = split_qualified_name(attribute_name);
    if (!q) return xml_fail(XmlErrorCode::MalformedQualifiedName);
    // The declared prefix is the part after "xmlns:"; "xmlns:" alone or "xmlns:a:b" fails the
    // split above.
    prefix = q->local;
    if (prefix == "xmlns") return xml_fail(XmlErrorCode::XmlnsPrefixDeclared);
    if (prefix == "xml") {
      if (value != kXmlNamespace) return xml_fail(XmlErrorCode::XmlPrefixRebound);
      // Returns before the reserved-namespace check below, which the xml namespace would otherwise
      // fail.
      return {};
    }
    if (value.empty()) return xml_fail(XmlErrorCode::EmptyPrefixNamespace);
  }
  if (value == kXmlNamespace || value == kXmlnsNamespace) return xml_fail(XmlErrorCode::ReservedNamespaceBound);
  return {};
}

void NamespaceScope::enter(const XmlEvent& tag) {
  // Marked before the loop, so a tag with no declarations still opens a scope and leave stays
  // paired with it.
  marks_.push_back(declared_.size());
  AttributeIterator it = tag.attributes();
  while (auto a = it.next()) {
    if (!*a || !is_namespace_declaration((*a)->name)) continue;
    auto value = unescape((*a)->raw_value);
    if (!value || !check_namespace_declaration((*a)->name, *value)) continue;
    std::string_view prefix = (*a)->name == "xmlns" ? std::string_view() : (*a)->name.substr(6);
    if (prefix == "xml") continue;  // always bound already
    auto it = bindings_.find(prefix);
    if (it == bindings_.end()) it = bindings_.emplace(std::string(prefix), std::vector<std::string>()).first;
    it->second.push_back(std::move(*value));
    declared_.emplace_back(prefix);
  }
}

void NamespaceScope::leave() {
  if (marks_.empty()) return;
  while (declared_.size() > marks_.back()) {
    auto it = bindings_.find(declared_.back());
    it->second.pop_back();
    // Erasing an emptied stack makes lookup return null, so the prefix resolves as Undeclared
    // again.
    if (it->second.empty()) bindings_.erase(it);
    declared_.pop_back();
  }
  marks_.pop_back();
}

const std::string* NamespaceScope::lookup(std::string_view prefix) const {
  auto it = bindings_.find(prefix);
  if (it == bindings_.end()) return nullptr;
  return &it->second.back();
}

ResolvedName NamespaceScope::resolve_element(std::string_view prefix) const {
  if (prefix.empty()) {
    const std::string* name = lookup({});
    // An empty name is a default namespace undeclared by xmlns="".
    if (!name || name->empty()) return {NameBinding::Unbound, {}};
    return {NameBinding::Bound, *name};
  }
  return resolve_attribute(prefix);
}

ResolvedName NamespaceScope::resolve_attribute(std::string_view prefix) const {
  // Unprefixed attributes take no default namespace.
  if (prefix.empty()) return {NameBinding::Unbound, {}};
  if (prefix == "xml") return {NameBinding::Bound, kXmlNamespace};
  const std::string* name = lookup(prefix);
  if (!name) return {NameBinding::Undeclared, {}};
  return {NameBinding::Bound, *name};
}

}  // namespace corvane
