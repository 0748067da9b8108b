/*
 * Reads the interpolation of a point-based prim's normals; an invalid attribute, missing metadata
 * and an empty token all end in "vertex".
 */
#include "usd/sdk/usd_geom/usd_geom_gprim.h"

namespace tq::usd {

TfToken UsdGeomPointBased::GetNormalsInterpolation() const
{
    static TfToken const key("interpolation");
    static TfToken const vertex("vertex");
    TfToken interpolation;
    UsdAttribute const normals = GetNormalsAttr();
    if (normals.IsValid() && normals.GetMetadata(key, &interpolation) && !interpolation.IsEmpty())
        return interpolation;
    return vertex;
}

} // namespace tq::usd
