// Building and querying the sparse grid of the fixed-radius search.

#include "engine/atlas/nearest_search_max_radius.h"

#include "engine/util/logdev.h"

#include <tbb/parallel_sort.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

namespace tq::quelt {

namespace {

// Below this many entries a plain sort beats starting the task pool.
constexpr std::uint64_t kSerialSortBelow = 1 << 14;

double seconds(std::clock_t since)
{
    return double(std::clock() - since) / double(CLOCKS_PER_SEC);
}

// One axis of a grid coordinate: the cell index before clamping, as a double
// so that far-away or non-finite points convert without overflow.
double cellOf(double p, double lo, double inverseExtent, std::uint32_t cells)
{
    return std::trunc(double(cells) * inverseExtent * (p - lo));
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
    double const v[3] = {cellOf(p.x, boundsMin.x, inverseExtent.x, res.x),
                         cellOf(p.y, boundsMin.y, inverseExtent.y, res.y),
                         cellOf(p.z, boundsMin.z, inverseExtent.z, res.z)};
    std::uint32_t const cells[3] = {res.x, res.y, res.z};
    std::uint32_t out[3];
    outside = false;
    for (int a = 0; a < 3; ++a) {
        double const top = cells[a] > 0 ? double(cells[a] - 1) : 0.0;
        if (!(v[a] >= 0.0 && v[a] < double(cells[a])))
            outside = true;
        // NaN goes to cell 0 with the outside flag set.
        double const clamped = v[a] >= 0.0 ? std::min(v[a], top) : 0.0;
        out[a] = static_cast<std::uint32_t>(clamped);
    }
    return uint3{out[0], out[1], out[2]};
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
    double3 lo{p[0].x, p[0].y, p[0].z};
    double3 hi = lo;
    for (std::uint64_t i = 1; i < n; ++i) {
        lo = double3{std::min(lo.x, double(p[i].x)), std::min(lo.y, double(p[i].y)), std::min(lo.z, double(p[i].z))};
        hi = double3{std::max(hi.x, double(p[i].x)), std::max(hi.y, double(p[i].y)), std::max(hi.z, double(p[i].z))};
    }
    // Cells at least one diameter wide: a disc's box spans at most two cells
    // per axis.
    float const d = r + r;
    boundsMin = double3{lo.x - d, lo.y - d, lo.z - d};
    boundsMax = double3{hi.x + d, hi.y + d, hi.z + d};
    double3 const extent{boundsMax.x - boundsMin.x, boundsMax.y - boundsMin.y, boundsMax.z - boundsMin.z};
    inverseExtent = double3{1.0 / extent.x, 1.0 / extent.y, 1.0 / extent.z};
    if (!(d != 0.f))
        return;
    auto const longest = float(std::max(extent.x, std::max(extent.y, extent.z)));
    if (!(longest != 0.f))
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
    for (std::uint64_t i = 0; i < n; ++i) {
        bool outside = false;
        uint3 const c = gridCoords(outside, double3{p[i].x, p[i].y, p[i].z}, resolution);
        entries.data[i] = Id{outside ? 0u : linearKey(c, resolution), static_cast<std::uint32_t>(i)};
    }
    auto const byKey = [](Id const& a, Id const& b) { return a.key < b.key; };
    if (n < kSerialSortBelow)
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
    for (std::uint64_t i = 0; i < entries.size; ++i) {
        bool ignored = false;
        double3 const q{p[i].x, p[i].y, p[i].z};
        uint3 const a = gridCoords(ignored, double3{q.x - r, q.y - r, q.z - r}, coarseResolution);
        uint3 const b = gridCoords(ignored, double3{q.x + r, q.y + r, q.z + r}, coarseResolution);
        for (std::uint32_t z = a.z; z <= b.z; ++z)
            for (std::uint32_t y = a.y; y <= b.y; ++y)
                for (std::uint32_t x = a.x; x <= b.x; ++x)
                    coarseCells.data[(std::uint64_t(z) * c + y) * c + x] = 1;
    }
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
        double const l = std::trunc((double(float(pos[a] - r)) - minB[a]) * res[a] * inv[a]);
        double const h = std::trunc((double(float(pos[a] + r)) - minB[a]) * res[a] * inv[a]);
        if (!(l >= 0.0 && l < double(res[a]) && h >= 0.0 && h < double(res[a])))
            return;
        lo[a] = static_cast<std::uint32_t>(l);
        hi[a] = static_cast<std::uint32_t>(h);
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
