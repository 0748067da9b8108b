// The Schlick phase function p(cos) = (1 − k²) / (4π (1 − k cos)²), sampled
// by its closed-form inverse in the frame around the unscattered direction.
//
// For a layer the lobe is cut by the layer's plane. With the azimuth fixed,
// the directions of one azimuth form a half circle that crosses the plane
// once, at the cosine −s/L (s the height of the azimuth direction, d.z the
// height of d, L = √(d.z² + s²)); the sampling variable at that cosine is the
// share of the half circle below the plane, so drawing the variable above or
// below it samples each part exactly.

#include "engine/bsdf/scattering.h"

#include "engine/base/tangent_frame.h"
#include "engine/bsdf/schlick_direction.h"
#include "engine/util/math_constants.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tq::quelt {

namespace {

// The single-precision 1e-6, also where it is compared in double precision.
constexpr double planeEpsilon = double(1e-6f);
// The crossing share is kept strictly inside (0, 1), so that the rescaled
// variable of either part never divides by an empty part.
constexpr double smallestMass = 1e-16;
constexpr double largestMass = 0.9999999999999999;
// The largest float below 1: a lower share at least this large leaves no
// upper part in single precision.
constexpr float belowOne = 0.99999994f;

using schlick::inverseCosine;
using schlick::phase;
using schlick::sineOf;

// The frame around d, the azimuth of v and the share of that azimuth's
// directions that lies below the plane z = 0.
struct PlaneSplit {
    TangentFrame frame;
    float cosPhi;
    float sinPhi;
    float k;
    double mass;

    PlaneSplit(double3 const& d, float g, double v) noexcept
        : frame(float3{float(d.x), float(d.y), float(d.z)})
    {
        float const phi = float(6.283185307179586 * v);
        cosPhi = std::cos(phi);
        sinPhi = std::sin(phi);
        k = Scattering::SchlickK(g);
        double const s = double(frame.tangent.z) * cosPhi + double(frame.bitangent.z) * sinPhi;
        double const L = std::sqrt(d.z * d.z + s * s);
        double const kd = k;
        mass = std::clamp(0.5 * (1.0 - kd) * (L - s) / (L + kd * s), smallestMass, largestMass);
    }
};

} // namespace

float Scattering::SchlickK(float g) noexcept
{
    float const gp = 0.9381f * g;
    float const k0 = gp * (1.55f - 0.515955f * g * gp);
    if (k0 >= 0.f)
        return 0.995f - 0.995f * (1.f - k0) * (1.f - k0);
    float const t = 0.95f * k0 + 1.f;
    return std::max(t * t - 1.f, -0.95f);
}

float Scattering::MeanCosine(float g) noexcept
{
    // For the density (1 - k²) / (2 (1 - k μ)²) over μ = cos θ in [-1, 1]:
    // ∫ μ p dμ = 1/k + (1 - k²) / (2 k²) ln((1 - k) / (1 + k)); about 2k/3
    // near 0, where the closed form cancels.
    double const k = SchlickK(g);
    if (std::fabs(k) < 1e-3)
        return float(2.0 * k / 3.0);
    return float(1.0 / k + (1.0 - k * k) / (2.0 * k * k) * std::log((1.0 - k) / (1.0 + k)));
}

float Scattering::SampleSchlick(float3& out, float3 d, float g, float2 uv) noexcept
{
    return schlick::sampleDirection(out, d, SchlickK(g), uv);
}

double Scattering::SampleSchlick(double3& out, double3 const& d, float g, double2 uv) noexcept
{
    TangentFrame const frame(float3{float(d.x), float(d.y), float(d.z)});
    double const k = SchlickK(g);
    double const c = inverseCosine(uv.x, k);
    double const s = std::sqrt(std::max(0.0, 1.0 - c * c));
    float const phi = float(6.283185307179586 * uv.y);
    frame.sphericalToCartesian(out, c, s, std::cos(phi), std::sin(phi));
    return phase(c, k, fourPi);
}

double Scattering::SampleSchlickForward(double& pdf, double3& out, double3 const& d, float g, double2 uv) noexcept
{
    PlaneSplit const split(d, g, uv.y);
    double const p = split.mass;
    double const k = split.k;
    double const c = inverseCosine(p + uv.x * (1.0 - p), k);
    double const s = std::sqrt(std::max(0.0, 1.0 - c * c));
    split.frame.sphericalToCartesian(out, c, s, split.cosPhi, split.sinPhi);
    pdf = phase(c, k, fourPi);
    if (out.z < planeEpsilon)
        return 0.0;
    return pdf / (1.0 - p);
}

void Scattering::SampleSchlickDual(DualSample& sample, double3 const& d, float g, double2 uv) noexcept
{
    PlaneSplit const split(d, g, uv.y);
    float const mass = float(split.mass);
    float const k = split.k;
    float const u = float(uv.x);
    sample.backwardMass = mass;

    float const cf = inverseCosine((1.f - mass) * u + mass, k);
    sample.forward = schlick::direction(split.frame, cf, sineOf(cf), split.cosPhi, split.sinPhi);
    float const cb = inverseCosine(u * mass, k);
    sample.backward = schlick::direction(split.frame, cb, sineOf(cb), split.cosPhi, split.sinPhi);

    sample.forwardPdf = mass < belowOne && sample.forward.z >= 1e-6f ? phase(cf, k, fourPiF) : 0.f;
    sample.backwardPdf = double(mass) >= smallestMass && sample.backward.z <= -1e-6f ? phase(cb, k, fourPiF) : 0.f;
}

double Scattering::EvaluateSchlick(double3 const& a, double3 const& b, float g) noexcept
{
    double const c = a.x * b.x + a.y * b.y + a.z * b.z;
    return phase(c, double(SchlickK(g)), fourPi);
}

// The albedo attenuated by the layer's optical depth plus the single-
// scattering term w/(x + y) of the two cosines, limited to 1 so that the
// layer never returns more than it receives.
void Scattering::FirstOrderBackwardScattering(SpecF& out, SpecF const& e, SpecF const& w, double3 const& w1,
                                              double3 const& w2, double) noexcept
{
    FirstOrderBackwardScattering(out, e, w, w2.z, std::fabs(w1.z), 0.0);
}

void Scattering::FirstOrderBackwardScattering(SpecF& out, SpecF const& e, SpecF const& w, double x, double y,
                                              double) noexcept
{
    double const spread = 1.0 / (x + y);
    for (unsigned j = 0; j < 8; ++j) {
        double const wj = w.v[j];
        out.v[j] = float(std::min(wj * std::exp(-double(e.v[j])) + wj * spread, 1.0));
    }
}

void Scattering::FirstOrderForwardScattering(SpecF& out, SpecF const& e, SpecF const& w, double3 const& w1,
                                             double3 const& w2, double) noexcept
{
    FirstOrderForwardScattering(out, e, w, w2.z, w1.z, 0.0);
}

// Distinct cosines take the attenuated albedo twice, equal ones (within
// 1e-16) once; limited to 1 as the backward term.
void Scattering::FirstOrderForwardScattering(SpecF& out, SpecF const& e, SpecF const& w, double x, double y,
                                             double) noexcept
{
    double const paths = std::fabs(x - y) > 1e-16 ? 2.0 : 1.0;
    for (unsigned j = 0; j < 8; ++j)
        out.v[j] = float(std::min(paths * double(w.v[j]) * std::exp(-double(e.v[j])), 1.0));
}

} // namespace tq::quelt
