// Exact welding of repeated points.

#include "engine/geometry/geometry_helpers.h"

#include "engine/util/logdev.h"

#include <tbb/parallel_sort.h>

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

bool samePoint(float3 a, float3 b) noexcept
{
    // -0 and +0 weld: neither is less than the other.
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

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

    // A NaN compares false both ways, which breaks the strict weak order the
    // sort relies on, and an infinity is no place to weld at. Such points go
    // after the finite ones in their own order and are never welded.
    std::uint64_t finiteCount = 0;
    std::uint64_t tail = n;
    for (std::uint64_t i = n; i-- > 0;) {
        float3 const p = points[i];
        if (!finite(p))
            records[--tail] = Record{p, std::uint32_t(i)};
    }
    for (std::uint64_t i = 0; i < n; ++i) {
        float3 const p = points[i];
        if (finite(p))
            records[finiteCount++] = Record{p, std::uint32_t(i)};
    }
    tbb::parallel_sort(records.data, records.data + finiteCount, lessXyz);

    std::uint32_t unique = 0;
    remap[records[0].index] = 0;
    for (std::uint64_t r = 1; r < n; ++r) {
        if (r >= finiteCount || !samePoint(records[r].point, records[r - 1].point))
            ++unique;
        remap[records[r].index] = unique;
    }
    std::uint64_t const uniqueCount = std::uint64_t(unique) + 1;
    if (!uniquePoints.create(uniqueCount)) {
        logDevError("vPointsUnique.create(%llu) failed", static_cast<unsigned long long>(uniqueCount));
        return false;
    }
    uniquePoints[0] = records[0].point;
    std::uint64_t next = 1;
    for (std::uint64_t r = 1; r < n; ++r)
        if (r >= finiteCount || !samePoint(records[r].point, records[r - 1].point))
            uniquePoints[next++] = records[r].point;
    return true;
}

} // namespace tq::quelt
