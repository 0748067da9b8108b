// Every event goes through BsdfMSA::sampleMicrofacetWithFM with the
// probability of reflection handed in explicitly, so reflection and
// refraction can each be asked for (random number 0 picks the reflection
// when p > 0, 1 the refraction when p < 1). A sample counts when its final
// density reaches 1e-6, as the path tracer requires.

#include "tools/compensation/compensation_lobe.h"

#include "engine/bsdf/microfacet_ggx.h"

namespace tq::quelt::compensation {

namespace {

constexpr float limit = 1e-6f;

float meanOf(SpecF const& s) noexcept
{
    float sum = 0.f;
    for (float v : s.v)
        sum += v;
    return sum * 0.125f;
}

} // namespace

CompensatedLobes::CompensatedLobes()
{
    conductor.microfacet.isDielectric = false;
    conductor.microfacet.conductorFromVacuum = false;
    conductor.multipleScattering = false;
    dielectric.microfacet.isDielectric = true;
    dielectric.microfacet.conductorFromVacuum = false;
    dielectric.multipleScattering = false;
}

SingleScatterLobe::SingleScatterLobe(CompensatedLobes const& lobes, float2 alpha, float3 wo) noexcept
    : m_lobes(lobes), m_wo(wo)
{
    for (int l = 0; l < 8; ++l) {
        m_spectral.wavelength[l] = 400.f + 40.f * float(l);
        m_spectral.index[l] = static_cast<std::uint32_t>(32 * l + 16);
    }
    m_material.spectral = &m_spectral;
    m_material.frameBlend = 1.f;
    m_near = specFilled(1.f);
    m_far = specFilled(1.f);
    m_ctx.iorIncident = &m_near;
    m_ctx.iorFar = &m_far;
    m_ctx.materialContext = &m_material;
    m_ctx.kFar = nullptr;
    m_ctx.iorValues = specFilled(1.f);
    m_ctx.kValues = specFilled(0.f);
    m_ctx.hitRoughness = alpha;
    m_ctx.hitSmoothness = 1.f - 0.99f * (alpha.x > alpha.y ? alpha.x : alpha.y);
    m_ctx.hitRotation = 0.f;
    m_ctx.filmThicknessAtHit = 0.f;
    m_ctx.filmIorAtHit = 1.f;
    m_ctx.heroLane = 0;
    m_ctx.asLambert = false;
    m_ctx.transmittance = specFilled(1.f);
    m_ctx.scattering = specFilled(0.f);
}

bool SingleScatterLobe::candidate(float2 u, CandidateOutcome& out) noexcept
{
    out = CandidateOutcome{};
    // The lobe draws up to eight candidates; handing it the same pair eight
    // times asks about this one alone.
    float2 const pairs[8] = {u, u, u, u, u, u, u, u};
    unsigned tries = 0;
    m_cosine = m_lobes.conductor.generateM(m_m, tries, m_wo, m_ctx, pairs);
    if (tries == 0)
        return false;
    out.accepted = true;

    BsdfSample s{};
    m_lobes.conductor.sampleMicrofacetWithFM(s, specFilled(1.f), m_wo, m_m, m_ctx, 0.f, -1.f);
    if (s.pdf >= limit) {
        out.conductorSample = true;
        out.conductorWeight = s.weight.v[0];
        out.conductorCosine = s.wi.z;
    }
    return true;
}

Contribution SingleScatterLobe::dielectric(Interface const& surface) noexcept
{
    m_near = specFilled(surface.etaNear);
    m_far = specFilled(surface.etaFar);
    m_ctx.iorValues = m_far;
    SpecF F;
    m_lobes.dielectric.computeFresnel(F, m_cosine, m_ctx, true);
    float const p = MicrofacetGGX::ComputeProbabilityBRDF(meanOf(F));

    Contribution out;
    auto event = [&](float u, float chance) {
        BsdfSample s{};
        m_lobes.dielectric.sampleMicrofacetWithFM(s, F, m_wo, m_m, m_ctx, u, p);
        if (s.pdf >= limit) {
            out.weight += chance * s.weight.v[0];
            out.chance += chance;
        }
    };
    if (p > 0.f)
        event(0.f, p);
    if (p < 1.f)
        event(1.f, 1.f - p);
    return out;
}

} // namespace tq::quelt::compensation
