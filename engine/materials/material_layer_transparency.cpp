// The layered material's answer to a shadow or connection ray of the Atlas
// integrator: how much light passes straight through. A coated opaque or
// refracting substrate passes only what the material's own opacity lets
// through; a sheet passes what crosses its thin medium and both its faces.
// No random number is drawn and no earlier hit is read: the lobe contexts
// and the medium record are built here for the one query.

#include "engine/materials/material_layer.h"

#include "engine/base/evaluate_context.h"
#include "engine/base/material_evaluation.h"
#include "engine/bsdf/reflectance.h"
#include "engine/materials/material_math.h"
#include "engine/materials/material_std_ops.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt {

namespace {

constexpr double epsilonD = double(cosineEpsilon);
// The lane whose indices steer the query's lobes.
constexpr unsigned queryHeroLane = 3;
// The longest path through the coat, in thicknesses.
constexpr float longestPathFactor = 10.555f;
// The cosine at which a sheet's faces are taken to reflect.
constexpr float sheetFresnelCosine = 0.5f;
constexpr double logFloorD = -27.631021115928547;
constexpr double logFloorValueD = 1e-12;
constexpr float indexMatch = 1e-6f;

bool isConnected(quelt_sdk::Input const& input)
{
    return !input.isNull() && input.connected();
}

} // namespace

SpecF const* MaterialLayer::onImpactTransparencyBPT(SpecF& out, VectorizedData const& spectral,
                                                    SpecF const*& attenuation, Instance const& instance,
                                                    double3 const& dir, Impact const& impact, TangentFrame const& frame,
                                                    Array<float2, 16> const& uvs, SpecF const& iorIncident,
                                                    SpecF const* iorFar, SpecF const* third, float opacityArg) const
{
    if (!hasLayer())
        return Material::onImpactTransparencyBPT(out, spectral, attenuation, instance, dir, impact, frame, uvs,
                                                 iorIncident, iorFar, third, opacityArg);
    // Diffuse and random-walk substrates never pass light straight on.
    if (substrate != &substrateLobe)
        return nullptr;

    double3 d{dot(widen(frame.tangent), dir), dot(widen(frame.bitangent), dir), dot(widen(frame.normal), dir)};
    double const len = std::sqrt(dot(d, d));
    if (len > 0.0)
        d = d / len;

    float o = opacity;
    if (opacityArg >= 0.f)
        o = opacityArg;
    else if (isConnected(opacityInput))
        o = evaluateFloat01At(instance, opacityInput, uvs.begin());

    Context::Layer layer{};
    layer.skipped = false;
    layer.surfaceOpacity = isConnected(surfaceOpacityInput)
                               ? evaluateFloat01At(instance, surfaceOpacityInput, uvs.begin())
                               : surfaceOpacity;

    Context::Medium medium{};
    if (hasMedium) {
        if (!isConnected(transmittanceInput)) {
            laneValues(medium.absorption, absorption, spectral);
            medium.meanAbsorption = meanAbsorption;
        } else {
            Rgb const c = EvaluateContext::make(instance, transmittanceInput, uvs.begin(), false).asRgb();
            SpecF t;
            laneReflectance(t, c.r, c.g, c.b, spectral);
            // Light crosses the coat twice when it cannot go on below it.
            bool const halve = !m_substrateTransmits || substrateLobe.sheetIor != 0.f;
            double sum = 0.0;
            for (unsigned l = 0; l < 8; ++l) {
                double const ln = t.v[l] < logFloorValueD ? logFloorD : std::log(double(t.v[l]));
                double a = std::max(0.0, -ln);
                if (halve)
                    a *= 0.5;
                medium.absorption.v[l] = float(a);
                sum += a;
            }
            medium.meanAbsorption = float(sum * 0.125);
        }
    }
    medium.albedo = albedo;
    medium.thickness = 1.f;
    medium.maxDistance = longestPathFactor;

    // The lobes' contexts for this query alone.
    EvaluateContext eval{};
    MaterialContext mc{};
    mc.evalContext = &eval;
    mc.spectral = &spectral;
    mc.frame = frame;
    BsdfMSA::Context LC{};
    BsdfMSA::Context SC{};
    if (m_substrateTransmits) {
        if (iorFar == nullptr) {
            if (hasSubstrate) {
                layerLobe.hit(LC, mc, iorIncident, nullptr, queryHeroLane, false);
                substrateLobe.hit(SC, mc, LC.iorValues, nullptr, queryHeroLane, true);
            } else {
                layerLobe.hit(LC, mc, iorIncident, &iorIncident, queryHeroLane, true);
                substrateLobe.hit(SC, mc, iorIncident, &iorIncident, queryHeroLane, true);
                SC.filmIorAtHit = LC.filmIorAtHit;
            }
        } else if (hasSubstrate) {
            layerLobe.hit(LC, mc, LC.iorValues, iorFar, queryHeroLane, true);
            substrateLobe.hit(SC, mc, iorIncident, &LC.iorValues, queryHeroLane, true);
        } else {
            layerLobe.hit(LC, mc, *iorFar, iorFar, queryHeroLane, true);
            substrateLobe.hit(SC, mc, iorIncident, iorFar, queryHeroLane, true);
        }
    } else if (iorFar == nullptr) {
        layerLobe.hit(LC, mc, iorIncident, nullptr, queryHeroLane, false);
        substrateLobe.hit(SC, mc, LC.iorValues, nullptr, queryHeroLane, false);
    } else {
        substrateLobe.hit(SC, mc, SC.iorValues, nullptr, queryHeroLane, false);
        LC.iorFar = &iorIncident;
        mc.attenuation = nullptr;
    }

    BsdfMSA::Context const& first = iorFar == nullptr ? LC : SC;
    BsdfMSA::Context const& second = iorFar == nullptr ? SC : LC;
    SpecF T;
    SpecF const* const beyond = iorFar != nullptr ? iorFar : &iorIncident;
    if (computeTransmittanceFromTransparency(T, spectral, layer, medium, first, second, d)) {
        if (o >= 1.f) {
            out = T;
        } else {
            for (unsigned l = 0; l < 8; ++l)
                out.v[l] = T.v[l] * o + (1.f - o);
        }
        attenuation = nullptr;
        return beyond;
    }
    // No straight pass: only the material's own cut-out lets light by. The
    // caller's attenuation reference stays as it was.
    if (o >= 1.f)
        return nullptr;
    out = specFilled(1.f - o);
    return beyond;
}

bool MaterialLayer::computeTransmittanceFromTransparency(SpecF& out, VectorizedData const& spectral,
                                                         Context::Layer const& layer, Context::Medium const& medium,
                                                         BsdfMSA::Context const& first, BsdfMSA::Context const& second,
                                                         double3 const& dir) const
{
    if (dir.z < epsilonD)
        return false;
    if (hasSubstrate) {
        unsigned const hero = first.heroLane & 7u;
        if (std::fabs(first.iorIncident->v[hero] - second.iorFar->v[hero]) > indexMatch)
            return false;
    }
    float const o = layer.surfaceOpacity;
    float const a = medium.albedo;
    if (a == 1.f && hasScattering && mediumOpacity != mediumInherit)
        return false;
    float const w = mediumOpacity == mediumInherit ? o : 1.f;

    if (!hasMedium) {
        out = specFilled(1.f);
    } else {
        double const dist = std::min(double(medium.thickness) / dir.z, double(medium.maxDistance));
        SpecF T;
        transmittanceAlong(T, medium.absorption, float(dist));
        if (hasScattering) {
            double const g = a < 0.5f ? 1.0 : 2.0 - 2.0 * double(a);
            double const s = ((1.0 - a) + a * std::exp(-double(medium.meanAbsorption) * dist)) * g;
            for (float& v : T.v)
                v = float(double(v) * s);
        }
        for (unsigned l = 0; l < 8; ++l)
            out.v[l] = T.v[l] * w + (1.f - w);
    }
    // A coated substrate lets nothing through its coat straight on.
    if (hasSubstrate) {
        out = specFilled(0.f);
        return true;
    }
    if (o <= 1e-6f)
        return true;
    WavelengthArray const wl = std_ops::wavelengthArray(spectral);
    SpecF const sheet = specFilled(layerLobe.sheetIor);
    SpecF F1, F2;
    Reflectance::ComputeFresnel(F1, sheetFresnelCosine, *first.iorIncident, sheet, nullptr, nullptr, wl,
                                first.filmThicknessAtHit, first.filmIorAtHit, false);
    Reflectance::ComputeFresnel(F2, sheetFresnelCosine, *first.iorIncident, sheet, nullptr, nullptr, wl,
                                second.filmThicknessAtHit, second.filmIorAtHit, false);
    for (unsigned l = 0; l < 8; ++l) {
        float f1 = F1.v[l], f2 = F2.v[l];
        if (o < 1.f) {
            f1 *= o;
            f2 *= o;
        }
        out.v[l] = out.v[l] * (1.f - f2) * (1.f - f1);
    }
    return true;
}

} // namespace tq::quelt
