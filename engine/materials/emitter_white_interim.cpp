// Stand-in for the white emission reference. Until the RGB-to-spectrum
// conversion exists, white is an equal-energy spectrum of 1 over 256 bins
// from 380 to 725 nm instead of the sRGB emission basis of RGB (1, 1, 1); its
// luminous value uses the same photopic approximation as the real one. The
// unit scales are therefore right relative to each other but not yet in
// absolute terms.

#include "engine/materials/emitter.h"

#include <cmath>

namespace tq::quelt {

WhiteReference whiteEmissionReference()
{
    constexpr unsigned bins = 256;
    constexpr double first = 380.0;
    constexpr double last = 725.0;
    float sum = 0.f;
    for (unsigned i = 0; i < bins; ++i) {
        float const lambda = static_cast<float>(first + (i + 0.5) * (last - first) / bins);
        float const x = lambda * 0.001f - 0.559f;
        sum += 1.019f * std::exp(-285.4f * x * x);
    }
    float const luminous = 683.f * static_cast<float>(last - first) * (sum / bins);
    return WhiteReference{last - first, double(luminous)};
}

} // namespace tq::quelt
