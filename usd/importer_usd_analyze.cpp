// The analysis of an opened stage and the preparation of the scenes the walk
// works with: the prim count that scales the walk's progress, the embedded
// pre- and post-processing texts, the definitions and working scenes for
// embedded scene text, and the import scope.

#include "usd/importer_usd.h"

#include "usd/importer_usd_util.h"
#include "usd/virtualized_qsa.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/scene_progress.h"

#include <algorithm>
#include <vector>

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

bool underWay(std::vector<usd::SdfPath> const& analysing, usd::SdfPath const& path)
{
    return std::find(analysing.begin(), analysing.end(), path) != analysing.end();
}

// analysing holds the paths of the prims whose subtrees are being analysed,
// outermost first. An instancer naming one of them (itself, an ancestor, or
// a prototype that names itself again through an instancer inside it)
// would be entered without end; the walk leaves such a target out, so the
// analysis counts nothing for it either.
void analyzeSubtree(ImporterUsd& importer, usd::UsdPrim const& prim, std::vector<usd::SdfPath>& analysing)
{
    if (hiddenFromWalk(prim))
        return;
    // Materials are read where they are bound, subsets with their mesh.
    if (prim.IsA<usd::UsdShadeMaterial>() || prim.IsA<usd::UsdShadeShader>() || prim.IsA<usd::UsdGeomSubset>())
        return;
    analysing.push_back(prim.GetPath());
    if (prim.IsA<usd::UsdGeomPointInstancer>()) {
        // Only what the instancer places is imported: its targets, once per
        // instancer that names them.
        usd::UsdGeomPointInstancer const instancer(prim);
        usd::SdfPathVector targets;
        if (instancer && instancer.GetPrototypesRel().GetTargets(&targets))
            for (usd::SdfPath const& target : targets)
                if (!underWay(analysing, target))
                    analyzeSubtree(importer, importer.stage->GetPrimAtPath(target), analysing);
    } else if (!prim.GetPrototype().IsValid()) {
        if (prim.IsA<usd::UsdGeomXform>()) {
            String const name = primName(prim);
            if (name.compareNoCase(String("quelt_preprocess_data")) == 0)
                importer.preprocessQsa.push_back(getQueltQsaAttrText(prim));
            else if (name.compareNoCase(String("quelt_postprocess_data")) == 0)
                importer.postprocessQsa.push_back(getQueltQsaAttrText(prim));
        }
        importer.primCount += 1.0;
        for (usd::UsdPrim const& child : prim.GetChildren())
            analyzeSubtree(importer, child, analysing);
    }
    analysing.pop_back();
}

} // namespace

void ImporterUsd::analyzeModel(usd::UsdPrim prim)
{
    std::vector<usd::SdfPath> analysing;
    analyzeSubtree(*this, prim, analysing);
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
