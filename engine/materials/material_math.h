#pragma once

// Small spectral and smoothness computations shared by the path tracer and
// the standard materials, one copy for all of them.

#include "engine/colour/spectral_conversion.h"
#include "engine/util/lane_exp.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt {

// The logarithm of a spectral value never goes below ln 1e-12, so a black
// medium keeps a finite absorption.
inline constexpr float logFloorValue = 1e-12f;
inline constexpr float logFloor = -27.631021f;
// The exponent range that keeps exp a normal float.
inline constexpr float expLowest = -87.3f;
inline constexpr float expHighest = 88.37626f;

// The regularised smoothness of two events in sequence: −1 stands for an
// event without information of its own, which leaves the other unchanged.
// Otherwise the lower smoothness, lowered further as the higher one leaves
// the mirror (combineSmoothnessOf, for two events with information).
inline float combineSmoothnessOf(float a, float b) noexcept
{
    float const hi = std::max(a, b);
    float const lo = std::min(a, b);
    float const r = 1.f - hi;
    return lo * std::max(1.f - r * r, 0.5f);
}
inline float combineSmoothness(float a, float b) noexcept
{
    if (a == -1.f)
        return b;
    if (b == -1.f)
        return a;
    return combineSmoothnessOf(a, b);
}
// The same for a b that is an event's own smoothness, never −1 (a random
// walk's scattering event, at every step).
inline float combineEventSmoothnessWith(float a, float b) noexcept
{
    return a == -1.f ? b : combineSmoothnessOf(a, b);
}

// exp(x) in each lane, x clamped so the result stays a normal float; all
// eight lanes in one go (lane_exp.h).
inline void expClamped(SpecF& out, SpecF const& x) noexcept
{
#if defined(__SSE2__)
    // std::clamp is min(max(x, lo), hi) by `<`; maxps(lo, x) and minps(hi, m)
    // make the same comparisons and return the same operand when they fail,
    // so a NaN argument stays NaN as it did. Lane by lane the compiler kept
    // the comparisons as branches, more than the exponential itself.
    exp8Clamped(out.v, x.v, expLowest, expHighest);
#else
    float clamped[8];
    for (unsigned k = 0; k < 8; ++k)
        clamped[k] = std::clamp(x.v[k], expLowest, expHighest);
    exp8(out.v, clamped);
#endif
}

// exp(−σ·d) per lane: what a medium of absorption σ lets through along a
// path of length d; a path too short to measure lets everything through.
inline void transmittanceAlong(SpecF& out, SpecF const& sigma, float d) noexcept
{
    if (std::fabs(d) < 1e-12f) {
        for (float& v : out.v)
            v = 1.f;
        return;
    }
    SpecF x;
    for (unsigned k = 0; k < 8; ++k)
        x.v[k] = -sigma.v[k] * d;
    expClamped(out, x);
}

// An absorption coefficient from a transmittance in [0, 1]: −ln t, with the
// logarithm floored so black stays finite, never negative.
inline float absorptionOf(float t) noexcept
{
    float const ln = t < logFloorValue ? logFloor : std::log(t);
    return std::max(0.f, -ln);
}

// An RGB colour at the path's wavelengths through their reflectance basis
// weights, limited to [0, 1] per lane.
inline void laneReflectance(SpecF& out, float r, float g, float b,
                            SpectralConversion::VectorizedData const& vd) noexcept
{
    for (unsigned k = 0; k < 8; ++k) {
        float const v = r * vd.reflectanceRed[k] + g * vd.reflectanceGreen[k] + b * vd.reflectanceBlue[k];
        out.v[k] = std::clamp(v, 0.f, 1.f);
    }
}

// The lane values of a 256-bin table at the path's wavelengths.
template <class Table>
inline void laneValues(SpecF& out, Table const& table, SpectralConversion::VectorizedData const& vd) noexcept
{
    for (unsigned k = 0; k < 8; ++k)
        out.v[k] = table[vd.index[k] & 0xffu];
}

// A medium's absorption per lane from a transmittance colour, scaled by
// `share`; returns the lane mean.
inline float laneAbsorption(SpecF& out, float r, float g, float b, SpectralConversion::VectorizedData const& vd,
                            float share) noexcept
{
    SpecF t;
    laneReflectance(t, r, g, b, vd);
    float sum = 0.f;
    for (unsigned k = 0; k < 8; ++k) {
        out.v[k] = absorptionOf(t.v[k]) * share;
        sum += out.v[k];
    }
    return sum * 0.125f;
}

} // namespace tq::quelt
