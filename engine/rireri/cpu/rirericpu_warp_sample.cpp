// The material-sampling stage: how a path goes on from its current vertex.
// A surface vertex asks its material for a direction (or passes through a
// partly transparent surface), feeds the albedo and normal estimate, plays
// Russian roulette, counts the bounce against its limit and updates the
// medium stack when the sample crosses the surface; a vertex inside a medium
// samples the phase function. Either way, a path that now travels through a
// scattering medium chooses a lane and a free-flight distance.
//
// The numbers are drawn in the order written here: with the quasi-random
// dimensions of the sample source that order fixes which dimension feeds
// which decision.

#include "engine/rireri/cpu/rirericpu.h"
#include "engine/rireri/cpu/rirericpu_medium_step.h"
#include "engine/rireri/cpu/rirericpu_prefetch.h"
#include "engine/rireri/cpu/rirericpu_stage_math.h"
#include "engine/rireri/cpu/rirericpu_warps.h"

#include "engine/base/instance.h"
#include "engine/base/material.h"
#include "engine/base/render_data.h"
#include "engine/colour/colour_conversion.h"
#include "engine/materials/material_lambert_plain.h"
#include "engine/base/scene_view.h"

#include "core/containers/small_vector_math.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt::rireri::cpu {

namespace {

// Bit of a material's flag byte: the material is an automatic boolean.
constexpr std::uint8_t kAutoBoolean = 0x80;
// Bit of a context's flags: the crossing is not a refraction.
constexpr std::uint32_t kNoRefraction = 0x10;

// The lanes' sum in lane order. Indexed, so the compiler sees eight loads
// of one record: a range loop here, after the mirrored lobe's scaling loop,
// was compiled as a pointer walk that tests for its end after every lane.
float laneSum(SpecF const& s) noexcept
{
    float sum = 0.f;
    for (unsigned k = 0; k < 8; ++k)
        sum += s.v[k];
    return sum;
}

void makePassThrough(EstimationWarp& w, MaterialContext const& context, float q) noexcept
{
    MaterialSample& s = w.sample;
    s.pdf = 1.f - q;
    s.weight = specFilled(1.f);
    s.wi = impl::rayDirection(w.rayHit.ray);
    s.crossedIor = nullptr;
    s.smoothness = -1.f;
    s.wavelengthIndex = 255;
    s.context = &context;
}

// The vertex's albedo as linear RGB, white when the material has none. As
// in the albedo pass, the reflectance is seen under the renderer's white:
// under the equal-energy light of the colour-matching weights alone a grey
// surface's guide read warm, (0.60, 0.47, 0.45) for a grey of 0.5.
float3 albedoRgb(Material const& m, MaterialContext const& mc, VectorizedData const& wavelengths) noexcept
{
    SpecF a;
    if (m.route == MaterialRoute::plainLambert)
        a = diffuse::reflectanceOf(mc);
    else if (!m.onAlbedo(a, mc))
        return {1.f, 1.f, 1.f};
    for (unsigned k = 0; k < 8; ++k)
        a.v[k] *= wavelengths.emissionWhite[k];
    float3 const xyz = impl::toXyz(a, wavelengths);
    Rgb const rgb = ColorConversion::XyzToRgb(Xyz{xyz.x, xyz.y, xyz.z});
    return {rgb.r, rgb.g, rgb.b};
}

// A direction of the frame's local coordinates in world space.
float3 toWorld(TangentFrame const& frame, float3 local) noexcept
{
    return {local.x * frame.tangent.x + local.y * frame.bitangent.x + local.z * frame.normal.x,
            local.x * frame.tangent.y + local.y * frame.bitangent.y + local.z * frame.normal.y,
            local.x * frame.tangent.z + local.y * frame.bitangent.z + local.z * frame.normal.z};
}

// The plain Lambert's sample, scaled by the context's opacity, which the
// caller has already played: what the general route makes of a diffuse
// lobe's sample, which never passes straight through, crosses nothing,
// and, having no smoothness, is lost rather than mirrored when it falls
// behind the geometric surface.
//
// The cosine sample of diffuse::plainSample, its direction taken to world
// space before it is stored: the frame's direction is never read, and a
// sample that is lost leaves its density alone for the stage to read. The
// opacity is read after the draw, which calls through the sampler: held
// across that call it took a register the stage then spilled.
bool samplePlainLambert(EstimationWarp& w, MaterialContext const& context) noexcept
{
    MaterialSample& s = w.sample;
    float2 const uv = w.sampler.uniformFloat2();
    float const cosine = cosineHemisphereCos(uv);
    if (cosine < cosineEpsilon) {
        s.pdf = 0.f;
        return false;
    }
    float const pdf = cosine * invPiF;
    if (pdf < 1e-6f) {
        s.pdf = pdf;
        return false;
    }
    SpecF const& weight = diffuse::reflectanceOf(context);
    float3 const d = toWorld(context.frame, cosineHemisphere(uv, cosine));
    if (!(dot(d, w.hitPoint.normal) >= 1e-6f) || laneSum(weight) < 1e-6f) {
        s.pdf = 0.f;
        return false;
    }
    s.pdf = pdf * context.opacity;
    s.weight = weight;
    s.wi = d;
    s.crossedIor = nullptr;
    s.smoothness = 0.f;
    s.wavelengthIndex = 0xff;
    s.context = &context;
    return true;
}

void addAlbedoShare(EstimationWarp& w, float share, float3 rgb, float3 n) noexcept
{
    w.albedo = {w.albedo.x + share * rgb.x, w.albedo.y + share * rgb.y, w.albedo.z + share * rgb.z};
    w.normal = {w.normal.x + share * n.x, w.normal.y + share * n.y, w.normal.z + share * n.z};
}

bool shines(Material const* material) noexcept
{
    return material != nullptr && (material->flags & isEmitter);
}

// Whether a hit on `instance` can show a material that shines.
bool shinesWhenHit(Instance const* instance) noexcept
{
    if (instance == nullptr)
        return false;
    if (instance->emitterData != nullptr || shines(instance->material))
        return true;
    for (Material const* material : instance->materialsPerElement)
        if (shines(material))
            return true;
    return false;
}

} // namespace

float Solver::ComputeRoulette(SpecF const& weight, float smoothness, float boost, unsigned char depth)
{
    if (depth < 4)
        return 1.f;
    float const m = impl::largestLane(weight);
    if (m >= 1.f)
        return 1.f;
    if (m < 1e-9f)
        return 0.f;
    if (smoothness < 0.f)
        return 1.f;
    float p;
    float cap;
    if (smoothness > 0.73f) {
        float const t = std::clamp(smoothness * 5.0000005f - 3.6500003f, 0.f, 1.f);
        p = m + (1.f - m) * t;
        cap = 1.f;
    } else {
        p = m;
        cap = depth < 8 ? 0.99f : 0.95f;
    }
    return std::min(std::max(p, 0.49f) * boost, cap);
}

bool Solver::AnyLightWeighsSendingVertex(SceneView const& scene, Instance const* atmosphere)
{
    // A ray that escapes asks for the sampled dome's density from it.
    if (atmosphere != nullptr)
        return true;
    // A hit shows the material of a surface, of a medium a surface or the
    // camera's start put the path in, the shadow catcher's or the
    // pass-through one. Every instance is asked, those the ray tracer holds
    // or not: a dome's and a sun's emitters are met by rays without being
    // in its scene. Only a plain point light has no surface to meet.
    if (shines(&scene.shadowMaterial) || shines(&scene.passThroughMaterial))
        return true;
    auto const weighs = [](Instance const* instance) {
        if (!shinesWhenHit(instance))
            return false;
        InstanceEmitterData const* record = instance->emitterData;
        return record == nullptr || record->instance != instance || !isPlainPointLight(*record) ||
               instance->materialsPerElement.size != 0;
    };
    SpacePartition const& partition = scene.spacePartition;
    if (partition.groundIntersector != nullptr && weighs(partition.groundInstance))
        return true;
    for (Instance const* instance : scene.renderData.cameraMediums)
        if (weighs(instance))
            return true;
    for (Instance const* instance : scene.instances)
        if (weighs(instance))
            return true;
    return false;
}

bool Solver::sampleMaterial(EstimationWarp& w, MaterialContext const& context)
{
    Material const& material = *w.material;
    if (material.flags & isEmitter) {
        makePassThrough(w, context, 0.f);
        return true;
    }
    float const a = context.opacity;
    if (a < 1.f) {
        if (a < 1e-9f) {
            makePassThrough(w, context, a);
            return true;
        }
        float const u = w.sampler.uniformFloat();
        if (!(a > u)) {
            makePassThrough(w, context, a);
            return true;
        }
    }

    if (material.route == MaterialRoute::plainLambert)
        return samplePlainLambert(w, context);

    MaterialSample& s = w.sample;
    Material const* const leaf = material.evaluatesAhead;
    if (leaf != nullptr && leaf != &material) {
        // A blend's sole leaf without the blend's call around it, nor one
        // through the sampler's interface for the number the blend passes.
        s.pdf = 0.f;
        w.sampler.skipFloat(1);
        MaterialContext const& leafContext = contextAt(context, material.evaluatesAheadOffset);
        if (leafContext.spectral != nullptr)
            leaf->onSample(s, w.sampler, leafContext);
    } else {
        material.onSample(s, w.sampler, context);
    }
    if (s.pdf < 1e-6f)
        return false;
    if (s.smoothness == -1.f) {
        s.wi = impl::rayDirection(w.rayHit.ray);
        return true;
    }

    TangentFrame const& frame = s.context != nullptr ? s.context->frame : context.frame;
    float3 d = toWorld(frame, s.wi);
    float3 const N = w.hitPoint.normal;
    float const c0 = dot(d, N);
    float c = c0;
    if (s.crossedIor != nullptr) {
        w.applyDispersionIfNeeded(s, context);
        c = -c;
    }

    bool accept;
    if (c >= 1e-6f) {
        accept = true;
    } else if (c > -1e-6f) {
        accept = false;
    } else {
        // On the wrong side: smooth lobes are mirrored back, rough ones are
        // lost.
        float const sm = s.smoothness;
        accept = !(1.f - sm > 0.45f);
        if (accept) {
            float3 const r{d.x - 2.f * c0 * N.x, d.y - 2.f * c0 * N.y, d.z - 2.f * c0 * N.z};
            float3 const n = context.frame.normal;
            accept = !(dot(r, n) < 1e-6f) && !(dot(N, n) < 1e-6f);
            if (accept) {
                float const f = 1.f - sm > 0.15f ? sm * 3.3333335f - 1.8333335f : 1.f;
                for (float& lane : s.weight.v)
                    lane *= f;
                d = r;
            }
        }
    }
    if (accept)
        accept = !(laneSum(s.weight) < 1e-6f);
    if (!accept) {
        s.pdf = 0.f;
        return false;
    }
    s.wi = d;
    s.pdf *= a;
    return true;
}

bool Solver::sampleMaterialWarp(Thread& thread, bool flush)
{
    ControlWarp& warp = *thread.warp;
    unsigned const n = warp.takeBatch(QueueSampleMaterial, flush);
    if (n == 0)
        return false;

    // Only the denoiser's guide sums read a path's albedo and normal: a
    // render without them keeps the albedo weight's bookkeeping (the
    // diffuse limit's early end reads it) and skips the colour of every
    // vertex, a material call and two colour conversions each.
    bool const guides = film.albedoSums.data != nullptr;
    bool const keepVertex = recordsSendingVertex;
    // A path that ends here adds its result after the batch, in the order
    // the paths ended (so every sum takes the same additions in the same
    // order): its film targets, a random pixel's sums and noise-level
    // sub-pixel, are asked for when it ends and arrive while the batch's
    // other paths are sampled.
    std::uint16_t ended[ControlWarp::batchSize];
    unsigned endedCount = 0;
    auto const end = [&](std::uint16_t index) {
        impl::prefetchSampleTargets(warp.slots[index]);
        ended[endedCount++] = index;
        warp.push(QueueFree, index);
    };
    for (unsigned i = 0; i < n; ++i) {
        std::uint16_t const index = warp.batchEntry(QueueSampleMaterial, i);
        EstimationWarp& w = warp.slots[index];
        MaterialContext const& mc = warp.materialContexts[index].context;

        if (w.material == nullptr) {
            // A scattering event inside the current medium.
            impl::MediumEvents const events = impl::mediumEvents(
                w.mediums.currentRecord(), mc, parameters.bouncesScattering, parameters.bouncesVolumetric);
            if (impl::scatterInMedium(w, mc, events)) {
                warp.push(QueueTraceRays, index);
            } else {
                end(index);
            }
            continue;
        }

        // Read after the sample, which leaves both as they were: held across
        // its calls they were spilled and read back.
        bool alive = sampleMaterial(w, mc);
        Material const& material = *w.material;
        unsigned char const d = w.depth;
        MaterialSample& sample = w.sample;
        float3 const shadingNormal = mc.frame.normal;

        if (alive && w.albedoWeight > 0.f && sample.smoothness != -1.f) {
            float share;
            if (sample.smoothness > 0.39999998f) {
                share = (1.6666666f - sample.smoothness * 1.6666666f) * w.albedoWeight;
                w.albedoWeight -= share;
            } else {
                share = w.albedoWeight;
                w.albedoWeight = 0.f;
            }
            if (guides)
                addAlbedoShare(w, share, albedoRgb(material, mc, *w.wavelengths), shadingNormal);
        }
        if (alive)
            w.updateTypeIllumination();

        if (alive) {
            float p;
            if (iteration.state == IterationControl::NAVIGATION)
                p = ComputeRoulette(sample.weight, w.prevSmoothness, 1.f, static_cast<unsigned char>(d + 1));
            else
                p = d <= 3 ? 1.f : ComputeRoulette(sample.weight, w.prevSmoothness, 1.f, d);
            if (p < 1.f && !(p > w.sampler.uniformFloat()))
                alive = false;
            if (alive) {
                w.bsdfPdfB = p;
                if (p < 1.f) {
                    for (float& lane : sample.weight.v)
                        lane /= p;
                    sample.pdf *= p;
                }
            }
        }

        float3 origin{};
        bool recordVertex = false;
        if (alive) {
            float3 const pos = w.hitPoint.position;
            float3 const N = w.hitPoint.normal;
            float const e = impl::surfaceOffset(pos, w.rayHit.ray.tfar);
            float3 const behind{pos.x - e * N.x, pos.y - e * N.y, pos.z - e * N.z};
            if (sample.crossedIor != nullptr) {
                MaterialContext const& crossing = sample.context != nullptr ? *sample.context : mc;
                w.mediums.updateAfterBtdf(*scene, w, crossing);
                if (!(crossing.hitFlags & kNoRefraction) && ++w.bounces[2] > parameters.bouncesRefraction)
                    alive = false;
                if (alive && (material.flags & kAutoBoolean) && w.mediums.pendingMaterial != nullptr) {
                    warp.push(QueueHit, index);
                    continue;
                }
                origin = behind;
                recordVertex = sample.smoothness != -1.f;
            } else if (sample.smoothness == -1.f) {
                origin = behind;
            } else {
                bool const diffuse = sample.smoothness <= 0.f;
                std::uint8_t& counter = w.bounces[diffuse ? 0 : 1];
                if (++counter > (diffuse ? parameters.bouncesDiffuse : parameters.bouncesGlossy))
                    alive = false;
                // The vertex this ray would find adds nothing (the path ends
                // there as here); with no albedo share left to hand on, the
                // ray is not traced.
                else if (diffuse && endAtDiffuseLimit && counter == parameters.bouncesDiffuse &&
                         !(w.albedoWeight > 0.f))
                    alive = false;
                origin = {pos.x + e * N.x, pos.y + e * N.y, pos.z + e * N.z};
                recordVertex = true;
            }
        }

        if (alive) {
            if (recordVertex && keepVertex) {
                w.prevVertex.origin = origin;
                w.prevVertex.normal =
                    w.hitPoint.kind == HitPoint::kindShadingSide ? w.hitPoint.altNormal : w.hitPoint.normal;
                w.prevVertex.density = sample.pdf;
                w.prevVertex.smoothness = sample.smoothness;
                w.lobeIndex = material.sides;
            }
            impl::startRay(w.rayHit, origin, sample.wi, impl::kFarAway);
            NestedMedium const& medium = w.mediums.currentRecord();
            if (medium.flags & NestedMedium::scatters) {
                if (sample.context != nullptr && sample.context->mediumKind == mediumRandomWalk &&
                    ++w.bounces[3] > parameters.bouncesScattering)
                    alive = false;
                if (alive)
                    alive = impl::sampleFreeFlight(w, medium, true);
            }
        }

        if (!alive) {
            if (guides && w.albedoWeight > 0.f)
                addAlbedoShare(w, w.albedoWeight, albedoRgb(material, mc, *w.wavelengths), shadingNormal);
            end(index);
            continue;
        }
        w.segmentLength = 0.f;
        warp.push(QueueTraceRays, index);
    }
    for (unsigned k = 0; k < endedCount; ++k)
        addSampleResult(warp.slots[ended[k]]);
    warp.retire(QueueSampleMaterial, n);
    return true;
}

} // namespace tq::quelt::rireri::cpu
