#pragma once

// The roots of the geometry schemas: Imageable (visibility, purpose),
// Xformable (an ordered list of transform ops), and the two concrete
// grouping types Xform and Scope.

#include "usd/sdk/usd_geom/usd_geom_schema_class.h"
#include "usd/sdk/usd_geom/usd_geom_xform_op.h"

#include <vector>

namespace tq::usd {

class UsdGeomImageable : public UsdTyped {
    TQ_USD_SCHEMA_CLASS(UsdGeomImageable, UsdTyped, AbstractTyped)
    TQ_USD_SCHEMA_ATTR(GetVisibilityAttr, "visibility")
    TQ_USD_SCHEMA_ATTR(GetPurposeAttr, "purpose")
    TQ_USD_SCHEMA_REL(GetProxyPrimRel, "proxyPrim")
};

class UsdGeomXformable : public UsdGeomImageable {
    TQ_USD_SCHEMA_CLASS(UsdGeomXformable, UsdGeomImageable, AbstractTyped)
    TQ_USD_SCHEMA_ATTR(GetXformOpOrderAttr, "xformOpOrder")

    // The ops xformOpOrder names, outermost first. A "!resetXformStack!"
    // entry drops the ops before it and sets *resetsXformStack; an entry
    // naming no op attribute of the prim is skipped with a warning.
    std::vector<UsdGeomXformOp> GetOrderedXformOps(bool* resetsXformStack) const;
    bool GetResetXformStack() const;

    // The product of the ordered ops at `time` (the innermost applied
    // first); the identity for a prim without ops. False on an invalid
    // schema object.
    bool GetLocalTransformation(GfMatrix4d* transform, bool* resetsXformStack,
                                UsdTimeCode time = UsdTimeCode::Default()) const;
    static GfMatrix4d GetLocalTransformation(std::vector<UsdGeomXformOp> const& ops,
                                             UsdTimeCode time = UsdTimeCode::Default());
};

class UsdGeomXform : public UsdGeomXformable {
    TQ_USD_SCHEMA_CLASS(UsdGeomXform, UsdGeomXformable, ConcreteTyped)
};

class UsdGeomScope : public UsdGeomImageable {
    TQ_USD_SCHEMA_CLASS(UsdGeomScope, UsdGeomImageable, ConcreteTyped)
};

} // namespace tq::usd
