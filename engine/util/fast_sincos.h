#pragma once

// Sine and cosine of a sampled azimuth together. Every sampled direction
// (a phase function's, a microfacet normal's, a diffuse bounce's) turns by
// an angle in [0, 2π); the library's sincosf handles every float argument
// and is a call, where an angle of a few turns needs only the quadrant's
// reduction and two short polynomials, inline.
//
// φ = q π/2 + r with q the nearest integer to φ / (π/2) and |r| ≤ π/4 (π/2
// in three parts, so that q π/2 is exact for the quadrants of a few turns);
// sin r and cos r from the classic single-precision minimax polynomials,
// then the quadrant swaps and signs them. Within 2 units in the last place of
// the exact values for |φ| up to 8π, and within 1.5e-7 of them absolutely.

#include <bit>
#include <cstdint>

namespace tq::quelt {

struct SinCos {
    float sin;
    float cos;
};

inline SinCos fastSinCos(float phi) noexcept
{
    constexpr float twoOverPi = 0.636619772367581343f;
    constexpr float halfPi1 = 1.5703125f;
    constexpr float halfPi2 = 4.837512969970703125e-4f;
    constexpr float halfPi3 = 7.54978995489188216e-8f;
    // Adding 1.5 · 2^23 rounds to the nearest integer and leaves it in the
    // low bits.
    constexpr float roundingShift = 12582912.f;
    float const shifted = phi * twoOverPi + roundingShift;
    float const q = shifted - roundingShift;
    std::uint32_t const quadrant = std::bit_cast<std::uint32_t>(shifted);
    float const r = ((phi - q * halfPi1) - q * halfPi2) - q * halfPi3;
    float const r2 = r * r;
    float const s = r + r * r2 * (-1.6666654611e-1f + r2 * (8.3321608736e-3f + r2 * -1.9515295891e-4f));
    float const c =
        1.f - 0.5f * r2 + r2 * r2 * (4.166664568298827e-2f + r2 * (-1.388731625493765e-3f + r2 * 2.443315711809948e-5f));
    // Quadrant 1: (c, −s); 2: (−s, −c); 3: (−c, s). The quadrant of a
    // sampled azimuth is as random as the azimuth, and written as selects
    // the swap and the two signs were compiled to three jumps, mispredicted
    // about one time in two. Done on the bits instead: a select keeps its
    // operand's bits and a negation flips the sign bit alone, so the values
    // are the selects' to the bit, NaN and zeros included.
    std::uint32_t const sBits = std::bit_cast<std::uint32_t>(s);
    std::uint32_t const cBits = std::bit_cast<std::uint32_t>(c);
    std::uint32_t const swap = 0u - (quadrant & 1u);
    std::uint32_t const sineBits = (cBits & swap) | (sBits & ~swap);
    std::uint32_t const cosineBits = (sBits & swap) | (cBits & ~swap);
    std::uint32_t const sineSign = (quadrant & 2u) << 30;
    std::uint32_t const cosineSign = ((quadrant + 1u) & 2u) << 30;
    return {std::bit_cast<float>(sineBits ^ sineSign), std::bit_cast<float>(cosineBits ^ cosineSign)};
}

} // namespace tq::quelt
