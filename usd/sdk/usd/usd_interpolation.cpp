/*
 * Blends two values of the same held type at a fraction alpha, where 0 gives the first and 1 the
 * second. A fixed list of types is tried in turn, and the match picks a lerp overload, applied per
 * element for arrays. A false result means the pair cannot be blended, and the output is then
 * untouched. alpha is not clamped, so the caller keeps it between 0 and 1.
 */
#include "usd/sdk/usd/usd_interpolation.h"

#include "usd/sdk/gf/gf_half.h"
#include "usd/sdk/gf/gf_matrix.h"
#include "usd/sdk/gf/gf_quat.h"
#include "usd/sdk/gf/gf_vec.h"
#include "usd/sdk/sdf/sdf_types.h"

#include <cmath>

namespace tq::usd {

namespace {

template <class T>
T lerp(T const& a, T const& b, double alpha)
{
    // The sum is done in double and narrowed once, so float and half lose no precision midway: 2
    // and 6 at 0.25 give 3.
    return static_cast<T>(static_cast<double>(a) + alpha * (static_cast<double>(b) - static_cast<double>(a)));
}

template <class T, std::size_t N>
GfVec<T, N> lerp(GfVec<T, N> const& a, GfVec<T, N> const& b, double alpha)
{
    GfVec<T, N> r;
    for (std::size_t i = 0; i < N; ++i)
        r[i] = lerp(a[i], b[i], alpha);
    return r;
}

// Blends entry by entry without splitting out rotation or scale, so a blend of two rotations is in
// general not a pure rotation.
template <std::size_t N>
GfMatrixD<N> lerp(GfMatrixD<N> const& a, GfMatrixD<N> const& b, double alpha)
{
    GfMatrixD<N> r;
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = 0; j < N; ++j)
            r[i][j] = a[i][j] + alpha * (b[i][j] - a[i][j]);
    return r;
}

SdfTimeCode lerp(SdfTimeCode a, SdfTimeCode b, double alpha)
{
    return SdfTimeCode(a.GetValue() + alpha * (b.GetValue() - a.GetValue()));
}

// Spherical interpolation along the shorter arc; near-parallel ends fall
// back to a normalised linear blend, where the sine would vanish.
template <class T>
GfQuat<T> lerp(GfQuat<T> const& a, GfQuat<T> const& b, double alpha)
{
    double const ar = static_cast<double>(a.GetReal());
    double const br0 = static_cast<double>(b.GetReal());
    auto const ai = a.GetImaginary();
    auto const bi0 = b.GetImaginary();
    double dot = ar * br0;
    for (std::size_t i = 0; i < 3; ++i)
        dot += static_cast<double>(ai[i]) * static_cast<double>(bi0[i]);
    double sign = 1.0;
    // A quaternion and its negation are the same rotation. A negative dot means the long way
    // round, so b is flipped through its weight.
    if (dot < 0.0) {
        dot = -dot;
        sign = -1.0;
    }
    constexpr double kNearlyParallel = 0.9995;
    double wa = 1.0 - alpha;
    double wb = alpha;
    // The bound also keeps acos within its domain, as dot is not negative here. For a dot of
    // 0.7071, theta is 45 degrees, and alpha 0.5 makes both weights 0.3827 / 0.7071, about 0.541.
    if (dot < kNearlyParallel) {
        double const theta = std::acos(dot);
        double const s = std::sin(theta);
        wa = std::sin((1.0 - alpha) * theta) / s;
        wb = std::sin(alpha * theta) / s;
    }
    wb *= sign;
    double r = wa * ar + wb * br0;
    double im[3];
    for (std::size_t i = 0; i < 3; ++i)
        im[i] = wa * static_cast<double>(ai[i]) + wb * static_cast<double>(bi0[i]);
    // Only the linear blend cuts inside the arc and needs rescaling. The sine weights keep unit
    // length by themselves, provided both inputs have it.
    if (dot >= kNearlyParallel) {
        double const len = std::sqrt(r * r + im[0] * im[0] + im[1] * im[1] + im[2] * im[2]);
        if (len > 0.0) {
            r /= len;
            for (double& c : im)
                c /= len;
        }
    }
    return GfQuat<T>(static_cast<T>(r), static_cast<T>(im[0]), static_cast<T>(im[1]), static_cast<T>(im[2]));
}

template <class T>
bool tryType(VtValue const& a, VtValue const& b, double alpha, VtValue* out)
{
    if (a.IsHolding<T>() && b.IsHolding<T>()) {
        *out = VtValue(lerp(a.UncheckedGet<T>(), b.UncheckedGet<T>(), alpha));
        return true;
    }
    if (a.IsHolding<VtArray<T>>() && b.IsHolding<VtArray<T>>()) {
        VtArray<T> const& x = a.UncheckedGet<VtArray<T>>();
        VtArray<T> const& y = b.UncheckedGet<VtArray<T>>();
        // Elements pair up by index, so arrays of different length cannot be blended; two empty
        // ones give an empty array.
        if (x.size() != y.size())
            return false;
        VtArray<T> r(x.size());
        T* dst = r.data();
        for (std::size_t i = 0; i < x.size(); ++i)
            dst[i] = lerp(x[i], y[i], alpha);
        *out = VtValue(std::move(r));
        return true;
    }
    return false;
}

template <class... T>
bool tryTypes(VtValue const& a, VtValue const& b, double alpha, VtValue* out)
{
    // The fold stops at the first type that succeeds.
    return (tryType<T>(a, b, alpha, out) || ...);
}

} // namespace

bool UsdLinearInterpolate(VtValue const& a, VtValue const& b, double alpha, VtValue* out)
{
    // Differing types are refused before the list is tried, so a float never blends with a double,
    // nor a single value with an array.
    if (!out || a.GetType() != b.GetType())
        return false;
    // A type left out of this list, such as int or a string, gives false. Adding one needs a lerp
    // overload that fits it.
    return tryTypes<float, double, GfHalf, SdfTimeCode, GfVec2f, GfVec3f, GfVec4f, GfVec2d, GfVec3d, GfVec4d, GfVec2h,
                    GfVec3h, GfVec4h, GfMatrix2d, GfMatrix3d, GfMatrix4d, GfQuatf, GfQuatd, GfQuath>(a, b, alpha, out);
}

} // namespace tq::usd
