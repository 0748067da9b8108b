// The GGX distribution itself: D, the separable Smith masking, sampling of
// visible normals and the single-lobe BRDF and BTDF in both precisions. The
// single-precision path takes square roots as an estimate refined by one
// Newton step; the double path is exact. Nothing here allocates.

#include "engine/bsdf/microfacet_ggx.h"

#include "engine/bsdf/microfacet_ggx_brdf.h"
#include "engine/bsdf/microfacet_ggx_vndf.h"
#include "engine/util/math_constants.h"

#include "core/containers/small_vector_math.h"

#include <cmath>
#include <limits>

namespace tq::quelt {

namespace {

constexpr float smallestNormal = std::numeric_limits<float>::min();
// The float limit is used in double as well, so that both precisions cut off at the same
// magnitude.
constexpr double smallestNormalD = double(std::numeric_limits<float>::min());
constexpr double epsilonD = double(1e-6f);

using ggx::maskingF;
using ggx::sqrtApprox;

inline double3 normalizeOrZero(double3 v) noexcept
{
    double const len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Written as a negated comparison so that a NaN length also returns the zero vector.
    if (!(len > 0.0))
        return double3{0.0, 0.0, 0.0};
    return double3{v.x / len, v.y / len, v.z / len};
}

// D in double for GGX widths (ax, ay).
double distributionD(double3 const& m, double ax, double ay) noexcept
{
    if (!(m.z >= epsilonD))
        return 0.0;
    // For a normal straight up t is 1, so widths of 0.25 give D = 1 / (pi * 0.0625), about 5.09.
    double const t = m.x * m.x / (ax * ax) + m.y * m.y / (ay * ay) + m.z * m.z;
    return 1.0 / (pi * ax * ay * t * t);
}

// Smith G1 of direction v against microfacet m; 0 on the wrong side.
double maskingD(double3 const& v, double3 const& m, double ax, double ay) noexcept
{
    // The product is positive when v lies on the same side of the microfacet as of the surface,
    // which also admits directions below the surface. Passing the test implies a nonzero v.z,
    // needed for the division that follows.
    if (!(dot(v, m) * v.z >= smallestNormalD))
        return 0.0;
    // For widths of 0.5 and v = (0.8, 0, 0.6) this is 0.444, and the masking comes to about 0.908.
    double const tan2 = (ax * ax * v.x * v.x + ay * ay * v.y * v.y) / (v.z * v.z);
    return 1.0 / (0.5 + 0.5 * std::sqrt(1.0 + tan2));
}

SpecF scaled(SpecF const& s, float k) noexcept
{
    SpecF r;
    for (int i = 0; i < 8; ++i)
        r.v[i] = s.v[i] * k;
    return r;
}

} // namespace

double MicrofacetGGX::onD(double3 const& m, float2 roughness) const
{
    // The width is the roughness squared: 0.5 becomes 0.25. Neither component may be 0, because D
    // divides by both widths.
    double const ax = double(roughness.x) * double(roughness.x);
    double const ay = double(roughness.y) * double(roughness.y);
    return distributionD(m, ax, ay);
}

double MicrofacetGGX::onG(double3 const& a, double3 const& b, double3 const& m, float2 roughness) const
{
    double const ax = double(roughness.x) * double(roughness.x);
    double const ay = double(roughness.y) * double(roughness.y);
    return maskingD(a, m, ax, ay) * maskingD(b, m, ax, ay);
}

// Samples the normals visible from v: the direction is stretched until the surface acts like a
// hemisphere, a point is drawn on that hemisphere's projected disk, and the normal found there is
// stretched back. It expects v above the surface and u in [0, 1).
void MicrofacetGGX::onGenerateM(double3& m, double3 const& v, float2 roughness, double2 u) const
{
    double const ax = double(roughness.x) * double(roughness.x);
    double const ay = double(roughness.y) * double(roughness.y);
    double3 const V = normalizeOrZero(double3{ax * v.x, ay * v.y, v.z});
    // Near the pole the horizontal part of V is too short to give a reliable tangent, so a fixed
    // axis replaces it.
    double3 const T1 = V.z >= 0.9999 ? double3{1.0, 0.0, 0.0} : normalizeOrZero(double3{V.y, -V.x, 0.0});
    double3 const T2{T1.y * V.z - T1.z * V.y, T1.z * V.x - T1.x * V.z, T1.x * V.y - T1.y * V.x};
    // The projected area consists of a full half disk and one squashed by V.z, and a is the share
    // of the first. At V.z = 0.6 it is 0.625; at grazing V.z = 0 it is 1, so the second branch and
    // its division by 1 - a are not reached.
    double const a = 1.0 / (1.0 + V.z);
    double const rho = std::sqrt(u.x);
    double p1 = 0.0;
    double p2 = 0.0;
    double h2 = 0.0;
    if (u.y < a) {
        double const phi = pi * u.y * (1.0 + V.z);
        p1 = rho * std::cos(phi);
        p2 = rho * std::sin(phi);
        // Here p1 and p2 lie at squared radius u.x, so the remaining height follows directly.
        h2 = 1.0 - u.x;
    } else {
        double const phi = pi + pi * (u.y - a) / (1.0 - a);
        p1 = rho * std::cos(phi);
        p2 = rho * std::sin(phi) * V.z;
        // Squashing p2 moved the point, so the height is recomputed; the max absorbs rounding
        // below 0.
        h2 = std::max(0.0, 1.0 - p1 * p1 - p2 * p2);
    }
    double const h = std::sqrt(std::max(0.0, h2));
    double3 const N{p1 * T1.x + p2 * T2.x + h * V.x, p1 * T1.y + p2 * T2.y + h * V.y,
                    p1 * T1.z + p2 * T2.z + h * V.z};
    // Normals transform inversely to the stretched directions, hence the widths multiply again.
    // With ax = 0.5, N = (0.6, 0, 0.8) becomes about (0.351, 0, 0.936).
    m = normalizeOrZero(double3{ax * N.x, ay * N.y, std::max(0.0, N.z)});
}

float3 MicrofacetGGX::generateM(float3 v, float2 roughness, float2 u) const noexcept
{
    return ggx::visibleNormal(ggx::visibleFrame(v, roughness), u);
}

float MicrofacetGGX::evaluateBRDF(SpecF& out, SpecF const& F, float3 p1, float3 p2, float3 m,
                                  float2 roughness) const noexcept
{
    return ggx::reflectionBRDF(out, F, p1, p2, m, roughness);
}

// Each spectrum belongs with the number at the same position: out1 times the first is f·|p1_z|,
// out2 times the second f·|p2_z|. The first number is also the density of reaching p1 by
// reflecting p2 about a visible normal, which leaves F * g1 as the sample weight. When zeros are
// returned, the spectra are left unwritten.
std::pair<double, double> MicrofacetGGX::evaluateBRDF(SpecF& out1, SpecF& out2, SpecF const& F, double3 const& p1,
                                                      double3 const& p2, double3 const& m,
                                                      float2 roughness) const noexcept
{
    double const ax = double(roughness.x) * double(roughness.x);
    double const ay = double(roughness.y) * double(roughness.y);
    double const D = distributionD(m, ax, ay);
    double const g2 = maskingD(p2, m, ax, ay);
    double const g1 = maskingD(p1, m, ax, ay);
    if (!(g1 * g2 > 0.0))
        return {0.0, 0.0};
    out1 = scaled(F, static_cast<float>(g1));
    out2 = scaled(F, static_cast<float>(g2));
    return {D * g2 / (4.0 * p2.z), D * g1 / (4.0 * p1.z)};
}

float MicrofacetGGX::transmissionMaskingWeight(float etaA, float etaB) noexcept
{
    float rho = etaA / etaB;
    // Folding the ratio to at least 1 makes the weight independent of which side is which: 1.5 and
    // 1 / 1.5 both give 1, and equal indices give 0, which leaves the transmission unmasked.
    if (rho < 1.f)
        rho = 1.f / rho;
    if (rho > 1.01f)
        return 1.f;
    // NaN ratios land here and give NaN, as the indices do.
    return 0.990099f * rho - 0.990099f;
}

float MicrofacetGGX::evaluateBTDF(SpecF& out, SpecF const&, SpecF const& T, float3 p1, float3 p2, float3 m,
                                  float2 roughness, float etaA, float etaB) const noexcept
{
    float const d1 = dot(p1, m);
    // p1 must lie behind the microfacet; the negated test also rejects NaN.
    if (!(d1 < -1e-6f))
        return 0.f;
    float const d2 = dot(p2, m);
    float const ax = roughness.x * roughness.x;
    float const ay = roughness.y * roughness.y;
    float const g2 = maskingF(p2, d2, ax, ay);
    float const g1 = maskingF(p1, d1, ax, ay);
    if (!(g1 * g2 >= smallestNormal))
        return 0.f;
    // The two terms have opposite signs. Head-on from index 1 into 1.5, den is -1.5 + 1 = -0.5,
    // and etaB^2 / den^2 is 9. The leading minus in the result cancels the negative d1.
    float const den = etaB * d1 + etaA * d2;
    float const w = transmissionMaskingWeight(etaA, etaB);
    out = scaled(T, 1.f - w + w * g1);
    // The product is formed in double and narrowed once, since D grows large and den small for
    // smooth surfaces and near-equal indices.
    double const D = distributionD(double3{m.x, m.y, m.z}, double(ax), double(ay));
    return static_cast<float>(-(1.0 / (double(den) * double(den))) * double(etaB) * double(etaB) * double(d1) *
                              double(g2) * double(d2) * D / double(p2.z));
}

std::pair<double, double> MicrofacetGGX::evaluateBTDF(SpecF& out1, SpecF& out2, SpecF const& F, double3 const& p1,
                                                      double3 const& p2, double3 const& m, float2 roughness,
                                                      float etaA, float etaB) const noexcept
{
    double const d1 = dot(p1, m);
    if (!(d1 < -epsilonD))
        return {0.0, 0.0};
    double const d2 = dot(p2, m);
    double const ax = double(roughness.x) * double(roughness.x);
    double const ay = double(roughness.y) * double(roughness.y);
    double const g2 = maskingD(p2, m, ax, ay);
    double const g1 = maskingD(p1, m, ax, ay);
    if (!(g1 * g2 > 0.0))
        return {0.0, 0.0};
    double const D = distributionD(m, ax, ay);
    double const den = double(etaB) * d1 + double(etaA) * d2;
    float const w = transmissionMaskingWeight(etaA, etaB);
    SpecF T;
    // Unlike the single-precision version, this one receives the reflectance and takes everything
    // not reflected as transmitted.
    for (int i = 0; i < 8; ++i)
        T.v[i] = 1.f - F.v[i];
    out1 = scaled(T, 1.f - w + w * static_cast<float>(g1));
    out2 = scaled(T, 1.f - w + w * static_cast<float>(g2));
    // The shared factor is symmetric; the directions differ in the squared index of the side being
    // entered. Head-on with indices 1 and 1.5 it is 4 D, giving 9 D g2 towards p1 and 4 D g1
    // towards p2. The minus before p1.z makes the far side's cosine positive.
    double const common = D * (-d1 * d2) / (den * den);
    return {common * g2 * double(etaB) * double(etaB) / p2.z, common * g1 * double(etaA) * double(etaA) / (-p1.z)};
}

float MicrofacetGGX::ComputeProbabilityBRDF(float p) noexcept
{
    return ggx::probabilityBrdf(p);
}

} // namespace tq::quelt
