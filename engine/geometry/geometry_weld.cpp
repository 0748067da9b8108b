// Exact welding of repeated points.

#include "engine/geometry/geometry_helpers.h"

#include "engine/util/logdev.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace tq::quelt {

namespace {

struct Record {
    float3 point;
    std::uint32_t index;
};

bool finite(float3 p) noexcept
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

bool lessXyz(Record const& a, Record const& b) noexcept
{
    if (a.point.x != b.point.x)
        return a.point.x < b.point.x;
    if (a.point.y != b.point.y)
        return a.point.y < b.point.y;
    return a.point.z < b.point.z;
}

// Meshes of millions of points are numbered in up to this many slices, in
// parallel; the slice table lives on the stack.
constexpr std::uint64_t maxSlices = 256;
constexpr std::uint64_t minSlice = 1 << 16;

struct Slices {
    std::uint64_t count;
    std::uint64_t n;
    std::uint64_t begin(std::uint64_t s) const noexcept { return s * n / count; }
};

} // namespace

bool Geometry::SearchRepeatedPoints(Vector<std::uint32_t, true>& remap, Vector<float3, true>& uniquePoints,
                                    Vector<float3, true> const& points)
{
    std::uint64_t const n = points.size;
    if (n == 0) {
        remap.free();
        uniquePoints.free();
        return true;
    }
    Vector<Record, true> records;
    if (!records.create(n)) {
        logDevError("vRemoveRepeatedPoints.create(%llu) failed", static_cast<unsigned long long>(n));
        return false;
    }
    if (!remap.create(n)) {
        logDevError("vIndices.create(%llu) failed", static_cast<unsigned long long>(n));
        return false;
    }

    std::atomic<std::uint64_t> nonFinite{0};
    tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, n, minSlice), [&](auto const& range) {
        std::uint64_t bad = 0;
        for (std::uint64_t i = range.begin(); i != range.end(); ++i) {
            records[i] = Record{points[i], std::uint32_t(i)};
            bad += !finite(points[i]);
        }
        if (bad != 0)
            nonFinite += bad;
    });
    // A NaN compares false both ways, which breaks the strict weak order the
    // sort relies on, and an infinity is no place to weld at. Such points go
    // after the finite ones in their input order and are never welded.
    std::uint64_t finiteCount = n;
    if (nonFinite.load() != 0) {
        finiteCount = 0;
        std::uint64_t tail = n - nonFinite.load();
        for (std::uint64_t i = 0; i < n; ++i) {
            Record const r{points[i], std::uint32_t(i)};
            records[finite(r.point) ? finiteCount++ : tail++] = r;
        }
    }
    tbb::parallel_sort(records.data, records.data + finiteCount, lessXyz);

    // A record starts a new unique point unless it equals the one before
    // (exactly: -0 and +0 are equal, nothing else near). Slices count their
    // starts, then number them from their running total.
    auto const starts = [&](std::uint64_t r) {
        if (r == 0 || r >= finiteCount)
            return true;
        float3 const a = records[r].point;
        float3 const b = records[r - 1].point;
        return !(a.x == b.x && a.y == b.y && a.z == b.z);
    };
    Slices const slices{std::clamp<std::uint64_t>(n / minSlice, 1, maxSlices), n};
    std::uint64_t first[maxSlices + 1] = {};
    tbb::parallel_for(std::uint64_t(0), slices.count, [&](std::uint64_t s) {
        std::uint64_t count = 0;
        for (std::uint64_t r = slices.begin(s); r != slices.begin(s + 1); ++r)
            count += starts(r);
        first[s + 1] = count;
    });
    for (std::uint64_t s = 0; s < slices.count; ++s)
        first[s + 1] += first[s];
    std::uint64_t const uniqueCount = first[slices.count];
    if (!uniquePoints.create(uniqueCount)) {
        logDevError("vPointsUnique.create(%llu) failed", static_cast<unsigned long long>(uniqueCount));
        return false;
    }
    tbb::parallel_for(std::uint64_t(0), slices.count, [&](std::uint64_t s) {
        // The number of the unique point just before the slice; slice 0
        // starts with a new point and so begins at 0.
        std::uint32_t unique = std::uint32_t(first[s]) - 1;
        for (std::uint64_t r = slices.begin(s); r != slices.begin(s + 1); ++r) {
            if (starts(r))
                uniquePoints[++unique] = records[r].point;
            remap[records[r].index] = unique;
        }
    });
    return true;
}

} // namespace tq::quelt
