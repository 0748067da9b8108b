#pragma once

// Small value types shared by the geometry, the instances and the solvers.
// They are plain aggregates: copied by value, never allocating.

#include "core/containers/quelt_arrays.h"
#include "core/math/tq_math_mat.h"

#include <cstdint>
#include <limits>

namespace tq::quelt {

// An element or instance index; all bits set means none.
using Index = std::uint32_t;
inline constexpr Index noIndex = std::numeric_limits<Index>::max();

// Bit sets of materials and instances.
using Flags = std::uint32_t;

struct Ray {
    double3 origin;
    double3 direction;
};

// A hit record: distance along the ray, geometric normal, surface coordinates,
// the element that was hit (noIndex for a miss) and the instance.
struct Impact {
    double distance = 0.0;
    float3 normal{0.f, 0.f, 0.f};
    float2 uv{0.f, 0.f};
    Index element = noIndex;
    Index instance = noIndex;
};

// An instance's placement: 4x4 doubles, row-major, points transformed as
// column vectors. Transforms read from the SDK are stored transposed, so they
// are transposed once on entry.
struct Matrix4d {
    double m[4][4];

    static constexpr Matrix4d identity() noexcept
    {
        return Matrix4d{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    }
    // SDK matrices are stored column after column; the same transform in
    // this layout keeps the translation in m[0..2][3].
    static constexpr Matrix4d fromSdk(math::Mat4d const& a) noexcept
    {
        Matrix4d r{};
        for (std::size_t row = 0; row < 4; ++row)
            for (std::size_t col = 0; col < 4; ++col)
                r.m[row][col] = a.at(row, col);
        return r;
    }
    static constexpr Matrix4d transposed(Matrix4d const& a) noexcept
    {
        Matrix4d r{};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                r.m[i][j] = a.m[j][i];
        return r;
    }
};

// The same layout under the name the projection helpers use.
using Matrix4x4d = Matrix4d;

// An axis-aligned box in single precision.
struct Bbox {
    float3 min{0.f, 0.f, 0.f};
    float3 max{0.f, 0.f, 0.f};

    // The box that any union makes grow: min at +max float, max at -max float.
    static constexpr Bbox empty() noexcept
    {
        constexpr float big = std::numeric_limits<float>::max();
        return Bbox{{big, big, big}, {-big, -big, -big}};
    }
};

// Illumination channels of the environment: the role in which a path asks
// for it. Seen directly by camera paths; lighting diffuse bounces and direct
// lighting; seen in specular reflections; seen in specular refractions.
enum EnumTypeIllumination : std::uint32_t {
    background = 0,
    illumination = 1,
    reflection = 2,
    refraction = 3,
    Background = background,
    Illumination = illumination,
    Reflection = reflection,
    Refraction = refraction,
};
inline constexpr unsigned illuminationChannelCount = 4;

} // namespace tq::quelt
