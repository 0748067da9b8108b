#pragma once

// Seedless 3D simplex noise. The procedural noise textures sum it over octaves
// at every shading point, and which value lies at which point is part of how
// saved scenes look: the table, constants and tie-breaks are fixed for good.
// Everything is single precision and inline.

#include <cstdint>

namespace tq::quelt {

class SimplexNoise {
public:
    // The noise value at a point, within about ±0.98 and 0 at every lattice
    // point of the skewed grid. Inputs must be finite, with skewed
    // coordinates that fit a 32-bit signed integer.
    static float Noise(float x, float y, float z) noexcept;
};

namespace impl {

// The classic improved-noise permutation of 0 to 255, used undoubled: every
// lookup keeps the low eight bits of its index.
inline constexpr std::uint8_t simplexPerm[256] = {
    151, 160, 137, 91, 90, 15, 131, 13, 201, 95, 96, 53, 194, 233, 7, 225,
    140, 36, 103, 30, 69, 142, 8, 99, 37, 240, 21, 10, 23, 190, 6, 148,
    247, 120, 234, 75, 0, 26, 197, 62, 94, 252, 219, 203, 117, 35, 11, 32,
    57, 177, 33, 88, 237, 149, 56, 87, 174, 20, 125, 136, 171, 168, 68, 175,
    74, 165, 71, 134, 139, 48, 27, 166, 77, 146, 158, 231, 83, 111, 229, 122,
    60, 211, 133, 230, 220, 105, 92, 41, 55, 46, 245, 40, 244, 102, 143, 54,
    65, 25, 63, 161, 1, 216, 80, 73, 209, 76, 132, 187, 208, 89, 18, 169,
    200, 196, 135, 130, 116, 188, 159, 86, 164, 100, 109, 198, 173, 186, 3, 64,
    52, 217, 226, 250, 124, 123, 5, 202, 38, 147, 118, 126, 255, 82, 85, 212,
    207, 206, 59, 227, 47, 16, 58, 17, 182, 189, 28, 42, 223, 183, 170, 213,
    119, 248, 152, 2, 44, 154, 163, 70, 221, 153, 101, 155, 167, 43, 172, 9,
    129, 22, 39, 253, 19, 98, 108, 110, 79, 113, 224, 232, 178, 185, 112, 104,
    218, 246, 97, 228, 251, 34, 242, 193, 238, 210, 144, 12, 191, 179, 162, 241,
    81, 51, 145, 235, 249, 14, 239, 107, 49, 192, 214, 31, 181, 199, 106, 157,
    184, 84, 204, 176, 115, 121, 50, 45, 127, 4, 150, 254, 138, 236, 205, 93,
    222, 114, 67, 29, 24, 72, 243, 141, 128, 195, 78, 66, 215, 61, 156, 180,
};

inline std::int32_t simplexFloor(float v) noexcept
{
    std::int32_t const t = static_cast<std::int32_t>(v);
    return v < static_cast<float>(t) ? t - 1 : t;
}

// Hash of the lattice corner (i, j, k); unsigned arithmetic makes negative
// cell indices wrap through their low eight bits.
inline std::uint32_t simplexHash(std::uint32_t i, std::uint32_t j, std::uint32_t k) noexcept
{
    return simplexPerm[(i + simplexPerm[(j + simplexPerm[k & 255u]) & 255u]) & 255u];
}

// Dot product of one of the twelve cube-edge gradients (four of them twice)
// with the offset, picked by the low four bits of the hash.
inline float simplexGrad(std::uint32_t g, float dx, float dy, float dz) noexcept
{
    std::uint32_t const h = g & 15u;
    float const u = h < 8u ? dx : dy;
    float const v = h < 4u ? dy : (h == 12u || h == 14u ? dx : dz);
    return ((g & 1u) ? -u : u) + ((g & 2u) ? -v : v);
}

// A corner's falloff times its gradient; corners outside the kernel radius
// cost no table lookups.
inline float simplexCorner(std::uint32_t i, std::uint32_t j, std::uint32_t k, float dx, float dy, float dz) noexcept
{
    float q = 0.6f - (dx * dx + dy * dy + dz * dz);
    if (!(q >= 0.0f))
        return 0.0f;
    q *= q;
    return q * q * simplexGrad(simplexHash(i, j, k), dx, dy, dz);
}

} // namespace impl

inline float SimplexNoise::Noise(float x, float y, float z) noexcept
{
    constexpr float F = 1.0f / 3.0f; // skew
    constexpr float G = 1.0f / 6.0f; // unskew
    constexpr float G2 = 1.0f / 3.0f; // 2G, taken as the float nearest 1/3

    float const s = (x + y + z) * F;
    std::int32_t const i = impl::simplexFloor(x + s);
    std::int32_t const j = impl::simplexFloor(y + s);
    std::int32_t const k = impl::simplexFloor(z + s);
    float const t = static_cast<float>(i + j + k) * G;
    float const x0 = x - (static_cast<float>(i) - t);
    float const y0 = y - (static_cast<float>(j) - t);
    float const z0 = z - (static_cast<float>(k) - t);

    // Which of the six simplices of the skewed cube holds the point; equal
    // offsets take the first matching case.
    std::uint32_t i1, j1, k1, i2, j2, k2;
    if (x0 >= y0) {
        if (y0 >= z0) {
            i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
        } else if (x0 >= z0) {
            i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 0, k2 = 1;
        } else {
            i1 = 0, j1 = 0, k1 = 1, i2 = 1, j2 = 0, k2 = 1;
        }
    } else {
        if (y0 < z0) {
            i1 = 0, j1 = 0, k1 = 1, i2 = 0, j2 = 1, k2 = 1;
        } else if (x0 < z0) {
            i1 = 0, j1 = 1, k1 = 0, i2 = 0, j2 = 1, k2 = 1;
        } else {
            i1 = 0, j1 = 1, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
        }
    }

    std::uint32_t const ui = static_cast<std::uint32_t>(i);
    std::uint32_t const uj = static_cast<std::uint32_t>(j);
    std::uint32_t const uk = static_cast<std::uint32_t>(k);

    float const n0 = impl::simplexCorner(ui, uj, uk, x0, y0, z0);
    float const n1 = impl::simplexCorner(ui + i1, uj + j1, uk + k1, x0 - static_cast<float>(i1) + G,
                                         y0 - static_cast<float>(j1) + G, z0 - static_cast<float>(k1) + G);
    float const n2 = impl::simplexCorner(ui + i2, uj + j2, uk + k2, x0 - static_cast<float>(i2) + G2,
                                         y0 - static_cast<float>(j2) + G2, z0 - static_cast<float>(k2) + G2);
    float const n3 = impl::simplexCorner(ui + 1u, uj + 1u, uk + 1u, x0 - 0.5f, y0 - 0.5f, z0 - 0.5f);
    return 32.0f * (n0 + n1 + n2 + n3);
}

} // namespace tq::quelt
