// The procedural terrain of grid geometry without a height image: white
// noise filtered in the frequency domain by a Gaussian centred on frequency
// zero, which keeps the broad hills and removes the fine grain.

#include "engine/geometry/height_map.h"

#include "engine/images/bivariate_normal.h"
#include "engine/images/fft.h"

#include "core/math/tq_random.h"

#include <cmath>
#include <cstdint>

namespace tq::quelt {

namespace {

// The filter's deviation is three times the asked one, in frequency bins.
constexpr float kSigmaSpread = 3.0f;
// The noise generator starts every stream at the same state.
constexpr unsigned long long kNoiseSeed = 1;

} // namespace

void HeightMap::createGaussian(unsigned width, unsigned height, unsigned stream, float low, float high, float sigma,
                               float aspect)
{
    heights.free();
    if (!impl::isPowerOfTwo(width) || !impl::isPowerOfTwo(height))
        return;
    uint2 const size{width, height};
    Vector2d<ComplexF, true> noise, filtered;
    if (!noise.create(size) || !filtered.create(size))
        return;

    PcgRng rng(stream, kNoiseSeed);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            noise(x, y) = ComplexF{rng.uniformFloat(), 0.0f};
    if (!FFT::Compute2D(noise, FFT::Forward) || !FFT::Shift(filtered, noise))
        return;

    BivariateNormal filter;
    float const spread = (kSigmaSpread * sigma) * (kSigmaSpread * sigma);
    filter.set(float2{float(width / 2), float(height / 2)}, spread, 0.0f, aspect * spread);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            auto const g = float(filter.evaluateUnnormalized(float2{float(x), float(y)}, 1.0f));
            ComplexF& c = filtered(x, y);
            c = ComplexF{c.re * g, c.im * g};
        }
    }
    // The spectrum is transformed back still shifted: that multiplies each
    // texel by ±1, which the magnitude removes.
    if (!FFT::Compute2D(filtered, FFT::Inverse))
        return;

    if (!heights.create(size))
        return;
    float const range = high - low;
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            ComplexF const c = filtered(x, y);
            double const magnitude = std::sqrt(double(c.re) * c.re + double(c.im) * c.im);
            heights(x, y) = float(double(low) + double(range) * magnitude);
        }
    }
}

} // namespace tq::quelt
