// A blend seen by shadow rays and by the nested-media tracking: each answer
// is the leaves' answers weighted by their shares of the surface, and the
// uncovered part of the surface lets light through unchanged.

#include "engine/materials/material_composition.h"

#include <algorithm>

namespace tq::quelt {

namespace {

// A total this close to 1 leaves nothing to see through.
constexpr float opaqueTotal = 0.999999f;
// Shares summing below this are no surface at all.
constexpr float emptyShares = 1e-9f;

// Accumulates in place over all eight wavelengths, so the target must be filled before the first
// call; callers here start from zero.
void addScaled(SpecF& to, SpecF const& v, float s) noexcept
{
    for (unsigned l = 0; l < 8; ++l)
        to.v[l] += v.v[l] * s;
}

// Callers that sum with addScaled finish their mean by passing 1 / weight, so they must rule out a
// zero weight first.
void scale(SpecF& v, float s) noexcept
{
    for (float& x : v.v)
        x *= s;
}

} // namespace

// Sums the leaves' transparencies by share and adds the uncovered rest. With shares 0.5 and 0.2, a
// total of 0.7 and leaf values 0.4 and 0, each wavelength gets 0.2 + 0.3 = 0.5. A null result
// means blocked, a non-null one is the medium the ray continues in.
SpecF const* MaterialComposition::onImpactTransparencyBPT(SpecF& t, VectorizedData const& spectral,
                                                          SpecF const*& crossedIor, Instance const& instance,
                                                          double3 const& point, Impact const& impact,
                                                          TangentFrame const& frame, Array<float2, 16> const& uvs,
                                                          SpecF const& outerIor, SpecF const* innerIor,
                                                          SpecF const* thirdIor, float) const
{
    // The same shares and total as at a hit of this point.
    float raw[maxSubMaterials];
    // raw has room for maxSubMaterials values, so subMaterialCount must not exceed that; entries
    // past the count stay unset.
    for (unsigned i = 0; i < subMaterialCount; ++i)
        raw[i] = subMaterials[i].computeOpacity(instance, uvs);
    Shares shares{};
    float const total = mixLeaves(shares, raw, ownOpacityAt(instance, uvs));

    t = specFilled(0.f);
    SpecF const* through = nullptr;
    for (unsigned i = 0; i < subMaterialCount; ++i) {
        SpecF leafT = specFilled(0.f);
        SpecF const* leafCrossed = nullptr;
        // The blend applies the opacities: the leaf answers for where it is.
        SpecF const* next = subMaterials[i].material->onImpactTransparencyBPT(
            leafT, spectral, leafCrossed, instance, point, impact, frame, uvs, outerIor, innerIor, thirdIor, 1.f);
        // A null answer means this leaf blocks the ray: its share adds nothing, whatever it left
        // in leafT.
        if (next == nullptr)
            continue;
        addScaled(t, leafT, shares[i]);
        // When several leaves let light through, the last one decides the medium.
        through = next;
    }
    for (float& v : t.v)
        v += 1.f - total;
    // The leaves' own crossed indices are dropped; the blend reports none on every path.
    crossedIor = nullptr;
    if (through != nullptr)
        return through;
    if (total >= opaqueTotal)
        return nullptr;
    // Only gaps between the leaves were crossed. The result may point at the caller's outerIor, so
    // it is valid only as long as that spectrum.
    return innerIor != nullptr ? innerIor : &outerIor;
}

// Index and attenuation are means over the leaves that answered, each with its own divisor. Shares
// 0.6 and 0.2 with indices 1.5 and 1.3 give (0.9 + 0.26) / 0.8 = 1.45, so coverage does not dilute
// the index. On false both outputs stay untouched.
bool MaterialComposition::onComputeAttenuationAndIorWoN(SpecF& ior, SpecF& attenuation,
                                                        MaterialContext const& ctx) const
{
    Shares const& shares = sharesOf(ctx);
    SpecF iorSum = specFilled(0.f);
    SpecF attenuationSum = specFilled(0.f);
    float answered = 0.f;
    float attenuated = 0.f;
    for (unsigned i = 0; i < subMaterialCount; ++i) {
        MaterialContext const& leaf = leafContext(ctx, i);
        // A leaf that was not hit has no indices in its context.
        if (leaf.spectral == nullptr)
            continue;
        SpecF leafIor, leafAttenuation;
        if (!subMaterials[i].material->onComputeAttenuationAndIorWoN(leafIor, leafAttenuation, leaf))
            continue;
        float const s = shares[i];
        addScaled(iorSum, leafIor, s);
        answered += s;
        // A negative first wavelength marks a leaf without attenuation; it still counts towards
        // the index.
        if (leafAttenuation.v[0] >= 0.f) {
            addScaled(attenuationSum, leafAttenuation, s);
            attenuated += s;
        }
    }
    // Written as a negation so that a NaN sum is refused along with zero, before the division.
    if (!(answered > 0.f))
        return false;
    scale(iorSum, 1.f / answered);
    ior = iorSum;
    if (attenuated > 0.f) {
        scale(attenuationSum, 1.f / attenuated);
        attenuation = attenuationSum;
    } else {
        attenuation = specFilled(-1.f);
    }
    return true;
}

bool MaterialComposition::onComputeAttenuation(SpecF& attenuation, EvaluateContext& eval,
                                               VectorizedData const& spectral) const
{
    Shares shares{};
    float const total = computeOpacities(shares, eval);
    SpecF sum = specFilled(0.f);
    float weight = 0.f;
    bool answered = false;
    for (unsigned i = 0; i < subMaterialCount; ++i) {
        SpecF a;
        if (!subMaterials[i].material->onComputeAttenuation(a, eval, spectral))
            continue;
        // Set before the sign test, so leaves that answer without attenuation yield the -1 marker
        // rather than a refusal.
        answered = true;
        if (a.v[0] >= 0.f) {
            addScaled(sum, a, shares[i]);
            weight += shares[i];
        }
    }
    if (!answered)
        return false;
    if (weight > 0.f) {
        scale(sum, 1.f / weight);
        attenuation = sum;
    } else {
        attenuation = specFilled(-1.f);
    }
    // With a zero total the result is false although attenuation has already been written.
    return total > 0.f;
}

// Leaves that refuse drop out of the mean instead of darkening it: 0.8 at share 0.5 beside a
// refusing leaf at 0.3 gives 0.4 / 0.5 = 0.8.
bool MaterialComposition::onComputeEnteringTransparencyIorWoN(SpecF& t, SpecF const& ior, EvaluateContext& eval,
                                                              VectorizedData const& spectral,
                                                              std::uint8_t side) const
{
    Shares shares{};
    (void)computeOpacities(shares, eval);
    SpecF sum = specFilled(0.f);
    float weight = 0.f;
    for (unsigned i = 0; i < subMaterialCount; ++i) {
        SpecF leafT;
        if (!subMaterials[i].material->onComputeEnteringTransparencyIorWoN(leafT, ior, eval, spectral, side))
            continue;
        addScaled(sum, leafT, shares[i]);
        weight += shares[i];
    }
    // Also keeps the division below away from zero; t is left as it was.
    if (weight < emptyShares)
        return false;
    scale(sum, 1.f / weight);
    t = sum;
    return true;
}

float MaterialComposition::onComputeSurfaceTransparency(SpecF& t, float cosine, EvaluateContext& eval,
                                                        VectorizedData const& spectral, SpecF const& outerIor,
                                                        SpecF const* innerIor, std::uint8_t side) const
{
    Shares shares{};
    (void)computeOpacities(shares, eval);
    // One value for all wavelengths until a leaf gives them one by one.
    t = specFilled(0.f);
    // If no leaf fills in wavelengths, this marker survives, so callers must test the first
    // element before using t.
    t.v[0] = -1.f;
    float opacitySum = 0.f;
    for (unsigned i = 0; i < subMaterialCount; ++i) {
        SpecF leafT;
        float const o = subMaterials[i].material->onComputeSurfaceTransparency(leafT, cosine, eval, spectral,
                                                                               outerIor, innerIor, side);
        float const s = shares[i];
        // Added before the marker test, so a leaf with a single value for all wavelengths still
        // counts in the returned sum.
        opacitySum += o * s;
        if (leafT.v[0] < 0.f)
            continue;
        scale(leafT, s);
        if (t.v[0] < 0.f) {
            t = leafT;
        } else {
            for (unsigned l = 0; l < 8; ++l)
                t.v[l] = 0.5f * (t.v[l] + leafT.v[l]);
        }
    }
    return std::clamp(opacitySum, 0.f, 1.f);
}

// Each leaf's factor serves only as yes or no: a leaf answering 0.2 with share 0.5 adds 0.5. The
// sum is not divided by the total share.
float MaterialComposition::onTrickyTransparencyFactor(EvaluateContext& eval) const
{
    Shares shares{};
    (void)computeOpacities(shares, eval);
    float sum = 0.f;
    for (unsigned i = 0; i < subMaterialCount; ++i)
        if (subMaterials[i].material->onTrickyTransparencyFactor(eval) != 0.f)
            sum += shares[i];
    return sum;
}

} // namespace tq::quelt
