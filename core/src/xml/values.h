// Reading values out of XML events: resolving references in attribute values and
// reference events, and the version and encoding of an XML declaration.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "xml/event.h"

namespace corvane {

// Replaces the five predefined entities (lt, gt, amp, apos, quot) and character
// references (&#65; &#x41;) in `raw`, an attribute value as written or the bytes of a
// reference event, appending the result to `out`. Any other entity (UndefinedEntity), a
// character XML does not allow (InvalidCharacterReference), a "&" that starts no
// reference (BareAmpersand) or a reference without its ";" (MalformedReference) fails;
// `out` then holds a partial result. The characters XML allows are tab, line feed,
// carriage return, U+0020 to U+D7FF, U+E000 to U+FFFD and U+10000 to U+10FFFF.
//
// This is the one resolver of references: the strict reader refuses a part where it
// fails, and decode_attribute_value below falls back to the raw text.
XmlResult<void> append_unescaped(std::string& out, std::string_view raw);
XmlResult<std::string> unescape(std::string_view raw);

// `raw` with its references resolved as unescape resolves them, or `raw` unchanged when
// any reference does not resolve (an unknown entity, a character XML does not allow, a
// "&" that starts no reference, a missing semicolon): the value is decoded whole or not
// at all, and decoding never fails. For the readers that take a value as written when
// it cannot be read: the text scanners' callers and the worksheet readers.
std::string decode_attribute_value(std::string_view raw);

// decode_attribute_value without a copy where there is nothing to resolve: `raw` itself
// when it holds no "&", else the decoded value, put in `scratch`. The result views one of
// the two.
std::string_view decode_attribute_value(std::string_view raw, std::string& scratch);

// The version of an XML declaration event: the first pseudo-attribute, which must be
// "version" (DeclarationVersionMissing), with a value of letters, digits and "_.:-"
// (DeclarationVersionInvalid).
XmlResult<std::string_view> declaration_version(const XmlEvent& declaration);

// The encoding of an XML declaration event: nothing when the pseudo-attribute after the
// version is absent or is not "encoding"; DeclarationEncodingInvalid when it cannot be
// read or is not a letter followed by letters, digits and "._-".
XmlResult<std::optional<std::string_view>> declaration_encoding(const XmlEvent& declaration);

// The rest of an XML declaration: after the version and an optional encoding, at most a
// standalone of "yes" or "no", and nothing else (DeclarationMalformed).
XmlResult<void> check_declaration_end(const XmlEvent& declaration);

}  // namespace corvane
