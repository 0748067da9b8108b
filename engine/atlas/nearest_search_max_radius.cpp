// Building and querying the sparse grid of the fixed-radius search.

#include "engine/atlas/nearest_search_max_radius.h"

#include "engine/threads/checker_handover.h"
#include "engine/util/logdev.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <limits>

namespace tq::quelt {

namespace {

// Below this many points a plain loop or sort beats starting the task pool;
// above it the build's passes over the points run in chunks of this size.
constexpr std::uint64_t kSerialBelow = 1 << 14;

// Runs body(first, end) over [0, n): in parallel chunks for many points.
template <class Body>
void forChunks(std::uint64_t n, Body const& body)
{
    if (n < kSerialBelow) {
        body(std::uint64_t(0), n);
        return;
    }
    CheckerHandOver handOver;
    tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, n, kSerialBelow),
                      handOver.body([&body](tbb::blocked_range<std::uint64_t> const& r) { body(r.begin(), r.end()); }));
    handOver.joined();
}

struct Box {
    double3 lo;
    double3 hi;
};

Box boundsOf(float3 const* p, std::uint64_t first, std::uint64_t end, Box box)
{
    for (std::uint64_t i = first; i < end; ++i) {
        box.lo = double3{std::min(box.lo.x, double(p[i].x)), std::min(box.lo.y, double(p[i].y)),
                         std::min(box.lo.z, double(p[i].z))};
        box.hi = double3{std::max(box.hi.x, double(p[i].x)), std::max(box.hi.y, double(p[i].y)),
                         std::max(box.hi.z, double(p[i].z))};
    }
    return box;
}

double seconds(std::clock_t since)
{
    return double(std::clock() - since) / double(CLOCKS_PER_SEC);
}

// A cell index from its fractional position v along an axis of `cells`
// cells: v truncated toward zero, so (-1, 0) is still cell 0. `inside` tells
// whether the truncation lies in the axis; outside it the index is clamped
// (NaN goes to 0). Compared as a double before any conversion, so far-away
// or non-finite points cannot overflow it; a plain conversion truncates
// without a library call.
std::uint32_t cellIndex(double v, std::uint32_t cells, bool& inside) noexcept
{
    inside = v > -1.0 && v < double(cells);
    if (inside)
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(v));
    return v >= double(cells) && cells > 0 ? cells - 1 : 0;
}

std::uint32_t linearKey(uint3 c, uint3 res) noexcept
{
    // 32-bit arithmetic on purpose: distinct cells of a huge grid may share a
    // key, which only adds candidates that the distance test removes.
    return (c.z * res.y + c.y) * res.x + c.x;
}

} // namespace

void NearestSearchMaxRadius::free()
{
    entries.free();
    cellKeys.free();
    cellStarts.free();
    coarseCells.free();
    resolution = uint3{0, 0, 0};
    coarseResolution = uint3{0, 0, 0};
}

uint3 NearestSearchMaxRadius::gridCoords(bool& outside, double3 const& p, uint3 res) const
{
    bool inX = false;
    bool inY = false;
    bool inZ = false;
    uint3 const c{cellIndex(double(res.x) * inverseExtent.x * (p.x - boundsMin.x), res.x, inX),
                  cellIndex(double(res.y) * inverseExtent.y * (p.y - boundsMin.y), res.y, inY),
                  cellIndex(double(res.z) * inverseExtent.z * (p.z - boundsMin.z), res.z, inZ)};
    outside = !(inX && inY && inZ);
    return c;
}

void NearestSearchMaxRadius::create(bool log, float r)
{
    if (points == nullptr || points->size == 0)
        return;
    radius = std::max(r, kMinRadius);
    free();
    std::uint64_t const n = points->size;
    if (log)
        logDevInfo("Creating PM with np: %d: r: %f", static_cast<int>(n), double(r));
    std::clock_t const start = std::clock();

    // Point indices are 32 bits wide.
    if (n > std::numeric_limits<std::uint32_t>::max() || !entries.create(n)) {
        free();
        return;
    }

    float3 const* p = points->data;
    Box const first{double3{p[0].x, p[0].y, p[0].z}, double3{p[0].x, p[0].y, p[0].z}};
    Box box = first;
    if (n < kSerialBelow) {
        box = boundsOf(p, 0, n, first);
    } else {
        CheckerHandOver handOver;
        box = tbb::parallel_reduce(
            tbb::blocked_range<std::uint64_t>(0, n, kSerialBelow), first,
            handOver.body([p](tbb::blocked_range<std::uint64_t> const& r, Box b) {
                return boundsOf(p, r.begin(), r.end(), b);
            }),
            handOver.body([](Box a, Box const& b) {
                return Box{double3{std::min(a.lo.x, b.lo.x), std::min(a.lo.y, b.lo.y), std::min(a.lo.z, b.lo.z)},
                           double3{std::max(a.hi.x, b.hi.x), std::max(a.hi.y, b.hi.y), std::max(a.hi.z, b.hi.z)}};
            }));
        handOver.joined();
    }
    double3 const lo = box.lo;
    double3 const hi = box.hi;
    // Cells at least one diameter wide: a disc's box spans at most two cells
    // per axis.
    float const d = r + r;
    boundsMin = double3{lo.x - d, lo.y - d, lo.z - d};
    boundsMax = double3{hi.x + d, hi.y + d, hi.z + d};
    double3 const extent{boundsMax.x - boundsMin.x, boundsMax.y - boundsMin.y, boundsMax.z - boundsMin.z};
    inverseExtent = double3{1.0 / extent.x, 1.0 / extent.y, 1.0 / extent.z};
    // A radius of zero, below zero or not a number builds no grid.
    if (!(d > 0.f))
        return;
    auto const longest = float(std::max(extent.x, std::max(extent.y, extent.z)));
    if (!(longest > 0.f))
        return;
    double const along = std::min(double(std::trunc(longest / d)), kMaxResolution);
    auto axisCells = [&](double e) {
        double const c = std::trunc(e * along / double(longest));
        return static_cast<std::uint32_t>(std::clamp(c, 1.0, kMaxResolution));
    };
    resolution = uint3{axisCells(extent.x), axisCells(extent.y), axisCells(extent.z)};

    if (!buildCells() || !buildCoarse(r)) {
        free();
        return;
    }
    if (log)
        logDevInfo("pm computed in %f s", seconds(start));
}

bool NearestSearchMaxRadius::buildCells()
{
    std::uint64_t const n = entries.size;
    float3 const* p = points->data;
    forChunks(n, [this, p](std::uint64_t first, std::uint64_t end) {
        for (std::uint64_t i = first; i < end; ++i) {
            bool outside = false;
            uint3 const c = gridCoords(outside, double3{p[i].x, p[i].y, p[i].z}, resolution);
            entries.data[i] = Id{outside ? 0u : linearKey(c, resolution), static_cast<std::uint32_t>(i)};
        }
    });
    auto const byKey = [](Id const& a, Id const& b) { return a.key < b.key; };
    // The comparisons read nothing of the caller's stack: no hand-over
    // record, whose releases would serialise the checked sort.
    if (n < kSerialBelow)
        std::sort(entries.data, entries.data + n, byKey);
    else
        tbb::parallel_sort(entries.data, entries.data + n, byKey);

    std::uint64_t runs = 0;
    for (std::uint64_t i = 0; i < n; ++i)
        runs += (i == 0 || entries.data[i].key != entries.data[i - 1].key) ? 1 : 0;
    if (!cellKeys.create(runs) || !cellStarts.create(runs))
        return false;
    std::uint64_t run = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        if (i == 0 || entries.data[i].key != entries.data[i - 1].key) {
            cellKeys.data[run] = entries.data[i].key;
            cellStarts.data[run] = i;
            ++run;
        }
    }
    return true;
}

bool NearestSearchMaxRadius::buildCoarse(float r)
{
    float const wanted = std::trunc(kCoarseScale / r);
    // Clamped as a float first: a tiny radius would overflow the conversion.
    auto const c = static_cast<std::uint32_t>(std::clamp(wanted, float(kMinCoarse), float(kMaxCoarse)));
    coarseResolution = uint3{c, c, c};
    if (!coarseCells.create(std::uint64_t(c) * c * c))
        return false;
    std::fill(coarseCells.data, coarseCells.data + coarseCells.size, std::uint8_t(0));
    float3 const* p = points->data;
    std::uint8_t* cells = coarseCells.data;
    forChunks(entries.size, [this, p, r, c, cells](std::uint64_t first, std::uint64_t end) {
        for (std::uint64_t i = first; i < end; ++i) {
            bool ignored = false;
            double3 const q{p[i].x, p[i].y, p[i].z};
            uint3 const a = gridCoords(ignored, double3{q.x - r, q.y - r, q.z - r}, coarseResolution);
            uint3 const b = gridCoords(ignored, double3{q.x + r, q.y + r, q.z + r}, coarseResolution);
            for (std::uint32_t z = a.z; z <= b.z; ++z)
                for (std::uint32_t y = a.y; y <= b.y; ++y)
                    for (std::uint32_t x = a.x; x <= b.x; ++x) {
                        // Chunks may mark one cell at once; all write 1, and
                        // only to a cell still 0, so that the few bytes are
                        // not written back and forth between the cores.
                        std::atomic_ref<std::uint8_t> cell(cells[(std::uint64_t(z) * c + y) * c + x]);
                        if (cell.load(std::memory_order_relaxed) == 0)
                            cell.store(1, std::memory_order_relaxed);
                    }
        }
    });
    return true;
}

void NearestSearchMaxRadius::testCell(std::uint32_t key, unsigned* ids, unsigned& count, unsigned& passed,
                                      double3 const& p, float3 const& n, float radiusSquared,
                                      float maxPlaneDistance) const
{
    std::uint64_t const* keys = cellKeys.data;
    std::uint64_t const runs = cellKeys.size;
    std::uint64_t const* found =
        std::lower_bound(keys, keys + runs, key, [](std::uint64_t stored, std::uint32_t sought) {
            return static_cast<std::uint32_t>(stored) < sought;
        });
    if (found == keys + runs || static_cast<std::uint32_t>(*found) != key)
        return;
    std::uint64_t const run = std::uint64_t(found - keys);
    std::uint64_t const first = cellStarts.data[run];
    std::uint64_t const end = run + 1 < runs ? cellStarts.data[run + 1] : entries.size;
    float3 const* q = points->data;
    for (std::uint64_t e = first; e < end; ++e) {
        std::uint32_t const index = entries.data[e].index;
        double const dx = double(q[index].x) - p.x;
        double const dy = double(q[index].y) - p.y;
        double const dz = double(q[index].z) - p.z;
        auto const d2 = float(dx * dx + dy * dy + dz * dz);
        if (!(d2 < radiusSquared))
            continue;
        auto const plane = float(double(n.x) * dx + double(n.y) * dy + double(n.z) * dz);
        if (!(std::fabs(plane) < maxPlaneDistance))
            continue;
        ids[count] = index;
        count = std::min(count + 1, kMaxFound);
        ++passed;
    }
}

void NearestSearchMaxRadius::findNearestsInDisc(unsigned* ids, unsigned& count, double3 const& p, float3 const& n,
                                                float r, float maxPlaneDistance, unsigned* passedOut) const
{
    count = 0;
    if (passedOut != nullptr)
        *passedOut = 0;
    if (points == nullptr || r == 0.f || points->size == 0 || cellKeys.size == 0 || coarseCells.size == 0)
        return;

    bool outside = false;
    uint3 const coarse = gridCoords(outside, p, coarseResolution);
    std::uint32_t const c = coarseResolution.x;
    if (outside || coarseCells.data[(std::uint64_t(coarse.z) * c + coarse.y) * c + coarse.x] == 0)
        return;

    // The search box, all or nothing: a box that leaves the grid finds
    // nothing. Bounds beyond the grid, negative or not a number, fail.
    double const pos[3] = {p.x, p.y, p.z};
    double const minB[3] = {boundsMin.x, boundsMin.y, boundsMin.z};
    double const inv[3] = {inverseExtent.x, inverseExtent.y, inverseExtent.z};
    std::uint32_t const res[3] = {resolution.x, resolution.y, resolution.z};
    std::uint32_t lo[3];
    std::uint32_t hi[3];
    for (int a = 0; a < 3; ++a) {
        bool inLo = false;
        bool inHi = false;
        lo[a] = cellIndex((double(float(pos[a] - r)) - minB[a]) * res[a] * inv[a], res[a], inLo);
        hi[a] = cellIndex((double(float(pos[a] + r)) - minB[a]) * res[a] * inv[a], res[a], inHi);
        if (!inLo || !inHi)
            return;
    }
    if (lo[2] > hi[2])
        return;

    float const re = std::min(r, radius);
    float const re2 = re * re;
    unsigned passed = 0;
    for (std::uint32_t z = lo[2]; z <= hi[2]; ++z) {
        for (std::uint32_t y = lo[1]; y <= hi[1]; ++y) {
            testCell(linearKey(uint3{lo[0], y, z}, resolution), ids, count, passed, p, n, re2, maxPlaneDistance);
            if (hi[0] > lo[0])
                testCell(linearKey(uint3{hi[0], y, z}, resolution), ids, count, passed, p, n, re2,
                         maxPlaneDistance);
        }
    }
    if (passedOut != nullptr)
        *passedOut = passed;
}

} // namespace tq::quelt
