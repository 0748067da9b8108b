// The analysis of an opened stage and the preparation of the scenes the walk
// works with: the prim count that scales the walk's progress, the embedded
// pre- and post-processing texts, the definitions and working scenes for
// embedded scene text, and the import scope.

#include "usd/importer_usd.h"

#include "usd/importer_usd_util.h"
#include "usd/virtualized_qsa.h"

#include "core/system/tq_logging.h"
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

// A scene text of a marker met once more along another chain of instancers:
// kept as often as it is met, up to a bound, since a hostile stage's chains
// can be numbered in the millions.
constexpr std::size_t kMostProcessingTexts = 10'000;

void keepText(ImporterUsd& importer, StringVector& texts, String const& text)
{
    if (texts.size() < kMostProcessingTexts) {
        texts.push_back(text);
        return;
    }
    if (importer.processingTextsCut)
        return;
    importer.processingTextsCut = true;
    logError("USD: More than %zu pre- or post-processing texts are met along the stage's instancers; the rest are "
             "left out.",
             kMostProcessingTexts);
}

void analyzeSubtree(ImporterUsd& importer, usd::UsdPrim const& prim);

// An instancer's target, or what another chain of instancers reaching it
// counted and gathered (see prototype_routes.h): the analysis counts and
// gathers it again for each chain, as the walk walks it for each.
void analyzePrototype(ImporterUsd& importer, usd::UsdPrim const& prototype, usd::UsdPrim const& instancer)
{
    PrototypeWalks<ImporterUsd::AnalysedPrototype>& walks = importer.analysedPrototypes;
    usd::SdfPath const path = prototype.GetPath();
    auto const anyChain = [](ImporterUsd::AnalysedPrototype const&) { return true; };
    if (ImporterUsd::AnalysedPrototype const* made = walks.find(path, importer.primsUnderAnalysis, anyChain)) {
        importer.primCount += made->prims;
        for (String const& text : made->preprocess)
            keepText(importer, importer.preprocessQsa, text);
        for (String const& text : made->postprocess)
            keepText(importer, importer.postprocessQsa, text);
        return;
    }
    if (!walks.mayBegin()) {
        reportPrototypeBound(importer.prototypeBoundReported, walks.tooDeep(), instancer.GetPath().GetText());
        return;
    }
    walks.recorder.open();
    double const countedBefore = importer.primCount;
    std::size_t const preBefore = importer.preprocessQsa.size();
    std::size_t const postBefore = importer.postprocessQsa.size();
    analyzeSubtree(importer, prototype);
    ImporterUsd::AnalysedPrototype made;
    made.prims = importer.primCount - countedBefore;
    for (std::size_t i = preBefore; i < importer.preprocessQsa.size(); ++i)
        made.preprocess.push_back(importer.preprocessQsa[i]);
    for (std::size_t i = postBefore; i < importer.postprocessQsa.size(); ++i)
        made.postprocess.push_back(importer.postprocessQsa[i]);
    walks.close(path, importer.primsUnderAnalysis, std::move(made));
}

// primsUnderAnalysis holds the paths of the prims whose subtrees are being
// analysed, outermost first. An instancer naming one of them (itself, an
// ancestor, or a prototype that names itself again through an instancer
// inside it) would be entered without end; the walk leaves such a target
// out, so the analysis counts nothing for it either.
void analyzeSubtree(ImporterUsd& importer, usd::UsdPrim const& prim)
{
    if (hiddenFromWalk(prim))
        return;
    // Materials are read where they are bound, subsets with their mesh.
    if (prim.IsA<usd::UsdShadeMaterial>() || prim.IsA<usd::UsdShadeShader>() || prim.IsA<usd::UsdGeomSubset>())
        return;
    importer.primsUnderAnalysis.push(prim.GetPath());
    if (importer.analysedPrototypes.recorder.depth() > 0)
        importer.analysedPrototypes.revisits.visit(prim.GetPath());
    if (prim.IsA<usd::UsdGeomPointInstancer>()) {
        // Only what the instancer places is imported: its targets, once per
        // instancer that names them.
        usd::UsdGeomPointInstancer const instancer(prim);
        usd::SdfPathVector targets;
        if (instancer && instancer.GetPrototypesRel().GetTargets(&targets)) {
            for (usd::SdfPath const& target : targets) {
                importer.analysedPrototypes.recorder.consult(target);
                if (importer.primsUnderAnalysis.contains(target))
                    continue;
                usd::UsdPrim const prototype = importer.stage->GetPrimAtPath(target);
                if (prototype.IsValid())
                    analyzePrototype(importer, prototype, prim);
            }
        }
    } else if (!prim.GetPrototype().IsValid()) {
        if (prim.IsA<usd::UsdGeomXform>()) {
            String const name = primName(prim);
            if (name.compareNoCase(String("quelt_preprocess_data")) == 0)
                keepText(importer, importer.preprocessQsa, getQueltQsaAttrText(prim));
            else if (name.compareNoCase(String("quelt_postprocess_data")) == 0)
                keepText(importer, importer.postprocessQsa, getQueltQsaAttrText(prim));
        }
        importer.primCount += 1.0;
        for (usd::UsdPrim const& child : prim.GetChildren())
            analyzeSubtree(importer, child);
    }
    importer.primsUnderAnalysis.pop();
}

} // namespace

void ImporterUsd::analyzeModel(usd::UsdPrim prim)
{
    analyzeSubtree(*this, prim);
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
