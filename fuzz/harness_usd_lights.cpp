// The UsdLux light readers of the USD importer over the prims of a usda
// stage (up to a cap), each read under a transform node of its own, the way
// the prim walk calls them. Whatever the bytes: every light comes back as a
// node of the import scene of one of the kinds the reader makes (or that the
// prim's scene text supplies), the shared light nodes exist at most once each,
// and the stage file is only read.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"
#include "fuzz/scene_reading.h"
#include "fuzz/usd_stage_input.h"

#include "quelt_sdk/handles/quelt_scene.h"
#include "usd/importer_usd.h"
#include "usd/importer_usd_util.h"
#include "usd/sdk/usd_lux/usd_lux_lights.h"

#include <cstddef>
#include <string>
#include <vector>

namespace quelt_fuzz::usd_lights {

namespace {

constexpr char kName[] = "usd_lights";
// Each light with scene text costs scene copies and parses.
constexpr std::size_t kMaxPrims = 64;

using tq::String;
using tq::quelt_sdk::ImporterUsd;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::Scene;

// The light of one prim, or nothing for a prim of another type.
Node readLight(ImporterUsd& importer, tq::usd::UsdPrim const& prim, Node parent, bool& isLight)
{
    String const name = tq::quelt_sdk::primName(prim);
    String const display = tq::quelt_sdk::primDisplayName(prim);
    String const path = tq::quelt_sdk::getPrimPath(String(), prim);
    bool found = false;
    isLight = true;
    if (prim.IsA(tq::usd::UsdLuxSphereLight::GetStaticSchemaName()))
        return importer.readSphereLight(&found, {}, parent, prim, name, display, path);
    if (prim.IsA(tq::usd::UsdLuxDiskLight::GetStaticSchemaName()))
        return importer.readDiskLight(&found, {}, parent, prim, name, display, path);
    if (prim.IsA(tq::usd::UsdLuxRectLight::GetStaticSchemaName()))
        return importer.readRectLight(&found, {}, parent, prim, name, display, path);
    if (prim.IsA(tq::usd::UsdLuxDistantLight::GetStaticSchemaName()))
        return importer.readDistantLight(&found, {}, parent, prim, name, display, path);
    isLight = false;
    return Node();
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
    Node root;
    ImporterUsd importer(String(path.c_str()), scene, root, nullptr, false);
    importer.defsScene = defs;
    importer.qsaScene = defs.clone();
    for (tq::usd::UsdPrim const& prim : firstPrims(stage, kMaxPrims)) {
        Node const parent = scene.createNode(String("xform"), String("light_xf"), String());
        bool isLight = false;
        Node const light = readLight(importer, prim, parent, isLight);
        if (!isLight)
            continue;
        QUELT_FUZZ_CHECK(kName, !light || scene.findNode(light.id()) == light);
        QUELT_FUZZ_CHECK(kName, !light || light.isTypeOf(tq::StringVector{String("light"), String("sphere")}));
    }
    // The caches hold nodes of the import scene of their own kinds.
    for (Node const& flags : {importer.hiddenLightFlags, importer.hiddenSphereLightFlags})
        QUELT_FUZZ_CHECK(kName, !flags || (flags.type() == "renderFlags" && scene.findNode(flags.id()) == flags));
    for (tq::quelt_sdk::Output const& out : {importer.lightsMultiplier, importer.directionalLightsMultiplier})
        QUELT_FUZZ_CHECK(kName, !out || out.node().type() == "number");
    QUELT_FUZZ_CHECK(kName, onlyInput(folder, kInputStageFile));
    return 0;
}

} // namespace quelt_fuzz::usd_lights
