#pragma once

#include "core/tq_export.h"
#include "core/math/tq_math_mat.h"
#include "core/math/tq_math_quat.h"
#include "core/math/tq_math_vec.h"

#include <cstddef>

namespace tq::math {

// A transform split into its parts: translation, rotation as a unit
// quaternion, then scale along the three axes.
template <typename T>
struct XformT {
    using ComponentType = T;
    static constexpr std::size_t componentCount = 10;

    VecT<3, T> translation;
    QuatT<T> rotation;
    VecT<3, T> scale;

    // Splits a 4x4 matrix into its parts; out of line, in tq_matrix_ops.cpp,
    // for the instantiation declared below.
    static XformT make(MatT<4, T> const& m);
};

template <typename T>
constexpr bool operator==(XformT<T> const& a, XformT<T> const& b) noexcept
{
    return a.translation == b.translation && a.rotation == b.rotation && a.scale == b.scale;
}

template <>
TQ_API XformT<double> XformT<double>::make(MatT<4, double> const&);

using Xformf = XformT<float>;
using Xformd = XformT<double>;
using Xformi = XformT<std::int32_t>;
using Xform = Xformd;

static_assert(impl::isPackedValue<Xformf> && sizeof(Xformf) == 40);
static_assert(impl::isPackedValue<Xformd> && sizeof(Xformd) == 80);
static_assert(impl::isPackedValue<Xformi> && sizeof(Xformi) == 40);
static_assert(offsetof(Xformd, rotation) == 3 * sizeof(double) &&
              offsetof(Xformd, scale) == 7 * sizeof(double));

} // namespace tq::math
