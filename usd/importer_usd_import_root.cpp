// What the import hangs the stage's content on: the per-stage state set back,
// the render settings, the root "xform" named after the file, the stage's up
// axis, units and default prim, and the root transform that carries a Y-up
// stage into the scene's Z-up frame at the stage's scale.

#include "usd/importer_usd.h"

#include "core/math/tq_matrix_ops.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/scene_progress.h"

#include <cmath>

namespace tq::quelt_sdk {

namespace {

// The double-precision cosine of the double nearest a quarter turn: what a
// rotation built from the angle holds where its cosine terms are. Kept rather
// than rounded to 0, so a transform made here equals one built by angle.
constexpr double cosQuarterTurn = 6.123233995736766e-17;

// A quarter turn about +x: the stage's +y (its up) becomes the scene's +z,
// its +z the scene's -y.
math::Mat4d yUpToZUp()
{
    math::Mat4d r = math::Mat4d::identity;
    r.m[5] = cosQuarterTurn;
    r.m[6] = 1.0;
    r.m[9] = -1.0;
    r.m[10] = cosQuarterTurn;
    return r;
}

math::Mat4d uniformScale(double s)
{
    math::Mat4d m = math::Mat4d::identity;
    m.m[0] = s;
    m.m[5] = s;
    m.m[10] = s;
    return m;
}

} // namespace

void ImporterUsd::readStageFrame()
{
    if (progress)
        progress->onProgress(String("USD: flatten model"), 0.0);
    // The composed stage serves every later phase as it is: a flattened
    // layer would be read by nothing, so none is made.
    timeCode = usd::UsdTimeCode::EarliestTime();
    metersPerUnit = 1.0;
    upAxis = "Z";
    blenderGenerated = false;
    defaultPrim = usd::UsdPrim();

    readRenderSettings();

    // Named after the file given, which for an archive is the archive.
    String const fileName = path.file(true);
    root = scene.createNode(String("xform"), fileName.toSimpleCID(String("unnamed")), fileName);
    rootId = root.id();

    std::string const& axis = usd::UsdGeomGetStageUpAxis(stage).GetString();
    upAxis = String(axis.c_str(), axis.size()).trim(true, true);
    metersPerUnit = usd::UsdGeomGetStageMetersPerUnit(stage);
    defaultPrim = stage->GetDefaultPrim();
    // A stage that states where its animation starts is shown there, as a
    // viewer opens it; attributes with only time samples then read that
    // frame rather than the earliest sample.
    usd::VtValue start;
    usd::SdfLayerHandle const rootLayer = stage->GetRootLayer();
    if (rootLayer && rootLayer->HasField(usd::SdfPath::AbsoluteRootPath(), usd::SdfFieldKeys->StartTimeCode, &start)
        && start.IsHolding<double>() && std::isfinite(start.UncheckedGet<double>()))
        timeCode = usd::UsdTimeCode(start.UncheckedGet<double>());
    if (xformCache)
        xformCache->SetTime(timeCode);
}

void ImporterUsd::applyRootTransform()
{
    if (defaultPrim.IsValid()) {
        usd::VtValue generated = defaultPrim.GetCustomDataByKey(usd::TfToken("Blender:generated"));
        if (generated.CanCast<int>()) {
            generated.Cast<int>();
            blenderGenerated = generated.IsHolding<int>() && generated.UncheckedGet<int>() == 1;
        }
    }

    // Units as the stage states them, unchecked: a damaged value shows in
    // the scene rather than being silently replaced.
    math::Mat4d m = math::Mat4d::identity;
    if (yIsUp())
        m = m * yUpToZUp();
    m = m * uniformScale(metersPerUnit);
    root[String("steps")][0ull][String("xform")] = m;
}

} // namespace tq::quelt_sdk
