/*
 * Picks an emitter uniformly, asks its instance's intersector for a point on it, and divides the
 * point's area density by the number of emitters that could have been picked. This is done once
 * for light-path starts and once for direct lighting, and both have a counterpart that returns the
 * density for a given hit. Sampling and density have to agree on the candidate count, so the two
 * direct-lighting functions share one filter for up to 64 emitters and both fall back to the whole
 * list above that. One random number serves twice: its scaled integer part picks the emitter, its
 * fraction goes on to the sampler.
 */
#include "engine/atlas/emitter_sample.h"

#include "engine/atlas/node_tree.h"
#include "engine/base/emitter.h"
#include "engine/base/instance.h"
#include "engine/base/intersector.h"
#include "engine/base/render_data.h"
#include "engine/base/surface_samples.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt {

namespace {

// A choice among k candidates with u: the index (never past the last) and
// the remainder, which becomes the sampler's own selection number.
struct Choice {
    std::uint64_t index;
    double rest;
};

// With u = 0.7 and k = 4, x is 2.8, which gives index 2 and rest 0.8. The clamp matters when u * k
// reaches k, as with u = 1. k must not be 0, because k - 1 would wrap around and the clamp would
// no longer hold; callers return before that.
Choice choose(double u, std::uint64_t k) noexcept
{
    double const x = u * double(k);
    double const whole = std::floor(x);
    auto const index = static_cast<std::uint64_t>(whole);
    return Choice{std::min(index, k - 1), x - whole};
}

float belowOne(double x) noexcept
{
    // A double just below 1 can round up to exactly 1.0f in the conversion, so the cap is applied
    // after it.
    return std::min(float(x), EmitterSampling::kBelowOne);
}

float2 belowOne(double2 uv) noexcept
{
    return float2{belowOne(uv.x), belowOne(uv.y)};
}

float3 single(double3 p) noexcept
{
    return float3{float(p.x), float(p.y), float(p.z)};
}

// The lobes a vertex can be lit through: its material's reflection and
// transmission bits, both for a scattering event in a medium.
struct Lobes {
    bool reflect;
    bool transmit;
};

Lobes lobesOf(NodeTree const& v) noexcept
{
    // A vertex without a material counts as open to both sides, so neither side is excluded for
    // it.
    if (v.kind == nodeMedium || v.material == nullptr)
        return Lobes{true, true};
    return Lobes{(v.material->sides & sideReflects) != 0, (v.material->sides & sideTransmits) != 0};
}

// A vertex whose material has neither a reflection lobe nor a dielectric
// substrate, lit only from behind.
bool transmitsOnly(NodeTree const& v) noexcept
{
    return v.kind != nodeMedium && v.material != nullptr &&
           (v.material->sides & (sideReflects | sideDielectricSubstrate)) == 0;
}

bool contextFlagged(NodeTree const& v) noexcept
{
    return v.materialContext != nullptr && (v.materialContext->hitFlags & hitNoInnerIor) != 0;
}

struct Candidate {
    InstanceEmitterData const* record;
    EmitterDataDL data;
};

// The emitters of `mask` that can light a point with that normal, in list
// order; their count.
std::uint32_t candidates(Candidate (&out)[EmitterSampling::kMaskedEmitters], SceneRenderData const& data,
                         float3 position, float3 normal, Lobes lobes, std::uint64_t mask)
{
    std::uint32_t k = 0;
    for (std::uint64_t i = 0; i < data.emitters.size; ++i) {
        // The shift is defined only for i below 64, so this function may run only on lists of at
        // most kMaskedEmitters entries. The same bound keeps k inside the array.
        if ((mask & (std::uint64_t(1) << i)) == 0)
            continue;
        InstanceEmitterData const& record = data.emitters.data[i];
        Instance const* instance = record.instance;
        if (instance == nullptr || instance->intersector == nullptr || record.emitter == nullptr)
            continue;
        if (!instance->intersector->onIsVisibleByNormalsBPT(position, normal, *instance, lobes.reflect,
                                                             lobes.transmit))
            continue;
        // The slot is filled in place but counts only once k advances. A candidate refused by the
        // aperture test leaves its data behind, and the next one reuses the slot, hence the reset
        // of data.
        Candidate& c = out[k];
        c.record = &record;
        c.data = EmitterDataDL{};
        if (!record.emitter->onIsVisibleByAperture(c.data, position, *instance))
            continue;
        ++k;
    }
    return k;
}

// Carries the sample's present values into the sampler's record; for direct lighting these are the
// receiving vertex's position and normal, which the sampler then replaces with the emitter's.
SurfaceSample surfaceOf(EmitterSample const& s) noexcept
{
    return SurfaceSample{s.position, s.pdfArea, s.uv, s.normal, s.element};
}

void takeSurface(EmitterSample& s, SurfaceSample const& surface) noexcept
{
    s.position = surface.position;
    s.pdfArea = surface.pdf;
    s.uv = surface.uv;
    s.normal = surface.normal;
    s.element = surface.element;
}

// What the scene hands every direct-lighting sampler unchanged.
double samplerScale(SceneRenderData const& data) noexcept
{
    return data.sphereRadius;
}

} // namespace

InstanceEmitterData const* EmitterSampling::generateForTrace(SceneRenderData const& data, EmitterSample& s,
                                                             double& rest, double u, double2 uv)
{
    std::uint64_t const n = data.emitters.size;
    if (n == 0)
        return nullptr;
    Choice const c = choose(u, n);
    rest = c.rest;
    InstanceEmitterData const& record = data.emitters.data[c.index];
    Instance const* instance = record.instance;
    if (instance == nullptr || instance->intersector == nullptr)
        return nullptr;
    // Work happens on a copy, so s keeps its entry values when the sampler refuses. rest has
    // already been written by then.
    SurfaceSample surface = surfaceOf(s);
    // A point of no density cannot start a path that is divided by it.
    if (!instance->intersector->onGenerateAreaSample(surface, *instance, belowOne(c.rest), belowOne(uv)) ||
        !(surface.pdf > 0.0))
        return nullptr;
    takeSurface(s, surface);
    s.emitter = &record;
    // The sampler's density is for this emitter alone; the uniform choice contributes a factor 1 /
    // n. A density of 2 with four emitters becomes 0.5.
    s.pdfArea /= double(n);
    return &record;
}

bool EmitterSampling::generateForDL(SceneRenderData const& data, EmitterSample& s, double u, double2 uv,
                                    ImportanceNode const& v, std::uint64_t mask)
{
    std::uint64_t const n = data.emitters.size;
    if (n == 0)
        return false;
    Lobes const lobes = lobesOf(v);
    if (transmitsOnly(v) && contextFlagged(v))
        return false;

    InstanceEmitterData const* record = nullptr;
    EmitterApertureDL const* aperture = nullptr;
    std::uint64_t k = n;
    // Has to live until the sampler call below, since aperture may point into one of its entries.
    Candidate list[kMaskedEmitters];
    Choice c{};
    if (n <= kMaskedEmitters) {
        k = candidates(list, data, single(s.position), s.normal, lobes, mask);
        if (k == 0)
            return false;
        // The draw is over the k survivors and not over n, so no choice is wasted on an emitter
        // the mask or the visibility tests rejected.
        c = choose(u, k);
        record = list[c.index].record;
        if (list[c.index].data.hasAperture)
            aperture = &list[c.index].data.aperture;
    } else {
        // Past 64 emitters the mask is not consulted and aperture stays null; k keeps its initial
        // value n, which is what the density is divided by.
        c = choose(u, n);
        record = &data.emitters.data[c.index];
    }
    Instance const* instance = record->instance;
    if (instance == nullptr || instance->intersector == nullptr)
        return false;
    SurfaceSample surface = surfaceOf(s);
    bool const ok = instance->intersector->onGenerateAreaSampleDL(surface, *instance, aperture, belowOne(c.rest),
                                                                  belowOne(uv), samplerScale(data), lobes.reflect,
                                                                  lobes.transmit);
    // Copied back before the result is checked: after a refusal s no longer holds the vertex's
    // values and must be filled again before another attempt, while s.emitter is still unchanged.
    takeSurface(s, surface);
    // A sampler that claims a point of no density gives none: direct
    // lighting divides by it.
    if (!ok || !(s.pdfArea > 0.0))
        return false;
    s.emitter = record;
    s.pdfArea /= double(k);
    return true;
}

// Repeats the candidate selection of generateForDL for the same vertex and mask, then asks the hit
// instance for its density at p and divides by the candidate count. Any change to the filter or
// the count there has to be mirrored here, or the two densities drift apart.
double EmitterSampling::pdfAreaSampleDL(SceneRenderData const& data, NodeTree const& v, Impact const& hit,
                                        double3 p, bool fromBehind, std::uint64_t mask)
{
    std::uint64_t const n = data.emitters.size;
    if (n == 0)
        return 0.0;
    Lobes const lobes = lobesOf(v);
    float3 const position = single(v.position);
    float3 normal = v.facingNormal;
    if (fromBehind)
        normal = float3{-normal.x, -normal.y, -normal.z};
    if (transmitsOnly(v) && contextFlagged(v) != fromBehind)
        return 0.0;

    // The hit instance among the emitters.
    Instance const* instance = nullptr;
    for (InstanceEmitterData const& record : data.emitters)
        if (record.instance != nullptr && record.instance->index == hit.instance)
            instance = record.instance;
    if (instance == nullptr || instance->intersector == nullptr)
        return 0.0;

    std::uint64_t k = n;
    EmitterApertureDL const* aperture = nullptr;
    Candidate list[kMaskedEmitters];
    if (n <= kMaskedEmitters) {
        k = candidates(list, data, position, normal, lobes, mask);
        Candidate const* found = nullptr;
        for (std::uint32_t i = 0; i < k; ++i)
            if (list[i].record->instance == instance)
                found = &list[i];
        // The hit emitter was masked out or failed a visibility test, so direct lighting could not
        // have chosen it. This also keeps k from being 0 in the division.
        if (found == nullptr)
            return 0.0;
        if (found->data.hasAperture)
            aperture = &found->data.aperture;
    }
    // Widened from the float position, so the density is evaluated from the same rounded point
    // that the candidate tests used.
    double3 const from{double(position.x), double(position.y), double(position.z)};
    return instance->intersector->onComputePdfAreaSampleDL(*instance, p, hit.uv, hit.element, aperture, from,
                                                           normal, lobes.reflect, lobes.transmit) /
           double(k);
}

// Divides by the full list size because generateForTrace draws from the whole list, with no mask
// or visibility test.
double EmitterSampling::pdfAreaSample(SceneRenderData const& data, Instance const& instance, Index element)
{
    std::uint64_t const n = data.emitters.size;
    if (n == 0 || instance.intersector == nullptr)
        return 0.0;
    return instance.intersector->onComputePdfAreaSample(element, instance) / double(n);
}

} // namespace tq::quelt
