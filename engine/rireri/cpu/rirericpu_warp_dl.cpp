// Next-event estimation around the shadow-ray stage: preparing a vertex's
// emitter samples and their material response, and adding the light of each
// sample that the shadow ray found visible, weighted against material
// sampling.

#include "engine/rireri/cpu/rirericpu.h"
#include "engine/rireri/cpu/rirericpu_live_lights.h"
#include "engine/rireri/cpu/rirericpu_stage_math.h"
#include "engine/rireri/cpu/rirericpu_warps.h"

#include "engine/base/emitter.h"
#include "engine/base/instance.h"
#include "engine/base/intersector.h"
#include "engine/base/render_data.h"
#include "engine/base/scene_view.h"
#include "engine/bsdf/scattering.h"
#include "engine/materials/material_lambert_plain.h"

#include "core/containers/small_vector_math.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tq::quelt::rireri::cpu {

namespace {

constexpr std::uint16_t kOccluded = 0x8000;
// A contribution of smaller density is left out of the estimate.
constexpr float kSmallestDensity = 1e-6f;

float largestLane(SpecF const& s) noexcept
{
    float m = s.v[0];
    for (unsigned k = 1; k < 8; ++k)
        m = std::max(m, s.v[k]);
    return m;
}

// The phase function's response toward `d` at a medium vertex, in the form
// of a material contribution.
void phaseContribution(MaterialEvaluate& out, NestedMedium const& medium, MaterialContext const& mc, float3 d,
                       float3 incoming) noexcept
{
    float const g = medium.anisotropy;
    // The same lobe the phase sampling draws from.
    float const k2 = Scattering::SchlickK(g);
    float const c = dot(d, incoming);
    float const denominator = 1.f - k2 * c;
    out.count = 0;
    MaterialContribution* entry = out.append();
    entry->pdf = (1.f - k2 * k2) / (12.566371f * denominator * denominator);
    // Weight times density is the phase value times the scattering
    // coefficient, matching what the phase sampling carries.
    entry->value = medium.scattering;
    entry->context = &mc;
    entry->smoothness = g < 0.f ? 0.f : std::min(g * g * g * g, 0.995f);
}

// Whether the bounce limits let a surface vertex's contribution toward a
// sample count: each kind of scattering (diffuse, glossy, refraction toward
// a light behind the surface) stops adding light once its own count is
// spent.
bool bounceLimitAdmits(EstimationWarp const& w, Solver::Parameters const& limits, MaterialContribution const& entry,
                       bool frontSide) noexcept
{
    if (!frontSide) {
        MaterialContext const* context = entry.context;
        bool const refraction = context == nullptr || !(context->hitFlags & 0x10u);
        return !refraction || w.bounces[2] < limits.bouncesRefraction;
    }
    if (entry.smoothness > 0.f)
        return w.bounces[1] < limits.bouncesGlossy;
    return w.bounces[0] < limits.bouncesDiffuse;
}

// Whether the vertex lies on a shadow-capturing surface; `catchers`: some
// instance of the render captures shadows.
bool capturesShadows(EstimationWarp const& w, bool catchers) noexcept
{
    return catchers && w.instance != nullptr && (w.instance->flags & instanceCaptureShadows);
}

// Whether any of a surface vertex's contributions toward sample `s` would add
// light once the shadow ray is traced. When none would (past the last
// bounce, the limits discard them all) the ray is not worth tracing. A
// vertex on a shadow-capturing surface still traces: its shadow pass
// records the visibility whatever the light.
bool anyContributionCounts(EstimationWarp const& w, Solver::Parameters const& limits, MaterialEvaluate const& e,
                           SampleEmitterDL const& s, bool catchers) noexcept
{
    if (capturesShadows(w, catchers))
        return true;
    bool const frontSide = (s.flags & SampleEmitterDL::flagFrontSide) != 0;
    for (std::uint32_t c = 0; c < e.count; ++c) {
        MaterialContribution const& entry = e.contributions[c];
        if (!(entry.pdf < kSmallestDensity) && bounceLimitAdmits(w, limits, entry, frontSide))
            return true;
    }
    return false;
}

// anyContributionCounts for the one contribution of a plain Lambert
// material: its density is never below the smallest one counted (the
// evaluation drops it first) and it is diffuse, so only the side and the
// diffuse or refraction count are left to ask.
static_assert(pdfEpsilon >= kSmallestDensity);
bool plainContributionCounts(EstimationWarp const& w, Solver::Parameters const& limits,
                             MaterialContribution const& entry, SampleEmitterDL const& s, bool catchers) noexcept
{
    if (capturesShadows(w, catchers))
        return true;
    if (s.flags & SampleEmitterDL::flagFrontSide)
        return w.bounces[0] < limits.bouncesDiffuse;
    return bounceLimitAdmits(w, limits, entry, false);
}

// Softens the shadow terminator of bent shading normals in the slot's
// contributions toward direction d.
[[gnu::always_inline]] inline void softenTerminator(EstimationWarp& w, MaterialContext const& mc, float3 d) noexcept
{
    MaterialEvaluate& e = w.dlContributions;
    float3 const n2 = w.hitPoint.altNormal;
    for (std::uint32_t c = 0; c < e.count; ++c) {
        MaterialContribution& entry = e.contributions[c];
        float3 const nl = entry.context != nullptr ? entry.context->frame.normal : mc.frame.normal;
        float const q = dot(nl, d) * dot(nl, n2);
        if (q == 0.f)
            continue;
        float const g = std::min(1.f, std::fabs(dot(d, n2) / q));
        float const factor = g + g * g - g * g * g;
        for (float& lane : entry.value.v)
            lane *= factor;
    }
}

// The response toward sample `s`, in the slot's contributions, of a material
// that answers ahead, through the material that answers for it (a blend's
// sole leaf without the blend's call around it).
[[gnu::always_inline]] inline void evaluateAhead(EstimationWarp& w, MaterialContext const& mc, Material const& m,
                                                 SampleEmitterDL const& s, float3 side) noexcept
{
    MaterialEvaluate& e = w.dlContributions;
    e.count = 0;
    m.evaluatesAhead->onEvaluate(e, contextAt(mc, m.evaluatesAheadOffset), s.direction, side);
    if (e.count != 0 && mc.frameBlend > 0.f)
        softenTerminator(w, mc, s.direction);
}

// The next usable emitter sample below index `from`, with the material's (or
// phase function's) response toward it in the slot's contributions; −1 when
// none is left. A front-side sample whose material says it gets a diffuse
// contribution (which the diffuse count admits) counts without the
// evaluation: the contributions are left empty, which no chosen sample's are
// otherwise, and the evaluation waits for the shadow ray (a third of the
// hall's are blocked), made then as here: nothing the ray's stage does
// changes what it reads.
int chooseNextSample(EstimationWarp& w, MaterialContext const& mc, Solver::Parameters const& limits,
                     std::uint32_t from, bool catchers) noexcept
{
    if (from == 0)
        return -1;
    if (w.material == nullptr) {
        int const index = static_cast<int>(from) - 1;
        phaseContribution(w.dlContributions, w.mediums.currentRecord(), mc, w.dlSamples[index].direction,
                          impl::rayDirection(w.rayHit.ray));
        return index;
    }
    float3 const side = w.hitPoint.sideNormal();
    Material const& m = *w.material;
    if (m.route == MaterialRoute::plainLambert) {
        for (int index = static_cast<int>(from) - 1; index >= 0; --index) {
            SampleEmitterDL const& s = w.dlSamples[index];
            MaterialEvaluate& e = w.dlContributions;
            e.count = 0;
            diffuse::plainEvaluate(e, m, mc, s.direction, side);
            if (e.count == 0)
                continue;
            if (mc.frameBlend > 0.f)
                softenTerminator(w, mc, s.direction);
            if (!plainContributionCounts(w, limits, e.contributions[0], s, catchers))
                continue;
            return index;
        }
        return -1;
    }
    Material const* const answers = m.evaluatesAhead;
    if (answers == nullptr) {
        for (int index = static_cast<int>(from) - 1; index >= 0; --index) {
            SampleEmitterDL const& s = w.dlSamples[index];
            MaterialEvaluate& e = w.dlContributions;
            e.count = 0;
            m.onEvaluate(e, mc, s.direction, side);
            if (e.count == 0)
                continue;
            if (mc.frameBlend > 0.f)
                softenTerminator(w, mc, s.direction);
            if (!anyContributionCounts(w, limits, e, s, catchers))
                continue;
            return index;
        }
        return -1;
    }
    MaterialContext const& answering = contextAt(mc, m.evaluatesAheadOffset);
    for (int index = static_cast<int>(from) - 1; index >= 0; --index) {
        SampleEmitterDL const& s = w.dlSamples[index];
        if ((s.flags & SampleEmitterDL::flagFrontSide) && w.bounces[0] < limits.bouncesDiffuse &&
            answers->onEvaluatesDiffuse(answering, s.direction, side)) {
            w.dlContributions.count = 0;
            return index;
        }
        evaluateAhead(w, mc, m, s, side);
        MaterialEvaluate const& e = w.dlContributions;
        if (e.count != 0 && anyContributionCounts(w, limits, e, s, catchers))
            return index;
    }
    return -1;
}

// Starts the shadow ray of sample `index`, or hands the slot on to material
// sampling when there is none.
void startShadowRay(ControlWarp& warp, std::uint16_t slot, int index) noexcept
{
    EstimationWarp& w = warp.slots[slot];
    if (index < 0) {
        warp.push(QueueSampleMaterial, slot);
        return;
    }
    w.dlSampleIndex = static_cast<std::uint32_t>(index);
    w.flags = static_cast<std::uint16_t>(w.flags & ~EstimationWarp::flagDLTransmittance);
    w.mediumsDL.resetForRay();
    w.shadowPasses = 0;
    w.dlSamples[index].prepareRay(w.auxRayHit, w.hitPoint);
    warp.push(QueueTraceRaysDL, slot);
}

// The render flags by which the rays material sampling sends see an
// instance, one for each type such a ray can take.
constexpr Flags kScatteredRaysSee =
    instanceVisibleToIndirect | instanceVisibleInReflection | instanceVisibleInRefraction;

// The direct-light weight `mis`, taken against material sampling, for an
// emitter that the material's ray counts only with probability `seen`: the
// rest of the time nothing but direct lighting finds its light, which then
// keeps all of it. Seen always, the weight is `mis` itself, to the bit.
float weightAgainstSeen(float mis, float seen) noexcept
{
    if (seen == 1.f)
        return mis;
    return 1.f - seen * (1.f - mis);
}

// The emitter's radiance toward a light sample, from its own call.
[[gnu::noinline]] SpecF radianceByDL(Emitter const& e, VectorizedData const& wavelengths,
                                     SampleEmitterDL const& s)
{
    SpecF radiance;
    e.onRadianceByDL(radiance, wavelengths, s);
    return radiance;
}

float shareFor(Emitter const& e, float g) noexcept
{
    if (g >= 0.93f)
        return e.specularWeight;
    if (g <= 0.73f)
        return e.diffuseWeight;
    float const t = 5.0000005f * g - 3.6500003f;
    return e.diffuseWeight + (e.specularWeight - e.diffuseWeight) * t * t;
}

} // namespace

bool Solver::AnyInstanceCapturesShadows(SceneView const& engineScene)
{
    for (Instance const* instance : engineScene.instances)
        if (instance != nullptr && (instance->flags & instanceCaptureShadows))
            return true;
    for (Instance const* instance : engineScene.renderData.cameraMediums)
        if (instance != nullptr && (instance->flags & instanceCaptureShadows))
            return true;
    return false;
}

bool Solver::anyEmitterHiddenFromScattering(SceneView const& engineScene)
{
    for (InstanceEmitterData const& record : engineScene.renderData.emitters)
        if (record.instance != nullptr && (record.instance->flags & kScatteredRaysSee) != kScatteredRaysSee)
            return true;
    return false;
}

bool Solver::prepareDirectLightWarp(Thread& thread, bool flush)
{
    ControlWarp& warp = *thread.warp;
    unsigned const n = warp.takeBatch(QueuePrepareDL, flush);
    if (n == 0)
        return false;
    bool const catchers = anyShadowCatcher;
    for (unsigned i = 0; i < n; ++i) {
        std::uint16_t const index = warp.batchEntry(QueuePrepareDL, i);
        EstimationWarp& w = warp.slots[index];
        MaterialContext const& mc = warp.materialContexts[index].context;
        std::uint32_t flags = 7;
        if (w.material != nullptr) {
            flags = w.material->sides;
        } else {
            bool const volumetric = mc.mediumKind == mediumVolumetric;
            std::uint8_t const counter = w.bounces[volumetric ? 4 : 3];
            if (counter >= (volumetric ? parameters.bouncesVolumetric : parameters.bouncesScattering)) {
                warp.push(QueueSampleMaterial, index);
                continue;
            }
        }
        if (w.depth >= 128) {
            warp.push(QueueSampleMaterial, index);
            continue;
        }
        bool const single = w.prevSmoothness >= std::bit_cast<float>(0x3ECCCCCCu);
        unsigned const count =
            lonePointLight != nullptr
                ? sampleLonePointLight(w.dlSamples[0], w.sampler, w.hitPoint, mc, flags, ~0ull)
                : sampleEmitterDL(w.dlSamples, w.sampler, w.emitterSample, w.hitPoint, mc, flags, ~0ull, single);
        startShadowRay(warp, index, chooseNextSample(w, mc, parameters, count, catchers));
    }
    warp.retire(QueuePrepareDL, n);
    return true;
}

bool Solver::computeDirectLightWarp(Thread& thread, bool flush)
{
    ControlWarp& warp = *thread.warp;
    unsigned const n = warp.takeBatch(QueueComputeDL, flush);
    if (n == 0)
        return false;
    bool const catchers = anyShadowCatcher;
    for (unsigned i = 0; i < n; ++i) {
        std::uint16_t const entry = warp.batchEntry(QueueComputeDL, i);
        std::uint16_t const index = entry & 0x7FFFu;
        EstimationWarp& w = warp.slots[index];
        MaterialContext const& mc = warp.materialContexts[index].context;
        if (!(entry & kOccluded)) {
            // Left empty by chooseNextSample, for a material that answers
            // ahead: made now that the ray is clear.
            if (w.dlContributions.count == 0)
                evaluateAhead(w, mc, *w.material, w.dlSamples[w.dlSampleIndex], w.hitPoint.sideNormal());
            updateDL(w);
        }
        // With no sample left (the one light's) the search is not begun.
        int const next =
            w.dlSampleIndex == 0 ? -1 : chooseNextSample(w, mc, parameters, w.dlSampleIndex, catchers);
        startShadowRay(warp, index, next);
    }
    warp.retire(QueueComputeDL, n);
    return true;
}

void Solver::updateDL(EstimationWarp& w)
{
    SampleEmitterDL const& s = w.dlSamples[w.dlSampleIndex];
    float const pL = s.pdf;
    // A sample without density carries no estimate.
    if (!(pL >= 1e-24f) || s.emitter == nullptr || s.instance == nullptr)
        return;
    float const geometry = (s.flags & SampleEmitterDL::flagAreaBased) ? s.geometryTerm : 1.f;
    Emitter const& e = *s.emitter;
    // The lone point light's radiance comes from its table: a point has no
    // area, so its samples take no weight against material sampling.
    bool const lone = lonePointLight != nullptr && s.instance == lonePointLight->instance;
    SpecF const* tabled = lone ? w.loneLightRadiance : nullptr;
    // So are the few plain point lights of a scene that has no other
    // emitter: their radiance is tabled too.
    bool point = lone;
    for (std::uint32_t k = 0; k < tabledPointLights && !point; ++k) {
        if (scene->renderData.emitters[k].instance == s.instance) {
            tabled = pointLightRadianceFor(k, w.wavelengths);
            point = true;
        }
    }
    bool const delta = point || s.instance->intersector->onIsAreaZero();
    bool const unitWeights = point && pointLightsUnitWeights;

    // Taken as a value: the emitter's call writes its own record, so that a
    // tabled light's radiance stays in registers rather than going through
    // the one the call would write.
    SpecF lt = tabled != nullptr ? *tabled : radianceByDL(e, *w.wavelengths, s);
    for (unsigned k = 0; k < 8; ++k)
        lt.v[k] *= w.throughput.v[k];

    bool const capture = w.typeIllumination() == EstimationWarp::typeCameraRay && capturesShadows(w, anyShadowCatcher);
    // With capture the light is kept whole and the transmittance becomes the
    // visibility the shadow pass records.
    float visibility = 1.f;
    if (w.flags & EstimationWarp::flagDLTransmittance) {
        if (capture) {
            float sum = 0.f;
            for (unsigned k = 0; k < 8; ++k)
                sum += w.dlTransmittance.v[k];
            visibility = 0.125f * sum;
        } else {
            for (unsigned k = 0; k < 8; ++k)
                lt.v[k] *= w.dlTransmittance.v[k];
        }
    }
    if (w.mediumsDL.count != 0) {
        float const f = w.mediumsDL.getTrickyTransmittanceFactorDL(impl::rayDirection(w.auxRayHit.ray));
        for (float& v : lt.v)
            v *= f;
        visibility *= f;
    }

    bool const surface = w.material != nullptr;
    bool const frontSide = (s.flags & SampleEmitterDL::flagFrontSide) != 0;
    // The light's weights for a contribution, multiplied together: the MIS
    // weight against material sampling, the falloff, the share between
    // lobes and the path type's split.
    auto const weightsFor = [&](MaterialContribution const& entry) {
        float weight = 1.f;
        if (!delta) {
            float survival;
            if (!surface) {
                survival = 1.f;
                if (w.depth >= 5) {
                    NestedMedium const& m = w.mediums.currentRecord();
                    survival = std::max(0.01f, largestLane(m.albedo));
                }
            } else if (iteration.state == IterationControl::NAVIGATION) {
                survival = ComputeRoulette(entry.value, w.prevSmoothness, 1.f, static_cast<unsigned char>(w.depth + 1));
            } else {
                survival = w.depth < 4 ? 1.f : ComputeRoulette(entry.value, w.prevSmoothness, 1.f, w.depth);
            }
            weight = misEmitterDL(s, entry.pdf, survival);
            // An emitter hidden from some of the rays material sampling
            // sends is found by that sampling less often than its density
            // says, or never.
            Flags const seenBy = s.instance->flags;
            if (emittersHiddenFromScattering && (seenBy & kScatteredRaysSee) != kScatteredRaysSee)
                weight = weightAgainstSeen(weight, w.chanceScatteringSees(seenBy, entry.smoothness, !frontSide));
        }
        if (e.falloff == linear)
            weight *= s.distance;
        else if (e.falloff == constant)
            weight *= s.distance * s.distance;
        if (e.lightFlags & weightedContribution)
            weight *= shareFor(e, entry.smoothness);
        return w.weightIlluminationContributionDL(e, entry) * weight;
    };
    // Whether the bounce limits let contribution `entry` add light.
    auto const admitted = [&](MaterialContribution const& entry) {
        if (entry.pdf < kSmallestDensity)
            return false;
        if (surface)
            return bounceLimitAdmits(w, parameters, entry, frontSide);
        MaterialContext const* context = entry.context;
        bool const volumetric = context != nullptr && context->mediumKind == mediumVolumetric;
        return volumetric ? w.bounces[4] < parameters.bouncesVolumetric : w.bounces[3] < parameters.bouncesScattering;
    };
    float3 total{0.f, 0.f, 0.f};
    auto const add = [&](MaterialContribution const& entry, float weight) {
        MaterialContext const* context = entry.context;
        float f = weight * geometry / pL;
        if (!capture && context != nullptr)
            f *= context->opacity;
        if (f < 1e-24f)
            return;
        SpecF value;
        for (unsigned k = 0; k < 8; ++k)
            value.v[k] = entry.value.v[k] * lt.v[k] * f * entry.pdf;
        float3 xyz = impl::toXyz(value, *w.wavelengths);
        if (w.depth >= 3) {
            float const g = std::min(1.f - w.pathRoughness, entry.smoothness);
            xyz = w.computeContributionSmoothnessBased(xyz, g, clampGlossy);
        }
        total = {total.x + xyz.x, total.y + xyz.y, total.z + xyz.z};
    };
    MaterialEvaluate const& contributions = w.dlContributions;
    if (unitWeights) {
        // A point light whose weights are all one skips their tests, in a
        // loop of its own that calls nothing: multiplied by one, the factor
        // is the same float either way.
        for (std::uint32_t c = 0; c < contributions.count; ++c)
            if (admitted(contributions.contributions[c]))
                add(contributions.contributions[c], 1.f);
    } else {
        for (std::uint32_t c = 0; c < contributions.count; ++c)
            if (admitted(contributions.contributions[c]))
                add(contributions.contributions[c], weightsFor(contributions.contributions[c]));
    }

    // On a shadow-capturing object seen directly the light belongs to the
    // shadow pass alone.
    if (capture && w.depth <= 2) {
        if (iteration.state != IterationControl::NAVIGATION && passes.shadowPasses.size != 0) {
            uint2 const pixel{(w.subPixel & 0xFFFFu) >> 1, (w.subPixel >> 16) >> 1};
            float const light = total.x + total.y + total.z;
            for (Passes::Shadow* pass : passes.shadowPasses)
                pass->add(pixel, light, visibility);
        }
        return;
    }
    if (!(total.y > impl::kSmallestNormal))
        return;
    w.result = {w.result.x + total.x, w.result.y + total.y, w.result.z + total.z};
    if (liveLights.size == 0)
        return;
    InstanceEmitterData const* record = s.instance->emitterData;
    if (record != nullptr && record->liveGroup != noRecordNumber && std::uint64_t(record->liveGroup) < liveLights.size)
        addLiveLight(liveLights[record->liveGroup], w.subPixel, total);
}

} // namespace tq::quelt::rireri::cpu
