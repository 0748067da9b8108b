// What the path tracer asks the standard material about light that goes
// straight through its surface or into its interior: shadow rays crossing
// the surface, and the nested-media tracking entering it. A straight pass is
// modelled for a sheet (a thin medium between two non-refracting faces) and
// for a smooth refracting microfacet substrate without a coat, whose
// tabulated thin film may give the transmission directly; every other shape
// blocks, apart from the material's cut-out opacity.

#include "engine/materials/material_std.h"

#include "engine/base/material_evaluation.h"
#include "engine/bsdf/reflectance.h"
#include "engine/materials/material_math.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt {

namespace {

// A lobe at least this smooth passes light straight on.
constexpr float specularSmoothness = 0.995f;
// The smoothness a microfacet event reports for its largest roughness.
constexpr float smoothnessPerRoughness = 0.99f;
// Below this a straight pass lets nothing through.
constexpr float leastTransmission = 1e-9f;
// The longest path through a sheet's medium, in sheet thicknesses.
constexpr float longestPathFactor = 10.555f;
// The lane whose incident index stands for all in the sheet's scalar
// Fresnel term.
constexpr unsigned sheetFresnelLane = 3;

bool isConnected(quelt_sdk::Input const& input)
{
    return !input.isNull() && input.connected();
}

void block(SpecF& t) noexcept
{
    t.v[0] = -1.f;
}

} // namespace

float MaterialStd::onComputeSurfaceTransparency(SpecF& t, float c, EvaluateContext& eval,
                                                VectorizedData const& spectral, SpecF const& iorA, SpecF const* iorB,
                                                std::uint8_t lane) const
{
    block(t);
    float const o = materialOpacityAt(*this, &eval);
    if (m_shape == Shape::failed)
        return o;

    if (!hasSubstrate) {
        // The sheet: a share 1 − s of the point has no sheet; the present
        // sheet transmits 1 − F, and its medium, present where the surface
        // is (inherit) or everywhere, absorbs and scatters on the way.
        float const a = hasScattering ? albedo : 0.f;
        if (hasScattering && a == 1.f && mediumOpacity != mediumInherit)
            return o;
        float const s = isConnected(surfaceOpacityInput) ? evaluateFloat01(&eval, surfaceOpacityInput) : surfaceOpacity;
        float const w = mediumOpacity == mediumInherit ? s : 1.f;
        float cosT = 0.f;
        float const F =
            Reflectance::FresnelDielectricDielectric(cosT, c, iorA.v[sheetFresnelLane], layerLobe.sheetIor);
        float const P = (1.f - s) + (1.f - F) * s;
        if (!hasMedium) {
            t = specFilled(P * (w * (1.f - a) + (1.f - w)));
            return o;
        }
        SpecF sigma;
        if (!isConnected(transmittanceInput)) {
            for (unsigned l = 0; l < 8; ++l)
                sigma.v[l] = absorption[spectral.index[l] & 0xffu];
        } else {
            Rgb const rgb = evaluateRgb(&eval, transmittanceInput);
            SpecF T;
            laneReflectance(T, rgb.r, rgb.g, rgb.b, spectral);
            for (unsigned l = 0; l < 8; ++l)
                sigma.v[l] = absorptionOf(T.v[l]);
        }
        // The sheet's thickness counts as 1 here; grazing paths are cut at
        // the longest path through it.
        float const d = std::min(1.f / c, longestPathFactor);
        SpecF along;
        transmittanceAlong(along, sigma, d);
        for (unsigned l = 0; l < 8; ++l)
            t.v[l] = P * (w * (1.f - a) * along.v[l] + (1.f - w));
        return o;
    }

    // Only a bare, smooth, refracting microfacet substrate passes light.
    if (!layerNode.isNull() || substrate != &substrateLobe)
        return o;
    MicrofacetGGX const& ggx = substrateLobe.microfacet;
    // A smooth conductor does not let light through, whatever its index.
    if (!substrateLobe.onRefractive())
        return o;
    if (ggx.cache.tabulatedColumns != 0) {
        Array<unsigned int, 8u> bins;
        for (unsigned l = 0; l < 8; ++l)
            bins[l] = spectral.index[l];
        if (!ggx.computeTabulatedTc(t, bins, c))
            block(t);
        return o;
    }
    float2 r{};
    (void)ggx.computeRoughnessSlopesAndRotation(r, eval);
    if (1.f - smoothnessPerRoughness * std::max(r.x, r.y) < specularSmoothness)
        return o;
    float const ni = iorA.v[lane & 7u];
    float const nt = iorB != nullptr ? iorB->v[lane & 7u] : ggx.computeDielectricSingleIor(spectral, lane);
    // From the lower index to the higher: no total internal reflection, and
    // both sides see the same pass.
    float cosT = 0.f;
    float const F = Reflectance::FresnelDielectricDielectric(cosT, c, std::min(ni, nt), std::max(ni, nt));
    float const pass = 1.f - F;
    if (pass < leastTransmission)
        return o;
    t = specFilled(pass);
    // An interior with depth colours the light along its way inside, not
    // here.
    if (substrateLobe.medium.inverseDepth != 0.f)
        return o;
    SpecF T;
    if (substrateLobe.medium.computeSurfaceTransmittance(T, eval, spectral)) {
        for (unsigned l = 0; l < 8; ++l)
            t.v[l] = pass * T.v[l];
    }
    return o;
}

bool MaterialStd::onComputeAttenuationAndIorWoN(SpecF& ior, SpecF& attenuation, MaterialContext const& ctx) const
{
    if (!layerNode.isNull() || substrate != &substrateLobe || !hasSubstrate || !substrateLobe.microfacet.isDielectric)
        return false;
    if (ctx.attenuation != nullptr)
        attenuation = *ctx.attenuation;
    else
        block(attenuation);
    ior = *ctx.innerIor;
    return true;
}

bool MaterialStd::onComputeAttenuation(SpecF& attenuation, EvaluateContext& eval,
                                       VectorizedData const& spectral) const
{
    if (substrate != &substrateLobe || !hasSubstrate || !substrateLobe.microfacet.isDielectric)
        return false;
    if (!substrateLobe.medium.computeVolumeAttenuation(attenuation, eval, spectral))
        block(attenuation);
    return true;
}

bool MaterialStd::onComputeEnteringTransparencyIorWoN(SpecF& ior, SpecF const& incident, EvaluateContext&,
                                                      VectorizedData const& spectral, std::uint8_t lane) const
{
    if (substrate != &substrateLobe || !hasSubstrate)
        return false;
    // A dielectric writes its index per lane; a conductor has no interior.
    substrateLobe.microfacet.computeEnteringTransparencyIorWoN(ior, incident, spectral, lane);
    return substrateLobe.microfacet.isDielectric;
}

float MaterialStd::onTrickyTransparencyFactor(EvaluateContext&) const
{
    return substrateLobe.onRefractive() && substrateLobe.lowestSmoothness >= specularSmoothness ? 1.f : 0.f;
}

void MaterialStd::onMediumVolume(NestedMedium& entry, EvaluateContext& eval, VectorizedData const& spectral) const
{
    // How the path entered (the boolean bits) stays the caller's.
    std::uint16_t const entered = entry.flags & (NestedMedium::remove | NestedMedium::subtract);
    entry.flags = static_cast<std::uint16_t>(entered | NestedMedium::used | NestedMedium::hasIor);
    if (substrate != &substrateLobe) {
        // No microfacet interior: the index of the surroundings.
        entry.ior = specFilled(1.f);
        return;
    }
    // The single index per lane, which a measured complex index fills too.
    for (unsigned l = 0; l < 8; ++l)
        entry.ior.v[l] = substrateLobe.microfacet.computeDielectricSingleIor(spectral, static_cast<unsigned char>(l));
    if (substrateLobe.medium.computeVolumeAttenuation(entry.extinction, eval, spectral) && entry.extinction.v[0] >= 0.f)
        entry.flags = static_cast<std::uint16_t>(entry.flags | NestedMedium::absorbing);
}

} // namespace tq::quelt
