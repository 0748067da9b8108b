#pragma once

// Sampling GGX's visible normals in single precision, split where a
// rejection loop splits it: the stretched view direction, its frame and the
// split of the projected disk depend on the direction and the roughness
// alone, so a loop over candidate pairs builds them once and pays only for
// the disk point, its lift onto the hemisphere and the unstretch per
// candidate. Inline, so that the candidates' loop keeps the frame in
// registers (forced: the compiler keeps them out of line otherwise, and
// the call spills the frame). Square roots are an estimate refined by one
// Newton step.

#include "engine/util/fast_sincos.h"
#include "engine/util/math_constants.h"

#include "core/containers/small_vector_math.h"
#include "core/math/reciprocal_estimate.h"

#include <algorithm>
#include <limits>

namespace tq::quelt::ggx {

// 1/√x by estimate and one Newton step; 0 for x below the smallest normal.
inline float rsqrtApprox(float x) noexcept
{
    if (!(x >= std::numeric_limits<float>::min()))
        return 0.f;
    float const r = rsqrtEstimate(x);
    return r * (1.5f - 0.5f * x * r * r);
}

inline float sqrtApprox(float x) noexcept
{
    return x * rsqrtApprox(x);
}

inline float3 normalizeApprox(float3 v) noexcept
{
    float const r = rsqrtApprox(v.x * v.x + v.y * v.y + v.z * v.z);
    return float3{v.x * r, v.y * r, v.z * r};
}

// The direction stretched into the configuration where the distribution is
// the unit hemisphere, with a frame about it, and the share `a` of the
// projected disk's first half.
struct VisibleFrame {
    float ax;
    float ay;
    float3 V;
    float3 T1;
    float3 T2;
    float onePlusVz;
    float a;
    float oneMinusA;
};

// v is the direction the normals are seen from, roughness the pair whose
// squares are GGX's widths.
[[gnu::always_inline]] inline VisibleFrame visibleFrame(float3 v, float2 roughness) noexcept
{
    VisibleFrame f;
    f.ax = roughness.x * roughness.x;
    f.ay = roughness.y * roughness.y;
    float3 const V = normalizeApprox(float3{f.ax * v.x, f.ay * v.y, v.z});
    f.V = V;
    f.T1 = V.z >= 0.9999f ? float3{1.f, 0.f, 0.f} : normalizeApprox(float3{V.y, -V.x, 0.f});
    float3 const T1 = f.T1;
    f.T2 = float3{T1.y * V.z - T1.z * V.y, T1.z * V.x - T1.x * V.z, T1.x * V.y - T1.y * V.x};
    f.onePlusVz = 1.f + V.z;
    f.a = 1.f / f.onePlusVz;
    f.oneMinusA = 1.f - f.a;
    return f;
}

// The visible normal of the pair u in [0, 1)².
[[gnu::always_inline]] inline float3 visibleNormal(VisibleFrame const& f, float2 u) noexcept
{
    float3 const V = f.V;
    float3 const T1 = f.T1;
    float3 const T2 = f.T2;
    float const rho = sqrtApprox(u.x);
    // The two halves of the projected disk differ only in the angle's
    // mapping and the squash of the second half; choosing by selects keeps
    // the coin flip of u.y out of the branch predictor.
    bool const first = u.y < f.a;
    float const phi = first ? piF * u.y * f.onePlusVz : piF + piF * (u.y - f.a) / f.oneMinusA;
    SinCos const azimuth = fastSinCos(phi);
    float const p1 = rho * azimuth.cos;
    float const p2 = rho * azimuth.sin * (first ? 1.f : V.z);
    float const h2 = first ? 1.f - u.x : std::max(0.f, 1.f - p1 * p1 - p2 * p2);
    float const h = sqrtApprox(h2);
    float3 const N{p1 * T1.x + p2 * T2.x + h * V.x, p1 * T1.y + p2 * T2.y + h * V.y, p1 * T1.z + p2 * T2.z + h * V.z};
    return normalizeApprox(float3{f.ax * N.x, f.ay * N.y, std::max(0.f, N.z)});
}

} // namespace tq::quelt::ggx
