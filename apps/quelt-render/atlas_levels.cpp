#include "atlas_levels.h"

#include <cmath>

namespace quelt_render::atlas {

namespace {

// samples(level) = A·e^(B·level) − C, rounded up: 1 sample at level 1,
// about a million at level 99. The integrator itself counts by this curve.
constexpr double kScale = 15.262480865371288;
constexpr double kGrowth = 0.11090129024636576;
constexpr double kOffset = 16.05253505031644;

} // namespace

unsigned long long samplesOfLevel(int level)
{
    if (level >= kEndlessLevel)
        return 0;
    if (level < kFirstLevel)
        level = kFirstLevel;
    return static_cast<unsigned long long>(std::ceil(std::exp(level * kGrowth) * kScale - kOffset));
}

int levelFor(unsigned long long samplesPerPixel)
{
    for (int level = kFirstLevel; level < kEndlessLevel; ++level) {
        if (samplesOfLevel(level) >= samplesPerPixel)
            return level;
    }
    return kEndlessLevel;
}

} // namespace quelt_render::atlas
