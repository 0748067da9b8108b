// Every material prim of a usda stage translated by the USD importer's
// material reader, in read mode and in import-into mode, each into a fresh
// scene. Whatever the bytes: a prim that is no material gives no node and no
// success; a stored node is a node of the import scene and is what a second
// request returns (in the run that reports missing materials, their
// fallbacks too); the scratch scene of import-into mode is left as it was;
// and the stage file is only read.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"
#include "fuzz/scene_reading.h"
#include "fuzz/usd_stage_input.h"

#include "quelt_sdk/handles/quelt_scene.h"
#include "usd/importer_usd.h"
#include "usd/importer_usd_util.h"

#include <cstddef>
#include <string>

namespace quelt_fuzz::usd_materials {

namespace {

constexpr char kName[] = "usd_materials";
// Each material may parse its text and walk its subtree.
constexpr std::size_t kMaxPrims = 48;

using tq::String;
using tq::quelt_sdk::ImporterUsd;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::Scene;

void readAll(ImporterUsd& importer, tq::usd::UsdStageRefPtr const& stage)
{
    for (tq::usd::UsdPrim const& prim : firstPrims(stage, kMaxPrims)) {
        bool found = false;
        Node const node = importer.readMaterial(&found, prim);
        QUELT_FUZZ_CHECK(kName, found || !node);
        QUELT_FUZZ_CHECK(kName, !node || importer.scene.findNode(node.id()) == node);
        String const key = tq::quelt_sdk::getPrimPath(importer.rootId, prim);
        auto const* entry = found ? importer.materials.findNode(key) : nullptr;
        if (!entry)
            continue;
        QUELT_FUZZ_CHECK(kName, entry->value == node);
        // The second request is answered from the map.
        std::size_t const before = importer.scene.nodes(String(), false).size();
        bool again = false;
        QUELT_FUZZ_CHECK(kName, importer.readMaterial(&again, prim) == node && again);
        QUELT_FUZZ_CHECK(kName, importer.scene.nodes(String(), false).size() == before);
    }
}

} // namespace

int fuzzOne(uint8_t const* data, size_t size)
{
    LogCount const log;
    InputStage const input = openInputStage(data, size);
    std::string const& folder = input.folder;
    tq::usd::UsdStageRefPtr const& stage = input.stage;
    if (!stage)
        return 0;

    Scene const defs(coreSceneCopy(kName));
    for (bool importIntoScene : {false, true}) {
        Scene scene = defs.clone();
        Scene const scratch = defs.clone();
        Node root;
        ImporterUsd importer(String(input.path.c_str()), scene, root, nullptr, importIntoScene);
        importer.stage = stage;
        importer.rootId = String("fuzz");
        importer.defsScene = defs;
        importer.qsaScene = scratch;
        // The fallback of a material without a surface, in one of the runs.
        importer.reportMissingMaterials = importIntoScene;
        std::size_t const scratchNodes = scratch.nodes(String(), false).size();
        readAll(importer, stage);
        QUELT_FUZZ_CHECK(kName, scratch.nodes(String(), false).size() == scratchNodes);
    }
    QUELT_FUZZ_CHECK(kName, onlyInput(folder, kInputStageFile));
    return 0;
}

} // namespace quelt_fuzz::usd_materials
