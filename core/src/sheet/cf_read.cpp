#include "sheet/cf_read.h"

#include <optional>
#include <string>

#include "base/text.h"
#include "sheet/worksheet_xml.h"
#include "xml/writer.h"

namespace corvane {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Optional sign, then inf, infinity or nan in any letter case, or digits with an
// optional fraction (at least one digit in all) and an optional exponent.
bool is_decimal_number(std::string_view t) {
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
  if (ascii_iequals(t, "inf") || ascii_iequals(t, "infinity") || ascii_iequals(t, "nan")) return true;
  size_t pos = 0;
  size_t digits = 0;
  while (pos < t.size() && is_digit(t[pos])) ++pos, ++digits;
  if (pos < t.size() && t[pos] == '.') {
    ++pos;
    while (pos < t.size() && is_digit(t[pos])) ++pos, ++digits;
  }
  if (digits == 0) return false;
  if (pos < t.size() && (t[pos] == 'e' || t[pos] == 'E')) {
    ++pos;
    if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) ++pos;
    size_t exponent_digits = 0;
    while (pos < t.size() && is_digit(t[pos])) ++pos, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return pos == t.size();
}

// The rule's tag without its priority attribute. Events from the reader always rebuild;
// should a tag not (a value holding its own quote or "<"), it is kept as it was.
OwnedXmlEvent rebuilt_rule_tag(const XmlEvent& tag) {
  std::vector<XmlAttribute> kept;
  AttributeIterator it = tag.attributes();
  while (auto attribute = it.next())
    if (*attribute && (*attribute)->name != "priority") kept.push_back(**attribute);
  auto built = build_tag(tag.kind, tag.name, kept);
  return built ? std::move(*built) : OwnedXmlEvent(tag);
}

struct OpenRule {
  ConditionalFormatRule rule;
  std::vector<OwnedXmlEvent> events;
  bool in_formula = false;
};

// Follows one event inside an open rule: the constant test of its formulas.
void follow_formula(OpenRule& open, const XmlEvent& e) {
  switch (e.kind) {
    case XmlEventKind::StartTag:
      if (local_name(e) == "formula") open.in_formula = true;
      return;
    case XmlEventKind::EndTag:
      if (local_name(e) == "formula") open.in_formula = false;
      return;
    case XmlEventKind::Text:
      if (open.in_formula && !is_constant_formula_text(e.raw)) open.rule.constant_formulas = false;
      return;
    case XmlEventKind::CData:
    case XmlEventKind::Reference:
      if (open.in_formula) open.rule.constant_formulas = false;
      return;
    default: return;
  }
}

}  // namespace

bool is_constant_formula_text(std::string_view text) {
  text = trim_white_space(text);
  if (text.empty()) return false;
  if (is_decimal_number(text)) return true;
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"' &&
      text.substr(1, text.size() - 2).find('"') == std::string_view::npos)
    return true;
  return ascii_iequals(text, "true") || ascii_iequals(text, "false");
}

std::vector<ConditionalFormatRule> read_cf_rules(std::span<const OwnedXmlEvent> events) {
  std::vector<ConditionalFormatRule> rules;
  std::optional<OpenRule> open;
  for (const OwnedXmlEvent& owned : events) {
    XmlEvent e = owned.view();
    bool is_rule = (e.is_start_or_empty() || e.kind == XmlEventKind::EndTag) && local_name(e) == "cfRule";
    if (is_rule && e.is_start_or_empty()) {
      ConditionalFormatRule rule;
      rule.rule_type = attribute_value(e, "type").value_or("");
      rule.priority = parse_u32_owned(attribute_value(e, "priority")).value_or(0);
      rule.constant_formulas = true;
      OwnedXmlEvent tag = rebuilt_rule_tag(e);
      if (e.kind == XmlEventKind::EmptyElement) {
        rule.text = write_events(std::span<const OwnedXmlEvent>(&tag, 1));
        rules.push_back(std::move(rule));
        continue;
      }
      open.emplace();  // a rule still open is discarded
      open->rule = std::move(rule);
      open->events.push_back(std::move(tag));
      continue;
    }
    if (!open) continue;
    if (is_rule) {
      open->events.push_back(owned);
      open->rule.text = write_events(open->events);
      rules.push_back(std::move(open->rule));
      open.reset();
      continue;
    }
    follow_formula(*open, e);
    open->events.push_back(owned);
  }
  return rules;
}

ConditionalFormatCapture::ConditionalFormatCapture(const XmlEvent& start) { append(start); }

bool ConditionalFormatCapture::append(const XmlEvent& event) {
  if (!let_go_) {
    events_.emplace_back(event);
    bytes_ += event.raw.size();
  }
  // The block's first event is its start tag, so any end tag of that name ends it.
  return event.kind == XmlEventKind::EndTag && local_name(event) == "conditionalFormatting";
}

void ConditionalFormatCapture::let_go() {
  std::vector<OwnedXmlEvent>().swap(events_);
  bytes_ = 0;
  let_go_ = true;
}

ConditionalFormatBlock ConditionalFormatCapture::finish() && {
  ConditionalFormatBlock block;
  block.sqref = attribute_value(events_.front().view(), "sqref").value_or("");
  block.rules = read_cf_rules(events_);
  block.events = std::move(events_);
  return block;
}

}  // namespace corvane
