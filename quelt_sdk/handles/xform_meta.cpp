#include "quelt_sdk/handles/internal/xform_meta.h"

#include <cmath>
#include <numbers>

namespace tq::quelt_sdk {

namespace {

// Scales below this leave the axis without a direction to read angles from.
constexpr double kMinAxisScale = 1e-12;
// Past this |sin Y| the X and Z angles are no longer told apart (gimbal
// lock): Z is set to 0 and X carries the whole turn about the view axis.
constexpr double kGimbalLockSine = 0.999;

// Column c's length times m15, negated when the product of its four
// elements is negative.
double axisScale(math::Mat4d const& m, int c)
{
    double const* a = &m[4 * c];
    double const s = m[15] * std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    return a[0] * a[1] * a[2] * a[3] < 0.0 ? -s : s;
}

// X, Y and Z of R = Rz(Z) · Ry(Y) · Rx(X), where R's column c is m's column
// c divided by scale[c]. R(2, 0) = -sin Y, R(1, 0) / R(0, 0) = tan Z and
// R(2, 1) / R(2, 2) = tan X.
math::Vec3d eulerAngles(math::Mat4d const& m, math::Vec3d const& scale)
{
    double const e = m[2] / scale.x();
    double const halfPi = std::numbers::pi / 2.0;
    if (e < -kGimbalLockSine)
        return {std::atan2(m[4] / scale.y(), m[8] / scale.z()), halfPi, 0.0};
    if (e > kGimbalLockSine)
        return {std::atan2(-m[4] / scale.y(), -m[8] / scale.z()), -halfPi, 0.0};
    double const k = 1.0 / std::sqrt(1.0 - e * e);
    return {std::atan2(k * m[6] / scale.y(), k * m[10] / scale.z()), -std::asin(e),
            std::atan2(k * m[1] / scale.x(), k * m[0] / scale.x())};
}

} // namespace

void updateXform(Input xform, math::Mat4d const& m)
{
    if (xform.isNull())
        return;
    math::Vec3d const scale{axisScale(m, 0), axisScale(m, 1), axisScale(m, 2)};
    bool const degenerate = std::fabs(scale.x()) < kMinAxisScale || std::fabs(scale.y()) < kMinAxisScale ||
                            std::fabs(scale.z()) < kMinAxisScale;
    // The Y angle of a degenerate matrix is -asin(0), hence the negative zero.
    math::Vec3d const rotation = degenerate ? math::Vec3d{0.0, -0.0, 0.0} : eulerAngles(m, scale);
    xform.meta(String("pos"), AttrType::Pos3).set(math::Pos3d{m[12], m[13], m[14]});
    xform.meta(String("rot"), AttrType::Vec3).set(rotation);
    xform.meta(String("sca"), AttrType::Vec3).set(scale);
}

} // namespace tq::quelt_sdk
