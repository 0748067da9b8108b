// The random-walk subsurface lobe. The node's colour is the albedo the
// object should show after many scattering events; the fit below inverts it
// into the single-scattering albedo of the interior, so the walk reproduces
// the colour. The radius (at most 1) times the scale is the mean free path in
// centimetres.

#include "engine/bsdf/bssdf_rw.h"

#include "engine/base/material_evaluation.h"
#include "engine/bsdf/simd4.h"
#include "engine/sampling/cosine_hemisphere.h"
#include "engine/util/math_constants.h"

#include <cmath>
#include <limits>

namespace tq::quelt {

namespace {

constexpr double epsilonD = double(1e-6f);
// Shortest mean free path, metres.
constexpr float shortestPath = 1e-6f;
// The range in which expf neither overflows nor vanishes.
constexpr float expLimit = 88.37626f;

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

// e^x per lane for x limited to the range of expf: 2^n · e^r with
// n = round(x/ln 2) and |r| ≤ ln 2/2 by a polynomial of relative error below
// 2e-7. 2^n is applied in two halves, so the lowest n stays in range.
simd::F4 exp4(simd::F4 x) noexcept
{
    using simd::F4;
    x = simd::clamp(x, F4::set(-expLimit), F4::set(expLimit));
#if TQ_SIMD4_SSE
    __m128i const n = _mm_cvtps_epi32(_mm_mul_ps(x.v, _mm_set1_ps(1.44269504f)));
    F4 const nf{_mm_cvtepi32_ps(n)};
    F4 const r = x - nf * F4::set(0.693359375f) + nf * F4::set(2.12194440e-4f);
    F4 p = F4::set(1.9875691500e-4f);
    p = p * r + F4::set(1.3981999507e-3f);
    p = p * r + F4::set(8.3334519073e-3f);
    p = p * r + F4::set(4.1665795894e-2f);
    p = p * r + F4::set(1.6666665459e-1f);
    p = p * r + F4::set(5.0000001201e-1f);
    p = p * r * r + r + F4::set(1.f);
    __m128i const half = _mm_srai_epi32(n, 1);
    __m128i const rest = _mm_sub_epi32(n, half);
    __m128i const bias = _mm_set1_epi32(127);
    F4 const s1{_mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(half, bias), 23))};
    F4 const s2{_mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(rest, bias), 23))};
    return p * s1 * s2;
#else
    for (float& v : x.v)
        v = std::exp(v);
    return x;
#endif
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
    Rgb const colour = colourAtHit(medium.colorInput, medium.color, m.evalContext);
    toSpectrum(ctx.albedo, colour, m.spectral);
    if (innerIor != nullptr) {
        ctx.iorFar = innerIor;
        m.attenuation = nullptr;
    } else {
        ctx.iorCopy = outerIor;
        ctx.iorFar = &ctx.iorCopy;
        SpecF radius;
        toSpectrum(radius,
                   medium.radiusReadsColour ? colour : colourAtHit(medium.radiusInput, medium.radius, m.evalContext),
                   m.spectral);
        using simd::F4;
        F4 const metresPerUnit = F4::set(medium.scale * 0.01f);
        for (int g = 0; g < 8; g += 4) {
            // max takes its second operand for NaN: the shortest path.
            F4 const d = simd::max(F4::load(radius.v + g) * metresPerUnit, F4::set(shortestPath));
            F4 const sigmaT = F4::set(1.f) / d;
            F4 const a = F4::load(ctx.albedo.v + g);
            F4 const x = a * (F4::set(-5.09406f) + a * (F4::set(2.61188f) - F4::set(4.31805f) * a));
            sigmaT.store(ctx.sigmaT.v + g);
            ((F4::set(1.f) - exp4(x)) * sigmaT).store(ctx.sigmaS.v + g);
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
