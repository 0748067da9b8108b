// Gather points' photon histograms and their uniformity test, the per-pixel
// lists and the map of lists.

#include "engine/atlas/caustic_gather_map.h"

#include "core/math/reciprocal_estimate.h"
#include "core/math/tq_quadratic.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace tq::quelt {

namespace {

constexpr float kTwoPi = 6.2831855f;
// When no ring of a non-uniform disc is uniform, the disc keeps this share
// of its area: the radius shrinks by its square root.
constexpr float kShrinkUnknown = 0.8944272f; // √0.8
// Each failed test asks for this many times more photons before the next.
constexpr float kThresholdGrowth = 1.2f;
// Points at or below this radius take no part in the statistics.
constexpr float kInfoRadiusFloor = 1e-7f;

float dot(float3 a, float3 b) noexcept
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// 1/√x by the processor's estimate and one Newton step.
float rsqrtRefined(float x) noexcept
{
    float const r = rsqrtEstimate(x);
    return r * (1.5f - 0.5f * x * r * r);
}

} // namespace

void CausticGatherPoint::clearHistogram()
{
    std::fill(histogram, histogram + kMaxBins, 0.f);
}

void CausticGatherPoint::addValue(float3 q, float value)
{
    // The photon projected onto the point's plane.
    float3 const toPoint{position.x - q.x, position.y - q.y, position.z - q.z};
    float const h = dot(normal, toPoint);
    float3 const d{-toPoint.x + normal.x * h, -toPoint.y + normal.y * h, -toPoint.z + normal.z * h};
    float const d2 = dot(d, d);
    float angle = 0.f;
    if (d2 > 0.f) {
        float const inv = rsqrtRefined(d2);
        float3 const u{d.x * inv, d.y * inv, d.z * inv};
        angle = std::atan2(dot(bitangent, u), dot(tangent, u));
        if (angle < 0.f)
            angle += kTwoPi;
    }
    float const cols = columns;
    float const ringsF = rows;
    // Truncations done in float and limited before the conversion: an angle
    // that rounds to 2π and photons beyond the radius land in the last bin.
    float const column = std::min(std::trunc(cols * angle / kTwoPi), cols - 1.f);
    float ring = std::trunc(ringsF * d2 / (radius * radius));
    ring = ring >= 0.f ? std::min(ring, ringsF - 1.f) : ringsF - 1.f;
    auto const bin = static_cast<std::uint32_t>(ring) * columns + static_cast<std::uint32_t>(std::max(column, 0.f));
    if (bin < kMaxBins)
        histogram[bin] += value;
    ++photonCount;
}

void CausticGatherPoint::update(unsigned found)
{
    if (testThreshold == 0.f)
        testThreshold = float(found);
    if (testThreshold > float(photonCount)) {
        radius = std::max(radius, minRadius);
        return;
    }

    // Rings from the innermost outwards; the sums run over every bin seen so
    // far, so ring j tests the disc made of rings 0 to j.
    int passedOuter = -1;
    bool wholeUniform = true;
    float s = 0.f;
    float q = 0.f;
    for (std::uint32_t j = 0; j < rows; ++j) {
        for (std::uint32_t c = 0; c < columns; ++c) {
            float const v = histogram[j * columns + c];
            s += v;
            q += v * v;
        }
        std::uint32_t const n = (j + 1) * columns;
        bool const uniform = columns == 0 || s == 0.f ||
                             float(n) * q / s - s < Math::ChiSq_CriValue_05[std::min<std::uint32_t>(n, 50) - 1];
        if (j + 1 == rows)
            wholeUniform = uniform;
        else if (uniform)
            passedOuter = int(j);
    }
    if (wholeUniform) {
        radius = std::max(radius, minRadius);
        return;
    }

    clearHistogram();
    photonCount = 0;
    testThreshold *= kThresholdGrowth;
    if (passedOuter >= 0) {
        // The radius of the disc made of the rings that passed.
        float const share = float(passedOuter + 1) / float(rows);
        radius *= share * rsqrtRefined(share);
    } else {
        radius *= kShrinkUnknown;
    }
    radius = std::max(radius, minRadius);
}

void CausticGatherPointList::addGatherPoint(float3 const& p, float3 const& n, float3 const& t, float3 const& b,
                                            unsigned columns, unsigned rows, float radius, float minRadius,
                                            float spacing)
{
    if (size >= kMaxPoints)
        return;
    if (std::uint64_t(columns) * rows > CausticGatherPoint::kMaxBins || rows > CausticGatherPoint::kMaxRows)
        return;
    if (size > 0 && nearest(p, spacing) != nullptr)
        return;
    CausticGatherPoint* point = add();
    if (point == nullptr)
        return;
    *point = CausticGatherPoint{};
    point->normal = n;
    point->tangent = t;
    point->bitangent = b;
    point->position = p;
    point->clearHistogram();
    point->photonCount = 0;
    point->testThreshold = 0.f;
    point->radius = radius;
    point->minRadius = minRadius;
    point->columns = static_cast<std::uint16_t>(columns);
    point->rows = static_cast<std::uint16_t>(rows);
}

CausticGatherPoint* CausticGatherPointList::nearest(float3 const& p, float spacing) noexcept
{
    float const limit = spacing * spacing;
    for (std::uint64_t i = 0; i < size; ++i) {
        float3 const& q = data[i].position;
        float3 const d{q.x - p.x, q.y - p.y, q.z - p.z};
        if (dot(d, d) < limit)
            return data + i;
    }
    return nullptr;
}

bool CausticGatherMap::create(uint2 resolution)
{
    free();
    if (!cells.create(resolution))
        return false;
    std::fill(cells.data, cells.data + std::uint64_t(cells.width) * cells.height, nullptr);
    return true;
}

CausticGatherPointList* CausticGatherMap::createList(unsigned x, unsigned y)
{
    if (x >= cells.width || y >= cells.height)
        return nullptr;
    CausticGatherPointList*& cell = cells(x, y);
    if (cell == nullptr)
        cell = new (std::nothrow) CausticGatherPointList();
    return cell;
}

void CausticGatherMap::info(float& smallestRadius, float& largestRadius, float& smallestMinRadius) const
{
    smallestRadius = std::numeric_limits<float>::max();
    largestRadius = 0.f;
    smallestMinRadius = std::numeric_limits<float>::max();
    std::uint64_t const n = std::uint64_t(cells.width) * cells.height;
    for (std::uint64_t i = 0; i < n; ++i) {
        CausticGatherPointList const* list = cells.data[i];
        if (list == nullptr)
            continue;
        for (CausticGatherPoint const& point : *list) {
            if (!(point.radius > kInfoRadiusFloor))
                continue;
            smallestRadius = std::min(smallestRadius, point.radius);
            largestRadius = std::max(largestRadius, point.radius);
            smallestMinRadius = std::min(smallestMinRadius, point.minRadius);
        }
    }
}

void CausticGatherMap::free()
{
    std::uint64_t const n = std::uint64_t(cells.width) * cells.height;
    for (std::uint64_t i = 0; i < n; ++i)
        delete cells.data[i];
    cells.free();
}

} // namespace tq::quelt
