// The rough-diffuse lobe. The factor's coupling term uses the cosine of the
// azimuth difference, as the published qualitative model does: with the
// polar difference in its place a white surface reflects more than it
// receives at grazing view (albedo 1.2 at σ² = 0.5). With unit directions the
// term cos Δφ·sin α·tan β reduces to max(0, wi.xy·wo.xy)/max(cos θi, cos θo),
// which needs no trigonometry and stays finite at normal incidence.

#include "engine/bsdf/bsdf_oren_nayar.h"
#include "engine/bsdf/bsdf_oren_nayar_inline.h"

#include "engine/bsdf/simd4.h"

#include "engine/base/material_evaluation.h"
#include "engine/sampling/cosine_hemisphere.h"
#include "engine/util/math_constants.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tq::quelt {

namespace {

// The single-precision 1e-6, also where it is compared in double precision.
constexpr double epsilonD = double(1e-6f);

using oren_nayar::clampCosine;
using oren_nayar::factorOf;
using oren_nayar::factorOfDirections;

SpecF scaled(SpecF const& s, float f) noexcept
{
    SpecF out;
    for (int k = 0; k < 8; ++k)
        out.v[k] = s.v[k] * f;
    return out;
}

quelt_sdk::Input inputOf(quelt_sdk::Node const& node, char const* name)
{
    return !node.isNull() && node.hasInput(String(name), quelt_sdk::AttrType::Null) ? node.findInput(String(name))
                                                                                     : quelt_sdk::Input();
}

bool isConnected(quelt_sdk::Input const& input)
{
    return !input.isNull() && input.connected();
}

Rgb ownColour(quelt_sdk::Input const& input)
{
    math::Rgbad const c = input.asRgba(true, nullptr);
    return Rgb{static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
}

} // namespace

double BsdfOrenNayar::Sigma2(double fraction) noexcept
{
    // Written so that NaN lands on 0.
    double const s = fraction > 0.0 ? (fraction < 1.0 ? fraction : 1.0) : 0.0;
    return 4.0 * s * s * s;
}

BsdfOrenNayar::Terms BsdfOrenNayar::ComputeTerms(double s2) noexcept
{
    return Terms{1.0 - 0.5 * s2 / (s2 + 0.33), 0.45 * s2 / (s2 + 0.09)};
}

double BsdfOrenNayar::Factor(double s2, double3 const& wi, double3 const& wo) noexcept
{
    return factorOf(s2, clampCosine(wi.z), clampCosine(wo.z), wi.x * wo.x + wi.y * wo.y);
}

float BsdfOrenNayar::Factor(float s2, float3 wi, float3 wo) noexcept
{
    return factorOfDirections(s2, wi, wo);
}

bool BsdfOrenNayar::initialize(quelt_sdk::Node const& node)
{
    reflectanceInput = inputOf(node, "reflectance");
    roughnessInput = inputOf(node, "gd");
    reflectanceRgb = ownColour(reflectanceInput);
    reflectanceDirect = isConnected(reflectanceInput) ? directColourOf(reflectanceInput) : nullptr;
    reflectanceLinked = isConnected(reflectanceInput);
    roughnessLinked = isConnected(roughnessInput);
    if (!roughnessLinked)
        sigma2 = Sigma2(roughnessInput.asReal(true, nullptr) * 0.01);
    return true;
}

bool BsdfOrenNayar::onHasBrdf() const
{
    return true;
}

bool BsdfOrenNayar::onHasBtdf() const
{
    return false;
}

bool BsdfOrenNayar::onRefractive() const
{
    return false;
}

bool BsdfOrenNayar::onTransparent() const
{
    return false;
}

float BsdfOrenNayar::onLowestSmoothness() const
{
    return 0.f;
}

float BsdfOrenNayar::onHighestSmoothness() const
{
    return 0.f;
}

bool BsdfOrenNayar::onHasTextureReflectance() const
{
    return isConnected(reflectanceInput);
}

std::uint32_t BsdfOrenNayar::onPrepare()
{
    // The constant colour is read here, on the scene thread, instead of at
    // every hit: reading a node takes its lock.
    if (!isConnected(reflectanceInput))
        reflectanceRgb = ownColour(reflectanceInput);
    // The link may have changed since initialize; the binding itself
    // follows its texture's Prep.
    reflectanceDirect = isConnected(reflectanceInput) ? directColourOf(reflectanceInput) : nullptr;
    reflectanceLinked = isConnected(reflectanceInput);
    roughnessLinked = isConnected(roughnessInput);
    return static_cast<std::uint32_t>(sizeof(Context));
}

void BsdfOrenNayar::onHit(BsdfContext& lobe, MaterialContext& m, SpecF const&, SpecF const*, unsigned, bool) const
{
    oren_nayar::hit(*this, static_cast<Context&>(lobe), m);
}

bool BsdfOrenNayar::sample(BsdfSample& s, Context const& ctx, float3 wo, float2 u) const
{
    return oren_nayar::sample(s, ctx, wo, u);
}

bool BsdfOrenNayar::sample(BsdfSampleBPT& s, Context const& ctx, double3 const& wo, double2 const& u) const
{
    double const ci = std::sqrt(std::max(1.0 - u.x, 0.0));
    double const r = std::sqrt(std::max(u.x, 0.0));
    double const phi = twoPi * u.y;
    s.wi = double3{r * std::sin(phi), r * std::cos(phi), ci};
    s.pdf = ci * invPi;
    s.pdfReverse = clampCosine(wo.z) * invPi;
    s.weight = scaled(ctx.reflectance, static_cast<float>(Factor(double(ctx.sigma2), s.wi, wo)));
    s.weightReverse = s.weight;
    s.crossedIor = nullptr;
    s.smoothness = 0.f;
    s.wavelengthIndex = 0xff;
    s.reserved = 0;
    return s.pdf >= epsilonD && s.pdfReverse >= epsilonD;
}

void BsdfOrenNayar::evaluate(BsdfContributionBPT& c, double3 const& wi, double3 const& wo, Context const& ctx) const
{
    double const ci = clampCosine(wi.z);
    if (!(ci >= epsilonD)) {
        c.pdf = 0.0;
        return;
    }
    c.pdf = ci * invPi;
    c.pdfReverse = clampCosine(wo.z) * invPi;
    c.value = scaled(ctx.reflectance, static_cast<float>(Factor(double(ctx.sigma2), wi, wo)));
    c.valueReverse = c.value;
}

void BsdfOrenNayar::evaluate(BsdfContribution& c, float3 wi, float3 wo, Context const& ctx) const
{
    oren_nayar::evaluate(c, wi, wo, ctx);
}

} // namespace tq::quelt
