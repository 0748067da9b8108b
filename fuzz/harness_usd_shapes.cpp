// The camera, analytic shape and dome light readers of the USD importer over
// the prims of a usda stage (up to a cap), then the default camera of the
// scene. Whatever the bytes: each reader gives a node of the import scene of
// the kind it makes (the transform above a camera or a plane), a translated
// camera asks for an image the film can hold, the last dome read is the
// environment, the scene ends with a camera on a path, and the stage file is
// only read.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"
#include "fuzz/scene_reading.h"
#include "fuzz/usd_stage_input.h"

#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/import/camera_values.h"
#include "usd/importer_usd.h"
#include "usd/importer_usd_util.h"
#include "usd/sdk/usd_geom/usd_geom_xform_cache.h"

#include <cmath>
#include <cstddef>
#include <string>

namespace quelt_fuzz::usd_shapes {

namespace {

constexpr char kName[] = "usd_shapes";
// Each camera with scene text costs scene copies and parses.
constexpr std::size_t kMaxPrims = 64;

using tq::String;
using tq::quelt_sdk::ImporterUsd;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::Scene;

using Reader = Node (ImporterUsd::*)(bool*, ImporterUsd::TraversalInfo, Node, tq::usd::UsdPrim, String, String,
                                     String);

struct Kind {
    char const* schema;
    Reader reader;
    // The type of what the reader returns.
    char const* result;
};

Kind const kinds[] = {
    {"Camera", &ImporterUsd::readCamera, "xform"},      {"Plane", &ImporterUsd::readPlane, "xform"},
    {"Sphere", &ImporterUsd::readSphere, "sphere"},     {"Cylinder", &ImporterUsd::readCylinder, "cylinder"},
    {"Capsule", &ImporterUsd::readCapsule, "cylinder"}, {"Cube", &ImporterUsd::readCube, "box"},
    {"DomeLight", &ImporterUsd::readDomeLight, "environment"},
};

bool fitsTheFilm(double side)
{
    return std::isfinite(side) && side >= tq::quelt_sdk::camera_limits::minResolution &&
           side <= tq::quelt_sdk::camera_limits::maxResolution;
}

} // namespace

int fuzzOne(uint8_t const* data, size_t size)
{
    LogCount const log;
    InputStage const input = openInputStage(data, size);
    tq::usd::UsdStageRefPtr const& stage = input.stage;
    if (!stage)
        return 0;

    Scene const defs(coreSceneCopy(kName));
    Scene scene = defs.clone();
    Node root;
    ImporterUsd importer(String(input.path.c_str()), scene, root, nullptr, false);
    importer.defsScene = defs;
    importer.qsaScene = defs.clone();
    tq::usd::UsdGeomXformCache cache;
    importer.xformCache = &cache;
    Node lastDome;
    for (tq::usd::UsdPrim const& prim : firstPrims(stage, kMaxPrims)) {
        for (Kind const& kind : kinds) {
            if (prim.GetTypeName() != kind.schema)
                continue;
            String const name = tq::quelt_sdk::primName(prim);
            bool found = false;
            Node const node = (importer.*kind.reader)(&found, {}, Node(), prim, name,
                                                      tq::quelt_sdk::primDisplayName(prim),
                                                      tq::quelt_sdk::getPrimPath(String(), prim));
            QUELT_FUZZ_CHECK(kName, !node || (node.isTypeOf(String(kind.result)) && scene.findNode(node.id()) == node));
            if (kind.reader == &ImporterUsd::readDomeLight && node)
                lastDome = node;
            Node const camera = kind.reader == &ImporterUsd::readCamera ? scene.findNode(name) : Node();
            if (camera && camera.type() == "camera") {
                tq::math::Vec2d const resolution = camera[String("resolution")].asVec2();
                QUELT_FUZZ_CHECK(kName, fitsTheFilm(resolution[0]) && fitsTheFilm(resolution[1]));
            }
        }
    }
    QUELT_FUZZ_CHECK(kName, !lastDome || scene.environment() == lastDome);
    importer.ensureCameraPath();
    QUELT_FUZZ_CHECK(kName, static_cast<bool>(scene.cameraPath()));
    QUELT_FUZZ_CHECK(kName, onlyInput(input.folder, kInputStageFile));
    return 0;
}

} // namespace quelt_fuzz::usd_shapes
