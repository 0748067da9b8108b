// What the stage says about rendering it, read once before the prims are:
// the camera reader takes resolution and camera from it, the walk and the
// mesh reader the order in which material-binding purposes are tried.

#include "usd/importer_usd.h"

#include "usd/importer_usd_util.h"

namespace tq::quelt_sdk {

void ImporterUsd::readRenderSettings()
{
    renderSettings = usd::UsdRenderSettings::GetStageRenderSettings(stage);
    if (!renderSettings) {
        materialBindingPurposes = StringVector{String("full"), String("preview"), String()};
        renderCameraPaths.clear();
        return;
    }

    // An unauthored attribute reads as the schema's fallback.
    usd::VtArray<usd::TfToken> purposes;
    usd::UsdAttribute const purposesAttr = renderSettings.GetMaterialBindingPurposesAttr();
    if (!purposesAttr.IsValid() || !purposesAttr.Get(&purposes, timeCode))
        purposes = usd::VtArray<usd::TfToken>();
    for (usd::TfToken const& purpose : purposes)
        materialBindingPurposes.push_back(String(purpose.GetString().c_str(), purpose.GetString().size()));
    if (materialBindingPurposes.empty()) {
        materialBindingPurposes.push_back(String("preview"));
        materialBindingPurposes.push_back(String("full"));
    }
    // The all-purpose binding is always the last resort.
    if (!materialBindingPurposes.back().isEmpty())
        materialBindingPurposes.push_back(String());

    usd::SdfPathVector products;
    usd::UsdRelationship const productsRel = renderSettings.GetProductsRel();
    if (productsRel.IsValid() && productsRel.GetTargets(&products)) {
        for (usd::SdfPath const& target : products) {
            usd::UsdPrim const prim = stage->GetPrimAtPath(target);
            if (prim.IsValid())
                renderProducts.emplace_back(prim);
        }
    }

    // Only the first product's cameras count; a product that names none
    // renders through the settings' own camera, as do settings without
    // products.
    usd::SdfPathVector cameras;
    if (!renderProducts.empty()) {
        usd::UsdRelationship const cameraRel = renderProducts.front().GetCameraRel();
        if (cameraRel.IsValid())
            cameraRel.GetTargets(&cameras);
    }
    if (cameras.empty()) {
        usd::UsdRelationship const cameraRel = renderSettings.GetCameraRel();
        if (cameraRel.IsValid())
            cameraRel.GetTargets(&cameras);
    }
    for (usd::SdfPath const& camera : cameras) {
        String const nodePath = getPrimPath(rootId, camera);
        if (!nodePath.isEmpty())
            renderCameraPaths.push_back(nodePath);
    }
}

} // namespace tq::quelt_sdk
