// Scene text embedded in the prims of a usda stage, read the way the USD
// importer reads it: for each prim (up to a cap) its text, the nodes of the
// usual kinds the text declares in read mode and in import-into mode, and
// the pre-processing substitution of the texts found. Whatever the bytes: a
// prim without text gives an empty record and leaves the scene alone, every
// picked node is a node of the import scene and fills only slots of its
// kinds, import-into mode leaves the scratch scene as it was, and the stage
// file is only read.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"
#include "fuzz/scene_reading.h"
#include "fuzz/usd_stage_input.h"

#include "quelt_sdk/handles/quelt_scene.h"
#include "usd/importer_usd.h"
#include "usd/importer_usd_util.h"
#include "usd/virtualized_qsa.h"

#include <cstddef>
#include <string>
#include <vector>

namespace quelt_fuzz::usd_qsa {

namespace {

constexpr char kName[] = "usd_qsa";
// Each prim with text costs two scene copies and two parses.
constexpr std::size_t kMaxPrims = 32;

using tq::String;
using tq::StringVector;
using tq::quelt_sdk::ImporterUsd;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::Scene;

StringVector const& kinds()
{
    static StringVector const list{String("areaLight"), String("emitter"),     String("texture"),
                                   String("renderFlags"), String("subdivision"), String("displacementMap"),
                                   String("grass"),       String("camera")};
    return list;
}

void checkRecord(ImporterUsd::ReadQsaInfo const& info, Scene const& scene, bool hasText)
{
    QUELT_FUZZ_CHECK(kName, hasText || (info.qsaText.isEmpty() && info.allNodes.empty()));
    QUELT_FUZZ_CHECK(kName, info.materialNodes.size() <= info.allNodes.size());
    for (Node const& node : info.allNodes)
        QUELT_FUZZ_CHECK(kName, node && scene.findNode(node.id()) == node);
    struct Slot {
        Node const& node;
        char const* kind;
    };
    Slot const slots[] = {{info.areaLightNode, "areaLight"},     {info.emitterNode, "emitter"},
                          {info.textureNode, "texture"},         {info.renderFlagsNode, "renderFlags"},
                          {info.subdivisionNode, "subdivision"}, {info.displacementMapNode, "displacementMap"},
                          {info.grassNode, "grass"}};
    for (Slot const& slot : slots)
        QUELT_FUZZ_CHECK(kName, !slot.node || slot.node.isTypeOf(String(slot.kind)));
}

} // namespace

int fuzzOne(uint8_t const* data, size_t size)
{
    LogCount const log;
    InputStage const input = openInputStage(data, size);
    std::string const& folder = input.folder;
    std::string const& path = input.path;
    tq::usd::UsdStageRefPtr const& stage = input.stage;
    if (!stage)
        return 0;

    Scene const defs(coreSceneCopy(kName));
    Scene scene = defs.clone();
    Scene scratch = defs.clone();
    Node root;
    StringVector texts;
    for (bool importIntoScene : {false, true}) {
        ImporterUsd importer(String(path.c_str()), scene, root, nullptr, importIntoScene);
        importer.defsScene = defs;
        importer.qsaScene = scratch;
        unsigned long long const scratchNodes = scratch.nodes(String(), false).size();
        for (tq::usd::UsdPrim const& prim : firstPrims(stage, kMaxPrims)) {
            String const text = tq::quelt_sdk::getQueltQsaAttrText(prim);
            if (!importIntoScene && !text.isEmpty())
                texts.push_back(text);
            unsigned long long const before = scene.nodes(String(), false).size();
            ImporterUsd::ReadQsaInfo const info = importer.readQueltQsaNodes(prim, kinds());
            checkRecord(info, scene, !text.isEmpty());
            QUELT_FUZZ_CHECK(kName, !text.isEmpty() || scene.nodes(String(), false).size() == before);
            Node const camera = importer.readQueltQsaNode(prim, String("camera"));
            QUELT_FUZZ_CHECK(kName, !camera || (camera.isTypeOf(String("camera")) && scene.findNode(camera.id())));
        }
        QUELT_FUZZ_CHECK(kName, scratch.nodes(String(), false).size() == scratchNodes);
    }
    tq::quelt_sdk::parseVirtualizedQsa(scene, true, texts);
    QUELT_FUZZ_CHECK(kName, onlyInput(folder, kInputStageFile));
    return 0;
}

} // namespace quelt_fuzz::usd_qsa
