#include "usd/sdk/sdf/sdf_identifier.h"

#include <cstdint>
#include <utf8proc.h>

namespace tq::usd {

namespace {

enum class Class { Start, Continue, Other };

// The identifier class of one code point. Outside ASCII the Unicode general
// categories stand for XID_Start (letters and letter numbers) and XID_Continue
// (those, marks, decimal digits and connector punctuation).
Class classify(std::int32_t cp) noexcept
{
    if (cp < 0x80) {
        if ((cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || cp == '_')
            return Class::Start;
        return cp >= '0' && cp <= '9' ? Class::Continue : Class::Other;
    }
    switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_NL:
        return Class::Start;
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_PC:
        return Class::Continue;
    default:
        return Class::Other;
    }
}

// Walks the code points of text; extra(cp) admits further ASCII characters
// anywhere, firstMayContinue lets the first character be a continue one.
template <class Extra>
bool scan(std::string_view text, bool firstMayContinue, Extra extra) noexcept
{
    if (text.empty())
        return false;
    auto const* bytes = reinterpret_cast<utf8proc_uint8_t const*>(text.data());
    auto remaining = static_cast<utf8proc_ssize_t>(text.size());
    bool first = true;
    while (remaining > 0) {
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t const n = utf8proc_iterate(bytes, remaining, &cp);
        if (n <= 0)
            return false; // invalid UTF-8
        Class const c = classify(cp);
        bool const ok = c == Class::Start || (c == Class::Continue && (!first || firstMayContinue)) || extra(cp);
        if (!ok)
            return false;
        first = false;
        bytes += n;
        remaining -= n;
    }
    return true;
}

bool noExtra(std::int32_t) noexcept { return false; }

} // namespace

bool SdfIsValidIdentifier(std::string_view text) noexcept
{
    return scan(text, false, noExtra);
}

bool SdfIsValidNamespacedIdentifier(std::string_view text) noexcept
{
    std::size_t start = 0;
    while (true) {
        std::size_t const colon = text.find(':', start);
        if (!SdfIsValidIdentifier(text.substr(start, colon == std::string_view::npos ? colon : colon - start)))
            return false;
        if (colon == std::string_view::npos)
            return true;
        start = colon + 1;
    }
}

bool SdfIsValidVariantSetName(std::string_view text) noexcept
{
    return scan(text, false, [](std::int32_t cp) { return cp == '-'; });
}

bool SdfIsValidVariantName(std::string_view text) noexcept
{
    return text.empty() || scan(text, true, [](std::int32_t cp) { return cp == '-' || cp == '|'; });
}

} // namespace tq::usd
