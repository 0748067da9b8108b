#pragma once

// The soft bounce counts of a path and the budget that ends paths beyond the
// solver's diffuse and glossy limits. A sample of smoothness up to
// kRoughClass counts one diffuse bounce, from kSmoothClass one glossy
// bounce, and in between the unit moves linearly from one to the other; a
// pass-through counts nothing.

#include "engine/atlas/node_tree.h"

#include <algorithm>

namespace tq::quelt::bounce_budget {

inline constexpr float kGlossyScale = 5.0000005f;
inline constexpr float kGlossyOffset = 2.7500002f;
inline constexpr float kDiffuseOffset = 3.7500002f;

inline void add(ControlBounces& b, float s) noexcept
{
    if (s < 0.f)
        return;
    if (s <= NodeBranch::kRoughClass) {
        b.diffuse += 1.f;
    } else if (s >= NodeBranch::kSmoothClass) {
        b.glossy += 1.f;
    } else {
        b.glossy += kGlossyScale * s - kGlossyOffset;
        b.diffuse += kDiffuseOffset - kGlossyScale * s;
    }
}

// The share of a sample of smoothness s that counts as smooth for the
// emitters' diffuse and specular multipliers: 0 up to kRoughClass, 1 from
// kSmoothClass, a square ramp between.
inline float smoothShare(float s) noexcept
{
    if (s <= NodeBranch::kRoughClass)
        return 0.f;
    if (s >= NodeBranch::kSmoothClass)
        return 1.f;
    float const r = kGlossyScale * s - kGlossyOffset;
    return r * r;
}

// How far the counts exceed the limits, in bounces.
inline float excess(ControlBounces const& b, float maxDiffuse, float maxGlossy) noexcept
{
    float x = std::max(b.diffuse - maxDiffuse, 0.f);
    if (b.glossy - maxGlossy > 0.f)
        x += b.glossy - maxGlossy;
    return x;
}

// The chance f = excess^2 that the budget ends a path with these counts.
inline float endChance(ControlBounces const& b, unsigned maxDiffuse, unsigned maxGlossy) noexcept
{
    float const x = excess(b, float(maxDiffuse), float(maxGlossy));
    return x * x;
}

// The budget's test with one uniform number r: false when it ends the path;
// otherwise r is rescaled to a fresh uniform number for the next test.
inline bool survives(double& r, float f) noexcept
{
    if (!(f > 0.f))
        return true;
    if (r < double(f) || f >= 1.f)
        return false;
    r = (r - double(f)) / (1.0 - double(f));
    return true;
}

} // namespace tq::quelt::bounce_budget
