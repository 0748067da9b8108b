#include "usd/sdk/tf/tf_diagnostic.h"
#include "usd/sdk/usd_geom/usd_geom_imageable.h"

namespace tq::usd {

namespace {

// xformOpOrder is uniform: its value is read at the default time.
VtArray<TfToken> opOrder(UsdAttribute const& attr)
{
    VtArray<TfToken> order;
    if (attr.IsValid())
        attr.Get(&order, UsdTimeCode::Default());
    return order;
}

} // namespace

std::vector<UsdGeomXformOp> UsdGeomXformable::GetOrderedXformOps(bool* resetsXformStack) const
{
    bool resets = false;
    std::vector<UsdGeomXformOp> ops;
    UsdPrim const prim = GetPrim();
    if (prim.IsValid()) {
        VtArray<TfToken> const order = opOrder(GetXformOpOrderAttr());
        ops.reserve(order.size());
        for (TfToken const& entry : order) {
            if (entry == kUsdGeomResetXformStack) {
                resets = true;
                ops.clear();
                continue;
            }
            UsdGeomXformOpName const name = UsdGeomParseXformOpName(entry.GetString());
            // Only an inverted entry names its attribute by another token.
            TfToken const attrName = name.isInverse ? TfToken(name.attributeName) : entry;
            // A name the prim has no attribute of gives an invalid handle, and
            // with it an invalid op.
            UsdAttribute const attr =
                name.type == UsdGeomXformOpType::Invalid ? UsdAttribute() : prim.GetAttribute(attrName);
            UsdGeomXformOp op(attr, name.isInverse);
            if (!op) {
                TfPostWarning("xformOpOrder of " + prim.GetPath().GetString() + " names '" + entry.GetString()
                              + "', which is no transform op of the prim; it is left out");
                continue;
            }
            ops.push_back(std::move(op));
        }
    }
    if (resetsXformStack)
        *resetsXformStack = resets;
    return ops;
}

bool UsdGeomXformable::GetResetXformStack() const
{
    VtArray<TfToken> const order = opOrder(GetXformOpOrderAttr());
    for (TfToken const& entry : order)
        if (entry == kUsdGeomResetXformStack)
            return true;
    return false;
}

GfMatrix4d UsdGeomXformable::GetLocalTransformation(std::vector<UsdGeomXformOp> const& ops, UsdTimeCode time)
{
    // Row vectors: the innermost (last listed) op is the left factor.
    GfMatrix4d m(1.0);
    for (auto it = ops.rbegin(); it != ops.rend(); ++it)
        m *= it->GetOpTransform(time);
    return m;
}

bool UsdGeomXformable::GetLocalTransformation(GfMatrix4d* transform, bool* resetsXformStack, UsdTimeCode time) const
{
    if (!*this) {
        if (resetsXformStack)
            *resetsXformStack = false;
        return false;
    }
    std::vector<UsdGeomXformOp> const ops = GetOrderedXformOps(resetsXformStack);
    if (transform)
        *transform = GetLocalTransformation(ops, time);
    return true;
}

} // namespace tq::usd
