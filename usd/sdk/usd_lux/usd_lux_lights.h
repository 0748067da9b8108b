/*
 * Gives typed access to the attributes of light prims. A concrete light adds accessors for its own
 * attributes and inherits the common ones, which go through a UsdLuxLightAPI made on the same prim
 * at each call. The two bases share no light class, so code that must take both kinds can work
 * through LightAPI(). Fallback values are not set here but in the light family's schema table,
 * whose property names must match the strings used here.
 */
#pragma once

// The light types: boundable ones (sphere, disk, rectangle, cylinder: lights
// with a shape in the scene) and non-boundable ones (dome, distant: lights at
// infinity). Their bases hand out the LightAPI attributes every light has.

#include "usd/sdk/usd_geom/usd_geom_gprim.h"
#include "usd/sdk/usd_lux/usd_lux_light_api.h"

namespace tq::usd {

// The LightAPI attributes, on the light's own prim.
#define TQ_USD_LUX_LIGHT_ATTRS                                                                          \
    UsdLuxLightAPI LightAPI() const { return UsdLuxLightAPI(GetPrim()); }                               \
    UsdAttribute GetIntensityAttr() const { return LightAPI().GetIntensityAttr(); }                     \
    UsdAttribute GetExposureAttr() const { return LightAPI().GetExposureAttr(); }                       \
    UsdAttribute GetDiffuseAttr() const { return LightAPI().GetDiffuseAttr(); }                         \
    UsdAttribute GetSpecularAttr() const { return LightAPI().GetSpecularAttr(); }                       \
    UsdAttribute GetNormalizeAttr() const { return LightAPI().GetNormalizeAttr(); }                     \
    UsdAttribute GetColorAttr() const { return LightAPI().GetColorAttr(); }                             \
    UsdAttribute GetEnableColorTemperatureAttr() const { return LightAPI().GetEnableColorTemperatureAttr(); } \
    UsdAttribute GetColorTemperatureAttr() const { return LightAPI().GetColorTemperatureAttr(); }

// The shader id, material sync mode and filters have no forwarder on the light itself; reach them
// through LightAPI().
class UsdLuxBoundableLightBase : public UsdGeomBoundable {
    TQ_USD_SCHEMA_CLASS(UsdLuxBoundableLightBase, UsdGeomBoundable, AbstractTyped)
    TQ_USD_LUX_LIGHT_ATTRS
};

// Expands the same accessor macro as the boundable base, so an edit to that macro changes both.
class UsdLuxNonboundableLightBase : public UsdGeomXformable {
    TQ_USD_SCHEMA_CLASS(UsdLuxNonboundableLightBase, UsdGeomXformable, AbstractTyped)
    TQ_USD_LUX_LIGHT_ATTRS
};

#undef TQ_USD_LUX_LIGHT_ATTRS

class UsdLuxDomeLight : public UsdLuxNonboundableLightBase {
    TQ_USD_SCHEMA_CLASS(UsdLuxDomeLight, UsdLuxNonboundableLightBase, ConcreteTyped)
    TQ_USD_SCHEMA_ATTR(GetTextureFileAttr, "inputs:texture:file")
    TQ_USD_SCHEMA_ATTR(GetTextureFormatAttr, "inputs:texture:format")
    TQ_USD_SCHEMA_REL(GetPortalsRel, "portals")
};

// The schema table lists inputs:intensity again for this type with fallback 50000, so the
// inherited GetIntensityAttr() names an attribute whose default differs from LightAPI's 1.
class UsdLuxDistantLight : public UsdLuxNonboundableLightBase {
    TQ_USD_SCHEMA_CLASS(UsdLuxDistantLight, UsdLuxNonboundableLightBase, ConcreteTyped)
    TQ_USD_SCHEMA_ATTR(GetAngleAttr, "inputs:angle")
};

// treatAsPoint is spelled without the "inputs:" prefix that the radius has, and the schema table
// spells it the same way.
class UsdLuxSphereLight : public UsdLuxBoundableLightBase {
    TQ_USD_SCHEMA_CLASS(UsdLuxSphereLight, UsdLuxBoundableLightBase, ConcreteTyped)
    TQ_USD_SCHEMA_ATTR(GetRadiusAttr, "inputs:radius")
    TQ_USD_SCHEMA_ATTR(GetTreatAsPointAttr, "treatAsPoint")
};

class UsdLuxDiskLight : public UsdLuxBoundableLightBase {
    TQ_USD_SCHEMA_CLASS(UsdLuxDiskLight, UsdLuxBoundableLightBase, ConcreteTyped)
    TQ_USD_SCHEMA_ATTR(GetRadiusAttr, "inputs:radius")
};

// Uses the same texture attribute name as the dome light, but declares no texture format.
class UsdLuxRectLight : public UsdLuxBoundableLightBase {
    TQ_USD_SCHEMA_CLASS(UsdLuxRectLight, UsdLuxBoundableLightBase, ConcreteTyped)
    TQ_USD_SCHEMA_ATTR(GetWidthAttr, "inputs:width")
    TQ_USD_SCHEMA_ATTR(GetHeightAttr, "inputs:height")
    TQ_USD_SCHEMA_ATTR(GetTextureFileAttr, "inputs:texture:file")
};

// The radius is declared separately here, on the sphere and on the disk, so it cannot be asked of
// a UsdLuxBoundableLightBase.
class UsdLuxCylinderLight : public UsdLuxBoundableLightBase {
    TQ_USD_SCHEMA_CLASS(UsdLuxCylinderLight, UsdLuxBoundableLightBase, ConcreteTyped)
    TQ_USD_SCHEMA_ATTR(GetLengthAttr, "inputs:length")
    TQ_USD_SCHEMA_ATTR(GetRadiusAttr, "inputs:radius")
    TQ_USD_SCHEMA_ATTR(GetTreatAsLineAttr, "treatAsLine")
};

} // namespace tq::usd
