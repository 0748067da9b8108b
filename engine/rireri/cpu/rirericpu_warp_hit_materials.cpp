// The hit-material stage: the hit's material prepares its context, the last
// sample's weight enters the throughput, and the hit is treated as an
// emitter seen by the path (its light weighted against direct lighting), as
// a surface lit by the viewer in the interactive preview, or handed on to
// direct lighting.

#include "engine/rireri/cpu/rirericpu.h"
#include "engine/rireri/cpu/rirericpu_live_lights.h"
#include "engine/rireri/cpu/rirericpu_stage_math.h"
#include "engine/rireri/cpu/rirericpu_warps.h"

#include "engine/base/emitter.h"
#include "engine/base/instance.h"
#include "engine/base/render_data.h"
#include "engine/colour/colour_conversion.h"
#include "engine/materials/material_lambert_plain.h"
#include "engine/sampling/sample_emitter_dl.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt::rireri::cpu {

namespace {

// The emitter's share for a lobe of smoothness x: diffuse up to 0.73,
// specular from 0.93, a quadratic blend between.
float shareFor(Emitter const& e, float x) noexcept
{
    // Both limits are inclusive, and a negative x falls under the second test, so it takes the
    // diffuse weight.
    if (x >= 0.93f)
        return e.specularWeight;
    if (x <= 0.73f)
        return e.diffuseWeight;
    // t runs from 0 at x = 0.73 to 1 at 0.93, so the blend meets both constant ranges without a
    // step. Squaring it keeps the result near the diffuse weight for longer: x = 0.83 gives t =
    // 0.5 and only a quarter of the way to the specular weight.
    float const t = x * 5.0000005f - 3.6500003f;
    return e.diffuseWeight + (e.specularWeight - e.diffuseWeight) * t * t;
}

// Light found by hitting an emitter already falls off with the square of the distance; multiplying
// by the distance leaves a linear falloff, by its square none. At distance 2 the factors are 2, 4
// and 1.
float emitterFalloffFactor(Emitter const& e, float distance) noexcept
{
    switch (e.falloff) {
    case linear: return distance;
    case constant: return distance * distance;
    default: return 1.f;
    }
}

} // namespace

void Solver::recordPasses(Thread const& thread, EstimationWarp const& w, MaterialContext const& mc,
                          Material const& m)
{
    Passes::Context c;
    c.frame = &mc.frame.normal;
    c.hitDistance = w.segmentLength;
    c.materialColor = {m.idColor.x, m.idColor.y, m.idColor.z};
    if (w.instance != nullptr)
        c.objectColor = {w.instance->color.x, w.instance->color.y, w.instance->color.z};
    SpecF albedo;
    // When the material reports no albedo, c.albedo keeps its initial value and the conversion is
    // skipped.
    if (m.onAlbedo(albedo, mc)) {
        // A reflectance has a colour only under a light: the pass shows the
        // surface as it looks under the renderer's white, the spectrum of an
        // RGB (1, 1, 1) emitter, so that a grey albedo comes out grey. The
        // colour-matching weights alone see it under an equal-energy light,
        // which reads warm in RGB.
        SpectralConversion::VectorizedData const& set = *w.wavelengths;
        for (unsigned k = 0; k < 8; ++k)
            albedo.v[k] *= set.emissionWhite[k];
        float3 const xyz = impl::toXyz(albedo, set);
        Rgb const rgb = ColorConversion::XyzToRgb(Xyz{xyz.x, xyz.y, xyz.z});
        c.albedo = {rgb.r, rgb.g, rgb.b};
    }
    c.uv = {w.rayHit.hit.u, w.rayHit.hit.v};
    // subPixel packs x in the low and y in the high 16 bits, counted in half pixels, so the shift
    // by one gives the pixel: sub-pixels 6 and 7 both belong to pixel 3.
    c.pixel = {(w.subPixel & 0xFFFFu) >> 1, (w.subPixel >> 16) >> 1};
    Vector2d<unsigned int, true> const& counts = film.sampleCounts;
    // PrimaryWarpState::set raises this count when it hands samples out, so it includes samples
    // whose paths are still being traced.
    if (c.pixel.x < counts.width && c.pixel.y < counts.height)
        c.sampleCount = counts.data[std::size_t(c.pixel.y) * counts.width + c.pixel.x];
    c.threadIndex = thread.index;
    for (Passes::Pass* pass : passes.hitPasses)
        pass->onHit(c);
}

// Every slot of the batch leaves through exactly one push, to the free, sample-material or
// prepare-direct-light queue. A path that ends must call addSampleResult before its slot is pushed
// to QueueFree, because a freed slot is overwritten by the next camera path.
bool Solver::hitMaterialsWarp(Thread& thread, bool flush)
{
    ControlWarp& warp = *thread.warp;
    unsigned const n = warp.takeBatch(QueueHitMaterials, flush);
    if (n == 0)
        return false;

    // Neither changes within a batch; read once, not behind every hit's
    // stores.
    bool const recording = iteration.state != IterationControl::NAVIGATION && passes.hitPasses.size != 0;
    bool const preview = parameters.iprPreview != 0;
    for (unsigned i = 0; i < n; ++i) {
        std::uint16_t const index = warp.batchEntry(QueueHitMaterials, i);
        EstimationWarp& w = warp.slots[index];
        MaterialContext& mc = warp.materialContexts[index].context;
        Material const& m = *w.material;
        float3 const d = impl::rayDirection(w.rayHit.ray);
        float3 const wo{-d.x, -d.y, -d.z};

        NestedMedium const& medium = w.mediums.currentRecord();
        // The plain route calls the Lambert code directly instead of through the virtual onHit.
        // The cast holds only if this route is given to nothing but a MaterialLambert.
        bool const plain = m.route == MaterialRoute::plainLambert;
        bool const facing =
            plain ? diffuse::plainHit(static_cast<MaterialLambert const&>(m), mc, w.sampler, wo, w.hitPoint.normal,
                                      medium.ior, w.mediums.farIor, w.wavelengthIndex)
                  : m.onHit(mc, w.sampler, wo, w.hitPoint.normal, medium.ior, w.mediums.farIor, w.wavelengthIndex,
                            false);
        // A refused hit ends the path with what it has gathered so far; the pending sample weight
        // is not needed any more.
        if (!facing) {
            addSampleResult(w);
            warp.push(QueueFree, index);
            continue;
        }
        // A Lambert has no extended impact; a blend's sole leaf's is the
        // blend's, made without the blend's call around it.
        if (!plain) {
            // The leaf must be given its own context, found at evaluatesAheadOffset inside the
            // blend's. A material that names itself as the leaf takes the ordinary call on mc.
            Material const* const leaf = m.evaluatesAhead;
            if (leaf != nullptr && leaf != &m)
                leaf->onExtendedImpact(contextAt(mc, m.evaluatesAheadOffset), w.sampler);
            else
                m.onExtendedImpact(mc, w.sampler);
        }
        // A camera path starts at depth 1 and its first counted hit raises that to 2, so the
        // passes record what the camera sees. A sample of smoothness -1 does not raise the depth,
        // so a surface reached through one can still arrive here at depth 2.
        if (recording && w.depth == 2 && mc.opacity > 0.f)
            recordPasses(thread, w, mc, m);

        // w.sample still belongs to the vertex the ray came from. Its weight has to enter before
        // the emitter and preview branches, which both read the throughput as complete.
        for (unsigned k = 0; k < 8; ++k)
            w.throughput.v[k] *= w.sample.weight.v[k];

        if (m.flags & isEmitter) {
            auto const& e = static_cast<Emitter const&>(m);
            // Bit 2 is set by hitWarp for a front-side hit; an emitter seen from behind adds no
            // light.
            bool emits = (mc.hitFlags & 2u) != 0;
            if (emits) {
                float const p = mc.opacity;
                // A partly opaque emitter emits at random with probability p, and the radiance is
                // not divided by p, so the average is scaled by the opacity: at p = 0.25 one hit
                // in four adds its full light. Below 1e-9 no random number is drawn.
                if (p < 1.f)
                    emits = p >= 1e-9f && w.sampler.uniformFloat() < p;
            }
            if (emits) {
                SpecF radiance;
                e.onRadianceByHit(radiance, mc, d);

                float weight = 1.f;
                float const x = w.prevVertex.smoothness;
                // An emitter seen directly by the camera, at depth 2, keeps weight 1 and gets
                // neither the falloff factor nor the diffuse or specular share.
                if (w.depth >= 3 && !(e.lightFlags & otherEnvironment)) {
                    if (std::fabs(x) > 0.995f) {
                        weight = 1.f;
                    } else if (e.lightFlags & noIllumination) {
                        // No direct-light density is asked for here; the weight depends on the
                        // smoothness alone. It is 0 up to 0.975, 0.4 at 0.985 and 0.8 at 0.995,
                        // beyond which the branch above gives 1.
                        weight = std::clamp(x * 40.000038f - 39.000038f, 0.f, 1.f);
                    } else {
                        PdfEmitterDL query{};
                        query.instance = w.instance;
                        query.point = w.prevVertex.origin;
                        query.originNormal = w.prevVertex.normal;
                        query.uv = {w.rayHit.hit.u, w.rayHit.hit.v};
                        query.element = w.rayHit.hit.primID;
                        query.flags = (w.lobeIndex & 3u) * 8u;
                        // Bit 32 repeats the light choice made at the previous vertex, single
                        // sample or several, so that the density matches the way direct lighting
                        // sampled there. The hit gets no weight when pdfEmitterDL returns false.
                        weight = pdfEmitterDL(query, ~0ull, (mc.hitFlags & 32u) != 0)
                                     ? misHitEmitter(query, w.prevVertex.density, w.hitPoint.position,
                                                     w.hitPoint.normal, d)
                                     : 0.f;
                    }
                    // segmentLength also holds the stretches before surfaces that were passed
                    // through, so the factor uses the whole distance and not just the last ray's.
                    weight *= emitterFalloffFactor(e, w.segmentLength);
                    if (e.lightFlags & weightedContribution)
                        weight *= shareFor(e, x);
                }

                SpecF c;
                for (unsigned k = 0; k < 8; ++k) {
                    c.v[k] = weight * w.throughput.v[k] * radiance.v[k];
                    // exposureInverse was taken from the camera sample's weight, throughput and
                    // exposure; multiplying by it cancels these, so the emitter's colour shows
                    // independently of them.
                    if (e.lightFlags & sourceUnitPlainColor)
                        c.v[k] *= w.exposureInverse[k];
                }
                float3 xyz = impl::toXyz(c, *w.wavelengths);
                // Light seen directly or after one counted bounce is added as it is; only longer
                // paths go through the contribution limit.
                if (w.depth >= 4)
                    xyz = w.computeContributionSmoothnessBased(xyz, w.pathRoughness, clampGlossy);
                w.result = {w.result.x + xyz.x, w.result.y + xyz.y, w.result.z + xyz.z};
                InstanceEmitterData const* record = w.instance != nullptr ? w.instance->emitterData : nullptr;
                // The group number is checked against both the no-record mark and the table size
                // before it is used as an index. The live light receives the same limited xyz as
                // the result, so the two stay consistent.
                if (liveLights.size > 0 && record != nullptr && record->liveGroup != noRecordNumber &&
                    std::uint64_t(record->liveGroup) < liveLights.size)
                    addLiveLight(liveLights[record->liveGroup], w.subPixel, xyz);
            }
            InstanceEmitterData const* record = w.instance != nullptr ? w.instance->emitterData : nullptr;
            // A directional emitter ends the path; any other goes on to sample its material, even
            // when it emitted nothing here.
            if (record != nullptr && record->directional != 0) {
                addSampleResult(w);
                warp.push(QueueFree, index);
            } else {
                warp.push(QueueSampleMaterial, index);
            }
            continue;
        }

        if (preview) {
            MaterialEvaluate& evaluation = w.dlContributions;
            // The slot's direct-light storage serves as scratch space. The count is cleared first
            // because the loop and the test for an empty evaluation below rely on it.
            evaluation.count = 0;
            // Inside this block n is the normal and hides the batch size of the same name.
            float3 const n = w.hitPoint.kind == HitPoint::kindShadingSide ? w.hitPoint.altNormal : w.hitPoint.normal;
            m.onEvaluate(evaluation, mc, wo, n);
            float3 sum{0.f, 0.f, 0.f};
            for (std::uint32_t c = 0; c < evaluation.count; ++c) {
                MaterialContribution const& contribution = evaluation.contributions[c];
                float const k = contribution.pdf;
                if (k < 1e-6f)
                    continue;
                SpecF value;
                // The light is the renderer's white and shines from the viewer: onEvaluate was
                // given wo as its direction.
                for (unsigned l = 0; l < 8; ++l)
                    value.v[l] = k * w.wavelengths->emissionWhite[l] * w.throughput.v[l] * contribution.value.v[l];
                float3 const xyz = impl::toXyz(value, *w.wavelengths);
                sum = {sum.x + xyz.x, sum.y + xyz.y, sum.z + xyz.z};
            }
            // The comparison also fails for a NaN in y, which keeps such a sum out of the result.
            if (sum.y > impl::kSmallestNormal)
                w.result = {w.result.x + sum.x, w.result.y + sum.y, w.result.z + sum.z};
            // The preview follows a path further only through transparent materials or ones that
            // evaluated nothing; otherwise the hit ends it, without indirect light.
            if (evaluation.count == 0 || (m.flags & (hasTransparency | trickyTransparency))) {
                warp.push(QueueSampleMaterial, index);
            } else {
                addSampleResult(w);
                warp.push(QueueFree, index);
            }
            continue;
        }
        warp.push(QueuePrepareDL, index);
    }
    warp.retire(QueueHitMaterials, n);
    return true;
}

} // namespace tq::quelt::rireri::cpu
