// The random-walk subsurface lobe. The node's colour is the albedo the
// object should show after many scattering events; the fit below inverts it
// into the single-scattering albedo of the interior, so the walk reproduces
// the colour. The radius (at most 1) times the scale is the mean free path in
// centimetres.

#include "engine/materials/bssdf_rw.h"

#include "engine/materials/material_evaluation.h"

#include <cmath>
#include <limits>

namespace tq::quelt {

namespace {

constexpr float invPiF = 0.31830987f;
constexpr float twoPiF = 6.2831855f;
constexpr double invPi = 0.3183098861837907;
constexpr double twoPi = 6.283185307179586;
constexpr double epsilonD = double(1e-6f);
constexpr float smallestNormal = std::numeric_limits<float>::min();
// Shortest mean free path, metres.
constexpr float shortestPath = 1e-6f;
// The range in which expf neither overflows nor vanishes.
constexpr float expLimit = 88.37626f;

float sqrtOr0(float x) noexcept
{
    return x >= smallestNormal ? std::sqrt(x) : 0.f;
}

bool isConnected(quelt_sdk::Input const& input)
{
    return !input.isNull() && input.connected();
}

quelt_sdk::Input inputOf(quelt_sdk::Node const& node, char const* name)
{
    return !node.isNull() && node.hasInput(String(name), quelt_sdk::AttrType::Null) ? node.findInput(String(name))
                                                                                     : quelt_sdk::Input();
}

// The colour through each lane's reflectance basis, in [0, 1]; 0 without a
// wavelength set.
void toSpectrum(SpecF& out, Rgb const& rgb, VectorizedData const* vd) noexcept
{
    for (int k = 0; k < 8; ++k) {
        float const v = vd == nullptr ? 0.f
                                      : rgb.r * vd->reflectanceRed[k] + rgb.g * vd->reflectanceGreen[k] +
                                            rgb.b * vd->reflectanceBlue[k];
        // Written so that NaN lands on 0.
        out.v[k] = v > 0.f ? (v < 1.f ? v : 1.f) : 0.f;
    }
}

Rgb colourAtHit(quelt_sdk::Input const& input, float const (&constant)[3], EvaluateContext* eval)
{
    return isConnected(input) ? evaluateRgb(eval, input) : Rgb{constant[0], constant[1], constant[2]};
}

} // namespace

float BssdfRW::SingleScatteringAlbedo(float a) noexcept
{
    float x = a * (-5.09406f + a * (2.61188f - 4.31805f * a));
    x = x > -expLimit ? (x < expLimit ? x : expLimit) : -expLimit;
    return 1.f - std::exp(x);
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
    toSpectrum(ctx.albedo, colourAtHit(medium.colorInput, medium.color, m.evalContext), m.spectral);
    if (innerIor != nullptr) {
        ctx.iorFar = innerIor;
        m.attenuation = nullptr;
    } else {
        ctx.iorCopy = outerIor;
        ctx.iorFar = &ctx.iorCopy;
        SpecF radius;
        toSpectrum(radius, colourAtHit(medium.radiusInput, medium.radius, m.evalContext), m.spectral);
        float const metresPerUnit = medium.scale * 0.01f;
        for (int k = 0; k < 8; ++k) {
            float const d = radius.v[k] * metresPerUnit;
            // Written so that NaN lands on the shortest path.
            ctx.sigmaT.v[k] = 1.f / (d > shortestPath ? d : shortestPath);
            ctx.sigmaS.v[k] = SingleScatteringAlbedo(ctx.albedo.v[k]) * ctx.sigmaT.v[k];
        }
        m.attenuation = &ctx.sigmaT;
        m.scattering = &ctx.sigmaS;
    }
    m.mediumKind = mediumRandomWalk;
    m.anisotropy = medium.anisotropy;
}

void BssdfRW::sample(BsdfSample& s, Context const& ctx, float2 u) const
{
    float const c = sqrtOr0(1.f - u.x);
    if (c < cosineEpsilon) {
        s.pdf = 0.f;
        return;
    }
    float const phi = twoPiF * u.y;
    float const r = sqrtOr0(u.x);
    s.wi = float3{-r * std::sin(phi), -r * std::cos(phi), -c};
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
