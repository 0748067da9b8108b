#pragma once

// Square double matrices of USD values (matrix2d, matrix3d, matrix4d). The
// elements are stored row after row; points are row vectors multiplied from
// the left (p' = p * M), so a 4x4 transform holds the images of the axes in
// rows 0 to 2 and its translation in elements 12 to 14. In memory that is the
// layout of tq::math::MatT<4, double>, which keeps the same transform in
// columns, so the two copy element for element.

#include "usd/sdk/gf/gf_vec.h"

#include <cstddef>

namespace tq::usd {

template <std::size_t N>
class GfMatrixD {
public:
    using ScalarType = double;
    static constexpr std::size_t numRows = N;
    static constexpr std::size_t numColumns = N;

    // Zero; GfMatrixD(1.0) is the identity.
    constexpr GfMatrixD() noexcept = default;
    constexpr explicit GfMatrixD(double diagonal) noexcept { SetDiagonal(diagonal); }
    // Sixteen (nine, four) values row after row.
    constexpr explicit GfMatrixD(double const (&rows)[N][N]) noexcept { Set(&rows[0][0]); }

    constexpr GfMatrixD& Set(double const* rowMajor) noexcept
    {
        for (std::size_t i = 0; i < N * N; ++i)
            m_[i] = rowMajor[i];
        return *this;
    }
    constexpr GfMatrixD& SetZero() noexcept { return SetDiagonal(0.0); }
    constexpr GfMatrixD& SetIdentity() noexcept { return SetDiagonal(1.0); }
    constexpr GfMatrixD& SetDiagonal(double d) noexcept
    {
        for (std::size_t r = 0; r < N; ++r)
            for (std::size_t c = 0; c < N; ++c)
                m_[N * r + c] = r == c ? d : 0.0;
        return *this;
    }

    // Row r; m[r][c] is element N * r + c.
    constexpr double* operator[](std::size_t r) noexcept { return m_ + N * r; }
    constexpr double const* operator[](std::size_t r) const noexcept { return m_ + N * r; }
    constexpr double* data() noexcept { return m_; }
    constexpr double const* data() const noexcept { return m_; }
    constexpr double const* GetArray() const noexcept { return m_; }

    constexpr GfVec<double, N> GetRow(std::size_t r) const noexcept { return GfVec<double, N>(m_ + N * r); }
    constexpr void SetRow(std::size_t r, GfVec<double, N> const& v) noexcept
    {
        for (std::size_t c = 0; c < N; ++c)
            m_[N * r + c] = v[c];
    }

    // The ordinary product: (A * B)(i, j) = sum over k of A(i, k) B(k, j).
    // With row vectors, p * (A * B) applies A first, then B.
    constexpr GfMatrixD& operator*=(GfMatrixD const& b) noexcept
    {
        GfMatrixD const a = *this;
        for (std::size_t i = 0; i < N; ++i)
            for (std::size_t j = 0; j < N; ++j) {
                double sum = 0.0;
                for (std::size_t k = 0; k < N; ++k)
                    sum += a.m_[N * i + k] * b.m_[N * k + j];
                m_[N * i + j] = sum;
            }
        return *this;
    }
    friend constexpr GfMatrixD operator*(GfMatrixD a, GfMatrixD const& b) noexcept { return a *= b; }
    constexpr GfMatrixD& operator*=(double s) noexcept
    {
        for (double& e : m_)
            e *= s;
        return *this;
    }
    friend constexpr bool operator==(GfMatrixD const& a, GfMatrixD const& b) noexcept
    {
        for (std::size_t i = 0; i < N * N; ++i)
            if (!(a.m_[i] == b.m_[i]))
                return false;
        return true;
    }

    constexpr GfMatrixD GetTranspose() const noexcept
    {
        GfMatrixD t;
        for (std::size_t r = 0; r < N; ++r)
            for (std::size_t c = 0; c < N; ++c)
                t.m_[N * c + r] = m_[N * r + c];
        return t;
    }
    double GetDeterminant() const noexcept;
    // The inverse by Gauss-Jordan elimination with partial pivoting. A matrix
    // whose pivot falls to eps or below in magnitude is singular: the result is
    // then the identity scaled by the largest double, as in USD, and *det
    // (when given) receives 0.
    GfMatrixD GetInverse(double* det = nullptr, double eps = 0.0) const noexcept;

    // Transforms of the 4x4 matrix.
    GfMatrixD& SetTranslate(GfVec3d const& t) noexcept
    {
        static_assert(N == 4, "a transform of the 4x4 matrix");
        SetIdentity();
        SetTranslateOnly(t);
        return *this;
    }
    GfMatrixD& SetTranslateOnly(GfVec3d const& t) noexcept
    {
        static_assert(N == 4, "a transform of the 4x4 matrix");
        m_[12] = t[0];
        m_[13] = t[1];
        m_[14] = t[2];
        return *this;
    }
    GfMatrixD& SetScale(GfVec3d const& s) noexcept
    {
        static_assert(N == 4, "a transform of the 4x4 matrix");
        SetIdentity();
        m_[0] = s[0];
        m_[5] = s[1];
        m_[10] = s[2];
        return *this;
    }
    GfMatrixD& SetScale(double s) noexcept { return SetScale(GfVec3d(s)); }
    GfVec3d ExtractTranslation() const noexcept
    {
        static_assert(N == 4, "a transform of the 4x4 matrix");
        return {m_[12], m_[13], m_[14]};
    }
    // A point (w = 1) and a direction (w = 0) as row vectors.
    GfVec3d Transform(GfVec3d const& p) const noexcept
    {
        static_assert(N == 4, "a transform of the 4x4 matrix");
        GfVec3d r;
        for (std::size_t c = 0; c < 3; ++c)
            r[c] = p[0] * m_[c] + p[1] * m_[4 + c] + p[2] * m_[8 + c] + m_[12 + c];
        return r;
    }
    GfVec3d TransformDir(GfVec3d const& d) const noexcept
    {
        static_assert(N == 4, "a transform of the 4x4 matrix");
        GfVec3d r;
        for (std::size_t c = 0; c < 3; ++c)
            r[c] = d[0] * m_[c] + d[1] * m_[4 + c] + d[2] * m_[8 + c];
        return r;
    }

private:
    double m_[N * N]{};
};

using GfMatrix2d = GfMatrixD<2>;
using GfMatrix3d = GfMatrixD<3>;
using GfMatrix4d = GfMatrixD<4>;

} // namespace tq::usd
