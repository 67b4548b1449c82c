/*
 * Tests of namespace scoping and of checks on single declarations. A NamespaceScope is given each
 * start tag read by an XmlReader with enter() and is unwound with leave() in reverse order. Each
 * prefix then resolves as Bound to a namespace name, as Unbound, or as Undeclared.
 */
#include <gtest/gtest.h>

#include "xml/namespaces.h"
#include "xml/reader.h"

namespace corvane {
namespace {

TEST(XmlNamespaces, ScopesBindUnbindAndNest) {
  XmlReader reader("<a xmlns='urn:d' xmlns:p='urn:p'><b xmlns='' xmlns:p='urn:q' xmlns:xml='urn:bad'/></a>");
  NamespaceScope scope;
  auto a = reader.next();
  scope.enter(*a);
  EXPECT_EQ(scope.resolve_element("").binding, NameBinding::Bound);
  EXPECT_EQ(scope.resolve_element("").namespace_name, "urn:d");
  // An empty prefix on an attribute stays Unbound even while a default namespace is in force,
  // because only elements take the default.
  EXPECT_EQ(scope.resolve_attribute("").binding, NameBinding::Unbound);
  EXPECT_EQ(scope.resolve_attribute("p").namespace_name, "urn:p");
  EXPECT_EQ(scope.resolve_attribute("q").binding, NameBinding::Undeclared);
  auto b = reader.next();
  scope.enter(*b);
  // xmlns='' on the inner tag unbinds the default namespace for as long as that scope is open.
  EXPECT_EQ(scope.resolve_element("").binding, NameBinding::Unbound);
  EXPECT_EQ(scope.resolve_element("p").namespace_name, "urn:q");
  EXPECT_EQ(scope.resolve_attribute("xml").namespace_name, kXmlNamespace);  // never rebound
  scope.leave();
  EXPECT_EQ(scope.resolve_element("").namespace_name, "urn:d");
  EXPECT_EQ(scope.resolve_element("p").namespace_name, "urn:p");
  scope.leave();
  // Once both scopes are left, "p" is Undeclared again, while "xml" stays Bound with no
  // declaration at all.
  EXPECT_EQ(scope.resolve_element("p").binding, NameBinding::Undeclared);
  EXPECT_EQ(scope.resolve_element("xml").binding, NameBinding::Bound);
}

TEST(XmlNamespaces, DeclarationConstraints) {
  struct Case {
    std::string name, value;
    std::optional<XmlErrorCode> error;
  };
  // An empty value is allowed only for the default namespace. The reserved namespaces cannot be
  // bound to another prefix or to the default, and "xmlns:" with nothing after the colon is a
  // malformed name.
  const Case cases[] = {
      {"xmlns", "", std::nullopt},
      {"xmlns", "urn:x", std::nullopt},
      {"xmlns:p", "urn:x", std::nullopt},
      {"xmlns:xml", std::string(kXmlNamespace), std::nullopt},
      {"xmlns:xml", "urn:x", XmlErrorCode::XmlPrefixRebound},
      {"xmlns:xmlns", "urn:x", XmlErrorCode::XmlnsPrefixDeclared},
      {"xmlns:p", "", XmlErrorCode::EmptyPrefixNamespace},
      {"xmlns:p", std::string(kXmlNamespace), XmlErrorCode::ReservedNamespaceBound},
      {"xmlns", std::string(kXmlnsNamespace), XmlErrorCode::ReservedNamespaceBound},
      {"xmlns:", "urn:x", XmlErrorCode::MalformedQualifiedName},
  };
  for (const auto& c : cases) {
    auto r = check_namespace_declaration(c.name, c.value);
    if (!c.error) EXPECT_TRUE(r) << c.name << "=" << c.value;
    else EXPECT_EQ(r.error().code, *c.error) << c.name << "=" << c.value;
  }
}

}  // namespace
}  // namespace corvane
