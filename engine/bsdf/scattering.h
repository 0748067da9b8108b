#pragma once

// Scattering in participating media: the Schlick phase function, sampled and
// evaluated, and the closed-form first-order terms of a layer's medium. The
// asymmetry g of a medium is mapped to Schlick's k first, so that sampling
// and evaluation always agree on the same lobe.

#include "engine/colour/spectral_conversion.h"

#include "core/containers/quelt_arrays.h"

namespace tq::quelt {

struct Scattering {
    // The lobe split by a layer's plane (local z = 0) for one azimuth: a
    // direction drawn from each part, its phase-function value, and the
    // share of the lobe below the plane.
    struct DualSample {
        // Filled by the caller.
        SpecF weight;
        float3 forward;
        float3 backward;
        // 0 when that part is empty or its direction lies within 1e-6 of
        // the plane (or on the wrong side of it).
        float forwardPdf;
        float backwardPdf;
        float backwardMass;
    };

    // Schlick's k for the asymmetry g: between −0.95 and 0.995, 0 for g = 0.
    static float SchlickK(float g) noexcept;
    // The mean cosine of the deflection SampleSchlick draws for g: what g
    // itself would be for a phase function whose asymmetry parameter is its
    // mean cosine. The remap of SchlickK makes it larger in magnitude than g
    // (0.75 for g = 0.5).
    static float MeanCosine(float g) noexcept;
    // A direction scattered from d (unit; the direction light keeps when it
    // is not deflected) for (u, v) in [0, 1)²; returns its density per
    // steradian.
    static float SampleSchlick(float3& out, float3 d, float g, float2 uv) noexcept;
    static double SampleSchlick(double3& out, double3 const& d, float g, double2 uv) noexcept;
    // A direction from the part of the lobe above the local plane: `pdf`
    // receives its phase-function value and the result is the density
    // conditioned on leaving upward, 0 when the direction ends within 1e-6
    // of the plane or below it (d pointing below the plane can do that).
    static double SampleSchlickForward(double& pdf, double3& out, double3 const& d, float g, double2 uv) noexcept;
    // One direction from each part of the lobe, for the same azimuth and u;
    // leaves the sample's weight alone.
    static void SampleSchlickDual(DualSample& sample, double3 const& d, float g, double2 uv) noexcept;
    // The density of scattering from a into b (both unit).
    static double EvaluateSchlick(double3 const& a, double3 const& b, float g) noexcept;

    // First-order scattering of a layer's medium of optical depth e and
    // albedo w, per wavelength, limited to 1. The backward form takes the
    // exit and entry cosines x = w2.z and y = |w1.z|; the forward form
    // x = w2.z and y = w1.z. The last argument does not enter the result.
    static void FirstOrderBackwardScattering(SpecF& out, SpecF const& e, SpecF const& w, double3 const& w1,
                                             double3 const& w2, double unused) noexcept;
    static void FirstOrderBackwardScattering(SpecF& out, SpecF const& e, SpecF const& w, double x, double y,
                                             double unused) noexcept;
    static void FirstOrderForwardScattering(SpecF& out, SpecF const& e, SpecF const& w, double3 const& w1,
                                            double3 const& w2, double unused) noexcept;
    static void FirstOrderForwardScattering(SpecF& out, SpecF const& e, SpecF const& w, double x, double y,
                                            double unused) noexcept;
};

} // namespace tq::quelt
