#pragma once

// A camera prim: film back, lens and clipping, read together into a GfCamera.

#include "usd/sdk/gf/gf_camera.h"
#include "usd/sdk/usd_geom/usd_geom_imageable.h"

namespace tq::usd {

class UsdGeomCamera : public UsdGeomXformable {
    TQ_USD_SCHEMA_CLASS(UsdGeomCamera, UsdGeomXformable, ConcreteTyped)
    TQ_USD_SCHEMA_ATTR(GetProjectionAttr, "projection")
    TQ_USD_SCHEMA_ATTR(GetHorizontalApertureAttr, "horizontalAperture")
    TQ_USD_SCHEMA_ATTR(GetVerticalApertureAttr, "verticalAperture")
    TQ_USD_SCHEMA_ATTR(GetHorizontalApertureOffsetAttr, "horizontalApertureOffset")
    TQ_USD_SCHEMA_ATTR(GetVerticalApertureOffsetAttr, "verticalApertureOffset")
    TQ_USD_SCHEMA_ATTR(GetFocalLengthAttr, "focalLength")
    TQ_USD_SCHEMA_ATTR(GetClippingRangeAttr, "clippingRange")
    TQ_USD_SCHEMA_ATTR(GetClippingPlanesAttr, "clippingPlanes")
    TQ_USD_SCHEMA_ATTR(GetFStopAttr, "fStop")
    TQ_USD_SCHEMA_ATTR(GetFocusDistanceAttr, "focusDistance")
    TQ_USD_SCHEMA_ATTR(GetStereoRoleAttr, "stereoRole")
    TQ_USD_SCHEMA_ATTR(GetShutterOpenAttr, "shutter:open")
    TQ_USD_SCHEMA_ATTR(GetShutterCloseAttr, "shutter:close")
    TQ_USD_SCHEMA_ATTR(GetExposureAttr, "exposure")

    // The camera at `time`: its values copied unchanged (a value that cannot
    // be read keeps GfCamera's default), "orthographic" projection or else
    // perspective, and its local-to-world transform.
    GfCamera GetCamera(UsdTimeCode time = UsdTimeCode::Default()) const;
};

} // namespace tq::usd
