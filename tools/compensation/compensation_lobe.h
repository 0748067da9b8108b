#pragma once

// The single-scattering lobe whose missing energy the compensation tables
// hold: the GGX visible-normal sampler with its eight candidates, a conductor
// at F = 1 and a clear dielectric with exact Fresnel, following the float
// sampler's event rules (reflection with p from the mean Fresnel term,
// refraction, refraction abandoned into reflection). It is assembled from
// the distribution and Fresnel code the renderer uses, so the tables follow
// that code exactly. Only this file knows the lobe; the table generator sees
// one candidate's outcome at a time, so the lobe's own sampler can take its
// place without touching the integration.

#include "engine/materials/microfacet_ggx.h"

#include <cstdint>

namespace tq::quelt::compensation {

// One dielectric interface: the index on the side of wo and across it.
struct Interface {
    float etaNear;
    float etaFar;
};

// What a sampled event contributes: its weight times its chance, and its
// chance of giving a sample at all.
struct Contribution {
    float weight = 0.f;
    float chance = 0.f;
};

// The outcome of one microfacet candidate (one pair of random numbers).
struct CandidateOutcome {
    // The candidate passed the sampler's tests (facing normal, mirror
    // direction above the horizon).
    bool accepted = false;
    // The conductor at F = 1: whether it gives a sample, its weight and the
    // cosine of its direction.
    bool conductorSample = false;
    float conductorWeight = 0.f;
    float conductorCosine = 0.f;
};

class SingleScatterLobe {
public:
    // The lobe for one table cell: roughness pair `alpha` (GGX widths are
    // their squares) seen from `wo` (unit, z up). The distribution only
    // lends its (stateless, const) operations, so one serves every thread.
    SingleScatterLobe(MicrofacetGGX const& ggx, float2 alpha, float3 wo) noexcept;

    // Draws the candidate of `u` and fills the conductor's part of `out`.
    // Returns whether the candidate was accepted; only then may
    // dielectric() be asked about it.
    bool candidate(float2 u, CandidateOutcome& out) noexcept;

    // The expected weight and sample chance of the accepted candidate for a
    // dielectric interface, over the event choice.
    Contribution dielectric(Interface const& surface) const noexcept;

private:
    MicrofacetGGX const& m_ggx;
    float2 m_alpha;
    float3 m_wo;
    // The accepted candidate: its normal, cosine with wo, the mirror
    // direction and that reflection's weight at F = 1 and density.
    float3 m_m{};
    float m_cosine = 0.f;
    float3 m_mirror{};
    float m_mirrorMasking = 0.f;
    float m_mirrorPdf = 0.f;
};

} // namespace tq::quelt::compensation
