#pragma once

// The Atlas integrator's low-discrepancy sample source. One shared table of
// 64 dimension pairs, each 4096 points stratified on a 64 x 64 grid (every
// aligned run of 4^k points covers the 2^k x 2^k grid once, k = 1 to 6), and
// one 32-bit seed per pixel. A worker's sampler walks a pair's sequence from
// an offset that a per-pixel hash moves at every draw, so successive samples
// of a pixel take successive points of each pair while neighbouring pixels
// and dimensions stay uncorrelated; a uniform offset inside the cell gives
// each value its low bits. For the light path the sampler turns to plain
// PCG32 numbers.
//
// The table is read-only once built. A pixel's seed is read and replaced
// only by the worker sampling that pixel, and a pixel is sampled by one
// worker at a time.

#include "core/containers/quelt_arrays.h"
#include "core/containers/tq_vector.h"
#include "engine/images/rng.h"
#include "engine/sampling/random_manager.h"

#include <cstddef>
#include <cstdint>

namespace tq::quelt {

// The embedded point block: 64 raw blocks of the core file layer, one per
// dimension pair, each 4096 pairs of unsigned 16-bit grid coordinates (x, y).
// Expanded on first use and kept; empty when it cannot be expanded.
ds::Vector<unsigned char> const& data_qmc_4096_64();

class LdsSystemTiki2 {
public:
    static constexpr std::uint32_t kPairs = 64;
    static constexpr std::uint32_t kPoints = 4096;
    static constexpr std::uint32_t kTableSize = kPairs * kPoints;
    static constexpr std::uint32_t kGrid = 64;
    // Grid coordinate to value: the float just below 1/64, so that the top
    // cell stays below 1 with its offset.
    static constexpr float kCellSize = 0.015624998f;
    // The pixel seeds' generator: stream and the multiplier of PCG32.
    static constexpr std::uint64_t kSeedStream = 0x119A1B7793D0ull;

    class Sampler final : public RandomManager {
    public:
        static constexpr std::uint32_t kNoLightSample = 0xFFFFFFFFu;
        // Every draw moves the table offset by this hash step.
        static constexpr std::uint32_t kScrambleStep = 0xB5262C85u;

        // The table point a draw takes for sample n under the draw's
        // scramble: a bijection of n's low 12 bits keyed by the scramble, so
        // one pixel's 4096 samples take every point of a pair once. The
        // points of each pair are ordered so that neighbouring indices
        // alternate halves: offsetting n alone would tie the draws of every
        // dimension of a sample to n's low bits (the emitter choice of
        // direct lighting to the point on the emitter, for one), and each
        // pixel would converge to its own biased value.
        static std::uint32_t tableIndex(std::uint32_t scramble, std::uint32_t n) noexcept;

        std::uint32_t uniformUint() override;
        // In [0, n), without bias (a PCG32 draw).
        std::uint32_t uniformUint(unsigned int n) override;
        double uniformDouble() override;
        double2 uniformDouble2() override;
        float uniformFloat() override;
        float2 uniformFloat2() override;
        float uniformRandomFloat() override;
        float2 uniformRandomFloat2() override;
        double uniformRandomDouble() override;
        double2 uniformRandomDouble2() override;

        // Binds the sampler to the tables for worker `worker`; `emitters`
        // is not read.
        void initialize(LdsSystemTiki2& tables, unsigned int worker, unsigned int emitters);
        // Starts sample n of a pixel: seed, jitter, lens, time and sequence
        // point. A pixel takes a new seed at samples 0, 4096, 8192, ...
        void initializePixel(uint2 pixel, unsigned int n);
        // Turns to plain numbers and draws the light path's start values;
        // the arguments are not read.
        void initializeRadiance(uint2 pixel, unsigned int n);

        LdsSystemTiki2* system = nullptr; // not owned
        double2 lensSample{0.0, 0.0};
        double2 sequencePoint{0.0, 0.0};
        double timeSample = 0.0;
        float2 pixelJitter{0.0f, 0.0f};
        std::uint32_t scramble = 0;
        std::uint32_t sampleIndex = 0;
        // 0, or 0x8000 | the pair whose y the next one-dimensional draw gives.
        std::uint16_t pendingHalf = 0;
        // The next pair, used modulo 64.
        std::uint16_t dimension = 0;
        double2 lightSamples[3] = {{0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}};
        double lightSample = 0.0;
        std::uint32_t lightCounter = kNoLightSample;
        Rng rng;
        bool useTable = true;

    private:
        // The table point of the pair at the draw's offset.
        float2 const& point(std::uint32_t pair);
    };

    // The tables for an image and a render host. False, with an error
    // logged and the point table left empty, when the embedded block is
    // damaged or memory runs out.
    bool create(uint2 resolution, unsigned int host);
    // The point table from a block of 64 raw blocks. Every block is checked
    // (header, sizes, content, coordinates inside the grid) before the
    // table changes; false, the table empty, at the first fault.
    bool readPointTable(unsigned char const* blocks, std::size_t size);

    Vector2d<unsigned int, true> pixelSeeds;
    Vector<float2, true> table;
    std::uint32_t hostId = 0;
    Rng rng;
};

} // namespace tq::quelt
