#include "quelt_sdk/scenefile/closest_name.h"

#include <algorithm>
#include <vector>

namespace tq::quelt_sdk::impl {

namespace {

// Names longer than this are not typed by hand; comparing them would only
// cost time on hostile files.
constexpr std::size_t kLongestComparedName = 256;

std::size_t allowedEdits(std::size_t length)
{
    if (length <= 5)
        return 1;
    return length <= 8 ? 2 : 3;
}

} // namespace

std::size_t nameDistance(String const& a, String const& b)
{
    std::size_t const n = a.len();
    std::size_t const m = b.len();
    // Three rows of the optimal-string-alignment table: a swap looks two back.
    std::vector<std::size_t> before(m + 1), previous(m + 1), current(m + 1);
    for (std::size_t j = 0; j <= m; ++j)
        previous[j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        current[0] = i;
        char const ai = String::toLower(a[i - 1]);
        for (std::size_t j = 1; j <= m; ++j) {
            char const bj = String::toLower(b[j - 1]);
            std::size_t const cost = ai == bj ? 0 : 1;
            std::size_t best = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && ai == String::toLower(b[j - 2]) && String::toLower(a[i - 2]) == bj)
                best = std::min(best, before[j - 2] + 1);
            current[j] = best;
        }
        before.swap(previous);
        previous.swap(current);
    }
    return previous[m];
}

String closestName(String const& name, StringVector const& candidates)
{
    if (name.isEmpty() || name.len() > kLongestComparedName)
        return String();
    std::size_t const allowed = allowedEdits(name.len());
    String best;
    std::size_t bestDistance = allowed + 1;
    for (String const& candidate : candidates) {
        std::size_t const lengthGap = candidate.len() > name.len() ? candidate.len() - name.len()
                                                                   : name.len() - candidate.len();
        // The length gap alone is a lower bound of the distance.
        if (lengthGap >= bestDistance || candidate.len() > kLongestComparedName)
            continue;
        if (candidate == name)
            continue;
        // A name that differs only in case is the best hint there is.
        std::size_t const d = nameDistance(name, candidate);
        if (d >= bestDistance)
            continue;
        best = candidate;
        bestDistance = d;
    }
    return best;
}

} // namespace tq::quelt_sdk::impl
