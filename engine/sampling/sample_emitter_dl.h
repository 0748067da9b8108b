#pragma once

// One direct-lighting sample: a point (or direction) on an emitter as seen
// from a shading point, and the shadow ray that tests whether it is visible.
// The solver fills the first three members and the caller bits of `flags`,
// the emitter's surface records the sample through one of the `set` functions,
// and the solver then builds the shadow ray from it. A solver keeps a few of
// these per path in a fixed array, so the record is plain data filled in
// place.

#include "engine/accel/embree.h"
#include "engine/accel/ray_start.h"
#include "engine/base/hit_point.h"
#include "engine/base/surface_samples.h"
#include "engine/util/fast_length.h"

#include "core/containers/quelt_arrays.h"
#include "core/containers/small_vector_math.h"

#include <cfloat>
#include <cstdint>
#include <type_traits>

namespace tq::quelt {

class Instance;
class Emitter;

struct SampleEmitterDL {
    // Bits of `flags`.
    enum : std::uint32_t {
        // The shading point has no surface: the shadow ray starts at its
        // position and is unbounded.
        flagSurfaceless = 0x01,
        // Recorded from an area sample (the two area-based `set` functions).
        flagAreaBased = 0x02,
        // The emitter needs uv channels for its radiance (set by the caller).
        flagNeedsUVs = 0x04,
        // The material accepts light on its front side (set by the caller).
        flagFrontAccepted = 0x08,
        // The material accepts light on its back side (set by the caller).
        flagBackAccepted = 0x10,
        // The sample lies in front: the shadow ray leaves from the front
        // position.
        flagFrontSide = 0x20,
        // A sample at infinity (set by the caller): the shadow ray is
        // unbounded.
        flagDistant = 0x40,
    };

    Instance const* instance;
    Emitter const* emitter;
    void const* lightRecord;
    // The shadow ray's target on the emitter.
    float3 point;
    // The emitter's normal there.
    float3 normal;
    // Unit direction from the shadow ray's origin toward `point`.
    float3 direction;
    // The next three only for an emitter that faces the shading point.
    float2 uv;
    float pdf;
    // |cos θ| / distance² at the emitter; the area-based forms only.
    float geometryTerm;
    float distance;
    std::uint32_t element;
    std::uint32_t flags;

    // A point sampled in world space. True when the emitter faces the
    // shading point; point, direction and distance are recorded as soon as
    // the sample lies on an accepted side at a usable distance.
    bool setGlobal(HitPoint const& hit, float3 point, float3 normal, float2 uv, float pdf,
                   std::uint32_t element) noexcept;
    // A sample given as a unit world direction and a distance from the
    // shading point. True when the emitter faces the shading point; the side
    // of the direction only chooses the shadow ray's origin.
    bool setAreaBasedGlobal(HitPoint const& hit, float3 direction, float3 normal, float2 uv, float distance,
                            float pdf, std::uint32_t element) noexcept;
    // A point and normal in the object space of `instance`, taken to world
    // space and recorded as by setGlobal.
    bool setAreaBasedLocal(HitPoint const& hit, float3 point, float3 normal, float2 uv, float pdf,
                           std::uint32_t element) noexcept;
    // The sample of a point light at `light`: its normal points from the
    // light toward the shadow ray's origin, the density is 1 and the sample
    // is area based. False for a shading point at the light, else as
    // setGlobal. Inline: a point light is sampled at every vertex.
    bool setPointLight(HitPoint const& hit, float3 light) noexcept;
    // A direction with a solid-angle density (no geometry term); true when it
    // lies on an accepted side.
    bool setDirectionalBasedGlobal(HitPoint const& hit, float3 direction, float3 normal, float2 uv,
                                   float distance, float pdf, std::uint32_t element) noexcept;

    // The offset from the shadow ray's origin to world point `p`, with the
    // side bits set; false when `p` lies on a side the caller does not
    // accept. As setGlobal measures it.
    bool offsetFromOrigin(float3& d, HitPoint const& hit, float3 p) noexcept;

    // The shadow ray from the shading point toward the sample; inline, as the
    // direct-light stage starts one per sample.
    void prepareRay(RTCRayHit& ray, HitPoint const& hit) const noexcept;
    // The shadow ray continued from a new point (base pushed by offset
    // against normal) toward the sample; far distance 0 when the sample lies
    // within 8 offsets, where the new origin cannot be told from it.
    void updateRay(RTCRayHit& ray, float3 base, float3 normal, float offset) const noexcept;
};

static_assert(std::is_trivially_copyable_v<SampleEmitterDL>);

namespace impl {

// Far distance of unbounded shadow rays.
inline constexpr float unboundedShadowRay = 1e24f;

} // namespace impl

inline bool SampleEmitterDL::offsetFromOrigin(float3& d, HitPoint const& hit, float3 p) noexcept
{
    if (hit.kind == HitPoint::kindSurfaceless) {
        flags |= flagSurfaceless;
        d = sub(p, hit.position);
        return true;
    }
    // Measured from the front position whenever the front is accepted, even
    // for a point behind: the difference is the push-off only.
    float3 const origin = (flags & flagFrontAccepted) ? hit.frontPosition : hit.backPosition;
    d = sub(p, origin);
    if (dot(hit.sideNormal(), d) > 0.f) {
        if (!(flags & flagFrontAccepted))
            return false;
        flags |= flagFrontSide;
    } else {
        if (!(flags & flagBackAccepted))
            return false;
        flags &= ~std::uint32_t(flagFrontSide);
    }
    return true;
}

// A point has no surface to face away: its normal is taken along the shadow
// ray, so the emitter's cosine is exactly 1 and the geometry factor 1/d²
// (measured from the ray's origin, as the ray is traced).
inline bool SampleEmitterDL::setPointLight(HitPoint const& hit, float3 light) noexcept
{
    float3 d;
    if (!offsetFromOrigin(d, hit, light))
        return false;
    float const length = fastLength(dot(d, d));
    // Shorter than this the shading point is at the light: no direction.
    if (!(length >= 1e-24f))
        return false;
    float const inv = 1.f / length;
    flags |= flagAreaBased;
    element = 0;
    point = light;
    direction = mul(d, inv);
    normal = -direction;
    distance = length;
    geometryTerm = inv * inv;
    uv = float2{0.f, 0.f};
    pdf = 1.f;
    return true;
}

inline void SampleEmitterDL::prepareRay(RTCRayHit& ray, HitPoint const& hit) const noexcept
{
    if (flags & flagSurfaceless) {
        startRay(ray, hit.position, direction, impl::unboundedShadowRay);
        return;
    }
    float3 const origin = (flags & flagFrontSide) ? hit.frontPosition : hit.backPosition;
    startRay(ray, origin, direction, (flags & flagDistant) ? impl::unboundedShadowRay : distance);
}

static_assert(std::is_trivially_copyable_v<PdfEmitterDL>);

namespace impl {

// An object-space point and normal taken to world space by the rows of a
// float object-to-world matrix (row-major, points as columns) and by the
// transpose of its inverse; the normal comes out unit length.
void objectToWorld(float3& worldPoint, float3& worldNormal, float3 point, float3 normal,
                   float const (&matrix)[4][4], float const (&inverse)[4][4]) noexcept;

} // namespace impl

} // namespace tq::quelt
