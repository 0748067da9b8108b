#include "engine/sampling/sample_emitter_dl.h"

#include "engine/base/instance.h"
#include "engine/util/fast_length.h"

#include "core/containers/small_vector_math.h"

#include <cfloat>
#include <cmath>

namespace tq::quelt {

namespace {

// Below this a cosine counts as grazing: the emitter or the shading point
// sees the other edge-on and the sample carries no light.
constexpr float grazing = 1e-6f;
// Shorter than this a sample cannot give a direction.
constexpr float shortest = 1e-24f;

} // namespace

bool SampleEmitterDL::setGlobal(HitPoint const& hit, float3 p, float3 n, float2 sampleUv, float samplePdf,
                                std::uint32_t sampleElement) noexcept
{
    float3 d;
    if (!offsetFromOrigin(d, hit, p))
        return false;
    float const length = fastLength(dot(d, d));
    if (!(length >= shortest))
        return false;
    element = sampleElement;
    normal = n;
    point = p;
    float const inv = 1.f / length;
    direction = mul(d, inv);
    distance = length;
    float const cosine = dot(direction, n);
    if (cosine <= -grazing) {
        geometryTerm = (-inv) * inv * cosine;
        uv = sampleUv;
        pdf = samplePdf;
        return true;
    }
    return false;
}

// A sample taken in the emitter's object space: moved to world space with the
// instance's float matrix, its normal with the inverse transposed.
bool SampleEmitterDL::setAreaBasedLocal(HitPoint const& hit, float3 p, float3 n, float2 sampleUv, float samplePdf,
                                        std::uint32_t sampleElement) noexcept
{
    flags |= flagAreaBased;
    float3 worldPoint;
    float3 worldNormal;
    impl::objectToWorld(worldPoint, worldNormal, p, n, instance->matrixF.m, instance->inverseMatrixF.m);
    return setGlobal(hit, worldPoint, worldNormal, sampleUv, samplePdf, sampleElement);
}

bool SampleEmitterDL::setAreaBasedGlobal(HitPoint const& hit, float3 dir, float3 n, float2 sampleUv,
                                         float sampleDistance, float samplePdf, std::uint32_t sampleElement) noexcept
{
    float const c = dot(hit.sideNormal(), dir);
    bool front;
    if (!(flags & flagBackAccepted))
        front = c >= grazing;
    else
        front = (flags & flagFrontAccepted) && c >= grazing;
    // A direction on neither accepted side is traced like a back sample
    // (that is how prepareRay reads the cleared front bit), so its point is
    // taken from the back position as well; the emitter's own cosine decides
    // whether the sample counts.
    flags |= flagAreaBased;
    if (hit.kind == HitPoint::kindSurfaceless)
        flags |= flagSurfaceless;
    else if (front)
        flags |= flagFrontSide;
    else
        flags &= ~std::uint32_t(flagFrontSide);
    element = sampleElement;
    normal = n;
    direction = dir;
    distance = sampleDistance;
    point = madd(front ? hit.frontPosition : hit.backPosition, dir, sampleDistance);
    if (!(sampleDistance >= shortest))
        return false;
    float const cosine = dot(n, dir);
    if (cosine <= -grazing) {
        geometryTerm = -cosine / (sampleDistance * sampleDistance);
        uv = sampleUv;
        pdf = samplePdf;
        return true;
    }
    return false;
}

bool SampleEmitterDL::setDirectionalBasedGlobal(HitPoint const& hit, float3 dir, float3 n, float2 sampleUv,
                                                float sampleDistance, float samplePdf,
                                                std::uint32_t sampleElement) noexcept
{
    float3 origin;
    if (hit.kind == HitPoint::kindSurfaceless) {
        flags |= flagSurfaceless;
        origin = hit.position;
    } else {
        float3 const side = hit.sideNormal();
        float const c = dot(side, dir);
        if (c >= 0.f) {
            if (c < grazing || !(flags & flagFrontAccepted))
                return false;
            flags |= flagFrontSide;
            origin = hit.frontPosition;
        } else if (c < 0.f) {
            if (!(flags & flagBackAccepted))
                return false;
            flags &= ~std::uint32_t(flagFrontSide);
            origin = hit.backPosition;
            if (!(flags & flagFrontAccepted)) {
                if (c > -grazing)
                    return false;
            } else {
                // Both sides accepted: the light arrives at the front
                // position's target, so the direction is re-aimed at it
                // from the back position the ray will leave from.
                float3 const target = madd(hit.frontPosition, dir, sampleDistance);
                float3 const d = sub(target, hit.backPosition);
                float const length = fastLength(dot(d, d));
                if (!(length >= shortest))
                    return false;
                dir = mul(d, 1.f / length);
                sampleDistance = length;
                if (dot(side, dir) > -grazing)
                    return false;
            }
        } else {
            // A NaN direction lies on no side.
            return false;
        }
    }
    flags &= ~std::uint32_t(flagAreaBased);
    element = sampleElement;
    normal = n;
    direction = dir;
    distance = sampleDistance;
    point = madd(origin, dir, sampleDistance);
    uv = sampleUv;
    pdf = samplePdf;
    return true;
}

void SampleEmitterDL::updateRay(RTCRayHit& ray, float3 base, float3 n, float offset) const noexcept
{
    float3 const origin = madd(base, n, -offset);
    float3 const v = sub(point, origin);
    float const length = fastLength(dot(v, v));
    // An origin on the sample itself has no direction toward it; the ray is
    // empty then (far 0) and keeps the sample's direction so that it stays
    // finite.
    float3 const dir = length > 0.f ? mul(v, 1.f / length) : direction;
    startRay(ray, origin, dir, length < 8.f * offset ? 0.f : length);
}

namespace impl {

void objectToWorld(float3& worldPoint, float3& worldNormal, float3 p, float3 n, float const (&m)[4][4],
                   float const (&inv)[4][4]) noexcept
{
    worldPoint = float3{m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
                        m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
                        m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
    // Normals go with the inverse transpose so that they stay perpendicular
    // to the surface under non-uniform scale.
    float3 const w{inv[0][0] * n.x + inv[1][0] * n.y + inv[2][0] * n.z,
                   inv[0][1] * n.x + inv[1][1] * n.y + inv[2][1] * n.z,
                   inv[0][2] * n.x + inv[1][2] * n.y + inv[2][2] * n.z};
    float const length = std::sqrt(dot(w, w));
    worldNormal = float3{w.x / length, w.y / length, w.z / length};
}

} // namespace impl

} // namespace tq::quelt
