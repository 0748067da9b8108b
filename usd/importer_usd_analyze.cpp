// The analysis of an opened stage and the preparation of the scenes the walk
// works with: the prim count that scales the walk's progress, the embedded
// pre- and post-processing texts, the definitions and working scenes for
// embedded scene text, and the import scope.

#include "usd/importer_usd.h"

#include "usd/importer_usd_util.h"
#include "usd/virtualized_qsa.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/scene_progress.h"

namespace tq::quelt_sdk {

namespace {

// The walk never reaches these prims' subtrees.
bool hiddenFromWalk(usd::UsdPrim const& prim)
{
    return !prim.IsValid() || !prim.IsDefined() || prim.IsAbstract() || !prim.IsActive() || !prim.IsLoaded();
}

// A beauty pass for the scene's settings, the scene naming it.
void bindNewBeautyPass(Scene& scene)
{
    Node const pass = scene.createNode(String("beautyPass"), String(), String());
    scene.settings(true)[String("beautyPass")] = pass;
}

} // namespace

void ImporterUsd::analyzeModel(usd::UsdPrim prim)
{
    if (hiddenFromWalk(prim))
        return;
    // Materials are read where they are bound, subsets with their mesh.
    if (prim.IsA<usd::UsdShadeMaterial>() || prim.IsA<usd::UsdShadeShader>() || prim.IsA<usd::UsdGeomSubset>())
        return;
    if (prim.IsA<usd::UsdGeomPointInstancer>()) {
        // Only what the instancer places is imported: its targets, once per
        // instancer that names them.
        usd::UsdGeomPointInstancer const instancer(prim);
        usd::SdfPathVector targets;
        if (instancer && instancer.GetPrototypesRel().GetTargets(&targets))
            for (usd::SdfPath const& target : targets)
                analyzeModel(stage->GetPrimAtPath(target));
        return;
    }
    if (prim.GetPrototype().IsValid())
        return;
    if (prim.IsA<usd::UsdGeomXform>()) {
        String const name = primName(prim);
        if (name.compareNoCase(String("quelt_preprocess_data")) == 0)
            preprocessQsa.push_back(getQueltQsaAttrText(prim));
        else if (name.compareNoCase(String("quelt_postprocess_data")) == 0)
            postprocessQsa.push_back(getQueltQsaAttrText(prim));
    }
    primCount += 1.0;
    for (usd::UsdPrim const& child : prim.GetChildren())
        analyzeModel(child);
}

ImporterUsd::PreparedScene ImporterUsd::prepareImport(usd::UsdPrim pseudoRoot, std::optional<ImportScope>& scope)
{
    if (progress)
        progress->onProgress(String("USD: Analyze model"), 0.0);
    for (usd::UsdPrim const& prototype : stage->GetPrototypes())
        analyzeModel(prototype);
    analyzeModel(pseudoRoot);

    (void)defsScene.loadDefs(String());
    qsaScene = defsScene.clone();
    bindNewBeautyPass(qsaScene);

    PreparedScene prepared;
    prepared.scene = importIntoScene ? qsaScene : scene;
    prepared.inputPaths = prepared.scene.nodes(String("inputPath"), true);
    parseVirtualizedQsa(prepared.scene, true, preprocessQsa);
    // After the pre-processing, so its texts see no pass made here.
    if (!importIntoScene)
        bindNewBeautyPass(scene);

    scope.emplace(nullptr, stage, xformCache);
    return prepared;
}

} // namespace tq::quelt_sdk
