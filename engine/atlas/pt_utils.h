#pragma once

// Small path utilities of the Atlas integrator: moving a ray origin off the
// surface it starts on, and testing a segment for blockers.

#include "core/containers/quelt_arrays.h"

namespace tq::quelt {

class SpacePartition;

struct PtUtils {
    // Within this magnitude a coordinate moves by a fixed step; beyond it
    // by units in the last place, which scale with it.
    static constexpr double kAdditiveLimit = 32.0;
    // 2^-16: the fixed step per unit of direction.
    static constexpr double kAdditiveStep = 1.52587890625e-05;
    // Units in the last place per unit of direction.
    static constexpr float kUlpSteps = 256.f;
    // Points closer than this are one point: nothing can lie between them.
    static constexpr double kSamePoint = 9.999999960041972e-12;

    // Moves `point` off a surface toward `direction`, coordinate by
    // coordinate; the result is a single-precision point.
    static void SeparateBasedOnWo(double3& point, float3 direction) noexcept;
    // True when nothing of the scene blocks the segment from a to b.
    static bool TestVisibility(SpacePartition const& scene, double3 const& a, double3 const& b);
};

} // namespace tq::quelt
