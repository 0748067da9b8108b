#include "quelt_sdk/svg/svg_dash_bound.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tq::quelt_sdk::impl {

namespace {

constexpr std::string_view kDashArray = "stroke-dasharray";

bool startsNumber(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+';
}

// The number at `at` (its length in `used`), or false. Only a number that
// starts a token counts: digits inside a name or an encoded image do not.
bool numberAt(std::string_view text, std::size_t at, double& value, std::size_t& used)
{
    if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_' ||
                   text[at - 1] == '#'))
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
    return stop != token.c_str() && std::isfinite(value);
}

// The period of the dash pattern stated after `at` (an attribute's value
// or a style declaration): the sum of its lengths, twice that for an odd
// count (the list repeats); 0 for none or "none".
double patternPeriod(std::string_view text, std::size_t at)
{
    std::size_t i = at;
    while (i < text.size() && (std::isspace(static_cast<unsigned char>(text[i])) || text[i] == '=' ||
                               text[i] == ':' || text[i] == '"' || text[i] == '\''))
        ++i;
    double sum = 0.0;
    int count = 0;
    while (i < text.size() && text[i] != '"' && text[i] != '\'' && text[i] != ';' && text[i] != '>' &&
           text[i] != '}') {
        double value = 0.0;
        std::size_t used = 0;
        if (startsNumber(text[i]) && numberAt(text, i, value, used)) {
            sum += std::fabs(value);
            ++count;
            i += used;
        } else {
            ++i;
        }
    }
    return count % 2 == 1 ? 2.0 * sum : sum;
}

} // namespace

double svgDashBound(std::string_view text)
{
    double shortest = std::numeric_limits<double>::infinity();
    bool dashed = false;
    for (std::size_t at = text.find(kDashArray); at != std::string_view::npos;
         at = text.find(kDashArray, at + kDashArray.size())) {
        double const period = patternPeriod(text, at + kDashArray.size());
        if (period > 0.0) {
            dashed = true;
            shortest = std::min(shortest, period);
        }
    }
    if (!dashed)
        return 0.0;
    // Every segment of every path spans at most twice the largest number
    // on each axis, and takes at least two numbers.
    double largest = 0.0;
    double numbers = 0.0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        double value = 0.0;
        std::size_t used = 0;
        if (startsNumber(text[i]) && numberAt(text, i, value, used)) {
            largest = std::max(largest, std::fabs(value));
            numbers += 1.0;
            i += used - 1;
        }
    }
    double const length = numbers / 2.0 * 2.0 * std::sqrt(2.0) * largest;
    return length / shortest;
}

std::string svgDashProblem(std::string_view text)
{
    double const dashes = svgDashBound(text);
    if (!(dashes > kMostSvgDashes))
        return std::string();
    char buffer[160];
    std::snprintf(buffer, sizeof buffer,
                  "The SVG text's dashed strokes could make %.3g dashes, more than the %.0f it may.", dashes,
                  kMostSvgDashes);
    return buffer;
}

} // namespace tq::quelt_sdk::impl
