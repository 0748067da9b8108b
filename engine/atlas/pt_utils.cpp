/*
 * Nudges points by direction one coordinate at a time, and answers visibility with a single ray
 * cut to the segment's length. The visibility test leaves its ends where they are, so
 * evaluatePhoton offsets both before calling it.
 */
#include "engine/atlas/pt_utils.h"

#include "engine/base/engine_types.h"
#include "engine/base/space_partition.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace tq::quelt {

namespace {

double separate(double p, float d) noexcept
{
    if (std::fabs(p) <= PtUtils::kAdditiveLimit)
        return double(float(p + double(d) * PtUtils::kAdditiveStep));
    // Far from the origin a fixed step vanishes in the rounding: step the
    // bit pattern instead, which moves the value toward d whatever its sign.
    auto const bits = std::bit_cast<std::int32_t>(float(p));
    auto const offset = static_cast<std::int32_t>(d * PtUtils::kUlpSteps);
    // With d = 1, 64 gains 256 steps of 2^-17, about 0.002. At -64 the subtraction lowers the
    // magnitude, so the value rises there too.
    std::int32_t const moved = p >= 0.0 ? bits + offset : bits - offset;
    return double(std::bit_cast<float>(moved));
}

} // namespace

void PtUtils::SeparateBasedOnWo(double3& point, float3 direction) noexcept
{
    point.x = separate(point.x, direction.x);
    point.y = separate(point.y, direction.y);
    point.z = separate(point.z, direction.z);
}

bool PtUtils::TestVisibility(SpacePartition const& scene, double3 const& a, double3 const& b)
{
    double3 const d{b.x - a.x, b.y - a.y, b.z - a.z};
    double const length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Also keeps coincident ends from dividing by zero below.
    if (length < kSamePoint)
        return true;
    double const inverse = 1.0 / length;
    Ray const ray{a, double3{d.x * inverse, d.y * inverse, d.z * inverse}};
    Impact impact;
    // The direction has unit length, so this distance is the segment's far end.
    impact.distance = length;
    impact.element = noIndex;
    scene.intersect(impact, ray, 0.f, false);
    return impact.element == noIndex;
}

} // namespace tq::quelt
