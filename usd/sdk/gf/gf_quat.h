/*
 * Keeps a quaternion as a scalar plus a three-component GfVec, so length, conjugate and product
 * are built from the vector's dot, negation, scaling and cross operators. Arithmetic returns new
 * values, and only the two setters change one in place. The square root and the normalizing
 * division run in double, and the result is narrowed back to T.
 */
#pragma once

// Quaternions of USD values (quath, quatf, quatd): a real part and an
// imaginary 3-vector, constructed and written in text in that order.

#include "usd/sdk/gf/gf_vec.h"

namespace tq::usd {

template <class T>
class GfQuat {
public:
    using ScalarType = T;
    using ImaginaryType = GfVec<T, 3>;

    // All four components are zero, which is not the identity; GetIdentity has real part 1.
    constexpr GfQuat() noexcept = default;
    constexpr explicit GfQuat(T real) noexcept : real_(real) {}
    constexpr GfQuat(T real, T i, T j, T k) noexcept : real_(real), imaginary_(i, j, k) {}
    constexpr GfQuat(T real, ImaginaryType const& imaginary) noexcept : real_(real), imaginary_(imaginary) {}

    static constexpr GfQuat GetIdentity() noexcept { return GfQuat(T(1)); }
    constexpr T GetReal() const noexcept { return real_; }
    constexpr ImaginaryType const& GetImaginary() const noexcept { return imaginary_; }
    constexpr void SetReal(T real) noexcept { real_ = real; }
    constexpr void SetImaginary(ImaginaryType const& imaginary) noexcept { imaginary_ = imaginary; }

    double GetLength() const noexcept
    {
        return std::sqrt(static_cast<double>(real_ * real_ + imaginary_ * imaginary_));
    }
    GfQuat GetNormalized() const noexcept
    {
        double const length = GetLength();
        // A zero quaternion would divide by zero, so it becomes the identity. Otherwise (0, 3, 0,
        // 4) has length 5 and becomes (0, 0.6, 0, 0.8).
        if (length == 0.0)
            return GetIdentity();
        return GfQuat(static_cast<T>(real_ / length), imaginary_ / length);
    }
    constexpr GfQuat GetConjugate() const noexcept { return GfQuat(real_, -imaginary_); }

    friend constexpr GfQuat operator*(GfQuat const& a, GfQuat const& b) noexcept
    {
        // Hamilton product, where order matters: i * j gives the cross product (0, 0, 1), which is
        // k, while j * i gives -k.
        T const r = a.real_ * b.real_ - a.imaginary_ * b.imaginary_;
        ImaginaryType const i = b.imaginary_ * static_cast<double>(a.real_)
            + a.imaginary_ * static_cast<double>(b.real_) + GfCross(a.imaginary_, b.imaginary_);
        return GfQuat(r, i);
    }
    friend constexpr bool operator==(GfQuat const& a, GfQuat const& b) noexcept
    {
        return a.real_ == b.real_ && a.imaginary_ == b.imaginary_;
    }

private:
    T real_ = T(0);
    ImaginaryType imaginary_{};
};

using GfQuath = GfQuat<GfHalf>;
using GfQuatf = GfQuat<float>;
using GfQuatd = GfQuat<double>;

} // namespace tq::usd
