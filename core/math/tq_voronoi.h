#pragma once

// Cellular (Worley-type) noise. Space is cut into unit cells by the integer
// lattice; each cell owns one feature point, placed by random numbers drawn
// from the cell's integer coordinates alone, so a pattern needs no table and
// no memory and is the same on every thread and in every run. Which value
// lies at which point is part of how saved scenes look: the hash constants,
// the scan orders and the tie rules are fixed for good.
//
// Everything is single precision except the integer hashing, which is
// unsigned 32-bit and wraps. Nothing keeps state or allocates.

#include "core/containers/quelt_small_types.h"

#include <cstdint>

namespace tq::quelt {

// The random numbers of one lattice cell: the cell's seed mixed twice by
// Wang's integer hash, then advanced by a 32-bit xorshift for every number
// drawn. The mixed seed itself is never a number of the sequence. The
// voronoi cells, the flakes and the scratches all place their features with
// it, from seeds made by the functions below.
class CellRandom {
public:
    // Large primes that decorrelate the axes of a cell coordinate.
    static constexpr std::uint32_t kPrimeX = 73856093u;
    static constexpr std::uint32_t kPrimeY = 19349669u;
    // The salt of the 3D placement seed; the flakes' 3D tilt uses a second one.
    static constexpr std::uint32_t kPlacementSalt = 83492791u;
    static constexpr std::uint32_t kTiltSalt = 132776891u;
    // Just below 2^-32 (bits 0x2F7FFFFF): a number times it lies in [0, 1)
    // even after the number is rounded to a float.
    static constexpr float kUnitScale = 0x1.fffffep-33f;
    // Just below 2^-31 (bits 0x2FFFFFFF), for values in [-1, 1).
    static constexpr float kSignedUnitScale = 0x1.fffffep-32f;

    // The coordinate a seed takes from a floored grid coordinate: the low 32
    // bits of it as a 64-bit integer. Beyond that integer's range (and for
    // what is not a number) every coordinate falls in cell 0.
    static std::uint32_t coordinate(float floored) noexcept
    {
        if (!(floored < 0x1p63f && floored >= -0x1p63f))
            return 0u;
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(floored));
    }

    // ((X·pX) ⊕ (Y·pY)) + 1: the seed of a 2D cell. Coordinates are the low
    // 32 bits of the cell's integer coordinates.
    static constexpr std::uint32_t seed(std::uint32_t x, std::uint32_t y) noexcept
    {
        return ((x * kPrimeX) ^ (y * kPrimeY)) + 1u;
    }
    // ((X·pX) ⊕ (Y·pY + Z) ⊕ salt) + 1: the seed of a 3D cell. Z is added to
    // the product of Y, not given a prime of its own.
    static constexpr std::uint32_t seed(std::uint32_t x, std::uint32_t y, std::uint32_t z,
                                        std::uint32_t salt = kPlacementSalt) noexcept
    {
        return ((x * kPrimeX) ^ (y * kPrimeY + z) ^ salt) + 1u;
    }

    static constexpr std::uint32_t wang(std::uint32_t x) noexcept
    {
        x = (x ^ 61u) ^ (x >> 16);
        x *= 9u;
        x ^= x >> 4;
        x *= 0x27D4EB2Du;
        x ^= x >> 15;
        return x;
    }

    explicit constexpr CellRandom(std::uint32_t seed) noexcept : m_state(wang(wang(seed))) {}

    // The next number of the sequence (r1 first).
    constexpr std::uint32_t next() noexcept
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }

    // A number as a value in [0, 1): rounded to a float, then scaled.
    static float unit(std::uint32_t r) noexcept { return static_cast<float>(r) * kUnitScale; }
    // A number as a value in [-1, 1).
    static float signedUnit(std::uint32_t r) noexcept { return static_cast<float>(r) * kSignedUnitScale - 1.0f; }

    float nextUnit() noexcept { return unit(next()); }

private:
    std::uint32_t m_state;
};

// The cell functions at one point. `jitter` moves each feature point from
// its cell's lower corner (0) to a random place in the cell (1); other
// values are used as they are. `smoothness` softens the blends: 0 is the
// sharpest, and no range is enforced. Colours are (r, g, b) in [0, 1).
class Voronoi {
public:
    // The distance to the nearest feature point of the 3 × 3 (× 3) cells
    // around the point (Worley's F1).
    static float DistanceToClosest(float2 p, float jitter) noexcept;
    static float DistanceToClosest(float3 p, float jitter) noexcept;

    // In 2D the exact distance to the nearest cell border (the nearest
    // bisector between the nearest feature point and those of the 5 × 5
    // cells around it); in 3D the cheaper F2 - F1 of the 3 × 3 × 3 cells.
    // Both are 0 on borders and grow towards cell centres.
    static float DistanceToEdge(float2 p, float jitter) noexcept;
    static float DistanceToEdge(float3 p, float jitter) noexcept;

    // A weighted mean of the distances to the feature points of the 5 × 5
    // (× 5) cells, each weighted by a smooth falloff raised to the power
    // 1 + 63 (1 - smoothness)^4. In 3D a smoothness of 1 or more takes the
    // falloff itself.
    static float Voronoise(float2 p, float jitter, float smoothness) noexcept;
    static float Voronoise(float3 p, float jitter, float smoothness) noexcept;

    // A watercolour: the root of a weighted mean of squared distances, the
    // weights falling off smoothly with how much farther a feature point is
    // than the nearest one. At smoothness 0 it is about F1.
    static float Aquarela(float2 p, float jitter, float smoothness) noexcept;
    static float Aquarela(float3 p, float jitter, float smoothness) noexcept;

    // The random colour of the cell whose feature point is nearest; of
    // equally near points the last one scanned wins.
    static float3 ColorToClosest(float2 p, float jitter) noexcept;
    static float3 ColorToClosest(float3 p, float jitter) noexcept;

    // Voronoise blending the cells' colours instead of their distances; a
    // smoothness of 1 or more takes the falloff itself in 2D as well. Where
    // every weight has vanished: (1, 1, 1) in 2D, (0, 0, 0) in 3D.
    static float3 VoronoiseColor(float2 p, float jitter, float smoothness) noexcept;
    static float3 VoronoiseColor(float3 p, float jitter, float smoothness) noexcept;

    // The watercolour blend of the cells' colours, with the 2D spread of the
    // weights. There is no 2D variant: a 2D caller passes z = 0.
    static float3 AquarelaColor(float3 p, float jitter, float smoothness) noexcept;
};

} // namespace tq::quelt
