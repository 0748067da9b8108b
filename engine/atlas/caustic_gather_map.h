#pragma once

// Gather points: places where a pixel's camera paths gather caustic photons,
// each with a radius of its own. A point bins the photons it sees by angle
// and by ring of equal area; wherever they are not spread evenly (at the
// edges and fine structure of a caustic) a chi-square test shrinks the
// radius, and where their density is even the radius stays.
//
// The map holds one list per pixel of the render region, made when the
// pixel first needs one. A pixel's list is used only by the worker that
// renders that pixel's sample at the time, so nothing locks it; creating a
// list writes only its own cell.

#include "core/containers/quelt_arrays.h"

#include <cstdint>

namespace tq::quelt {

struct CausticGatherPoint {
    // The histogram lives in the point, so that making a point allocates
    // nothing beyond the list's slot: room for the integrator's 8 x 2 bins.
    static constexpr std::uint32_t kMaxBins = 16;
    static constexpr std::uint32_t kMaxRows = 8;

    // Bins the photon at `position` by its angle around the normal and its
    // ring, and counts it.
    void addValue(float3 position, float value);
    // The uniformity test and the radius it leads to, after each photon of
    // one gathering that found `found` photons.
    void update(unsigned found);
    void clearHistogram();

    float3 normal;
    float3 tangent;
    float3 bitangent;
    float3 position;
    // Row-major, `columns` angle bins by `rows` rings.
    float histogram[kMaxBins];
    std::uint32_t photonCount;
    // Photons to collect before the next test; 0 until the first update.
    float testThreshold;
    float radius;
    float minRadius;
    std::uint16_t columns;
    std::uint16_t rows;
};

class CausticGatherPointList : public Vector<CausticGatherPoint, true> {
public:
    // A list stays small: it takes no point beyond this many.
    static constexpr std::uint64_t kMaxPoints = 4;

    // Appends a point at `position` unless the list is full or the position
    // lies within `spacing` of a point already there (the caller then uses
    // that one). Histograms of more than kMaxBins bins or kMaxRows rings,
    // and failed growth, append nothing.
    void addGatherPoint(float3 const& position, float3 const& normal, float3 const& tangent,
                        float3 const& bitangent, unsigned columns, unsigned rows, float radius, float minRadius,
                        float spacing);
    // The first point whose position lies closer than `spacing`; null
    // without one.
    CausticGatherPoint* nearest(float3 const& position, float spacing) noexcept;
};

class CausticGatherMap {
public:
    CausticGatherMap() = default;
    ~CausticGatherMap() { free(); }
    CausticGatherMap(CausticGatherMap const&) = delete;
    CausticGatherMap& operator=(CausticGatherMap const&) = delete;

    // (Re)creates the map with every cell empty, releasing what it held.
    // False, leaving it empty, when the cells cannot be had.
    bool create(uint2 resolution);
    // A new, empty list in the empty cell (x, y); null when it cannot be
    // had or the cell lies outside the map.
    CausticGatherPointList* createList(unsigned x, unsigned y);
    CausticGatherPointList* list(unsigned x, unsigned y) const noexcept
    {
        return x < cells.width && y < cells.height ? cells(x, y) : nullptr;
    }
    // Over every point whose radius is above 1e-7: the smallest and largest
    // radius and the smallest minimum radius; without one, the largest
    // finite float, 0 and the largest finite float.
    void info(float& smallestRadius, float& largestRadius, float& smallestMinRadius) const;
    void free();

    Vector2d<CausticGatherPointList*, true> cells;
};

} // namespace tq::quelt
