#pragma once

// The single-scattering lobe whose missing energy the compensation tables
// hold: the microfacet lobe's own uncompensated sampler, one candidate normal
// at a time, for a conductor at F = 1 and for clear dielectrics with the
// lobe's own Fresnel term. Each event of the dielectric's choice is drawn
// once and weighted by its probability (reflection p, refraction 1 − p), so
// the expectation over the event number is exact and the tables follow the
// sampler's code, including its rejections and the refraction it abandons
// into a reflection. Only this file knows the lobe; the table generator sees
// one candidate's outcome at a time.

#include "engine/base/material_records.h"
#include "engine/bsdf/bsdf_msa.h"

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

// The two lobes the tables describe, without multiple scattering. Their
// operations are const, so one pair serves every thread.
struct CompensatedLobes {
    BsdfMSA conductor;
    BsdfMSA dielectric;

    CompensatedLobes();
};

class SingleScatterLobe {
public:
    // The lobe for one table cell: roughness pair `alpha` (GGX widths are
    // their squares) seen from `wo` (unit, z up).
    SingleScatterLobe(CompensatedLobes const& lobes, float2 alpha, float3 wo) noexcept;
    // The context points into the object itself.
    SingleScatterLobe(SingleScatterLobe const&) = delete;
    SingleScatterLobe& operator=(SingleScatterLobe const&) = delete;

    // Draws the candidate of `u` and fills the conductor's part of `out`.
    // Returns whether the candidate was accepted; only then may
    // dielectric() be asked about it.
    bool candidate(float2 u, CandidateOutcome& out) noexcept;

    // The expected weight and sample chance of the accepted candidate for a
    // dielectric interface, over the event choice.
    Contribution dielectric(Interface const& surface) noexcept;

private:
    CompensatedLobes const& m_lobes;
    float3 m_wo;
    float3 m_m{};
    float m_cosine = 0.f;
    // A hit as the path tracer would fill it: an inner index given, frame
    // blended (so the near-specular pass-through never stands in for the
    // microfacet events), no film, hero lane 0.
    VectorizedData m_spectral{};
    MaterialContext m_material{};
    SpecF m_near{};
    SpecF m_far{};
    BsdfMSA::Context m_ctx{};
};

} // namespace tq::quelt::compensation
