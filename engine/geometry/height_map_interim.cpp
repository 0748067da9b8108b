// Stand-in terrain generator: a plain sum of smoothed random octaves of the
// asked size, the same for the same seed; not the final generator, and a
// warning once per render says so.

#include "engine/geometry/height_map.h"

#include "core/system/tq_log_once.h"

#include <cmath>
#include <cstdint>

namespace tq::quelt {

namespace {

// Scrambles 64 bits with wrapping unsigned arithmetic. Each step can be inverted, so different
// inputs never give the same output.
std::uint64_t mix(std::uint64_t x) noexcept
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// A value in [-1, 1] for lattice point (i, j) of an octave.
float lattice(std::uint64_t seed, std::int64_t i, std::int64_t j) noexcept
{
    // The point is hashed before the seed enters, and i and j are combined unequally, so (1, 2)
    // and (2, 1) get different values.
    std::uint64_t const h = mix(seed ^ mix(static_cast<std::uint64_t>(i) * 0x100000001b3ull ^
                                           static_cast<std::uint64_t>(j)));
    // The top 24 bits fit a float exactly; dividing by 2^23 gives [0, 2), so the result reaches -1
    // but stays just below 1.
    return static_cast<float>(h >> 40) / static_cast<float>(1ull << 23) - 1.f;
}

float smooth(float t) noexcept
{
    // Maps 0 to 0 and 1 to 1 with zero slope at both ends, so neighbouring cells join without a
    // crease.
    return t * t * (3.f - 2.f * t);
}

float noise(std::uint64_t seed, float x, float y) noexcept
{
    float const fx = std::floor(x), fy = std::floor(y);
    auto const i = static_cast<std::int64_t>(fx);
    auto const j = static_cast<std::int64_t>(fy);
    float const u = smooth(x - fx), v = smooth(y - fy);
    float const a = lattice(seed, i, j), b = lattice(seed, i + 1, j);
    float const c = lattice(seed, i, j + 1), d = lattice(seed, i + 1, j + 1);
    // Blends along x on both cell edges, then along y between the two results.
    return (a + (b - a) * u) + ((c + (d - c) * u) - (a + (b - a) * u)) * v;
}

} // namespace

void HeightMap::createGaussian(unsigned width, unsigned height, unsigned seed, float base, float amplitude,
                               float scale, float roughness)
{
    static LogOnce notice;
    notice.warning("Grid surfaces without an image get a stand-in terrain of plain random octaves, not the "
                   "terrain generator's.");
    if (!heights.create(uint2{width, height}))
        return;
    float const cells = scale > 1.f ? scale : 1.f;
    // A roughness of 4 gives each octave a quarter of the previous weight; at 1 or below the
    // weight halves.
    float const falloff = roughness > 1.f ? 1.f / roughness : 0.5f;
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            // Both axes share the frequency taken from the width, so lattice cells are square.
            // Width 256 and scale 4 give 1/64, one cell per 64 texels; the sixth octave has one
            // per 2.
            float sum = 0.f, weight = 1.f, frequency = cells / static_cast<float>(width > 0 ? width : 1);
            for (unsigned octave = 0; octave < 6; ++octave) {
                sum += weight * noise(seed + octave, static_cast<float>(x) * frequency,
                                      static_cast<float>(y) * frequency);
                weight *= falloff;
                frequency *= 2.f;
            }
            // The weights are not normalised: with a falloff of 0.5 they add up to 1.96875, so
            // heights can stray almost twice the amplitude from base.
            heights.data[static_cast<std::size_t>(y) * width + x] = base + amplitude * sum;
        }
    }
}

} // namespace tq::quelt
