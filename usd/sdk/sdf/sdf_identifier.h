#pragma once

// Names of prims, properties and variants. An identifier is a UTF-8 text
// whose first character is "_" or has the Unicode property XID_Start and whose
// further characters have XID_Continue; a namespaced identifier is one or more
// identifiers joined by ":".

#include <string_view>

namespace tq::usd {

bool SdfIsValidIdentifier(std::string_view text) noexcept;
bool SdfIsValidNamespacedIdentifier(std::string_view text) noexcept;
// Variant set names are identifiers that may also hold "-"; variant names may
// further begin with a digit and hold "|" (an empty variant name selects no
// variant and is valid).
bool SdfIsValidVariantSetName(std::string_view text) noexcept;
bool SdfIsValidVariantName(std::string_view text) noexcept;

} // namespace tq::usd
