/*
 * Checks the functions that turn a transform op's type and value into a 4x4 matrix, and that split
 * op order entries into their parts. The first test compares matrices with literals worked out by
 * hand. The later tests build on it: three-angle orders are compared with products of single-axis
 * results, and inverses are multiplied with their forward matrix. Matrices follow the row-vector
 * convention, with translation in the last row and the first op applied standing as the left
 * factor.
 */
#include "usd/sdk/usd_geom/usd_geom_xform_op_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tq::usd {
namespace {

// Default tolerance, for results computed wholly in double precision or expected to be exactly the
// identity. Tests that feed float or half values pass a looser one.
constexpr double kTol = 1e-12;

// Compares element by element and names the flat index on failure. For example, a wrong X
// translation shows up as element 12, the first entry of the last row.
void expectNear(GfMatrix4d const& a, GfMatrix4d const& b, double tol = kTol)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.data()[i], b.data()[i], tol) << "element " << i;
}

// Taking a reference to a 4x4 array lets the tables pass nested braces directly. Entries left out
// of a row would be filled with zeros rather than rejected, so write out all sixteen.
GfMatrix4d rows(double const (&r)[4][4])
{
    return GfMatrix4d(r);
}

// Also covers the value types an op accepts: the same op is given double, float or half vectors,
// and both quaternion precisions. The (2, 0, 0, 2) quaternion has to be normalised to come out as
// the same quarter turn as (s, 0, 0, s).
TEST(UsdGeomXformOpMath, EveryKindAgainstHandComputedMatrices)
{
    using T = UsdGeomXformOpType;
    struct Case {
        char const* what;
        T type;
        VtValue value;
        GfMatrix4d expected;
    };
    // Cosine and sine of 45 degrees, the half angle of a quarter turn. The quaternion's real part
    // comes first, so (s, 0, 0, s) turns by 90 degrees about Z.
    double const s = std::sqrt(0.5);
    Case const cases[] = {
        {"translate", T::Translate, VtValue(GfVec3d(1, 2, 3)),
         rows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}})},
        {"translate float", T::Translate, VtValue(GfVec3f(1, 2, 3)),
         rows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}})},
        {"scale half", T::Scale, VtValue(GfVec3h(GfHalf(2.0f), GfHalf(3.0f), GfHalf(4.0f))),
         rows({{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1}})},
        // A quarter turn about Z sends X to Y and Y to -X.
        {"rotateZ", T::RotateZ, VtValue(90.0), rows({{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}})},
        {"rotateX float", T::RotateX, VtValue(90.0f),
         rows({{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}})},
        {"rotateY", T::RotateY, VtValue(90.0), rows({{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}})},
        // X first (Y -> Z, Z -> -Y), then Y (Z -> X, X -> -Z).
        {"rotateXYZ", T::RotateXYZ, VtValue(GfVec3f(90, 90, 0)),
         rows({{0, 0, -1, 0}, {1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}})},
        // Y first (X -> -Z), then X (-Z -> Y).
        {"rotateZYX", T::RotateZYX, VtValue(GfVec3d(90, 90, 0)),
         rows({{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}})},
        {"orient", T::Orient, VtValue(GfQuatd(s, 0, 0, s)),
         rows({{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}})},
        {"orient not unit", T::Orient, VtValue(GfQuatf(2, 0, 0, 2)),
         rows({{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}})},
        {"transform", T::Transform, VtValue(rows({{0, 2, 0, 0}, {-2, 0, 0, 0}, {0, 0, 2, 0}, {5, 6, 7, 1}})),
         rows({{0, 2, 0, 0}, {-2, 0, 0, 0}, {0, 0, 2, 0}, {5, 6, 7, 1}})},
        // Values an op does not take contribute nothing.
        {"translate of a double", T::Translate, VtValue(1.0), GfMatrix4d(1.0)},
        {"transform of floats", T::Transform, VtValue(GfVec3f(1, 2, 3)), GfMatrix4d(1.0)},
        {"no value", T::RotateZ, VtValue(), GfMatrix4d(1.0)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // The last argument asks for the forward matrix, not the inverse.
        expectNear(UsdGeomXformOpMatrix(c.type, c.value, false), c.expected, 1e-6);
    }
}

TEST(UsdGeomXformOpMath, ThreeAngleOrdersTurnAboutTheirFirstAxisFirst)
{
    using T = UsdGeomXformOpType;
    // Three different angles, none a multiple of 90, so that swapping two axes or two angles
    // changes the matrix.
    GfVec3d const angles(30, 45, 60);
    struct Order {
        T type;
        int axes[3];
    };
    // Axis indices in the order the turns are applied, with 0 for X, 1 for Y and 2 for Z.
    Order const orders[] = {{T::RotateXYZ, {0, 1, 2}}, {T::RotateXZY, {0, 2, 1}}, {T::RotateYXZ, {1, 0, 2}},
                            {T::RotateYZX, {1, 2, 0}}, {T::RotateZXY, {2, 0, 1}}, {T::RotateZYX, {2, 1, 0}}};
    T const single[] = {T::RotateX, T::RotateY, T::RotateZ};
    for (Order const& o : orders) {
        SCOPED_TRACE(UsdGeomXformOpTypeToken(o.type).GetString());
        // Row vectors: the op applied first is the left factor.
        GfMatrix4d expected(1.0);
        // The angle is picked by axis, not by position in the order. RotateZXY thus multiplies Z
        // by 60, X by 30 and Y by 45 degrees, in that order.
        for (int axis : o.axes)
            expected *= UsdGeomXformOpMatrix(single[axis], VtValue(angles[static_cast<std::size_t>(axis)]), false);
        expectNear(UsdGeomXformOpMatrix(o.type, VtValue(angles), false), expected);
    }
}

TEST(UsdGeomXformOpMath, InverseOpsUndoTheirOp)
{
    using T = UsdGeomXformOpType;
    struct Case {
        T type;
        VtValue value;
    };
    // Give each op a value type it takes, because an unaccepted value yields the identity both
    // ways and the product would prove nothing. The Transform matrix has determinant 2 and shears,
    // so its transpose would not pass for its inverse.
    Case const cases[] = {
        {T::Translate, VtValue(GfVec3d(1, -2, 3))},
        {T::Scale, VtValue(GfVec3f(2, 4, 0.5f))},
        {T::RotateY, VtValue(37.0)},
        {T::RotateYZX, VtValue(GfVec3f(10, 20, 30))},
        {T::Orient, VtValue(GfQuatd(0.3, 0.1, -0.5, 0.7))},
        {T::Transform, VtValue(rows({{1, 2, 0, 0}, {0, 1, 0, 0}, {0, 3, 2, 0}, {4, 5, 6, 1}}))},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(UsdGeomXformOpTypeToken(c.type).GetString());
        GfMatrix4d const forward = UsdGeomXformOpMatrix(c.type, c.value, false);
        GfMatrix4d const inverse = UsdGeomXformOpMatrix(c.type, c.value, true);
        expectNear(forward * inverse, GfMatrix4d(1.0), 1e-9);
    }
    // Singular ops have no inverse: they contribute nothing rather than
    // infinities.
    expectNear(UsdGeomXformOpMatrix(T::Scale, VtValue(GfVec3d(1, 0, 1)), true), GfMatrix4d(1.0));
    expectNear(UsdGeomXformOpMatrix(T::Transform, VtValue(GfMatrix4d()), true), GfMatrix4d(1.0));
}

TEST(UsdGeomXformOpMath, ParsesOpOrderEntries)
{
    // The inversion prefix sets the flag and is dropped from the attribute name, while the suffix
    // is what follows the op type.
    UsdGeomXformOpName const inverse = UsdGeomParseXformOpName("!invert!xformOp:rotateZ:spin");
    EXPECT_EQ(inverse.type, UsdGeomXformOpType::RotateZ);
    EXPECT_TRUE(inverse.isInverse);
    EXPECT_EQ(inverse.attributeName, "xformOp:rotateZ:spin");
    EXPECT_EQ(inverse.suffix, "spin");

    UsdGeomXformOpName const plain = UsdGeomParseXformOpName("xformOp:transform");
    EXPECT_EQ(plain.type, UsdGeomXformOpType::Transform);
    EXPECT_FALSE(plain.isInverse);
    EXPECT_EQ(plain.suffix, "");
    // Only the first name after the namespace is the op type, so further colons stay in the
    // suffix.
    EXPECT_EQ(UsdGeomParseXformOpName("xformOp:translate:a:b").suffix, "a:b");

    // Covers the reset marker, an unknown type, an empty type, a missing namespace, a bare
    // inversion prefix and an empty entry.
    for (char const* notAnOp : {"!resetXformStack!", "xformOp:shear", "xformOp:", "translate", "!invert!", ""})
        EXPECT_EQ(UsdGeomParseXformOpName(notAnOp).type, UsdGeomXformOpType::Invalid) << notAnOp;
    EXPECT_EQ(UsdGeomXformOpTypeFromToken("rotateZXY"), UsdGeomXformOpType::RotateZXY);
    EXPECT_EQ(UsdGeomXformOpTypeToken(UsdGeomXformOpType::Orient), TfToken("orient"));
}

} // namespace
} // namespace tq::usd
