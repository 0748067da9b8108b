#pragma once

// A stage of levels p0 to p<levels>, each but the last holding two point
// instancers that name the next: 2^k chains of instancers reach p<k> from
// p0 alone. A walk per chain would never end at the depths the tests use.

#include <string>

namespace usd_import_test {

// lastBody is what the last level holds.
inline std::string instancerFanStage(int levels, std::string const& lastBody)
{
    std::string body;
    for (int k = 0; k < levels; ++k) {
        std::string const next = "</p" + std::to_string(k + 1) + ">";
        body += "def Xform \"p" + std::to_string(k) + "\" {\n" +
                "    def PointInstancer \"i1\" { rel prototypes = " + next + " }\n" +
                "    def PointInstancer \"i2\" { rel prototypes = " + next + " }\n}\n";
    }
    return body + "def Xform \"p" + std::to_string(levels) + "\" {\n" + lastBody + "}\n";
}

// The prims counted once per chain, as the walk's progress and the analysis
// count them, when the last level counts lastPrims: the pseudo-root, each
// level on the stage, then each level's prototype walks, one walk of p<k>
// counting itself and two walks of p<k+1>.
inline double instancerFanPrimsCounted(int levels, double lastPrims)
{
    double perChain = lastPrims;
    double total = 1.0 + lastPrims;
    for (int k = levels - 1; k >= 0; --k) {
        total += 1.0 + 2.0 * perChain;
        perChain = 1.0 + 2.0 * perChain;
    }
    return total;
}

} // namespace usd_import_test
