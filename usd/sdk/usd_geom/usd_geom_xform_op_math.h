#pragma once

// The matrices of transform operations, as free functions over values, so the
// transform cache and the schema share one set. Matrices follow the layer's
// convention: points are row vectors, p' = p * M, and an ordered op list
// [a, b, c] (outermost first) makes the local matrix C * B * A, which applies
// the innermost op c first.

#include "usd/sdk/gf/gf_matrix.h"
#include "usd/sdk/gf/gf_quat.h"
#include "usd/sdk/tf/tf_token.h"
#include "usd/sdk/vt/vt_value.h"

#include <string_view>

namespace tq::usd {

enum class UsdGeomXformOpType {
    Invalid,
    Translate,
    Scale,
    RotateX,
    RotateY,
    RotateZ,
    RotateXYZ,
    RotateXZY,
    RotateYXZ,
    RotateYZX,
    RotateZXY,
    RotateZYX,
    Orient,
    Transform,
};

// "translate", "rotateXYZ", ...; the empty token for Invalid.
TfToken UsdGeomXformOpTypeToken(UsdGeomXformOpType type);
UsdGeomXformOpType UsdGeomXformOpTypeFromToken(std::string_view name);

// An entry of xformOpOrder, taken apart: "!invert!xformOp:rotateZ:spin" names
// the attribute "xformOp:rotateZ:spin" of type RotateZ and inverts it. An
// entry that is no op ("!resetXformStack!", a name outside the namespace or
// of an unknown type) gives type Invalid.
struct UsdGeomXformOpName {
    UsdGeomXformOpType type = UsdGeomXformOpType::Invalid;
    std::string_view attributeName; // without the "!invert!" prefix
    std::string_view suffix;        // what follows "xformOp:<type>:", may be empty
    bool isInverse = false;
};
UsdGeomXformOpName UsdGeomParseXformOpName(std::string_view entry) noexcept;

inline constexpr std::string_view kUsdGeomXformOpPrefix = "xformOp:";
inline constexpr std::string_view kUsdGeomInvertPrefix = "!invert!";
inline constexpr std::string_view kUsdGeomResetXformStack = "!resetXformStack!";

// Rotation by `degrees` about one principal axis (0 = X, 1 = Y, 2 = Z),
// counter-clockwise when seen from the positive axis.
GfMatrix4d UsdGeomAxisRotation(int axis, double degrees) noexcept;
// The rotation of a quaternion, normalised first (a zero quaternion rotates
// nothing).
GfMatrix4d UsdGeomQuatRotation(GfQuatd const& q) noexcept;

// The matrix of one op from its value. A value of a type the op does not take
// (or none) gives the identity, as an op that cannot be read contributes
// nothing. Inverse ops invert exactly where the kind allows (negated
// translation and angles, reciprocal scales); a singular scale or matrix
// has no inverse and gives the identity.
GfMatrix4d UsdGeomXformOpMatrix(UsdGeomXformOpType type, VtValue const& value, bool isInverse);

} // namespace tq::usd
