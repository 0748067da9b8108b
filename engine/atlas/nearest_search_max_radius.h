#pragma once

// Fixed-radius neighbour search over a borrowed array of points: a sparse
// uniform grid whose occupied cells are runs of an array of (cell key, point)
// entries sorted by key, found by binary search, with a coarse occupancy grid
// in front that rejects most queries far from every point with one byte
// read. Memory grows with the number of points, never with the grid, so a
// tiny radius over a large scene costs nothing extra.
//
// Built on one thread while nobody searches; afterwards any number of
// threads may search at once (searches only read).

#include "core/containers/quelt_arrays.h"

#include <cstdint>

namespace tq::quelt {

class NearestSearchMaxRadius {
public:
    struct Id {
        // A 32-bit linear cell index kept in 64 bits.
        std::uint64_t key;
        std::uint32_t index;
    };

    // A search lists at most this many points; callers give room for one
    // more, since the last slot is written over by later passing points.
    static constexpr unsigned kMaxFound = 255;
    static constexpr unsigned kIdBufferSize = 256;
    // The smallest build radius kept.
    static constexpr float kMinRadius = 1e-9f;
    // Cells per axis are limited to this before any integer conversion, so a
    // large box over a tiny radius cannot overflow them; wider cells keep
    // the search exact (a row of a search box still spans at most two).
    static constexpr double kMaxResolution = 1048576.0; // 2^20
    // The coarse grid: 1/16 divided by the radius cells per axis, within
    // these bounds.
    static constexpr float kCoarseScale = 0.0625f;
    static constexpr std::uint32_t kMinCoarse = 8;
    static constexpr std::uint32_t kMaxCoarse = 40;

    NearestSearchMaxRadius() = default;
    NearestSearchMaxRadius(NearestSearchMaxRadius const&) = delete;
    NearestSearchMaxRadius& operator=(NearestSearchMaxRadius const&) = delete;

    // Builds the grids over the current `points` for `radius`. Without
    // points the previous structures stay (searches find nothing, the point
    // count being 0); when memory runs out the search is left empty.
    void create(bool log, float radius);
    // Releases the grids; the borrowed points stay untouched.
    void free();

    // The cell of `point` in a grid of `resolution` over the box, clamped
    // into it; `outside` tells whether the point lies outside the box.
    uint3 gridCoords(bool& outside, double3 const& point, uint3 resolution) const;

    // Indices of the points strictly inside the disc of `radius` around
    // `position` and strictly closer than `maxPlaneDistance` to its plane
    // (normal `normal`), in walk order, into `ids` (room for 256); `count`
    // receives how many are listed (at most 255). `passed`, when given,
    // receives how many points passed the tests in all, listed or not.
    // `radius` must not exceed the build radius; a disc whose box leaves the
    // grid finds nothing.
    void findNearestsInDisc(unsigned* ids, unsigned& count, double3 const& position, float3 const& normal,
                            float radius, float maxPlaneDistance, unsigned* passed = nullptr) const;

    // Borrowed; its element count is the number of points.
    Vector<float3, true> const* points = nullptr;
    Vector<Id, true> entries;
    Vector<std::uint64_t, true> cellKeys;
    Vector<std::uint64_t, true> cellStarts;
    Vector<std::uint8_t, true> coarseCells;
    double3 boundsMin{0.0, 0.0, 0.0};
    double3 boundsMax{0.0, 0.0, 0.0};
    double3 inverseExtent{0.0, 0.0, 0.0};
    uint3 resolution{0, 0, 0};
    uint3 coarseResolution{0, 0, 0};
    float radius = kMinRadius;

private:
    // Tests the points of the occupied cell `key`, if any.
    void testCell(std::uint32_t key, unsigned* ids, unsigned& count, unsigned& passed, double3 const& position,
                  float3 const& normal, float radiusSquared, float maxPlaneDistance) const;
    // The grids once the box and the resolution are known; false when memory
    // runs out.
    bool buildCells();
    bool buildCoarse(float r);
};

} // namespace tq::quelt
