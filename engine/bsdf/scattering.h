#pragma once

// Scattering in participating media: the Schlick phase function, sampled and
// evaluated. The asymmetry g of a medium is mapped to Schlick's k first, so
// that sampling and evaluation always agree on the same lobe.

#include "core/containers/quelt_arrays.h"

namespace tq::quelt {

struct Scattering {
    // Schlick's k for the asymmetry g: between −0.95 and 0.995, 0 for g = 0.
    static float SchlickK(float g) noexcept;
    // A direction scattered from d (unit; the direction light keeps when it
    // is not deflected) for (u, v) in [0, 1)²; returns its density per
    // steradian.
    static float SampleSchlick(float3& out, float3 d, float g, float2 uv) noexcept;
    static double SampleSchlick(double3& out, double3 const& d, float g, double2 uv) noexcept;
    // The density of scattering from a into b (both unit).
    static double EvaluateSchlick(double3 const& a, double3 const& b, float g) noexcept;
};

} // namespace tq::quelt
