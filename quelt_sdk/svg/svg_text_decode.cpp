#include "quelt_sdk/svg/svg_text_decode.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>

namespace tq::quelt_sdk::impl {

namespace {

// A reference is short: "&#x10FFFF;" or an entity's name.
constexpr std::size_t kLongestReference = 64;
constexpr std::uint32_t kLastCodePoint = 0x10FFFF;
// CSS escapes take at most six hex digits.
constexpr int kCssEscapeDigits = 6;

using Entities = std::map<std::string, std::string, std::less<>>;

// The checks read ASCII alone (digits, letters, punctuation): any other
// character stands as one byte that is none of them.
constexpr char kOtherCharacter = char(0x80);

void appendCharacter(std::string& out, std::uint32_t code)
{
    out += code < 0x80 ? char(code) : kOtherCharacter;
}

bool isSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The code point of a numeric reference's body ("#49", "#x31"), or false.
bool numericReference(std::string_view body, std::uint32_t& code)
{
    if (body.size() < 2 || body[0] != '#')
        return false;
    bool const hex = body[1] == 'x' || body[1] == 'X';
    std::string_view const digits = body.substr(hex ? 2 : 1);
    if (digits.empty())
        return false;
    std::uint64_t value = 0;
    for (char c : digits) {
        int const digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : hex && std::isxdigit(static_cast<unsigned char>(c))
                              ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                              : -1;
        if (digit < 0)
            return false;
        value = value * (hex ? 16 : 10) + std::uint64_t(digit);
        if (value > kLastCodePoint)
            return false;
    }
    code = std::uint32_t(value);
    return true;
}

// The document's own entities, general and parameter ones (the latter under
// "%name"), from their declarations: <!ENTITY name "value"> and
// <!ENTITY % name 'value'>. External ones, which the rasteriser does not
// load, stand for nothing. The search goes on after a value, so the text is
// read once; a declaration a parameter entity spells out is found in the
// pass after the one that put it in. False when the values would pass the
// bound on the decoded text.
bool readDeclarations(std::string_view text, Entities& entities, std::size_t& valueBytes)
{
    constexpr std::string_view kDeclaration = "<!ENTITY";
    bool unclosedDouble = false;
    bool unclosedSingle = false;
    // Where the search for the next declaration goes on after the one at `at`.
    auto declare = [&](std::size_t at) -> std::size_t {
        std::size_t i = at + kDeclaration.size();
        auto skipSpace = [&] {
            while (i < text.size() && isSpace(text[i]))
                ++i;
        };
        skipSpace();
        std::string key;
        if (i < text.size() && text[i] == '%') {
            key = "%";
            ++i;
            skipSpace();
        }
        // A name longer than a reference can be is never referred to.
        std::size_t const nameFrom = i;
        while (i < text.size() && i - nameFrom <= kLongestReference && !isSpace(text[i]) && text[i] != '"' &&
               text[i] != '\'' && text[i] != '>')
            ++i;
        if (i == nameFrom || i - nameFrom > kLongestReference)
            return i;
        key.append(text.substr(nameFrom, i - nameFrom));
        skipSpace();
        if (i >= text.size() || (text[i] != '"' && text[i] != '\''))
            return i;
        // A quote that closes nowhere after here closes nowhere after any
        // later declaration either: each is looked for to the end once.
        bool& unclosed = text[i] == '"' ? unclosedDouble : unclosedSingle;
        std::size_t const end = unclosed ? std::string_view::npos : text.find(text[i], i + 1);
        if (end == std::string_view::npos) {
            unclosed = true;
            return i + 1;
        }
        // The first declaration of a name is the one XML keeps.
        if (entities.find(key) == entities.end()) {
            valueBytes += end - i - 1;
            if (valueBytes > kMostDecodedSvgBytes)
                return std::string_view::npos;
            entities.emplace(std::move(key), std::string(text.substr(i + 1, end - i - 1)));
        }
        return end + 1;
    };
    for (std::size_t at = text.find(kDeclaration); at != std::string_view::npos;) {
        std::size_t const next = declare(at);
        if (next == std::string_view::npos)
            return false;
        at = text.find(kDeclaration, next);
    }
    return true;
}

// One pass of reference replacement: character references, the predefined
// entities and the document's own. False when the text would pass the
// bound.
bool replaceReferences(std::string_view text, Entities const& entities, std::string& out)
{
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char const c = text[i];
        // Only as far as a reference can reach: a text of many '&' and no
        // ';' is read once, not once for each of them.
        std::size_t const close =
            c == '&' || c == '%' ? text.substr(i + 1, kLongestReference).find(';') : std::string_view::npos;
        std::size_t const end = close == std::string_view::npos ? close : i + 1 + close;
        if (end == std::string_view::npos) {
            out += c;
            continue;
        }
        std::string_view const body = text.substr(i + 1, end - i - 1);
        std::uint32_t code = 0;
        std::string key = c == '%' ? "%" : "";
        key.append(body);
        if (c == '&' && numericReference(body, code)) {
            appendCharacter(out, code);
        } else if (c == '&' && body == "lt") {
            out += '<';
        } else if (c == '&' && body == "gt") {
            out += '>';
        } else if (c == '&' && body == "amp") {
            out += '&';
        } else if (c == '&' && body == "quot") {
            out += '"';
        } else if (c == '&' && body == "apos") {
            out += '\'';
        } else if (auto const found = entities.find(key); found != entities.end()) {
            if (out.size() + found->second.size() > kMostDecodedSvgBytes)
                return false;
            out += found->second;
        } else {
            out += c;
            continue;
        }
        i = end;
        if (out.size() > kMostDecodedSvgBytes)
            return false;
    }
    return true;
}

// CSS escapes: a backslash and up to six hex digits (and one space after
// them) stand for that code point, a backslash and any other character for
// the character, and a backslash before a line end for nothing.
std::string replaceCssEscapes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        std::size_t j = i + 1;
        std::uint32_t code = 0;
        int digits = 0;
        while (j < text.size() && digits < kCssEscapeDigits && std::isxdigit(static_cast<unsigned char>(text[j]))) {
            char const h = char(std::tolower(static_cast<unsigned char>(text[j])));
            code = code * 16 + std::uint32_t(std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : h - 'a' + 10);
            ++digits;
            ++j;
        }
        if (digits > 0) {
            appendCharacter(out, code);
            if (j < text.size() && isSpace(text[j]))
                ++j;
            i = j - 1;
        } else if (text[j] == '\n') {
            i = j;
        } else {
            out += text[j];
            i = j;
        }
    }
    return out;
}

} // namespace

DecodedSvg decodeSvgText(std::string_view text)
{
    DecodedSvg decoded;
    std::string current(text);
    std::string next;
    Entities entities;
    // Each pass replaces one level: a reference in an entity's value is
    // replaced in the pass after the one that put the value in, and a
    // declaration an entity spells out counts from then on.
    bool settled = false;
    std::size_t valueBytes = 0;
    for (int depth = 0; depth <= kMostSvgEntityDepth && !settled; ++depth) {
        if (!readDeclarations(current, entities, valueBytes) || !replaceReferences(current, entities, next)) {
            char buffer[160];
            std::snprintf(buffer, sizeof buffer, "The SVG text's entities expand past %zu bytes.",
                          kMostDecodedSvgBytes);
            decoded.problem = buffer;
            return decoded;
        }
        settled = next == current;
        current.swap(next);
    }
    if (!settled) {
        char buffer[160];
        std::snprintf(buffer, sizeof buffer, "The SVG text's entities stand for entities more than %d deep.",
                      kMostSvgEntityDepth);
        decoded.problem = buffer;
        return decoded;
    }
    decoded.text = replaceCssEscapes(current);
    for (char& c : decoded.text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return decoded;
}

} // namespace tq::quelt_sdk::impl
