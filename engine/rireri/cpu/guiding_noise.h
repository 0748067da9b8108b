#pragma once

// Sampling by image noise. The viewport keeps the pixels of the render region
// that still take samples and the tables that spread each pixel's samples
// evenly over the eight noise-level images; its estimator compares, after
// tone mapping, the eight independent estimates of every alive pixel, keeps a
// small convergence level per pixel that also depends on its neighbours, and
// stops pixels whose whole neighbourhood has converged (or restarts stopped
// ones when a neighbour falls back).
//
// Everything here runs on the solver thread while the path threads sleep; the
// two parallel passes of an update use the solver's region pool.

#include "core/containers/quelt_arrays.h"
#include "engine/threads/thread_pool.h"

#include <cstdint>

namespace tq::quelt {

class ImageFloat;
class ImageFloat3;
class Tonemapping;
class ColorGradient;

namespace rireri::cpu::guiding {

class SensorNoise {
public:
    // Level-byte layout: bits 0-2 the streak, bits 3-5 the level.
    static constexpr std::uint8_t kStopped = 0x36;   // level 6, streak 6
    static constexpr std::uint8_t kRestarted = 0x2D; // level 5, streak 5
    static constexpr std::uint8_t kLeftZero = 0x09;  // level 1, streak 1
    static constexpr unsigned kCandidates = 4096;
    static constexpr float kThresholds[16] = {
        0.10999999f, 0.11608426f, 0.12738836f, 0.14453584f, 0.16834335f, 0.19967824f,
        0.2392539f,  0.28738073f, 0.3437188f,  0.40711436f, 0.47558802f, 0.54651296f,
        0.616958f,   0.6840996f,  0.74559855f, 0.79984236f,
    };

    static std::uint8_t levelOf(std::uint8_t b) noexcept { return (b >> 3) & 7u; }
    static std::uint8_t streakOf(std::uint8_t b) noexcept { return b & 7u; }
    static std::uint8_t makeByte(unsigned level, unsigned streak) noexcept
    {
        return static_cast<std::uint8_t>((level << 3) | streak);
    }

    // The visible noise of one pixel from the four-cell sums of its eight
    // noise-level images, its sample count and its XYZ colour: 0 when the
    // eight estimates agree. A pixel without samples counts as fully noisy.
    static float PixelNoise(float const (&levelSums)[8], unsigned int samples, float3 colour,
                            Tonemapping const& tonemapping, float exposure) noexcept;

    // One adaptive step over the pixels of `vPixelsAlive`.
    void update(ThreadRegionPoolT<ThreadRegion>& pool, Vector<unsigned int, true>& vPixelsAlive,
                ImageFloat3 const& colour, Array<ImageFloat, 8u> const& noiseLevels,
                Vector2d<unsigned int, true> const& sampleCounts, Tonemapping const& tonemapping, float exposure);

    // The smallest neighbour streak (0 for a neighbour at level 0) of the
    // eight neighbours inside [lo, hi), at most 5.
    static unsigned char GetNeighbourData(Vector2d<unsigned char, true> const& levels, uint2 lo, uint2 hi,
                                          uint2 pixel);

    // Diagnostic false-colour images of the levels and of a value image.
    void generateLevelsImage(ThreadRegionPoolT<ThreadRegion>& pool, Vector2d<float3, true>& out,
                             ColorGradient const* gradient) const;
    void generateGiniImage(ThreadRegionPoolT<ThreadRegion>& pool, Vector2d<float3, true>& out,
                           ImageFloat const& values, ColorGradient const* gradient) const;

    Vector2d<unsigned char, true> levels;
    Vector<unsigned int, true> vPixelsStopped;
    Vector<unsigned int, true> vPixelsRestarted;
    float thresholds[16] = {};
    std::uint64_t samplesUnconverged = 0;
    uint2 regionOrigin{0, 0};
    uint2 regionSize{0, 0};
    std::uint32_t pixelsUnconverged = 0;
    std::uint32_t changesSinceSort = 0;
    std::uint32_t maxSamples = 0xFFFFFFFFu;
    float threshold = 0.0f;
    float averageNoise = 0.0f;
};

class Viewport {
public:
    static constexpr unsigned kPickEntries = 524288;

    // Resets the viewport for a render of the region [regionOrigin,
    // regionOrigin + regionSize) of a fullSize image. The count and the
    // switches select records nothing reads; they are accepted and ignored.
    // False when a table cannot be allocated.
    bool create(uint2 fullSize, uint2 regionOrigin, uint2 regionSize, unsigned int, bool, bool, bool);
    void randomizePickBufferSequence();

    // The noise-level image that sample `sample` of pixel `pixelIndex` goes to.
    unsigned pick(std::uint32_t sample, std::uint32_t pixelIndex) const noexcept
    {
        return pickBuffer[pickEntry(sample, pixelIndex)];
    }
    // Asks for the entry pick reads: the pixels' offsets scatter their
    // entries over the whole half-megabyte table.
    [[gnu::always_inline]] void prefetchPick(std::uint32_t sample, std::uint32_t pixelIndex) const noexcept
    {
        __builtin_prefetch(&pickBuffer[pickEntry(sample, pixelIndex)]);
    }

    static unsigned int ComputeMaxTotalSamples(ThreadRegionPoolT<ThreadRegion>& pool,
                                               Vector2d<unsigned int, true> const& sampleCounts);
    static void GenerateTotalSamplesImage(ThreadRegionPoolT<ThreadRegion>& pool, Vector2d<float3, true>& out,
                                          Vector2d<unsigned int, true> const& sampleCounts,
                                          ColorGradient const* gradient, unsigned int maxSamples);

    Vector<unsigned int, true> vPixelsAlive;
    SensorNoise sensorNoise;
    std::uint64_t rngState = 0xea1b84321029ee21ull;
    std::uint64_t rngIncrement = 0xb47c73972972b7b7ull;
    Vector<unsigned char, true> pickBuffer;
    Vector<unsigned short, true> pickOffsets;
    uint2 fullSize{0, 0};

private:
    std::uint32_t pickEntry(std::uint32_t sample, std::uint32_t pixelIndex) const noexcept
    {
        return (sample + 8u * pickOffsets[pixelIndex]) % kPickEntries;
    }
};

} // namespace rireri::cpu::guiding
} // namespace tq::quelt
