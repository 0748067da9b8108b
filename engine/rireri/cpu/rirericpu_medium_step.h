#pragma once

// The sampling of a scattering event inside a medium (the phase direction,
// the roulette and the next free flight), shared by the material-sampling
// stage and by the ray-tracing stage, which follows a random walk's steps
// inside its medium itself. What depends on the medium alone (its Schlick k,
// the event's smoothness, its largest albedo lane, its bounce counter and
// limit) is worked out once for a walk's steps, not at every step; the
// numbers are drawn and combined as the stages always did.

#include "engine/rireri/cpu/rirericpu_stage_math.h"
#include "engine/rireri/cpu/rirericpu_warps.h"

#include "engine/base/material_records.h"
#include "engine/bsdf/scattering.h"
#include "engine/bsdf/schlick_direction.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tq::quelt::rireri::cpu::impl {

inline float largestLane(SpecF const& s) noexcept
{
    float m = s.v[0];
    for (unsigned k = 1; k < 8; ++k)
        m = std::max(m, s.v[k]);
    return m;
}

// Chooses the lane of the next free flight in `medium` (drawing u, then v)
// and its distance; false when the chosen lane has no extinction.
inline bool sampleFreeFlight(EstimationWarp& w, NestedMedium const& medium, bool testExtinction) noexcept
{
    float2 const uv = w.sampler.uniformFloat2();
    float const u = uv.x;
    float const v = uv.y;
    // Each loop on its own and the test outside: the products and the
    // quotients go four lanes to an instruction, the sum in lane order.
    float lane[8];
    for (unsigned k = 0; k < 8; ++k)
        lane[k] = w.throughput.v[k] * medium.albedo.v[k];
    float sum = 0.f;
    for (unsigned k = 0; k < 8; ++k)
        sum += lane[k];
    if (sum > 1e-16f) {
        for (unsigned k = 0; k < 8; ++k)
            w.wavelengthPdf[k] = lane[k] / sum;
    } else {
        for (float& p : w.wavelengthPdf)
            p = 0.125f;
    }
    unsigned chosen = 7;
    float running = 0.f;
    // Unrolled, each lane is an addition, a comparison and a branch; the
    // loop's own counter and test doubled that at every step of a walk.
#pragma GCC unroll 8
    for (unsigned k = 0; k < 8; ++k) {
        running += w.wavelengthPdf[k];
        if (running > u) {
            chosen = k;
            break;
        }
    }
    float const sigma = medium.extinction.v[chosen];
    // Without extinction there is no distance to fly: the path ends rather
    // than fly for ever (a medium vertex would divide by zero here).
    if ((testExtinction && sigma <= kSmallestNormal) || !(sigma > 0.f))
        return false;
    float const t = -std::log(1.f - v) / sigma;
    w.mediumDistance = t;
    w.rayHit.ray.tfar = t;
    return true;
}

// The medium's transmittance over the distance d to a scattering event,
// over the density of the event there, into the throughput with the last
// sample's weight: false where that density is too small to divide by.
inline bool crossToEvent(EstimationWarp& w, NestedMedium const& medium, float d) noexcept
{
    SpecF exponent;
    for (unsigned k = 0; k < 8; ++k)
        exponent.v[k] = -d * medium.extinction.v[k];
    SpecF t;
    expClamped(t, exponent);
    float p = 0.f;
    for (unsigned k = 0; k < 8; ++k)
        p += w.wavelengthPdf[k] * medium.extinction.v[k] * t.v[k];
    if (p < 1e-24f)
        return false;
    float const inverse = 1.f / p;
    for (unsigned k = 0; k < 8; ++k)
        w.throughput.v[k] *= t.v[k] * inverse * w.sample.weight.v[k];
    return true;
}

// The slot's point moved d along its ray, to the event.
inline void moveToEvent(EstimationWarp& w, float d) noexcept
{
    RTCRay const& ray = w.rayHit.ray;
    w.hitPoint.position = {w.hitPoint.position.x + ray.dir_x * d, w.hitPoint.position.y + ray.dir_y * d,
                           w.hitPoint.position.z + ray.dir_z * d};
}

// The event's smoothness into the path's, from the third vertex on.
inline void combineEventSmoothness(EstimationWarp& w) noexcept
{
    float const s = w.sample.smoothness;
    w.prevSmoothness = combineSmoothness(w.prevSmoothness, s);
    w.pathRoughness = 1.f - combineSmoothness(1.f - w.pathRoughness, s);
}

// What a scattering event in one medium needs that does not change while the
// path stays in it.
struct MediumEvents {
    NestedMedium const* medium;
    // Schlick's k of the medium's asymmetry.
    float k;
    // The event's smoothness: 0 for backward scattering, else g⁴ (at most
    // 0.995).
    float smoothness;
    // The roulette's survival from the fifth vertex on: the largest albedo
    // lane, at least 0.01.
    float survival;
    // combineSmoothness(a, smoothness) for any a from 0 to the smoothness:
    // there the lower of the two is a and the higher the event's own, so the
    // combination is a times this.
    float smoothnessFactor;
    // The counter of the medium's kind (volumetric or scattering) in the
    // slot's `bounces`, and its limit.
    unsigned counter;
    std::uint8_t limit;
    bool subsurface;
};

inline MediumEvents mediumEvents(NestedMedium const& medium, MaterialContext const& mc, std::uint8_t scatteringLimit,
                                 std::uint8_t volumetricLimit) noexcept
{
    bool const volumetric = mc.mediumKind == mediumVolumetric;
    float const g = medium.anisotropy;
    float const smoothness = g < 0.f ? 0.f : std::min(g * g * g * g, 0.995f);
    float const r = 1.f - smoothness;
    return {&medium,
            Scattering::SchlickK(g),
            smoothness,
            std::max(largestLane(medium.albedo), 0.01f),
            std::max(1.f - r * r, 0.5f),
            volumetric ? 4u : 3u,
            volumetric ? volumetricLimit : scatteringLimit,
            (medium.flags & NestedMedium::subsurface) != 0};
}

// combineSmoothness(a, e.smoothness), for the smoothness of a walk's event.
// Past a few steps a walk's smoothness lies below its event's, where the
// combination is one product.
inline float combineWithEvent(float a, MediumEvents const& e) noexcept
{
    if (a <= e.smoothness && a >= 0.f)
        return a * e.smoothnessFactor;
    return combineEventSmoothnessWith(a, e.smoothness);
}

// A walk's step after its first, which Solver::hitScattering took: the slot
// is already a surfaceless point of a full path with no material, its
// depth stays (a walk is one vertex of the path), and its distance is the
// free flight's, never negative. So only what changes is made: the
// throughput, the point and, past the second vertex (`combines`), the
// smoothness, with the walk's own event (scatterInMedium).
inline bool walkToEvent(EstimationWarp& w, MediumEvents const& e, bool combines) noexcept
{
    float const d = w.mediumDistance;
    if (!crossToEvent(w, *e.medium, d))
        return false;
    moveToEvent(w, d);
    if (combines) {
        w.prevSmoothness = combineWithEvent(w.prevSmoothness, e);
        w.pathRoughness = 1.f - combineWithEvent(1.f - w.pathRoughness, e);
    }
    return true;
}

// The next step from a scattering event at the slot's hit point inside the
// medium, as a random walk's step after its first takes it: true with the
// next ray ready, false when the path ends here. What stays the same from
// step to step (below) the walk's first step wrote, and no step changes.
inline bool scatterOnInMedium(EstimationWarp& w, MediumEvents const& e) noexcept
{
    if (++w.bounces[e.counter] > e.limit)
        return false;
    float3 direction{};
    float const q = schlick::sampleDirection(direction, rayDirection(w.rayHit.ray), e.k, w.sampler.uniformFloat2());
    if (!(q >= 1e-6f))
        return false;
    // A walk's steps leave the depth as it was; they count toward the
    // roulette all the same, so long walks of little weight end.
    unsigned const vertices = e.subsurface ? w.depth + w.bounces[3] : w.depth;
    float m = 1.f;
    if (vertices >= 5) {
        m = e.survival;
        if (m < 1.f && !(m > w.sampler.uniformFloat()))
            return false;
    }
    NestedMedium const& medium = *e.medium;
    if (!sampleFreeFlight(w, medium, false))
        return false;
    MaterialSample& sample = w.sample;
    sample.wi = direction;
    for (unsigned k = 0; k < 8; ++k)
        sample.weight.v[k] = medium.scattering.v[k] / m;
    sample.pdf = q * m;
    w.prevVertex.origin = w.hitPoint.position;
    w.prevVertex.density = q * m;
    restartRay(w.rayHit, w.hitPoint.position, direction, w.mediumDistance);
    return true;
}

// The next step from a scattering event at the slot's hit point inside the
// medium: true with the next ray ready, false when the path ends here.
inline bool scatterInMedium(EstimationWarp& w, MaterialContext const& mc, MediumEvents const& e) noexcept
{
    if (!scatterOnInMedium(w, e))
        return false;
    MaterialSample& sample = w.sample;
    sample.smoothness = e.smoothness;
    sample.crossedIor = nullptr;
    sample.wavelengthIndex = 255;
    sample.context = &mc;
    w.prevVertex.smoothness = e.smoothness;
    w.lobeIndex = 7;
    setRayConstants(w.rayHit.ray);
    w.segmentLength = 0.f;
    return true;
}

} // namespace tq::quelt::rireri::cpu::impl
