#pragma once

// The light and shaping API schemas. Every light type has LightAPI built in
// (its attributes live in the "inputs:" namespace, so shading networks can
// drive them); ShapingAPI (cone, focus, IES profile) counts only where a prim
// applies it.

#include "usd/sdk/usd_geom/usd_geom_schema_class.h"

namespace tq::usd {

class UsdLuxLightAPI : public UsdAPISchemaBase {
    TQ_USD_SCHEMA_CLASS(UsdLuxLightAPI, UsdAPISchemaBase, SingleApplyAPI)
    TQ_USD_SCHEMA_ATTR(GetShaderIdAttr, "light:shaderId")
    TQ_USD_SCHEMA_ATTR(GetMaterialSyncModeAttr, "light:materialSyncMode")
    TQ_USD_SCHEMA_ATTR(GetIntensityAttr, "inputs:intensity")
    TQ_USD_SCHEMA_ATTR(GetExposureAttr, "inputs:exposure")
    TQ_USD_SCHEMA_ATTR(GetDiffuseAttr, "inputs:diffuse")
    TQ_USD_SCHEMA_ATTR(GetSpecularAttr, "inputs:specular")
    TQ_USD_SCHEMA_ATTR(GetNormalizeAttr, "inputs:normalize")
    TQ_USD_SCHEMA_ATTR(GetColorAttr, "inputs:color")
    TQ_USD_SCHEMA_ATTR(GetEnableColorTemperatureAttr, "inputs:enableColorTemperature")
    TQ_USD_SCHEMA_ATTR(GetColorTemperatureAttr, "inputs:colorTemperature")
    TQ_USD_SCHEMA_REL(GetFiltersRel, "light:filters")
};

class UsdLuxShapingAPI : public UsdAPISchemaBase {
    TQ_USD_SCHEMA_CLASS(UsdLuxShapingAPI, UsdAPISchemaBase, SingleApplyAPI)
    TQ_USD_SCHEMA_ATTR(GetShapingFocusAttr, "inputs:shaping:focus")
    TQ_USD_SCHEMA_ATTR(GetShapingFocusTintAttr, "inputs:shaping:focusTint")
    TQ_USD_SCHEMA_ATTR(GetShapingConeAngleAttr, "inputs:shaping:cone:angle")
    TQ_USD_SCHEMA_ATTR(GetShapingConeSoftnessAttr, "inputs:shaping:cone:softness")
    TQ_USD_SCHEMA_ATTR(GetShapingIesFileAttr, "inputs:shaping:ies:file")
    TQ_USD_SCHEMA_ATTR(GetShapingIesAngleScaleAttr, "inputs:shaping:ies:angleScale")
    TQ_USD_SCHEMA_ATTR(GetShapingIesNormalizeAttr, "inputs:shaping:ies:normalize")
};

} // namespace tq::usd
