/*
 * Picks the candidate nearest to a misspelt name so that an error can offer it as a hint. Each
 * candidate gets an edit distance that ignores case, and a limit that grows with the name's length
 * drops those too far off. An empty result means there is no hint to give, and didYouMean passes
 * that on as empty text.
 */
#include "nearest_name.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

namespace quelt_render {

namespace {

char folded(char c)
{
    // tolower is undefined for a negative int, which a plain char above 127 can become without the
    // cast.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// The restricted edit distance (a swap of neighbours counts one edit).
std::size_t distance(std::string const& a, std::string const& b)
{
    std::size_t const n = a.size();
    std::size_t const m = b.size();
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1, 0));
    for (std::size_t i = 0; i <= n; ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            std::size_t const cost = folded(a[i - 1]) == folded(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // With this step "sacle" is one edit from "scale"; as two substitutions it would be
            // two.
            if (i > 1 && j > 1 && folded(a[i - 1]) == folded(b[j - 2]) && folded(a[i - 2]) == folded(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

std::size_t editsAllowed(std::size_t length)
{
    constexpr std::size_t kShort = 5;
    constexpr std::size_t kMiddle = 8;
    return length <= kShort ? 1 : length <= kMiddle ? 2 : 3;
}

} // namespace

std::string nearestName(std::string const& name, std::vector<std::string> const& candidates)
{
    std::string best;
    std::size_t bestDistance = editsAllowed(name.size()) + 1;
    for (std::string const& candidate : candidates) {
        // This test minds case, so "--SPP" still gets "--spp" as a hint, at distance 0.
        if (candidate == name)
            return {};
        std::size_t const d = distance(name, candidate);
        if (d < bestDistance) {
            bestDistance = d;
            best = candidate;
        }
    }
    return best;
}

std::string didYouMean(std::string const& name, std::vector<std::string> const& candidates)
{
    std::string const nearest = nearestName(name, candidates);
    return nearest.empty() ? std::string() : " (did you mean '" + nearest + "'?)";
}

} // namespace quelt_render
