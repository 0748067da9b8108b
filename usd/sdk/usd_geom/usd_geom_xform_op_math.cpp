/*
 * Translates between op names and op types, splits op-order entries into their parts, and turns an
 * op's value into a 4x4 matrix for row vectors. UsdGeomXformOpMatrix chooses by type, reads the
 * value through helpers that widen half and float to double, and builds rotations from the axis
 * and quaternion functions. A value of an unaccepted type, or an inverse that does not exist,
 * gives the identity, so such an op leaves the product unchanged.
 */
#include "usd/sdk/usd_geom/usd_geom_xform_op_math.h"

#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

namespace tq::usd {

namespace {

struct OpTypeName {
    UsdGeomXformOpType type;
    std::string_view name;
};

// Both lookups scan this table. The size must match the number of rows: with too few rows the
// array would end in an entry with an empty name, which an empty type name would then match.
constexpr std::array<OpTypeName, 13> kOpTypeNames{{
    {UsdGeomXformOpType::Translate, "translate"},
    {UsdGeomXformOpType::Scale, "scale"},
    {UsdGeomXformOpType::RotateX, "rotateX"},
    {UsdGeomXformOpType::RotateY, "rotateY"},
    {UsdGeomXformOpType::RotateZ, "rotateZ"},
    {UsdGeomXformOpType::RotateXYZ, "rotateXYZ"},
    {UsdGeomXformOpType::RotateXZY, "rotateXZY"},
    {UsdGeomXformOpType::RotateYXZ, "rotateYXZ"},
    {UsdGeomXformOpType::RotateYZX, "rotateYZX"},
    {UsdGeomXformOpType::RotateZXY, "rotateZXY"},
    {UsdGeomXformOpType::RotateZYX, "rotateZYX"},
    {UsdGeomXformOpType::Orient, "orient"},
    {UsdGeomXformOpType::Transform, "transform"},
}};

// The axes of the three-angle rotations in the order they apply: rotateXZY
// turns about X first, then Z, then Y.
std::array<int, 3> rotationAxes(UsdGeomXformOpType type) noexcept
{
    switch (type) {
    case UsdGeomXformOpType::RotateXZY:
        return {0, 2, 1};
    case UsdGeomXformOpType::RotateYXZ:
        return {1, 0, 2};
    case UsdGeomXformOpType::RotateYZX:
        return {1, 2, 0};
    case UsdGeomXformOpType::RotateZXY:
        return {2, 0, 1};
    case UsdGeomXformOpType::RotateZYX:
        return {2, 1, 0};
    // Covers RotateXYZ. Other types would land here too, so the caller first checks that the op
    // has three angles.
    default:
        return {0, 1, 2};
    }
}

template <class T>
std::optional<GfVec3d> vec3As(VtValue const& v)
{
    // IsHolding tests the exact type and converts nothing, which is why the readers below try each
    // precision in turn.
    if (v.IsHolding<GfVec<T, 3>>()) {
        GfVec<T, 3> const& x = v.UncheckedGet<GfVec<T, 3>>();
        return GfVec3d(static_cast<double>(x[0]), static_cast<double>(x[1]), static_cast<double>(x[2]));
    }
    return std::nullopt;
}

std::optional<GfVec3d> readVec3(VtValue const& v)
{
    if (auto d = vec3As<double>(v))
        return d;
    if (auto f = vec3As<float>(v))
        return f;
    return vec3As<GfHalf>(v);
}

std::optional<double> readScalar(VtValue const& v)
{
    if (v.IsHolding<double>())
        return v.UncheckedGet<double>();
    if (v.IsHolding<float>())
        return static_cast<double>(v.UncheckedGet<float>());
    if (v.IsHolding<GfHalf>())
        return static_cast<double>(static_cast<float>(v.UncheckedGet<GfHalf>()));
    return std::nullopt;
}

template <class T>
std::optional<GfQuatd> quatAs(VtValue const& v)
{
    if (v.IsHolding<GfQuat<T>>()) {
        GfQuat<T> const& q = v.UncheckedGet<GfQuat<T>>();
        auto const& i = q.GetImaginary();
        // The real part goes first, then the imaginary x, y and z.
        return GfQuatd(static_cast<double>(q.GetReal()), static_cast<double>(i[0]), static_cast<double>(i[1]),
                       static_cast<double>(i[2]));
    }
    return std::nullopt;
}

std::optional<GfQuatd> readQuat(VtValue const& v)
{
    if (auto d = quatAs<double>(v))
        return d;
    if (auto f = quatAs<float>(v))
        return f;
    return quatAs<GfHalf>(v);
}

bool isThreeAngleRotation(UsdGeomXformOpType type) noexcept
{
    // Relies on the enum keeping the six three-angle types together, from RotateXYZ to RotateZYX.
    return type >= UsdGeomXformOpType::RotateXYZ && type <= UsdGeomXformOpType::RotateZYX;
}

} // namespace

TfToken UsdGeomXformOpTypeToken(UsdGeomXformOpType type)
{
    for (OpTypeName const& n : kOpTypeNames)
        if (n.type == type)
            return TfToken(n.name);
    return TfToken();
}

UsdGeomXformOpType UsdGeomXformOpTypeFromToken(std::string_view name)
{
    for (OpTypeName const& n : kOpTypeNames)
        if (n.name == name)
            return n.type;
    return UsdGeomXformOpType::Invalid;
}

// "!invert!xformOp:translate:pivot" gives isInverse true, type Translate, attribute name
// "xformOp:translate:pivot" and suffix "pivot".
UsdGeomXformOpName UsdGeomParseXformOpName(std::string_view entry) noexcept
{
    UsdGeomXformOpName result;
    if (entry.starts_with(kUsdGeomInvertPrefix)) {
        result.isInverse = true;
        entry.remove_prefix(kUsdGeomInvertPrefix.size());
    }
    // Returns a fresh result, so an entry that fails to parse does not keep the inverse flag set
    // above.
    if (!entry.starts_with(kUsdGeomXformOpPrefix))
        return {};
    std::string_view rest = entry.substr(kUsdGeomXformOpPrefix.size());
    std::size_t const colon = rest.find(':');
    // Without a colon the whole rest is the type name. Only the first colon splits, so a suffix
    // may contain further ones.
    std::string_view const typeName = rest.substr(0, colon);
    result.type = UsdGeomXformOpTypeFromToken(typeName);
    if (result.type == UsdGeomXformOpType::Invalid)
        return {};
    result.attributeName = entry;
    if (colon != std::string_view::npos)
        result.suffix = rest.substr(colon + 1);
    return result;
}

GfMatrix4d UsdGeomAxisRotation(int axis, double degrees) noexcept
{
    double const radians = degrees * (std::numbers::pi / 180.0);
    double const c = std::cos(radians);
    double const s = std::sin(radians);
    // Row vectors: the row of axis a holds a's image, so a turn about Z
    // sends X to (c, s, 0).
    int const a = (axis + 1) % 3;
    int const b = (axis + 2) % 3;
    GfMatrix4d m(1.0);
    // Taking a and b in cyclic order keeps the three turns right-handed: for Y, a is Z and b is X.
    // At 90 degrees about Z the X row becomes (0, 1, 0) and the Y row (-1, 0, 0).
    m[a][a] = c;
    m[a][b] = s;
    m[b][a] = -s;
    m[b][b] = c;
    return m;
}

GfMatrix4d UsdGeomQuatRotation(GfQuatd const& q) noexcept
{
    // The formula below holds for unit quaternions only; another length would distort the
    // rotation.
    GfQuatd const n = q.GetNormalized();
    double const w = n.GetReal();
    double const x = n.GetImaginary()[0];
    double const y = n.GetImaginary()[1];
    double const z = n.GetImaginary()[2];
    // The transpose of the column-vector rotation of the unit quaternion.
    double const rows[4][4] = {
        {1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y + w * z), 2.0 * (x * z - w * y), 0.0},
        {2.0 * (x * y - w * z), 1.0 - 2.0 * (x * x + z * z), 2.0 * (y * z + w * x), 0.0},
        {2.0 * (x * z + w * y), 2.0 * (y * z - w * x), 1.0 - 2.0 * (x * x + y * y), 0.0},
        {0.0, 0.0, 0.0, 1.0},
    };
    return GfMatrix4d(rows);
}

GfMatrix4d UsdGeomXformOpMatrix(UsdGeomXformOpType type, VtValue const& value, bool isInverse)
{
    GfMatrix4d const identity(1.0);
    // Negation inverts translations and single-axis turns. The other cases invert in their own way
    // and ignore the sign.
    double const sign = isInverse ? -1.0 : 1.0;
    switch (type) {
    case UsdGeomXformOpType::Translate:
        if (auto t = readVec3(value))
            return GfMatrix4d().SetTranslate(*t * sign);
        return identity;
    case UsdGeomXformOpType::Scale:
        if (auto s = readVec3(value)) {
            if (!isInverse)
                return GfMatrix4d().SetScale(*s);
            // One zero component makes the whole inverse the identity: (2, 0, 4) does not become a
            // partial inverse with 0.5 and 0.25.
            if ((*s)[0] == 0.0 || (*s)[1] == 0.0 || (*s)[2] == 0.0)
                return identity;
            return GfMatrix4d().SetScale(GfVec3d(1.0 / (*s)[0], 1.0 / (*s)[1], 1.0 / (*s)[2]));
        }
        return identity;
    case UsdGeomXformOpType::RotateX:
    case UsdGeomXformOpType::RotateY:
    case UsdGeomXformOpType::RotateZ:
        // The distance from RotateX in the enum is the axis number, 0 to 2, so the three types
        // must stay consecutive and in this order.
        if (auto angle = readScalar(value))
            return UsdGeomAxisRotation(static_cast<int>(type) - static_cast<int>(UsdGeomXformOpType::RotateX),
                                       *angle * sign);
        return identity;
    case UsdGeomXformOpType::Orient:
        if (auto q = readQuat(value)) {
            GfMatrix4d const r = UsdGeomQuatRotation(*q);
            // A rotation's transpose is its inverse.
            return isInverse ? r.GetTranspose() : r;
        }
        return identity;
    case UsdGeomXformOpType::Transform:
        if (value.IsHolding<GfMatrix4d>()) {
            GfMatrix4d const& m = value.UncheckedGet<GfMatrix4d>();
            if (!isInverse)
                return m;
            double det = 0.0;
            GfMatrix4d const inverse = m.GetInverse(&det);
            // Only a determinant of exactly zero counts as singular; a nearly singular matrix is
            // still inverted.
            return det == 0.0 ? identity : inverse;
        }
        return identity;
    default:
        break;
    }
    if (!isThreeAngleRotation(type))
        return identity;
    auto const angles = readVec3(value);
    if (!angles)
        return identity;
    // The angles are given per axis (x, y, z) whatever the order; the order
    // names the axis turned about first.
    GfMatrix4d m(1.0);
    // Each turn is multiplied on the right, so with row vectors the first axis acts first. For
    // rotateXZY with (10, 20, 30) that is 10 degrees about X, 30 about Z, then 20 about Y.
    for (int axis : rotationAxes(type))
        m *= UsdGeomAxisRotation(axis, (*angles)[static_cast<std::size_t>(axis)]);
    // The transpose undoes all three turns in reverse order, which negating the angles alone would
    // not do.
    return isInverse ? m.GetTranspose() : m;
}

} // namespace tq::usd
