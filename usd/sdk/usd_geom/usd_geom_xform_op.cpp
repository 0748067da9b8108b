/*
 * Ties an attribute to the op type parsed from its name and turns its value at a given time into a
 * matrix. Whether the op is inverted comes from the caller, not from the attribute.
 */
#include "usd/sdk/usd_geom/usd_geom_xform_op.h"

#include <string>

namespace tq::usd {

UsdGeomXformOp::UsdGeomXformOp(UsdAttribute const& attr, bool isInverseOp) : attr_(attr), isInverse_(isInverseOp)
{
    if (!attr_.IsValid())
        return;
    TfToken const name = attr_.GetName();
    UsdGeomXformOpName const parsed = UsdGeomParseXformOpName(name.GetString());
    // The attribute's own name never carries the inversion marker.
    if (!parsed.isInverse)
        type_ = parsed.type;
}

TfToken UsdGeomXformOp::GetOpName() const
{
    TfToken const name = attr_.GetName();
    if (!isInverse_)
        return name;
    return TfToken(std::string(kUsdGeomInvertPrefix) + name.GetString());
}

GfMatrix4d UsdGeomXformOp::GetOpTransform(UsdTimeCode time) const
{
    if (!IsDefined())
        return GfMatrix4d(1.0);
    // Read untyped, because the matrix code accepts several precisions and checks the held type
    // itself.
    VtValue value;
    if (!attr_.Get(&value, time))
        return GfMatrix4d(1.0);
    return UsdGeomXformOpMatrix(type_, value, isInverse_);
}

} // namespace tq::usd
