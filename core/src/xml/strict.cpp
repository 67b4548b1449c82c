/*
 * Checks metadata XML strictly. read_strict_xml first checks the size, the encoding and NUL bytes,
 * then drives a strict XmlReader event by event, counting events against the budget and reporting
 * progress before each. StrictRead keeps the open-element stack, the namespace scope and whether a
 * root and a declaration were seen. on_tag resolves each element and its attributes into the
 * reused element_ and hands it to the rule before pushing it; on_end_tag pops the stack and the
 * scope. The read succeeds only at end of input, once a root has been opened and closed.
 */
#include "xml/strict.h"

#include <cstring>
#include <vector>

#include "base/text.h"
#include "xml/namespaces.h"
#include "xml/reader.h"

namespace corvane {
namespace {

CoreError reader_error(const XmlError& e) { return CoreError::package("metadata XML: " + e.text()); }
CoreError attribute_error(const XmlError& e) { return CoreError::package("XML attribute: " + e.text()); }
CoreError attribute_value_error(const XmlError& e) { return CoreError::package("XML attribute value: " + e.text()); }
CoreError undeclared_prefix() { return CoreError::package("undeclared XML namespace prefix"); }

class StrictRead {
 public:
  // The budget and the rule are held by reference, so both must outlive the StrictRead;
  // read_strict_xml keeps them alive for its whole loop.
  StrictRead(const XmlBudget& budget, const StrictElementRule& rule) : budget_(budget), rule_(rule) {}

  Status on_tag(const XmlEvent& tag);
  Status on_end_tag();
  Status on_declaration(const XmlEvent& declaration);
  bool root_seen() const { return root_seen_; }
  bool inside_root() const { return !open_.empty(); }

 private:
  Status read_attributes(const XmlEvent& tag);

  const XmlBudget& budget_;
  const StrictElementRule& rule_;
  // Holds the elements entered but not yet left; its size is the current depth, and empty means
  // outside the root.
  std::vector<OpenElement> open_;
  NamespaceScope scope_;
  StrictElement element_;
  bool root_seen_ = false;
  bool declaration_seen_ = false;
};

Status StrictRead::on_tag(const XmlEvent& tag) {
  // Checked before anything else: with max_depth 3 and three elements open, even an empty element
  // fails.
  if (open_.size() >= budget_.max_depth) return fail(budget_.depth_exceeded());
  if (open_.empty()) {
    // An empty stack after a root was seen means the root has closed, so this tag would be a
    // second root.
    if (root_seen_) return fail(CoreError::package("multiple XML roots"));
    root_seen_ = true;
  }
  // The scope is entered before the name and attributes are resolved. It is left at once for an
  // empty element, or at the matching end tag otherwise.
  scope_.enter(tag);
  bool is_empty = tag.kind == XmlEventKind::EmptyElement;
  auto name = split_qualified_name(tag.name);
  if (!name) return fail(reader_error(XmlError{XmlErrorCode::MalformedQualifiedName, tag.offset, {}}));
  ResolvedName ns = scope_.resolve_element(name->prefix);
  if (ns.binding == NameBinding::Undeclared) return fail(undeclared_prefix());

  element_.depth = open_.size();
  element_.namespace_name.assign(ns.namespace_name);
  element_.local_name.assign(name->local);
  element_.is_empty = is_empty;
  TRY(read_attributes(tag));
  // The rule runs before the push, so open_ holds only the element's ancestors; an error from it
  // ends the read with nothing pushed.
  TRY(rule_(element_, open_));

  if (is_empty) scope_.leave();
  else open_.push_back({element_.namespace_name, element_.local_name});
  return ok();
}

Status StrictRead::read_attributes(const XmlEvent& tag) {
  // element_ is reused across tags, so the previous tag's attributes must go.
  element_.attributes.clear();
  AttributeIterator it = tag.attributes();
  while (auto next = it.next()) {
    if (!*next) return fail(attribute_error(next->error()));
    const XmlAttribute& a = **next;
    if (!is_xml_name(a.name))
      return fail(attribute_error(XmlError{XmlErrorCode::InvalidAttributeName, tag.offset, {}}));
    // Namespace declarations have their unescaped value checked but are not stored among the
    // element's attributes.
    if (is_namespace_declaration(a.name)) {
      auto value = unescape(a.raw_value);
      if (!value) return fail(attribute_value_error(value.error()));
      if (auto valid = check_namespace_declaration(a.name, *value); !valid) return fail(attribute_error(valid.error()));
      continue;
    }
    auto name = split_qualified_name(a.name);
    if (!name) return fail(attribute_error(XmlError{XmlErrorCode::MalformedQualifiedName, tag.offset, {}}));
    ResolvedName ns = scope_.resolve_attribute(name->prefix);
    if (ns.binding == NameBinding::Undeclared) return fail(undeclared_prefix());
    auto value = unescape(a.raw_value);
    if (!value) return fail(attribute_value_error(value.error()));
    // Keyed by expanded name. Two attributes with different prefixes bound to the same namespace
    // and sharing a local name collide here, and emplace reports the duplicate.
    auto key = std::make_pair(std::string(ns.namespace_name), std::string(name->local));
    if (!element_.attributes.emplace(std::move(key), std::move(*value)).second)
      return fail(CoreError::package("duplicate expanded XML attribute"));
  }
  return ok();
}

Status StrictRead::on_end_tag() {
  if (open_.empty()) return fail(CoreError::package("unmatched XML end"));
  open_.pop_back();
  scope_.leave();
  return ok();
}

Status StrictRead::on_declaration(const XmlEvent& declaration) {
  if (declaration_seen_ || root_seen_) return fail(CoreError::package("misplaced XML declaration"));
  auto version = declaration_version(declaration);
  if (!version) return fail(CoreError::package(version.error().text()));
  if (*version != "1.0") return fail(CoreError::unsupported("XML version other than 1.0"));
  auto encoding = declaration_encoding(declaration);
  if (!encoding) return fail(CoreError::package(encoding.error().text()));
  if (*encoding && !ascii_iequals(**encoding, "utf-8"))
    return fail(CoreError::unsupported("metadata encoding other than UTF-8"));
  if (auto end = check_declaration_end(declaration); !end) return fail(CoreError::package(end.error().text()));
  declaration_seen_ = true;
  return ok();
}

}  // namespace

Status read_strict_xml(std::string_view bytes, const XmlBudget& budget, RunContext& ctx,
                       const StrictElementRule& rule) {
  // The size is checked first, then UTF-16 before UTF-8 validity, then NUL bytes anywhere in the
  // input.
  if (bytes.size() > budget.max_bytes) return fail(budget.bytes_exceeded());
  // UTF-16 text is named as such, whether its bytes happen to be valid UTF-8 or not.
  if (starts_as_utf16(bytes)) return fail(CoreError::unsupported("NUL/UTF-16 metadata XML"));
  if (!is_valid_utf8(bytes)) return fail(CoreError::unsupported("metadata XML must be UTF-8"));
  // The empty check keeps memchr from being given the data pointer of an empty view.
  if (!bytes.empty() && std::memchr(bytes.data(), 0, bytes.size()))
    return fail(CoreError::unsupported("NUL/UTF-16 metadata XML"));

  // The budget bounds the depth and the bytes, and a text in memory is never copied, so
  // the reader's own depth and token limits are not needed; its bound on the attributes
  // of one tag keeps the work of every tag small.
  XmlReader reader(bytes, XmlReaderOptions{.strict = true, .max_depth = 0, .max_token_bytes = 0});
  StrictRead read(budget, rule);
  uint64_t events = 0;
  for (;;) {
    // Every event counts, EndOfInput too. With max_events 2, a lone empty root (EmptyElement, then
    // EndOfInput) passes, while a third event would fail.
    if (++events > budget.max_events) return fail(budget.events_exceeded());
    // Progress is sent before each next(), so "done" is the bytes consumed so far; an error from
    // it, such as a cancel, ends the read.
    TRY(report_progress(ctx, ProgressUpdate{std::nullopt, reader.bytes_consumed(), bytes.size(), ProgressStage::Read}));
    auto event = reader.next();
    if (!event) {
      if (event.error().code == XmlErrorCode::TooManyAttributes)
        return fail(CoreError::resource_limit(budget.kind + " XML attributes in one tag"));
      return fail(reader_error(event.error()));
    }
    switch (event->kind) {
      case XmlEventKind::StartTag:
      case XmlEventKind::EmptyElement: TRY(read.on_tag(*event)); break;
      case XmlEventKind::EndTag: TRY(read.on_end_tag()); break;
      case XmlEventKind::Text:
        // White space may sit before or after the root; any other text there fails.
        if (!read.inside_root() && !is_all_white_space(event->raw))
          return fail(CoreError::package("text outside XML root"));
        break;
      case XmlEventKind::CData:
        if (!read.inside_root()) return fail(CoreError::package("CDATA outside XML root"));
        break;
      case XmlEventKind::Comment:
      case XmlEventKind::ProcessingInstruction: break;
      case XmlEventKind::Declaration: TRY(read.on_declaration(*event)); break;
      case XmlEventKind::Doctype: return fail(CoreError::unsupported("DTD in metadata XML"));
      case XmlEventKind::Reference: {
        if (!read.inside_root()) return fail(CoreError::package("entity outside XML root"));
        // A reference inside the root is resolved only to check it; its value is dropped.
        auto value = unescape(event->raw);
        if (!value) return fail(CoreError::package("XML entity: " + value.error().text()));
        break;
      }
      case XmlEventKind::EndOfInput:
        // Succeeds only when a root was seen and is closed again; an empty input or an unclosed
        // root fails.
        if (read.root_seen() && !read.inside_root()) return ok();
        return fail(CoreError::package("missing or incomplete XML root"));
    }
  }
}

Result<std::string_view> required_attribute(const StrictAttributes& attributes, std::string_view name) {
  if (auto value = optional_attribute(attributes, name)) return *value;
  return fail(CoreError::package("missing " + std::string(name) + " attribute"));
}

std::optional<std::string_view> optional_attribute(const StrictAttributes& attributes, std::string_view name) {
  // Looks up under an empty namespace name, the key unprefixed attributes are stored under.
  auto it = attributes.find(std::make_pair(std::string(), std::string(name)));
  if (it == attributes.end()) return std::nullopt;
  // The view points into the map's string, so it stays valid only while that entry does.
  return std::string_view(it->second);
}

}  // namespace corvane
