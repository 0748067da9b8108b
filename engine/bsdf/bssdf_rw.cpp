// The random-walk subsurface lobe. The node's colour is the albedo the
// object should show after many scattering events; it is inverted into the
// single-scattering albedo of the interior, so that the walk reproduces the
// colour. The radius (at most 1) times the scale is the mean free path in
// centimetres.
//
// The inversion is van de Hulst's albedo of a semi-infinite, index-matched
// medium under diffuse light, the walk's own setting (it enters and leaves
// diffusely through the surface), in Christensen and Burley's closed form.
// It reaches 1 at a white colour, so a white object keeps all the light it
// takes in; an exponential fit that stops at 0.99889 returned only 93 % of
// a white dome. The closed form holds for even scattering; a phase function
// of anisotropy g scatters less of the light back per event, and by the
// similarity relation the walk matches an even one of reduced albedo
// a' = a (1 - g) / (1 - a g), so a' is what the colour inverts to, and
// a = a' / (1 - g + g a'), g here the phase function's mean cosine (0.75
// for an anisotropy of 0.5). Without that step a forward-scattering walk
// (anisotropy 0.5, the plastic's) of a grey 0.3 returned 0.41 of the grey.

#include "engine/bsdf/bssdf_rw.h"

#include "engine/base/material_evaluation.h"
#include "engine/bsdf/simd4.h"
#include "engine/sampling/cosine_hemisphere.h"
#include "engine/util/math_constants.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tq::quelt {

namespace {

constexpr double epsilonD = double(1e-6f);
// Shortest mean free path, metres.
constexpr float shortestPath = 1e-6f;
// The closed-form inversion: a' = 1 - (p - sqrt(q))^2 with p = p0 + p1 A and
// q = q0 + q1 A + q2 A^2 for the colour A; p - sqrt(q) runs from 1 at A = 0
// to 0 at A = 1.
constexpr float inversionP0 = 4.09712f;
constexpr float inversionP1 = 4.20863f;
constexpr float inversionQ0 = 9.59217f;
constexpr float inversionQ1 = 41.6808f;
constexpr float inversionQ2 = 17.7126f;

bool isConnected(quelt_sdk::Input const& input)
{
    return !input.isNull() && input.connected();
}

quelt_sdk::Input inputOf(quelt_sdk::Node const& node, char const* name)
{
    return !node.isNull() && node.hasInput(String(name), quelt_sdk::AttrType::Null) ? node.findInput(String(name))
                                                                                     : quelt_sdk::Input();
}

// The colour through each lane's reflectance basis, in [0, 1] (NaN lands on
// 0); 0 without a wavelength set.
void toSpectrum(SpecF& out, Rgb const& rgb, VectorizedData const* vd) noexcept
{
    using simd::F4;
    if (vd == nullptr) {
        out = specFilled(0.f);
        return;
    }
    for (int g = 0; g < 8; g += 4) {
        F4 const v = F4::set(rgb.r) * F4::load(vd->reflectanceRed + g) +
                     F4::set(rgb.g) * F4::load(vd->reflectanceGreen + g) +
                     F4::set(rgb.b) * F4::load(vd->reflectanceBlue + g);
        simd::clamp(v, F4::set(0.f), F4::set(1.f)).store(out.v + g);
    }
}

Rgb colourAtHit(bool linked, quelt_sdk::Input const& input, float const (&constant)[3],
                quelt_sdk::DirectColour const* direct, MaterialContext& m)
{
    return linked ? evaluateRgb(m, input, direct) : Rgb{constant[0], constant[1], constant[2]};
}

} // namespace

float BssdfRW::SingleScatteringAlbedo(float a, float meanCosine) noexcept
{
    a = a > 0.f ? (a < 1.f ? a : 1.f) : 0.f;
    float const x = inversionP0 + inversionP1 * a - std::sqrt(inversionQ0 + a * (inversionQ1 + inversionQ2 * a));
    float const reduced = std::clamp(1.f - x * x, 0.f, 1.f);
    return reduced / (1.f - meanCosine + meanCosine * reduced);
}

void BssdfRW::create(quelt_sdk::Node const& node)
{
    medium.set(inputOf(node, "radius"), inputOf(node, "scale"), inputOf(node, "color"), inputOf(node, "anisotropy"));
}

bool BssdfRW::onHasBrdf() const
{
    return false;
}

bool BssdfRW::onHasBtdf() const
{
    return true;
}

bool BssdfRW::onRefractive() const
{
    return false;
}

bool BssdfRW::onTransparent() const
{
    return false;
}

float BssdfRW::onLowestSmoothness() const
{
    return 0.f;
}

float BssdfRW::onHighestSmoothness() const
{
    return 0.f;
}

bool BssdfRW::onHasTextureReflectance() const
{
    return false;
}

std::uint32_t BssdfRW::onPrepare()
{
    // The links may have changed since create; each binding follows its
    // texture's preparation.
    medium.colorLinked = isConnected(medium.colorInput);
    medium.radiusLinked = isConnected(medium.radiusInput);
    medium.colorDirect = medium.colorLinked ? directColourOf(medium.colorInput) : nullptr;
    medium.radiusDirect = medium.radiusLinked ? directColourOf(medium.radiusInput) : nullptr;
    return static_cast<std::uint32_t>(sizeof(Context));
}

void BssdfRW::onHit(BsdfContext& lobe, MaterialContext& m, SpecF const& outerIor, SpecF const* innerIor, unsigned,
                    bool) const
{
    Context& ctx = static_cast<Context&>(lobe);
    ctx.material = &m;
    ctx.own = nullptr;
    m.hitFlags |= hitOpenedVolume;
    ctx.iorNear = &outerIor;
    // The albedo is reported for every hit, so it is filled even when the
    // walk coefficients are not.
    Rgb const colour = colourAtHit(medium.colorLinked, medium.colorInput, medium.color, medium.colorDirect, m);
    toSpectrum(ctx.albedo, colour, m.spectral);
    if (innerIor != nullptr) {
        ctx.iorFar = innerIor;
        m.attenuation = nullptr;
    } else {
        ctx.iorCopy = outerIor;
        ctx.iorFar = &ctx.iorCopy;
        // A radius that reads the colour has the albedo's spectrum.
        SpecF radius = ctx.albedo;
        if (!medium.radiusReadsColour)
            toSpectrum(radius,
                       colourAtHit(medium.radiusLinked, medium.radiusInput, medium.radius, medium.radiusDirect, m),
                       m.spectral);
        using simd::F4;
        F4 const metresPerUnit = F4::set(medium.scale * 0.01f);
        F4 const g = F4::set(medium.meanCosine);
        F4 const one = F4::set(1.f);
        for (int k = 0; k < 8; k += 4) {
            // max takes its second operand for NaN: the shortest path.
            F4 const d = simd::max(F4::load(radius.v + k) * metresPerUnit, F4::set(shortestPath));
            F4 const sigmaT = one / d;
            // The albedo spectrum is clamped to [0, 1] already.
            F4 const a = F4::load(ctx.albedo.v + k);
            F4 const x = F4::set(inversionP0) + F4::set(inversionP1) * a -
                         simd::sqrt(F4::set(inversionQ0) + a * (F4::set(inversionQ1) + F4::set(inversionQ2) * a));
            F4 const reduced = simd::clamp(one - x * x, F4::set(0.f), one);
            F4 const alpha = reduced / (one - g + g * reduced);
            sigmaT.store(ctx.sigmaT.v + k);
            (alpha * sigmaT).store(ctx.sigmaS.v + k);
        }
        m.attenuation = &ctx.sigmaT;
        m.scattering = &ctx.sigmaS;
    }
    m.mediumKind = mediumRandomWalk;
    m.anisotropy = medium.anisotropy;
}

void BssdfRW::sample(BsdfSample& s, Context const& ctx, float2 u) const
{
    // Into the surface: the lower hemisphere.
    float const c = cosineHemisphereCos(u);
    if (c < cosineEpsilon) {
        s.pdf = 0.f;
        return;
    }
    s.wi = neg(cosineHemisphere(u, c));
    s.pdf = c * invPiF;
    s.weight = specFilled(1.f);
    s.crossedIor = ctx.iorFar;
    s.smoothness = 0.f;
    s.wavelengthIndex = 0xff;
}

bool BssdfRW::sample(BsdfSampleBPT& s, Context const& ctx, double2 const& u, bool frontOnly) const
{
    if (frontOnly)
        return false;
    double const c = std::sqrt(1.0 - u.x > 0.0 ? 1.0 - u.x : 0.0);
    if (!(c >= epsilonD))
        return false;
    double const phi = twoPi * u.y;
    double const r = std::sqrt(u.x > 0.0 ? u.x : 0.0);
    s.wi = double3{-r * std::sin(phi), -r * std::cos(phi), -c};
    s.pdf = c * invPi;
    s.pdfReverse = 0.0;
    s.weight = specFilled(1.f);
    s.weightReverse = s.weight;
    s.crossedIor = ctx.iorFar;
    s.smoothness = 0.f;
    s.wavelengthIndex = 0xff;
    s.reserved = 0;
    return true;
}

void BssdfRW::evaluate(BsdfContribution& c, float3 wi) const
{
    if (wi.z < -cosineEpsilon) {
        c.pdf = -wi.z * invPiF;
        c.value = specFilled(1.f);
    } else {
        c.pdf = 0.f;
    }
}

bool BssdfRW::evaluate(BsdfContributionBPT& c, double3 const& wi, double3 const& wo) const
{
    if (!(wi.z < -epsilonD))
        return false;
    c.pdf = -wi.z * invPi;
    c.pdfReverse = wo.z * invPi;
    c.value = specFilled(1.f);
    c.valueReverse = c.value;
    return true;
}

} // namespace tq::quelt
