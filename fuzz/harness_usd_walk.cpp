// A usda stage walked by the USD importer's prim walk as an import walks
// it: every prototype below a node of its own, then the pseudo-root below
// the root node. Whatever the bytes: the walk ends with no walk left under
// way, every node it made is in the import scene, every transform's
// children refer to nodes of that scene or to none, an instancer's
// instances are 4x4 float matrices, and the stage file is only read.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"
#include "fuzz/scene_reading.h"
#include "fuzz/usd_stage_input.h"

#include "quelt_sdk/handles/quelt_scene.h"
#include "usd/importer_usd.h"
#include "usd/importer_usd_util.h"

#include <string>

namespace quelt_fuzz::usd_walk {

namespace {

constexpr char kName[] = "usd_walk";

using tq::String;
using tq::quelt_sdk::ImporterUsd;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::Scene;

void checkTransforms(Scene const& scene)
{
    for (Node const& xform : scene.nodes(String(), false)) {
        if (!xform.isTypeOf(String("xform")))
            continue;
        Input const children = xform.findInput(String("children"));
        for (unsigned long long i = 0; i < children.inputCount(); ++i) {
            Node const child = children.input(i).asNode();
            QUELT_FUZZ_CHECK(kName, !child || scene.findNode(child.id()) == child);
        }
        if (!xform.isTypeOf(String("instancer")))
            continue;
        Input const instances = xform[String("steps")][0ull][String("instances")];
        QUELT_FUZZ_CHECK(kName, instances.bufferType() == tq::DataType::Mat4f);
    }
}

} // namespace

int fuzzOne(uint8_t const* data, size_t size)
{
    LogCount const log;
    InputStage const input = openInputStage(data, size);
    if (!input.stage)
        return 0;

    Scene const defs(coreSceneCopy(kName));
    Scene scene = defs.clone();
    Node root = scene.createNode(String("xform"), String("root"), String());
    ImporterUsd importer(String(input.path.c_str()), scene, root, nullptr, false);
    importer.stage = input.stage;
    importer.defsScene = defs;
    importer.qsaScene = defs.clone();
    importer.engineOptimizeMesh = nullptr;
    importer.rootId = String("root");
    importer.primCount = 1.0;
    importer.materialBindingPurposes = tq::StringVector{String("full"), String("preview"), String()};
    for (tq::usd::UsdPrim const& prototype : input.stage->GetPrototypes()) {
        Node const holder = scene.createNode(String("xform"), tq::quelt_sdk::primName(prototype), String());
        importer.traversePrim({}, holder, prototype);
    }
    ImporterUsd::TraversalResult const result = importer.traversePrim({}, root, input.stage->GetPseudoRoot());
    QUELT_FUZZ_CHECK(kName, result.xform == root && !result.node);
    QUELT_FUZZ_CHECK(kName, importer.primsUnderWay.empty());
    checkTransforms(scene);
    QUELT_FUZZ_CHECK(kName, onlyInput(input.folder, kInputStageFile));
    return 0;
}

} // namespace quelt_fuzz::usd_walk
