// Exact welding of repeated points.

#include "engine/geometry/geometry_helpers.h"

#include "engine/util/logdev.h"
#include "engine/threads/checker_handover.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace tq::quelt {

namespace {

// A point as unsigned keys that order exactly like its float coordinates (x,
// then y, then z), x and y in one word so that most comparisons are a single
// integer compare; sorting integers is markedly faster than sorting floats.
// -0 takes the key of +0, as the two compare equal. The unique points are
// copied from the input by index, so they keep their own bits.
struct Record {
    std::uint64_t xy;
    std::uint32_t z;
    std::uint32_t index;
};

std::uint32_t key(float f) noexcept
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    if (f == 0.f)
        return 0x80000000u;
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

Record makeRecord(float3 p, std::uint64_t i) noexcept
{
    return Record{(std::uint64_t(key(p.x)) << 32) | key(p.y), key(p.z), std::uint32_t(i)};
}

bool finite(float3 p) noexcept
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// A function object, not a function: the sort's every comparison is then
// inlined rather than an indirect call through a pointer. The order is the
// same, so the welded points are too.
struct LessXyz {
    bool operator()(Record const& a, Record const& b) const noexcept
    {
        return a.xy < b.xy || (a.xy == b.xy && a.z < b.z);
    }
};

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
    CheckerHandOver recordHandOver;
    tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, n, minSlice), recordHandOver.body([&](auto const& range) {
        std::uint64_t bad = 0;
        for (std::uint64_t i = range.begin(); i != range.end(); ++i) {
            records[i] = makeRecord(points[i], i);
            bad += !finite(points[i]);
        }
        if (bad != 0)
            nonFinite += bad;
    }));
    recordHandOver.joined();
    // A NaN compares false both ways, which breaks the strict weak order the
    // sort relies on, and an infinity is no place to weld at. Such points go
    // after the finite ones in their input order and are never welded.
    std::uint64_t finiteCount = n;
    if (nonFinite.load() != 0) {
        finiteCount = 0;
        std::uint64_t tail = n - nonFinite.load();
        for (std::uint64_t i = 0; i < n; ++i) {
            records[finite(points[i]) ? finiteCount++ : tail++] = makeRecord(points[i], i);
        }
    }
    // Not through a hand-over record: the comparisons read nothing of the
    // caller's stack, and a release for each of them would serialise the
    // checked sort.
    tbb::parallel_sort(records.data, records.data + finiteCount, LessXyz{});

    // A record starts a new unique point unless it equals the one before
    // (exactly: -0 and +0 are equal, nothing else near). Slices count their
    // starts, then number them from their running total.
    auto const starts = [&](std::uint64_t r) {
        if (r == 0 || r >= finiteCount)
            return true;
        return records[r].xy != records[r - 1].xy || records[r].z != records[r - 1].z;
    };
    Slices const slices{std::clamp<std::uint64_t>(n / minSlice, 1, maxSlices), n};
    std::uint64_t first[maxSlices + 1] = {};
    CheckerHandOver countHandOver;
    tbb::parallel_for(std::uint64_t(0), slices.count, countHandOver.body([&](std::uint64_t s) {
        std::uint64_t count = 0;
        for (std::uint64_t r = slices.begin(s); r != slices.begin(s + 1); ++r)
            count += starts(r);
        first[s + 1] = count;
    }));
    countHandOver.joined();
    for (std::uint64_t s = 0; s < slices.count; ++s)
        first[s + 1] += first[s];
    std::uint64_t const uniqueCount = first[slices.count];
    if (!uniquePoints.create(uniqueCount)) {
        logDevError("vPointsUnique.create(%llu) failed", static_cast<unsigned long long>(uniqueCount));
        return false;
    }
    CheckerHandOver uniqueHandOver;
    tbb::parallel_for(std::uint64_t(0), slices.count, uniqueHandOver.body([&](std::uint64_t s) {
        // The number of the unique point just before the slice; slice 0
        // starts with a new point and so begins at 0.
        std::uint32_t unique = std::uint32_t(first[s]) - 1;
        for (std::uint64_t r = slices.begin(s); r != slices.begin(s + 1); ++r) {
            if (starts(r))
                uniquePoints[++unique] = points[records[r].index];
            remap[records[r].index] = unique;
        }
    }));
    uniqueHandOver.joined();
    return true;
}

} // namespace tq::quelt
