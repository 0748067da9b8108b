#include "quelt_sdk/svg/svg_dash_bound.h"

#include "quelt_sdk/svg/svg_text_decode.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tq::quelt_sdk::impl {

namespace {

constexpr std::string_view kDashArray = "stroke-dasharray";
// The path commands, in the lower case of the decoded text.
constexpr char kPathCommands[] = "mzlhvcsqta";
// An encoded image's text holds digits that are no numbers of the drawing.
constexpr std::string_view kDataUri = "data:";

bool startsNumber(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+';
}

bool isLetter(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

// Whether a number may start at `at`: not inside a number, a name ("icon2")
// or a colour ("#000"), but after a path command, which needs no space
// before its first number ("l100").
bool startsToken(std::string_view text, std::size_t at)
{
    if (at == 0)
        return true;
    char const before = text[at - 1];
    if (std::isdigit(static_cast<unsigned char>(before)) || before == '_' || before == '#')
        return false;
    if (!isLetter(before))
        return true;
    bool const command = std::string_view(kPathCommands).find(before) != std::string_view::npos;
    return command && (at < 2 || !isLetter(text[at - 2]));
}

// The number at `at` (its length in `used`), or false.
bool numberAt(std::string_view text, std::size_t at, double& value, std::size_t& used)
{
    if (!startsToken(text, at))
        return false;
    std::size_t end = at;
    if (end < text.size() && (text[end] == '-' || text[end] == '+'))
        ++end;
    std::size_t const digitsFrom = end;
    while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.'))
        ++end;
    if (end == digitsFrom)
        return false;
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t e = end + 1;
        if (e < text.size() && (text[e] == '-' || text[e] == '+'))
            ++e;
        if (e < text.size() && std::isdigit(static_cast<unsigned char>(text[e]))) {
            while (e < text.size() && std::isdigit(static_cast<unsigned char>(text[e])))
                ++e;
            end = e;
        }
    }
    std::string const token(text.substr(at, end - at));
    char* stop = nullptr;
    value = std::strtod(token.c_str(), &stop);
    used = end - at;
    // Past the range of a double it is infinite, and still a number: a
    // coordinate that large makes the bound infinite too.
    return stop != token.c_str();
}

// Whether a dash length's unit is a fixed one, at least a user unit long
// (none, px, in, cm, mm, pt, pc). The others (%, em, ex, ...) scale by the
// viewport or a font size the document may make as small as it likes, or
// are shorter than a user unit (q).
bool fixedUnit(std::string_view unit)
{
    return unit.empty() || unit == "px" || unit == "in" || unit == "cm" || unit == "mm" || unit == "pt" ||
           unit == "pc";
}

struct Pattern {
    double period = 0.0;   // of its fixed lengths
    bool relative = false; // some length has a unit of the others
};

// The dash pattern stated after `at` (an attribute's value or a style
// declaration): the sum of its lengths, twice that for an odd count (the
// list repeats); 0 for none or "none". A CSS comment inside it is skipped.
// It ends where the next pattern begins at the latest, so that the text is
// read once however many patterns it states.
Pattern patternAt(std::string_view whole, std::size_t at, std::size_t next)
{
    std::string_view const text = whole.substr(0, next);
    std::size_t i = at;
    while (i < text.size() && (std::isspace(static_cast<unsigned char>(text[i])) || text[i] == '=' ||
                               text[i] == ':' || text[i] == '"' || text[i] == '\''))
        ++i;
    Pattern pattern;
    double sum = 0.0;
    int count = 0;
    while (i < text.size() && text[i] != '"' && text[i] != '\'' && text[i] != ';' && text[i] != '>' &&
           text[i] != '}') {
        if (text.compare(i, 2, "/*") == 0) {
            std::size_t const end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? text.size() : end + 2;
            continue;
        }
        double value = 0.0;
        std::size_t used = 0;
        if (startsNumber(text[i]) && numberAt(text, i, value, used)) {
            i += used;
            std::size_t const unitFrom = i;
            while (i < text.size() && (std::isalpha(static_cast<unsigned char>(text[i])) || text[i] == '%'))
                ++i;
            ++count;
            if (fixedUnit(text.substr(unitFrom, i - unitFrom)))
                sum += std::fabs(value);
            else if (value != 0.0)
                pattern.relative = true;
        } else {
            ++i;
        }
    }
    pattern.period = count % 2 == 1 ? 2.0 * sum : sum;
    return pattern;
}

// How many elements of the local name `name` the text holds, with or
// without a namespace prefix ("<use", "<svg:use").
double elementCount(std::string_view text, std::string_view name)
{
    double count = 0.0;
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        std::size_t end = at + 1;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == ':' ||
                                     text[end] == '_' || text[end] == '-' || text[end] == '.'))
            ++end;
        std::string_view const qualified = text.substr(at + 1, end - at - 1);
        std::size_t const colon = qualified.rfind(':');
        if ((colon == std::string_view::npos ? qualified : qualified.substr(colon + 1)) == name)
            count += 1.0;
    }
    return count;
}

} // namespace

SvgDashBound svgDashBound(std::string_view raw)
{
    SvgDashBound bound;
    // What the parsers read, not the bytes: references and escapes could
    // spell out a pattern or a number the raw text does not show.
    DecodedSvg const decoded = decodeSvgText(raw);
    if (!decoded.problem.empty()) {
        bound.unbounded = decoded.problem;
        return bound;
    }
    std::string_view const text = decoded.text;
    double shortest = std::numeric_limits<double>::infinity();
    bool dashed = false;
    for (std::size_t at = text.find(kDashArray); at != std::string_view::npos;) {
        std::size_t const next = text.find(kDashArray, at + kDashArray.size());
        Pattern const pattern = patternAt(text, at + kDashArray.size(), next);
        at = next;
        if (pattern.relative && pattern.period == 0.0) {
            bound.unbounded = "The SVG text dashes its strokes by relative lengths (%, em, ex) alone, whose "
                              "dashes cannot be counted before they are drawn.";
            return bound;
        }
        if (pattern.period > 0.0) {
            dashed = true;
            shortest = std::min(shortest, pattern.period);
        }
    }
    // An infinite dash covers every stroke whole: nothing is cut.
    if (!dashed || !std::isfinite(shortest))
        return bound;
    // Glyph outlines are as long as the font sizes, which relative sizes
    // compound level by level: nothing in the text bounds them.
    if (elementCount(text, "text") > 0.0) {
        bound.unbounded = "The SVG text dashes its strokes and holds text, whose outlines' dashes cannot be "
                          "counted before they are drawn.";
        return bound;
    }
    // Every segment of every path spans at most twice the largest number
    // on each axis, and takes at least two numbers.
    double largest = 0.0;
    double numbers = 0.0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, kDataUri.size(), kDataUri) == 0) {
            i = std::min(text.find_first_of("\"')", i), text.size());
            continue;
        }
        double value = 0.0;
        std::size_t used = 0;
        if (startsNumber(text[i]) && numberAt(text, i, value, used)) {
            largest = std::max(largest, std::fabs(value));
            numbers += 1.0;
            i += used - 1;
        }
    }
    double const length = numbers / 2.0 * 2.0 * std::sqrt(2.0) * largest;
    // Each drawing of an element follows a different set of the <use>
    // elements that lead to it, so it is drawn at most 2^uses times; a
    // marker is drawn at most once at each vertex (at most one for each
    // number) of every drawing of a path.
    double const drawings = std::ldexp(1.0, int(std::min(elementCount(text, "use"), 1024.0))) *
                            std::pow(1.0 + numbers, elementCount(text, "marker"));
    bound.dashes = length / shortest * drawings;
    return bound;
}

std::string svgDashProblem(std::string_view text)
{
    SvgDashBound const bound = svgDashBound(text);
    if (!bound.unbounded.empty())
        return bound.unbounded;
    if (!(bound.dashes > kMostSvgDashes))
        return std::string();
    char buffer[160];
    std::snprintf(buffer, sizeof buffer,
                  "The SVG text's dashed strokes could make %.3g dashes, more than the %.0f it may.", bound.dashes,
                  kMostSvgDashes);
    return buffer;
}

} // namespace tq::quelt_sdk::impl
