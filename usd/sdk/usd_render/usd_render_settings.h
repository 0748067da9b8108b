#pragma once

// Render settings: what the stage says about rendering it. A settings prim
// (and every render product it names) carries the image resolution, pixel
// aspect, aspect-ratio conform policy, depth-of-field switch and camera; the
// settings prim adds its products and the material-binding purposes to
// resolve. The root layer's "renderSettingsPrimPath" names the stage's
// settings.

#include "usd/sdk/usd_geom/usd_geom_schema_class.h"

namespace tq::usd {

class UsdRenderSettingsBase : public UsdTyped {
    TQ_USD_SCHEMA_CLASS(UsdRenderSettingsBase, UsdTyped, AbstractTyped)
    TQ_USD_SCHEMA_ATTR(GetResolutionAttr, "resolution")
    TQ_USD_SCHEMA_ATTR(GetPixelAspectRatioAttr, "pixelAspectRatio")
    TQ_USD_SCHEMA_ATTR(GetAspectRatioConformPolicyAttr, "aspectRatioConformPolicy")
    TQ_USD_SCHEMA_ATTR(GetDisableDepthOfFieldAttr, "disableDepthOfField")
    TQ_USD_SCHEMA_REL(GetCameraRel, "camera")
};

class UsdRenderSettings : public UsdRenderSettingsBase {
    TQ_USD_SCHEMA_CLASS(UsdRenderSettings, UsdRenderSettingsBase, ConcreteTyped)
    TQ_USD_SCHEMA_REL(GetProductsRel, "products")
    TQ_USD_SCHEMA_ATTR(GetIncludedPurposesAttr, "includedPurposes")
    TQ_USD_SCHEMA_ATTR(GetMaterialBindingPurposesAttr, "materialBindingPurposes")

    // The prim the root layer's "renderSettingsPrimPath" names; invalid when
    // it names none or a prim of another type.
    static UsdRenderSettings GetStageRenderSettings(UsdStagePtr const& stage);
};

class UsdRenderProduct : public UsdRenderSettingsBase {
    TQ_USD_SCHEMA_CLASS(UsdRenderProduct, UsdRenderSettingsBase, ConcreteTyped)
    TQ_USD_SCHEMA_ATTR(GetProductTypeAttr, "productType")
    TQ_USD_SCHEMA_ATTR(GetProductNameAttr, "productName")
};

} // namespace tq::usd
