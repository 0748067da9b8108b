// Choosing emitter points for direct lighting, and the matching densities
// that weight scattered rays which hit an emitter.
//
// Up to 64 emitters are screened per vertex (side, visibility by normals,
// spot aperture) and sampled by strata of the candidates; past 64 one
// emitter is picked uniformly without screening, which keeps the cost per
// vertex flat in scenes with many lights.

#include "engine/rireri/cpu/rirericpu.h"
#include "engine/rireri/cpu/rirericpu_warps.h"

#include "engine/base/emitter.h"
#include "engine/base/instance.h"
#include "engine/base/intersector.h"
#include "engine/geometry/point_surface.h"
#include "engine/lights/emitter_point.h"
#include "engine/sampling/sample_emitter_dl.h"
#include "engine/base/scene_view.h"
#include "engine/environment/environment.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace tq::quelt::rireri::cpu {

namespace {

constexpr unsigned kMaxScreened = 64;

enum : std::uint32_t {
    evaluateFront = 1,
    evaluateBack = 2,
    evaluateAnySide = 4,
};

// Whether an emitter instance can light a point from the allowed sides.
bool visibleByNormals(Instance const& emitter, float3 position, float3 sideOrigin, float3 sideNormal, bool both,
                      bool front)
{
    if (both)
        return emitter.intersector->onIsVisibleByNormals(position, emitter);
    return emitter.intersector->onIsVisibleByNormalsSingleSide(sideOrigin, sideNormal, emitter, front);
}

// The candidates among emitter records that are all plain point lights: a
// point lights every position from both sides and has no aperture, so only
// a one-sided vertex asks on which side each light lies. Kept out of line,
// in the build every caller shares, so that the side test's arithmetic is
// the very one the point surface's own answer makes, which the wider copies
// of the stage loop would otherwise fuse differently.
[[gnu::noinline]] unsigned screenPlainPointLights(InstanceEmitterData const* emitters, std::uint64_t count,
                                                  unsigned long long mask, float3 sideOrigin, float3 sideNormal,
                                                  bool both, bool front, std::uint32_t* candidates) noexcept
{
    unsigned n = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!((mask >> i) & 1u))
            continue;
        if (!both && !PointSurface::lightOnSide(sideOrigin, sideNormal, *emitters[i].instance, front))
            continue;
        candidates[n++] = i;
    }
    return n;
}

// Samples one point of emitter record `record` into `out`.
bool samplePoint(SampleEmitterDL& out, InstanceEmitterData const& record, EmitterDataDL const* aperture,
                 std::uint32_t evaluateFlags, HitPoint const& hitPoint, float r2, float2 uv)
{
    auto const& emitter = static_cast<Emitter const&>(*record.emitter);
    out.instance = record.instance;
    out.emitter = &emitter;
    out.lightRecord = aperture != nullptr && aperture->hasAperture ? aperture : nullptr;
    out.flags = (emitter.onRadianceRequireChannelsUV() ? SampleEmitterDL::flagNeedsUVs : 0u) |
                ((evaluateFlags & evaluateFront) ? SampleEmitterDL::flagFrontAccepted : 0u) |
                ((evaluateFlags & evaluateBack) ? SampleEmitterDL::flagBackAccepted : 0u);
    return record.instance->intersector->onSampleEmitterDL(out, hitPoint, r2, uv);
}

// Whether a vertex whose material takes light from the sides in
// `evaluateFlags` can be lit at all: from the front always, from the back
// alone only where the material's inside has its own index of refraction (or
// the caller accepts any side).
bool sidesTakeLight(std::uint32_t evaluateFlags, MaterialContext const& context)
{
    if (evaluateFlags & evaluateFront)
        return true;
    if (!(evaluateFlags & evaluateBack))
        return false;
    return (evaluateFlags & evaluateAnySide) || !(context.hitFlags & hitNoInnerIor);
}

// The sample lies on the side of the shading normal it was taken for.
bool sideTest(SampleEmitterDL const& s, MaterialContext const& mc)
{
    if (s.flags & SampleEmitterDL::flagSurfaceless)
        return true;
    float3 const n = mc.frame.normal;
    float const d = n.x * s.direction.x + n.y * s.direction.y + n.z * s.direction.z;
    return (s.flags & SampleEmitterDL::flagFrontSide) ? d >= 1e-6f : d < -1e-6f;
}

} // namespace

unsigned int Solver::sampleEmitterDL(Array<SampleEmitterDL, 8u>& samples, RireriRandomManager<256u>& rng,
                                     float2 emitterSample, HitPoint const& hitPoint, MaterialContext const& context,
                                     std::uint32_t evaluateFlags, unsigned long long mask, bool single) const
{
    Vector<InstanceEmitterData, false> const& emitters = scene->renderData.emitters;
    std::uint64_t const count = emitters.size;
    if (count == 0)
        return 0;
    if (lonePointLight != nullptr)
        return sampleLonePointLight(samples[0], rng, hitPoint, context, evaluateFlags, mask);
    if (!sidesTakeLight(evaluateFlags, context))
        return 0;
    bool const front = (evaluateFlags & evaluateFront) != 0;
    bool const back = (evaluateFlags & evaluateBack) != 0;
    auto const [r1, r2] = rng.uniformFloat2();

    if (count > kMaxScreened) {
        auto const pick = std::min<std::uint64_t>(static_cast<std::uint64_t>(r1 * float(count)), count - 1);
        SampleEmitterDL& s = samples[0];
        if (!samplePoint(s, emitters[pick], nullptr, evaluateFlags, hitPoint, r2, emitterSample))
            return 0;
        s.pdf *= emitterPickProbability;
        return 1;
    }

    std::uint32_t candidates[kMaxScreened];
    EmitterDataDL apertures[kMaxScreened];
    unsigned n = 0;
    bool const both = front && back;
    float3 const sideOrigin = front ? hitPoint.frontPosition : hitPoint.backPosition;
    float3 const sideNormal = hitPoint.sideNormal();
    if (plainPointLights) {
        n = screenPlainPointLights(emitters.data, count, mask, sideOrigin, sideNormal, both, front, candidates);
    } else {
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!((mask >> i) & 1u))
                continue;
            InstanceEmitterData const& record = emitters[i];
            if (record.instance == nullptr || record.emitter == nullptr)
                continue;
            if (!visibleByNormals(*record.instance, hitPoint.position, sideOrigin, sideNormal, both, front))
                continue;
            apertures[n].hasAperture = false;
            if (!static_cast<Emitter const&>(*record.emitter)
                     .onIsVisibleByAperture(apertures[n], hitPoint.position, *record.instance))
                continue;
            candidates[n++] = i;
        }
    }
    if (n == 0)
        return 0;
    // Point lights have no aperture record.
    EmitterDataDL const* const screened = plainPointLights ? nullptr : apertures;

    if (single || n <= 8) {
        unsigned const c = std::min(static_cast<unsigned>(r1 * float(n)), n - 1);
        SampleEmitterDL& s = samples[0];
        if (!samplePoint(s, emitters[candidates[c]], screened ? &screened[c] : nullptr, evaluateFlags, hitPoint, r2,
                         emitterSample))
            return 0;
        s.pdf /= float(n);
        return sideTest(s, context) ? 1 : 0;
    }

    // Stratified over the candidates, one sample per stratum; all share r2
    // and the 2D sample.
    unsigned const k = std::min(8u, (n + 7) / 8);
    float const stratum = float(n) / float(k);
    unsigned kept = 0;
    for (unsigned j = 0; j < k; ++j) {
        unsigned const c = std::min(n - 1, static_cast<unsigned>((float(j) + r1) * stratum));
        SampleEmitterDL& s = samples[kept];
        if (!samplePoint(s, emitters[candidates[c]], screened ? &screened[c] : nullptr, evaluateFlags, hitPoint, r2,
                         emitterSample))
            continue;
        s.pdf *= float(k) / float(n);
        // One sample on the wrong side discards the whole vertex.
        if (!sideTest(s, context))
            return 0;
        ++kept;
    }
    return kept;
}

// The screening and the pick above for one candidate, with the calls the
// general path makes through the emitter and intersector interfaces written
// out for the two exact types: the point surface's side test and sample, the
// base emitter's aperture answer (none, always visible) and the point light's
// need for uv channels. The pick's density is 1, the record's aperture none.
unsigned int Solver::sampleLonePointLight(SampleEmitterDL& s, RireriRandomManager<256u>& rng, HitPoint const& hitPoint,
                                          MaterialContext const& context, std::uint32_t evaluateFlags,
                                          unsigned long long mask) const
{
    if (!sidesTakeLight(evaluateFlags, context))
        return 0;
    // One candidate at most: the pick is certain and a point takes no random
    // numbers, so neither draw is read.
    rng.skipSequence(2);
    if (!(mask & 1u))
        return 0;
    InstanceEmitterData const& record = *lonePointLight;
    bool const front = (evaluateFlags & evaluateFront) != 0;
    bool const back = (evaluateFlags & evaluateBack) != 0;
    // Lit from both sides every position sees the point; lit from the front
    // the sample's own side test below is this one.
    if (!front && !PointSurface::lightOnSide(hitPoint.backPosition, hitPoint.sideNormal(), *record.instance, false))
        return 0;
    auto const& emitter = static_cast<EmitterPoint const&>(*record.emitter);
    s.instance = record.instance;
    s.emitter = &emitter;
    s.lightRecord = nullptr;
    s.flags = (emitter.colorConnected ? SampleEmitterDL::flagNeedsUVs : 0u) |
              (front ? SampleEmitterDL::flagFrontAccepted : 0u) | (back ? SampleEmitterDL::flagBackAccepted : 0u);
    if (!PointSurface::sampleLight(s, hitPoint))
        return 0;
    return sideTest(s, context) ? 1 : 0;
}

InstanceEmitterData const* Solver::findLonePointLight(SceneView const& engineScene)
{
    Vector<InstanceEmitterData, false> const& emitters = engineScene.renderData.emitters;
    if (emitters.size != 1)
        return nullptr;
    InstanceEmitterData const& record = emitters[0];
    return isPlainPointLight(record) ? &record : nullptr;
}

bool Solver::isPlainPointLight(InstanceEmitterData const& record)
{
    if (record.instance == nullptr || record.emitter == nullptr || record.instance->intersector == nullptr)
        return false;
    // Exact types only.
    return typeid(*record.instance->intersector) == typeid(PointSurface) &&
           typeid(*record.emitter) == typeid(EmitterPoint);
}

void Solver::fillPointLightRadiance()
{
    plainPointLights = false;
    pointLightsUnitWeights = false;
    tabledPointLights = 0;
    pointLightRadiance.free();
    if (scene == nullptr)
        return;
    Vector<InstanceEmitterData, false> const& emitters = scene->renderData.emitters;
    if (emitters.size == 0)
        return;
    for (InstanceEmitterData const& record : emitters)
        if (!isPlainPointLight(record))
            return;
    plainPointLights = true;
    constexpr std::uint32_t weighted = std::uint32_t(weightedContribution) |
                                       std::uint32_t(EstimationWarp::emitterAcceptsSplit) |
                                       std::uint32_t(EstimationWarp::emitterAcceptsSplitLobe);
    pointLightsUnitWeights = true;
    for (InstanceEmitterData const& record : emitters)
        if (record.emitter->falloff != quadratic || (record.emitter->lightFlags & weighted) != 0)
            pointLightsUnitWeights = false;
    if (emitters.size < 2 || emitters.size > kTabledPointLights || spectralData.size == 0 ||
        !pointLightRadiance.create(emitters.size * spectralData.size))
        return;
    // A point light's radiance depends on the wavelengths alone: it reads
    // nothing of the sample.
    SampleEmitterDL const none{};
    for (std::uint64_t k = 0; k < emitters.size; ++k) {
        auto const& emitter = static_cast<EmitterPoint const&>(*emitters[k].emitter);
        for (std::uint64_t i = 0; i < spectralData.size; ++i) {
            SpecF& out = pointLightRadiance[i * emitters.size + k];
            out = specFilled(0.f);
            emitter.onRadianceByDL(out, spectralData[i], none);
        }
    }
    tabledPointLights = static_cast<std::uint32_t>(emitters.size);
}

void Solver::fillLoneLightRadiance()
{
    if (lonePointLight == nullptr || spectralData.size == 0 || !loneLightRadiance.create(spectralData.size)) {
        loneLightRadiance.free();
        return;
    }
    // The point light reads nothing of the sample.
    SampleEmitterDL const none{};
    auto const& emitter = static_cast<EmitterPoint const&>(*lonePointLight->emitter);
    for (std::uint64_t i = 0; i < spectralData.size; ++i) {
        loneLightRadiance[i] = specFilled(0.f);
        emitter.onRadianceByDL(loneLightRadiance[i], spectralData[i], none);
    }
}

float Solver::probabilityPickInstanceEmitterDL(PdfEmitterDL const& query, unsigned long long mask, bool single) const
{
    std::uint32_t const sides = query.flags & (SampleEmitterDL::flagFrontAccepted | SampleEmitterDL::flagBackAccepted);
    if (sides == 0)
        return 0.f;
    Vector<InstanceEmitterData, false> const& emitters = scene->renderData.emitters;
    std::uint64_t const count = emitters.size;
    if (count > kMaxScreened)
        return emitterPickProbability;
    bool const both = sides == (SampleEmitterDL::flagFrontAccepted | SampleEmitterDL::flagBackAccepted);
    bool const front = (sides & SampleEmitterDL::flagFrontAccepted) != 0;
    unsigned n = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!((mask >> i) & 1u))
            continue;
        InstanceEmitterData const& record = emitters[i];
        if (record.instance == nullptr || record.emitter == nullptr)
            continue;
        EmitterDataDL aperture{};
        auto const& emitter = static_cast<Emitter const&>(*record.emitter);
        if (record.instance == query.instance) {
            // The queried emitter was reached, so it counts; the aperture
            // call is still made, as the sampling made it.
            emitter.onIsVisibleByAperture(aperture, query.point, *record.instance);
            ++n;
            continue;
        }
        if (!visibleByNormals(*record.instance, query.point, query.point, query.originNormal, both, front))
            continue;
        if (emitter.onIsVisibleByAperture(aperture, query.point, *record.instance))
            ++n;
    }
    if (n == 0)
        return 0.f;
    if (single)
        return 1.f / float(n);
    return float(std::min(8u, (n + 7) / 8)) / float(n);
}

bool Solver::pdfEmitterDL(PdfEmitterDL& query, unsigned long long mask, bool single) const
{
    float const p = probabilityPickInstanceEmitterDL(query, mask, single);
    if (p < 1e-24f || query.instance == nullptr)
        return false;
    if (!query.instance->intersector->onPdfEmitterDL(query))
        return false;
    query.pdf *= p;
    return true;
}

// The environment's cell is asked from the vertex the ray left, with the
// sides that vertex accepted light from, as direct lighting would have seen
// it. A cell (or an environment) that direct lighting never samples answers
// -1, and the product stays negative so that the caller keeps the ray's full
// light.
float Solver::pdfAtmosphereAreaSampleDL(EstimationWarp const& w, MaterialContext const&, unsigned int element,
                                        unsigned long long mask, bool single) const
{
    Environment const* const environment = scene->environmentSystem.environments[illumination];
    if (atmosphereInstance == nullptr || environment == nullptr)
        return -1.f;
    PdfEmitterDL query{};
    query.instance = atmosphereInstance;
    query.point = w.prevVertex.origin;
    query.originNormal = w.prevVertex.normal;
    query.uv = float2{0.f, 0.f};
    query.element = element;
    query.flags = (w.lobeIndex & 3u) * 8u;
    float const p = probabilityPickInstanceEmitterDL(query, mask, single);
    if (p < 1e-24f)
        return 0.f;
    return p * environment->onComputePdfAreaSampleDL(query, w.emitterSample);
}

} // namespace tq::quelt::rireri::cpu
