/*
 * Builds a GfCamera from a camera prim at one time. GetCamera starts from a default camera and
 * overwrites a setting when its attribute yields a value, with copyFloat doing this for the scalar
 * attributes. The transform comes from a cache created for the same time, so placement and lens
 * values agree.
 */
#include "usd/sdk/usd_geom/usd_geom_camera.h"

#include "usd/sdk/usd_geom/usd_geom_xform_cache.h"

namespace tq::usd {

namespace {

// Reads a float attribute into a GfCamera setter when it has a value.
template <class Setter>
void copyFloat(UsdAttribute const& attr, UsdTimeCode time, GfCamera& camera, Setter set)
{
    float value = 0.0f;
    // The setter runs after a successful read alone; otherwise the initial 0.0 would replace the
    // default, giving for instance a focal length of 0.
    if (attr.IsValid() && attr.Get(&value, time))
        (camera.*set)(value);
}

} // namespace

GfCamera UsdGeomCamera::GetCamera(UsdTimeCode time) const
{
    GfCamera camera;
    if (!*this)
        return camera;
    UsdGeomXformCache cache(time);
    camera.SetTransform(cache.GetLocalToWorldTransform(GetPrim()));

    TfToken projection;
    // Another token, or a failed read, leaves the projection GfCamera was constructed with.
    if (GetProjectionAttr().Get(&projection, time) && projection == "orthographic")
        camera.SetProjection(GfCamera::Orthographic);
    copyFloat(GetHorizontalApertureAttr(), time, camera, &GfCamera::SetHorizontalAperture);
    copyFloat(GetVerticalApertureAttr(), time, camera, &GfCamera::SetVerticalAperture);
    copyFloat(GetHorizontalApertureOffsetAttr(), time, camera, &GfCamera::SetHorizontalApertureOffset);
    copyFloat(GetVerticalApertureOffsetAttr(), time, camera, &GfCamera::SetVerticalApertureOffset);
    copyFloat(GetFocalLengthAttr(), time, camera, &GfCamera::SetFocalLength);
    copyFloat(GetFStopAttr(), time, camera, &GfCamera::SetFStop);
    copyFloat(GetFocusDistanceAttr(), time, camera, &GfCamera::SetFocusDistance);
    GfVec2f clipping;
    if (GetClippingRangeAttr().Get(&clipping, time))
        camera.SetClippingRange(clipping);
    return camera;
}

} // namespace tq::usd
