// One candidate of the float sampler at a time: the rules below are those of
// the lobe's sampling (limits of 1e-6 on cosines and densities, the event
// probability from ComputeProbabilityBRDF, an abandoned refraction reflecting
// with probability factor 1) and of its transmission term's tests, with the
// interior clear and no thin film.

#include "tools/compensation/compensation_lobe.h"

#include "engine/materials/reflectance.h"

#include <cmath>

namespace tq::quelt::compensation {

namespace {

constexpr float limit = 1e-6f;

SpecF uniform(float v) noexcept
{
    SpecF s;
    for (float& x : s.v)
        x = v;
    return s;
}

} // namespace

SingleScatterLobe::SingleScatterLobe(MicrofacetGGX const& ggx, float2 alpha, float3 wo) noexcept
    : m_ggx(ggx), m_alpha(alpha), m_wo(wo)
{
}

bool SingleScatterLobe::candidate(float2 u, CandidateOutcome& out) noexcept
{
    out = CandidateOutcome{};
    float3 const m = m_ggx.generateM(m_wo, m_alpha, u);
    float const c = m.x * m_wo.x + m.y * m_wo.y + m.z * m_wo.z;
    if (!(m.z >= limit) || !(c >= limit) || !(2.f * c * m.z - m_wo.z >= limit))
        return false;
    out.accepted = true;
    m_m = m;
    m_cosine = c;
    m_mirror = float3{2.f * c * m.x - m_wo.x, 2.f * c * m.y - m_wo.y, 2.f * c * m.z - m_wo.z};

    SpecF weight = uniform(0.f);
    m_mirrorPdf = m_ggx.evaluateBRDF(weight, uniform(1.f), m_mirror, m_wo, m, m_alpha);
    m_mirrorMasking = weight.v[0];
    if (m_mirrorPdf >= limit) {
        out.conductorSample = true;
        out.conductorWeight = m_mirrorMasking;
        out.conductorCosine = m_mirror.z;
    }
    return true;
}

Contribution SingleScatterLobe::dielectric(Interface const& surface) const noexcept
{
    SpecF F;
    Reflectance::FresnelDielectricDielectric(F, m_cosine, uniform(surface.etaNear), uniform(surface.etaFar));
    float const f = F.v[0];
    float const p = MicrofacetGGX::ComputeProbabilityBRDF(f);
    float const q = 1.f - p;
    Contribution out;

    // Reflection, chosen with probability p: weight F·G1/p.
    if (p > 0.f && m_mirrorPdf >= limit && m_mirrorPdf * p >= limit) {
        out.weight += f * m_mirrorMasking;
        out.chance += p;
    }
    if (!(q > 0.f))
        return out;

    // Refraction, chosen with probability q.
    float const ratio = surface.etaNear / surface.etaFar;
    float const k = ratio * ratio * (m_cosine * m_cosine - 1.f) + 1.f;
    if (k < 0.f)
        return out;
    float const tau = ratio * m_cosine - std::sqrt(k);
    float3 const wi{tau * m_m.x - ratio * m_wo.x, tau * m_m.y - ratio * m_wo.y, tau * m_m.z - ratio * m_wo.z};
    if (wi.z >= -limit) {
        // Abandoned: reflects with probability factor 1, weight F·G1.
        if (m_mirrorPdf >= limit) {
            out.weight += q * f * m_mirrorMasking;
            out.chance += q;
        }
        return out;
    }
    // The transmission term's own tests: wi faces away from m and from wo,
    // and wi mirrored about m lies above the horizon.
    float const mi = m_m.x * wi.x + m_m.y * wi.y + m_m.z * wi.z;
    float const oi = m_wo.x * wi.x + m_wo.y * wi.y + m_wo.z * wi.z;
    if (!(mi <= 0.f) || oi > 0.f || !(wi.z - 2.f * m_m.z * mi >= limit))
        return out;
    SpecF value = uniform(0.f);
    float const pdf = m_ggx.evaluateBTDF(value, F, uniform(1.f - f), wi, m_wo, m_m, m_alpha, surface.etaNear,
                                         surface.etaFar);
    if (pdf >= limit && pdf * q >= limit) {
        // Weight T/q, chosen with chance q.
        out.weight += value.v[0];
        out.chance += q;
    }
    return out;
}

} // namespace tq::quelt::compensation
