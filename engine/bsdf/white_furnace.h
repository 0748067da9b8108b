#pragma once

// Energy-compensation lookups of the multiple-scattering microfacet lobe:
// per (roughness, cosine) bin a normalisation whose reciprocal scales the
// lobe's densities and an additive multiple-scattering term, for conductors
// (cosine-weighted and uniform use) and per relative-index slice for
// dielectrics entering and leaving the denser side. The tables are filled
// once before rendering and only read afterwards, without locks.

#include "engine/base/material_records.h"

#include "core/containers/quelt_arrays.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace tq::quelt {

struct WhiteFurnaceFactor {
    float normalization;
    float compensation;
};

// The lobe reaches these as its nested WhiteFurnace.
class BsdfMSAWhiteFurnace {
public:
    static constexpr std::uint32_t bins = 256;
    static constexpr std::uint32_t slices = 16;
    static constexpr std::uint32_t sliceEntries = bins * bins;

    static Vector<WhiteFurnaceFactor, true> S_vDataConductorCosAngle;
    static Vector<WhiteFurnaceFactor, true> S_vDataConductorUniform;
    static Vector<WhiteFurnaceFactor, true> S_vDataDielectricEnter;
    static Vector<WhiteFurnaceFactor, true> S_vDataDielectricExit;
    static float S_aIors[slices];
    static std::uint8_t S_aIorsMapping[128];

    // Allocates the tables not yet allocated, every entry identity (1, 0),
    // and fills the slice bounds. False when memory runs out.
    static bool Create();
    // Every entry back to identity.
    static void ResetToIdentity() noexcept;

    // The bin of a value in [0, 1): 255 at 1 and above, and for negative
    // and NaN values.
    static std::uint32_t Bin(float v) noexcept;
    // The roughness that stands for an anisotropic pair, weighted towards
    // the rougher axis.
    static float EffectiveRoughness(float2 alpha) noexcept;
    // (row << 8) | column.
    static std::uint32_t Entry(float2 alpha, float cosine) noexcept;
    // The slice of a relative index x ≥ 1.
    static std::uint32_t Slice(float x) noexcept;

    static float AdjustConductor(SpecF& weight, float pdf, SpecF const& f0, float3 wi, float3 wo, float2 alpha,
                                 float cosineWeight) noexcept;
    static float AdjustDielectric(SpecF& weight, float3 wi, float3 wo, float2 alpha, float iorNear, float iorFar,
                                  float sheetIor, float scale, bool addCompensation) noexcept;
    // The density factor AdjustDielectric gives a thin sheet (sheetIor above
    // 0): it depends on the roughness and wo's cosine alone, so a hit may
    // work it out once for all its evaluations.
    // Inline: the coats that work it out once a hit do so at every hit.
    static float SheetNormalization(float2 alpha, float cosineWo) noexcept
    {
        if (alpha.x == 1.f && alpha.y == 1.f) {
            // A sheet this rough draws its normals without rejection: the
            // mirrored direction is uniform over the upper hemisphere, and
            // the visible normals' density, 1 / (2π (1 + wo.z)) at this
            // roughness, becomes 1 / (2π) for the share 1 / (1 + wo.z) of
            // them kept.
            return 1.f + std::clamp(cosineWo, 0.f, 1.f);
        }
        if (S_vDataConductorCosAngle.size == 0)
            return 1.f;
        return 1.f / S_vDataConductorCosAngle[Entry(alpha, cosineWo)].normalization;
    }
    static std::pair<float, float> AdjustConductorBPT(SpecF& value, SpecF& valueReverse, double pdf,
                                                      double pdfReverse, SpecF const& f0, double3 const& wi,
                                                      double3 const& wo, float2 alpha, bool rescaleFirst,
                                                      bool cosineWeighted) noexcept;
    static std::pair<float, float> AdjustDielectricBPT(SpecF& value, SpecF& valueReverse, double3 const& wi,
                                                       double3 const& wo, float2 alpha, float iorNear, float iorFar,
                                                       float sheetIor, float scale, bool rescaleFirst,
                                                       bool addCompensation) noexcept;
};

} // namespace tq::quelt
