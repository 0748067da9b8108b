#pragma once

// One transform operation of a prim: an attribute in the "xformOp:"
// namespace whose second name element is the op's type, possibly named
// inverted ("!invert!xformOp:translate:pivot") in the prim's xformOpOrder.

#include "usd/sdk/usd/usd_attribute.h"
#include "usd/sdk/usd_geom/usd_geom_xform_op_math.h"

namespace tq::usd {

class UsdGeomXformOp {
public:
    using Type = UsdGeomXformOpType;

    UsdGeomXformOp() = default;
    // An op on an attribute whose name parses as an op; invalid otherwise.
    explicit UsdGeomXformOp(UsdAttribute const& attr, bool isInverseOp = false);

    explicit operator bool() const { return IsDefined(); }
    bool IsDefined() const { return attr_.IsValid() && type_ != Type::Invalid; }
    UsdAttribute const& GetAttr() const noexcept { return attr_; }
    Type GetOpType() const noexcept { return type_; }
    bool IsInverseOp() const noexcept { return isInverse_; }
    // The attribute's name, "!invert!" in front for an inverse op: the
    // xformOpOrder entry.
    TfToken GetOpName() const;
    std::size_t GetNumTimeSamples() const { return attr_.GetNumTimeSamples(); }
    bool MightBeTimeVarying() const { return attr_.ValueMightBeTimeVarying(); }

    // The op's matrix at a time: the identity when the attribute holds no
    // value there or one of another type.
    GfMatrix4d GetOpTransform(UsdTimeCode time = UsdTimeCode::Default()) const;
    static GfMatrix4d GetOpTransform(Type type, VtValue const& value, bool isInverseOp)
    {
        return UsdGeomXformOpMatrix(type, value, isInverseOp);
    }

private:
    UsdAttribute attr_;
    Type type_ = Type::Invalid;
    bool isInverse_ = false;
};

} // namespace tq::usd
