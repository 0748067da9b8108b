#pragma once

// Film grain for the finished display image: a Boolean model of disk grains
// with lognormal radii, as many per pixel as make their expected coverage
// the pixel's value.

#include "core/containers/quelt_arrays.h"

#include <cstdint>

namespace tq::quelt {

class ImageFloat;
class Rng;

class GrainFilter {
public:
    struct GuiParameters {
        float averageRadius = 0.025f; // pixels; below 0.005 grain is off
        float deviation = 0.0f;       // relative to the radius
        float chromaticity = 0.0f;    // 0 to 1
    };

    // One tile's grid of cellsPerPixel^2 cells per pixel, each 0 or 1.
    using Grid = Vector2d<unsigned char, true>;

    GrainFilter() = default;
    GrainFilter(GrainFilter const&) = delete;
    GrainFilter& operator=(GrainFilter const&) = delete;
    ~GrainFilter();

    // Nothing is held beyond the coverage table, which the destructor frees.
    void free() {}

    // Writes the grained version of `in` (at least one pixel) into `out`,
    // which already has its size. `threads` (at least 1) band threads work
    // on each tile; the result depends on the input, parameters, seed and
    // thread count only.
    void compute(Vector2d<float3, true>& out, Vector2d<float3, true> const& in, unsigned int seed,
                 unsigned int threads, GuiParameters const& parameters);

    // Internals, public for their tests.
    void precomputeAreas(Rng& rng, float radius);
    void adjustLuminance(Vector2d<float3, true>& out, Vector2d<float3, true> const& in);
    void computeTileFineGrain(ImageFloat& out, ImageFloat const& in, uint2 from, uint2 to, unsigned int seed,
                              unsigned int threads);
    void computeTileGenericGrain(ImageFloat& out, ImageFloat const& in, uint2 from, uint2 to, unsigned int seed,
                                 unsigned int threads);
    void fineGrainRegion(ImageFloat& out, ImageFloat const& in, uint2 from, unsigned int width,
                         unsigned int firstRow, unsigned int lastRow, unsigned int seed);
    void grainSplatRowRegion(Grid& grid, ImageFloat const& in, uint2 from, unsigned int width,
                             unsigned int firstRow, unsigned int lastRow, unsigned int seed);
    void finalPassRowRegion(Grid& grid, ImageFloat& out, uint2 from, unsigned int width, unsigned int firstRow,
                            unsigned int lastRow);

    float chromaticity = 0.0f;
    std::uint32_t gridBudgetMiB = 1024;
    std::uint32_t cellsPerPixel = 32;
    float averageRadius = 0.025f;
    float radiusDeviation = 0.0f;
    float minRadius = 0.03f;
    Vector<float, true> areas;
    float maxRadius = 0.0f;
    float logMean = 0.0f;
    float logDeviation = 0.0f;
    std::uint32_t maxGrains = 0;
    bool fineGrain = true;

private:
    // Logs the memory warning at most once per compute.
    void warnMemory();
    bool m_memoryWarned = false;

    // Grains of pixel (x, y) of `in`, with the pixel's generator left ready
    // to draw them.
    std::uint32_t grainCount(Rng& g, ImageFloat const& in, unsigned int x, unsigned int y,
                             unsigned int bandSeed) const;
    // Runs `job(first, last, seed)` for each band of the tile's rows on a
    // thread of its own (the calling thread when one cannot be started).
    template <class Job>
    void runBands(uint2 from, uint2 to, unsigned int seed, unsigned int threads, Job const& job);
};

} // namespace tq::quelt
