// A blend at a hit: every leaf hit in its own context, the shares of the
// surface, one leaf chosen per sample and every leaf asked per evaluation.

#include "engine/materials/material_composition.h"

#include "engine/base/evaluate_context.h"
#include "engine/base/material_evaluation.h"
#include "engine/bsdf/simd4.h"
#include "engine/sampling/random_manager.h"
#include "engine/util/logdev.h"

#include "core/containers/small_vector_math.h"

#include <algorithm>
#include <iterator>

namespace tq::quelt {

namespace {

// Bits of the hit flags that the integrators set before a hit; a leaf's hit
// sees them as the blend's did.
constexpr std::uint32_t integratorHitFlags = 0x02 | 0x20 | hitLeavingWalk;

// Inline: every hit of the blend takes its own wo into its frame.
[[gnu::always_inline]] inline float3 localOf(TangentFrame const& frame, float3 w) noexcept
{
    return float3{dot(frame.tangent, w), dot(frame.bitangent, w), dot(frame.normal, w)};
}

// The leaf a sample goes through for u ∈ [0, 1), among shares that cover
// `total` of the surface: the first whose running sum exceeds u · total.
// `factor` is share / total, what the leaf's densities take. The leaf count
// when rounding leaves u beyond the last sum or the chosen leaf was not hit.
template <class Real>
unsigned chooseLeaf(MaterialComposition const& blend, MaterialContext const& ctx, Real u, Real& factor) noexcept
{
    MaterialComposition::Shares const& shares = MaterialComposition::sharesOf(ctx);
    Real total = 0;
    for (unsigned i = 0; i < blend.subMaterialCount; ++i)
        total += Real(shares[i]);
    Real const target = u * total;
    Real sum = 0;
    for (unsigned i = 0; i < blend.subMaterialCount; ++i) {
        sum += Real(shares[i]);
        if (target < sum) {
            factor = Real(shares[i]) / total;
            return blend.leafContext(ctx, i).spectral != nullptr ? i : blend.subMaterialCount;
        }
    }
    return blend.subMaterialCount;
}

// Whether an idle leaf's hit would have succeeded: the frame test every
// material's hit makes first. The blend counts as hit where it would have,
// as when the leaf was hit for nothing.
bool idleLeafFaces(Material const& material, MaterialContext const& leaf, float3 wo, float3 n, bool lightPath)
{
    TangentFrame frame = leaf.frame;
    if (leaf.frameBlend > 0.f)
        (void)material.updateTangentFrame(frame, leaf.evalContext, wo, n, lightPath);
    return !(localOf(frame, wo).z < cosineEpsilon);
}

// A leaf's context at the start of its hit: the blend's hit, frame and
// path state, the integrator's flags, and the reads the leaves share. It
// opens no interior until its own hit says so: a leaf's room lies where
// another material's leaf may have left a random walk's medium on an earlier
// path of the slot, and the blend reads every leaf's kind right after the
// hit to keep a walk's leaves.
inline void startLeafHit(MaterialContext& leaf, MaterialContext const& ctx, std::uint32_t integratorBits,
                         HitReads& reads, std::uint32_t shares = hitSharesReads) noexcept
{
    leaf.attenuation = nullptr;
    leaf.scattering = nullptr;
    leaf.anisotropy = 0.f;
    leaf.mediumKind = mediumNone;
    leaf.hitData = ctx.hitData;
    leaf.spectral = ctx.spectral;
    leaf.evalContext = ctx.evalContext;
    leaf.frame = ctx.frame;
    leaf.pathFactor = ctx.pathFactor;
    leaf.frameBlend = ctx.frameBlend;
    leaf.hitFlags = integratorBits | hitOpacityFromBlend | shares;
    leaf.sharedReads = &reads;
}

// A leaf's context as the base's hit (Material::onHit) leaves it, from that of
// an earlier leaf of the same blend hit that made it: both started from the
// blend's frame, view and path, and the earlier leaf's own hit changed none of
// what the base's hit writes (hitsBaseFirst). `held` is the earlier leaf's
// hit, which failed only where its base's did.
inline bool takeBaseHit(MaterialContext& leaf, MaterialContext const& from, bool held, SpecF const& outerIor,
                        SpecF const* innerIor) noexcept
{
    setHitIors(leaf, outerIor, innerIor);
    leaf.opacity = 1.f;
    leaf.frame = from.frame;
    leaf.hitFlags |= (from.hitFlags & hitFrameBent) | hitBaseMade;
    if (!held)
        return false;
    leaf.woLocal = from.woLocal;
    return true;
}

} // namespace

// A path inside a random walk entered through a leaf that opens one; the
// other leaves cover parts of the surface it never crossed. Their share goes
// to the walk leaves, in proportion: shared with a diffuse base, the walk's
// light would otherwise be reflected back inside by the base four times in
// five, losing the base's colour each time, and light at the exit would
// reach it only by the walk's share.
void MaterialComposition::keepWalkLeaves(MaterialContext& ctx, Shares& shares) const
{
    float walk = 0.f;
    for (unsigned i = 0; i < subMaterialCount; ++i)
        if (leafContext(ctx, i).spectral != nullptr && leafContext(ctx, i).mediumKind == mediumRandomWalk)
            walk += shares[i];
    if (!(walk > 0.f))
        return;
    float const inverse = 1.f / walk;
    for (unsigned i = 0; i < subMaterialCount; ++i) {
        MaterialContext const& leaf = leafContext(ctx, i);
        shares[i] = leaf.spectral != nullptr && leaf.mediumKind == mediumRandomWalk ? shares[i] * inverse : 0.f;
    }
    ctx.opacity = 1.f;
}

bool MaterialComposition::onHit(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 n,
                                SpecF const& outerIor, SpecF const* innerIor, unsigned wavelengthIndex,
                                bool lightPath) const
{
    setHitIors(ctx, outerIor, innerIor);
    // The blend opens no medium itself: the leaves' contexts say what their
    // hits open.
    ctx.attenuation = nullptr;
    ctx.scattering = nullptr;
    ctx.mediumKind = mediumNone;
    ctx.opacity = 1.f;
    if (m_soleMaterial == nullptr)
        return hitMixing(ctx, rng, wo, n, outerIor, innerIor, wavelengthIndex, lightPath);

    // Where one leaf covers everything: the leaf's context set up as the
    // mixing sets it, in the same order of reads and draws, its share and
    // the total exactly 1. The shares and the idle leaves' two fields stay
    // written for the operations that still mix (the double-precision ones
    // and the media's).
    HitReads& reads = readsOf(ctx);
    reads.clear();
    MaterialContext& leaf = contextAt(ctx, m_soleOffset);
    startLeafHit(leaf, ctx, ctx.hitFlags & integratorHitFlags, reads);
    bool const hit = m_soleMaterial->onHit(leaf, rng, wo, n, outerIor, innerIor, wavelengthIndex, lightPath);
    leaf.hitFlags &= ~std::uint32_t(hitSharesReads);
    leaf.sharedReads = nullptr;
    sharesOf(ctx) = m_constantShares;
    for (std::uint32_t k = 0; k < m_idleCount; ++k) {
        MaterialContext& idle = contextAt(ctx, m_idleLeaves[k].contextOffset);
        idle.spectral = nullptr;
        idle.opacity = m_idleLeaves[k].share;
    }
    leaf.opacity = 1.f;
    ctx.opacity = 1.f;
    if (!hit) [[unlikely]]
        return soleLeafMissed(ctx, leaf, wo, n, lightPath);
    return true;
}

// The idle leaves are only asked whether they face the ray, and only when
// the sole leaf was not hit: the blend counts as hit where any of them would
// have been, as the mixing has it. Their tests read nothing the sole leaf's
// hit changes (it writes its own context alone), so asking them after it
// gives what asking them first did.
bool MaterialComposition::soleLeafMissed(MaterialContext& ctx, MaterialContext& leaf, float3 wo, float3 n,
                                         bool lightPath) const
{
    leaf.spectral = nullptr;
    for (unsigned i = 0; i < subMaterialCount; ++i) {
        if (i == static_cast<unsigned>(m_soleLeaf))
            continue;
        MaterialContext& idle = leafContext(ctx, i);
        idle.frame = ctx.frame;
        idle.frameBlend = ctx.frameBlend;
        idle.evalContext = ctx.evalContext;
        if (idleLeafFaces(*subMaterials[i].material, idle, wo, n, lightPath))
            return true;
    }
    return false;
}

bool MaterialComposition::hitMixing(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 n,
                                    SpecF const& outerIor, SpecF const* innerIor, unsigned wavelengthIndex,
                                    bool lightPath) const
{
    // The blend's own view direction is left unwritten: nothing reads it
    // (each leaf keeps its own, in its own frame, and the path tracer's
    // stages read no material's view from its context), and turning it into
    // the frame cost every hit some thirty instructions.
    if (subMaterialCount == 0) {
        ctx.opacity = 0.f;
        return false;
    }
    std::uint32_t const integratorBits = ctx.hitFlags & integratorHitFlags;
    // Read before any leaf's normal map moves the context.
    float const own = varyingOpacity ? ownOpacity(ctx.evalContext) : opacity;
    // The leaves' colour reads of this hit: leaves whose inputs read one
    // texture (a plastic's base and walk) read it once.
    HitReads& reads = readsOf(ctx);
    reads.clear();
    float raw[maxSubMaterials];
    // Each leaf's one varying opacity value as read at this hit, while the
    // context still stands where it was read (a normal map moves it).
    float varying[maxSubMaterials];
    bool varyingRead[maxSubMaterials] = {};
    bool anyHit = false;
    // The frame the blend's own normal map gave the first leaf that needed
    // one; the later leaves take it as it is.
    bool haveShared = false;
    TangentFrame sharedFrame;
    float3 sharedWo{};
    // The first leaf that shares the base's hit, whose context holds it, and
    // whether its hit held.
    int baseFrom = -1;
    bool baseHeld = false;
    for (unsigned i = 0; i < subMaterialCount; ++i) {
        SubMaterialData const& s = subMaterials[i];
        MaterialContext& leaf = leafContext(ctx, i);
        startLeafHit(leaf, ctx, integratorBits, reads, hitSharesReads | hitSharesTexels);
        if (s.idle) {
            // Covering none of the surface, the leaf is never sampled and no
            // evaluation asks it: it is not hit, and its hit's and impact's
            // draws are not made. Nor are they passed over: how many numbers
            // a coated leaf's impact takes depends on its coat's normal (a
            // coat at roughness 1 seen head-on reflects half of its candidate
            // normals below the surface, and rejects all eight at one hit in
            // 256), so only the leaf's own hit and normal, the cost saved
            // here, could tell. The path's later draws move up and read other
            // dimensions of the sequence, none of them twice.
            raw[i] = 0.f;
            anyHit = idleLeafFaces(*s.material, leaf, wo, n, lightPath) || anyHit;
            leaf.spectral = nullptr;
            continue;
        }
        // A constant opacity first, inline: the plastics' leaves read none.
        if (s.opacityConstant) {
            raw[i] = s.constantOpacity;
        } else if (int const j = s.sameOpacitySourceAs; j >= 0 && varyingRead[j]) {
            varying[i] = varying[j];
            varyingRead[i] = true;
            raw[i] = s.opacityFromVarying(varying[i]);
        } else if (s.varyingOpacities.size() == 1 && ctx.evalContext != nullptr) {
            varying[i] = evaluateFloat01(ctx.evalContext, s.varyingOpacities.front());
            varyingRead[i] = true;
            raw[i] = s.opacityFromVarying(varying[i]);
        } else {
            raw[i] = s.computeOpacity(ctx.evalContext);
        }
        if (s.sharesBaseHit && baseFrom >= 0 &&
            !takeBaseHit(leaf, leafContext(ctx, static_cast<unsigned>(baseFrom)), baseHeld, outerIor, innerIor)) {
            leaf.spectral = nullptr;
            continue;
        }
        bool const hit = s.material->onHit(leaf, rng, wo, n, outerIor, innerIor, wavelengthIndex, lightPath);
        if (s.sharesBaseHit && baseFrom < 0) {
            baseFrom = static_cast<int>(i);
            baseHeld = hit;
        }
        if (!hit) {
            leaf.spectral = nullptr;
            continue;
        }
        if (m_ownNormalMap || (s.hasNormals && raw[i] > 0.f)) {
            if (haveShared) {
                leaf.frame = sharedFrame;
                leaf.woLocal = sharedWo;
            } else {
                if (ctx.evalContext != nullptr) {
                    ctx.evalContext->setTangentFrame(leaf.frame);
                    std::fill(std::begin(varyingRead), std::end(varyingRead), false);
                    reads.clear();
                }
                if (leaf.frameBlend > 0.f && updateTangentFrame(leaf.frame, ctx.evalContext, wo, n, lightPath))
                    leaf.hitFlags |= hitFrameBent;
                float3 const local = localOf(leaf.frame, wo);
                if (local.z < cosineEpsilon) {
                    leaf.spectral = nullptr;
                    continue;
                }
                leaf.woLocal = local;
                if (!s.hasNormals) {
                    haveShared = true;
                    sharedFrame = leaf.frame;
                    sharedWo = local;
                }
            }
        }
        anyHit = true;
    }

    Shares& shares = sharesOf(ctx);
    if (!varyingOpacity) {
        for (unsigned i = 0; i < subMaterialCount; ++i)
            shares[i] = subMaterials[i].share;
        ctx.opacity = constantTotal;
    } else {
        ctx.opacity = mixLeaves(shares, raw, own);
    }
    if (ctx.hitFlags & hitLeavingWalk)
        keepWalkLeaves(ctx, shares);
    // The consumers weight each contribution by its context's opacity: this
    // is where a leaf's share of the surface reaches direct lighting. The
    // record of reads ends with the hit: nothing later reads through it.
    for (unsigned i = 0; i < subMaterialCount; ++i) {
        MaterialContext& leaf = leafContext(ctx, i);
        leaf.opacity = shares[i];
        leaf.hitFlags &= ~std::uint32_t(hitSharesReads | hitSharesTexels | hitBaseMade);
        leaf.sharedReads = nullptr;
    }
    return anyHit;
}

void MaterialComposition::onExtendedImpact(MaterialContext& ctx, RandomManager& rng) const
{
    if (m_soleMaterial != nullptr) {
        m_soleMaterial->onExtendedImpact(contextAt(ctx, m_soleOffset), rng);
        return;
    }
    impactMixing(ctx, rng);
}

void MaterialComposition::impactMixing(MaterialContext& ctx, RandomManager& rng) const
{
    for (unsigned i = 0; i < subMaterialCount; ++i) {
        if (!subMaterials[i].idle)
            subMaterials[i].material->onExtendedImpact(leafContext(ctx, i), rng);
    }
}

void MaterialComposition::onExtendedImpact(MaterialSamplesBPT& samples, MaterialContext& ctx) const
{
    for (unsigned i = 0; i < subMaterialCount; ++i)
        if (!subMaterials[i].idle)
            subMaterials[i].material->onExtendedImpact(samples, leafContext(ctx, i));
}

// The integrator has already let the path through the uncovered 1 − T of the
// surface (T the blend's opacity) before it asks for a sample, so the leaf is
// chosen among the covered part: leaf i with probability share / T. Together
// with the integrator's choice that makes share the probability of leaf i, as
// the evaluation's densities and the consumers' weights say.
void MaterialComposition::onSample(MaterialSample& sample, RandomManager& rng, MaterialContext const& ctx) const
{
    sample.pdf = 0.f;
    if (m_soleMaterial != nullptr) {
        // The choice still takes its number, so that the path's later draws
        // read the dimensions they would. Its value is not needed: a draw
        // after the camera's lies below 1 as a float (the sequence's numbers
        // past its base-2 dimension stay at or below 1 - 2^-23, the stream's
        // below 1 - 2^-24), so within the sole leaf's running sum of 1.
        rng.skipFloat(1);
        MaterialContext const& leaf = contextAt(ctx, m_soleOffset);
        if (leaf.spectral != nullptr)
            m_soleMaterial->onSample(sample, rng, leaf);
        return;
    }
    sampleMixing(sample, rng, ctx);
}

void MaterialComposition::sampleMixing(MaterialSample& sample, RandomManager& rng, MaterialContext const& ctx) const
{
    float factor = 0.f;
    unsigned const i = chooseLeaf(*this, ctx, rng.uniformFloat(), factor);
    if (i == subMaterialCount)
        return;
    subMaterials[i].material->onSample(sample, rng, leafContext(ctx, i));
    if (sample.pdf >= pdfEpsilon)
        sample.pdf *= factor;
}

void MaterialComposition::onSample(MaterialSamplesBPT& samples, MaterialContext const& ctx) const
{
    if (samples.restricted) {
        recordRuntimeAssert("unknown error");
        return;
    }
    double factor = 0.0;
    unsigned const i = chooseLeaf(*this, ctx, samples.randomManager->uniformDouble(), factor);
    if (i == subMaterialCount)
        return;
    std::uint32_t const before = samples.count;
    subMaterials[i].material->onSample(samples, leafContext(ctx, i));
    if (samples.count > before) {
        samples.samples[before].pdf *= factor;
        samples.samples[before].pdfReverse *= factor;
    }
}

namespace {

// A contribution a leaf appended, turned into the blend's: the density of
// sampling its direction through the leaf, value × pdf unchanged.
void weighByShare(MaterialContribution& c, float share, float inverse) noexcept
{
    c.pdf *= share;
    // Four lanes to an instruction: the compiler leaves this loop a lane at
    // a time.
    simd::F4 const k = simd::F4::set(inverse);
    for (unsigned l = 0; l < 8; l += 4)
        (simd::F4::load(c.value.v + l) * k).store(c.value.v + l);
}

void weighByShare(MaterialContributionBPT& c, float share, float inverse) noexcept
{
    c.pdf *= share;
    c.pdfReverse *= share;
    for (unsigned l = 0; l < 8; ++l) {
        c.value.v[l] *= inverse;
        c.valueReverse.v[l] *= inverse;
    }
}

// A sole leaf's evaluation into a record that already holds contributions,
// which the mixing reports: out of line, so that the usual evaluation keeps
// no frame and ends in a jump to the leaf's.
[[gnu::noinline, gnu::cold]] void evaluateAfterStrayContributions(Material const& material,
                                                                  MaterialEvaluate& evaluate,
                                                                  MaterialContext const& leaf, float3 wi,
                                                                  float3 geometricNormal)
{
    recordRuntimeAssert("nContributionsAdded == materialEvaluate.numContributions()");
    if (leaf.spectral != nullptr)
        material.onEvaluate(evaluate, leaf, wi, geometricNormal);
}

// Lets every leaf that was hit and covers some of the surface append its
// contributions through `evaluateLeaf` and weighs them by its share. The
// share itself is applied by the consumers through the leaf context's
// opacity.
template <class Record, class EvaluateLeaf>
void evaluateLeaves(Record& evaluate, MaterialComposition const& blend, MaterialContext const& ctx,
                    EvaluateLeaf const& evaluateLeaf)
{
    MaterialComposition::Shares const& shares = MaterialComposition::sharesOf(ctx);
    std::uint32_t added = 0;
    for (unsigned i = 0; i < blend.subMaterialCount; ++i) {
        MaterialContext const& leaf = blend.leafContext(ctx, i);
        float const share = shares[i];
        if (leaf.spectral == nullptr || share < pdfEpsilon)
            continue;
        std::uint32_t const before = evaluate.count;
        evaluateLeaf(*blend.subMaterials[i].material, leaf);
        float const inverse = 1.f / share;
        for (std::uint32_t k = before; k < evaluate.count; ++k)
            if (evaluate.contributions[k].pdf >= pdfEpsilon)
                weighByShare(evaluate.contributions[k], share, inverse);
        added += evaluate.count - before;
    }
    if (added != evaluate.count)
        recordRuntimeAssert("nContributionsAdded == materialEvaluate.numContributions()");
}

} // namespace

void MaterialComposition::onEvaluate(MaterialEvaluate& evaluate, MaterialContext const& ctx, float3 wi,
                                     float3 geometricNormal) const
{
    if (m_soleMaterial != nullptr) {
        // Weighed by a share of 1, a contribution keeps its every bit.
        MaterialContext const& leaf = contextAt(ctx, m_soleOffset);
        if (evaluate.count != 0) [[unlikely]] {
            evaluateAfterStrayContributions(*m_soleMaterial, evaluate, leaf, wi, geometricNormal);
            return;
        }
        if (leaf.spectral != nullptr)
            m_soleMaterial->onEvaluate(evaluate, leaf, wi, geometricNormal);
        return;
    }
    evaluateMixing(evaluate, ctx, wi, geometricNormal);
}

void MaterialComposition::evaluateMixing(MaterialEvaluate& evaluate, MaterialContext const& ctx, float3 wi,
                                         float3 geometricNormal) const
{
    auto const leaves = [&](Material const& leaf, MaterialContext const& leafCtx) {
        leaf.onEvaluate(evaluate, leafCtx, wi, geometricNormal);
    };
    // The leaves share their clear coats' terms toward this light; a blend
    // inside a leaf joins its outer blend's record.
    if (evaluate.sheetShare != nullptr)
        return evaluateLeaves(evaluate, *this, ctx, leaves);
    SheetReflectionShare share;
    evaluate.sheetShare = &share;
    evaluateLeaves(evaluate, *this, ctx, leaves);
    evaluate.sheetShare = nullptr;
}

void MaterialComposition::onEvaluate(MaterialEvaluateBPT& evaluate, double3 const& wi, double3 const& wo,
                                     MaterialContext const& ctx) const
{
    if (evaluate.restricted) {
        recordRuntimeAssert("unknown error");
        if (evaluate.count != 0)
            recordRuntimeAssert("nContributionsAdded == materialEvaluate.numContributions()");
        return;
    }
    evaluateLeaves(evaluate, *this, ctx, [&](Material const& leaf, MaterialContext const& leafCtx) {
        leaf.onEvaluate(evaluate, wi, wo, leafCtx);
    });
}

bool MaterialComposition::onAlbedo(SpecF& albedo, MaterialContext const& ctx) const
{
    if (ctx.spectral == nullptr)
        return false;
    if (m_soleMaterial != nullptr) {
        // The leaf writes its albedo in place; the mixing's sum 0 + a · 1
        // differs from a only where a lane is a negative zero, which the
        // added zero makes positive as the sum does.
        MaterialContext const& leaf = contextAt(ctx, m_soleOffset);
        if (leaf.spectral != nullptr && m_soleMaterial->onAlbedo(albedo, leaf)) {
            for (unsigned l = 0; l < 8; ++l)
                albedo.v[l] += 0.f;
            return true;
        }
        albedo = specFilled(0.f);
        return false;
    }
    return albedoMixing(albedo, ctx);
}

bool MaterialComposition::albedoMixing(SpecF& albedo, MaterialContext const& ctx) const
{
    Shares const& shares = sharesOf(ctx);
    albedo = specFilled(0.f);
    bool any = false;
    for (unsigned i = 0; i < subMaterialCount; ++i) {
        MaterialContext const& leaf = leafContext(ctx, i);
        SpecF a;
        if (leaf.spectral == nullptr || !subMaterials[i].material->onAlbedo(a, leaf))
            continue;
        for (unsigned l = 0; l < 8; ++l)
            albedo.v[l] += a.v[l] * shares[i];
        any = true;
    }
    return any;
}

} // namespace tq::quelt
