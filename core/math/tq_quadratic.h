#pragma once

// The engine's quadratic solver (ray-sphere intersection), its chi-square
// table and the small float matrix of the raster preview. The solver and the
// matrix sit on hot or per-frame paths and are defined inline.

#include "core/containers/quelt_arrays.h"

#include <cmath>

namespace tq::quelt {

// Scope of the engine's numeric functions.
struct Math {
    // Real roots of coeffs[2]·x² + coeffs[1]·x + coeffs[0] = 0. Writes 0, 1 or
    // 2 roots and returns their number. The roots come from (−b ± √D) / 2a in
    // that order, so they are not sorted; callers that need the nearer one
    // compare them. With no real root the roots array is left untouched. A
    // quadratic term below 1e-75 in magnitude (or NaN) makes it linear.
    static int SolveQuadratic(double* roots, double const* coeffs) noexcept;

    // The same in single precision, with the threshold 1e-24.
    static int SolveQuadratic(float* roots, float const* coeffs) noexcept;

    // Upper 5 % critical values of the chi-square distribution, indexed by
    // degrees of freedom (1 to 49, six significant digits); entry 0 holds
    // 100. A generated table (tools/chi_square_table_gen.cpp).
    static constexpr int kChiSqEntries = 50;
    static float const ChiSq_CriValue_05[kChiSqEntries];
};

namespace impl {

template <class T>
inline int solveQuadratic(T* roots, T const* coeffs, T threshold) noexcept
{
    T const c = coeffs[0];
    T const b = coeffs[1];
    T const a = coeffs[2];
    if (std::fabs(a) >= threshold) {
        T const d = (T(-4) * a) * c + b * b;
        if (!(d >= T(0))) // negative or NaN
            return 0;
        T const s = std::sqrt(d);
        T const k = T(0.5) / a;
        roots[0] = (s - b) * k;
        roots[1] = -k * (s + b);
        return 2;
    }
    if (std::fabs(b) >= threshold) {
        roots[0] = -c / b;
        return 1;
    }
    return 0;
}

} // namespace impl

inline int Math::SolveQuadratic(double* roots, double const* coeffs) noexcept
{
    return impl::solveQuadratic(roots, coeffs, 1e-75);
}

inline int Math::SolveQuadratic(float* roots, float const* coeffs) noexcept
{
    return impl::solveQuadratic(roots, coeffs, 1e-24f);
}

// A 4 x 4 matrix of floats in four groups of four (group g is elements 4g to
// 4g + 3). Read with the groups as columns, operator* is the ordinary product
// this × other.
struct Matrix4x4 {
    float m[16];

    void set(float4 const& g0, float4 const& g1, float4 const& g2, float4 const& g3) noexcept
    {
        setGroup(0, g0);
        setGroup(1, g1);
        setGroup(2, g2);
        setGroup(3, g3);
    }

    static Matrix4x4 Identity() noexcept
    {
        Matrix4x4 r{};
        r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
        return r;
    }

    void setZero() noexcept
    {
        for (float& e : m)
            e = 0.0f;
    }

    void assign(Matrix4x4 const& other) noexcept { *this = other; }

    Matrix4x4 operator*(Matrix4x4 const& other) const noexcept
    {
        Matrix4x4 r;
        for (int j = 0; j < 4; ++j)
            for (int c = 0; c < 4; ++c) {
                float sum = 0.0f;
                for (int k = 0; k < 4; ++k)
                    sum += other.m[4 * j + k] * m[4 * k + c];
                r.m[4 * j + c] = sum;
            }
        return r;
    }

private:
    void setGroup(int g, float4 const& v) noexcept
    {
        m[4 * g + 0] = v.x;
        m[4 * g + 1] = v.y;
        m[4 * g + 2] = v.z;
        m[4 * g + 3] = v.w;
    }
};

static_assert(sizeof(Matrix4x4) == 16 * sizeof(float) && std::is_trivially_copyable_v<Matrix4x4>);

} // namespace tq::quelt
