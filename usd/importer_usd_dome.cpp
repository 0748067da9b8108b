// The UsdLux dome light as the scene's environment: an image dome when its
// texture resolves to a file, a colour dome otherwise. Unlike the other
// lights the dome orients itself: an environment has no transform node
// above it, so the prim's world transform goes into the dome's own matrix.

#include "usd/importer_usd.h"

#include "core/math/tq_math_mat.h"
#include "core/math/tq_matrix_ops.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "usd/importer_usd_light_steps.h"
#include "usd/importer_usd_util.h"
#include "usd/light_records.h"
#include "usd/usd_api.h"

namespace tq::quelt_sdk {

namespace {

// Stage intensities arrive in magnitudes made for physical units; the dome's
// multiplier is relative, so they are brought below 100 by hundredths.
constexpr float domeIntensityLimit = 100.0f;
constexpr double domeIntensityStep = 0.01;

// The double cosine of a quarter turn, kept as it comes out rather than
// rounded to 0, so the turn reads the same as one computed from the angle.
constexpr double quarterTurnCos = 6.123233995736766e-17;

// Stored row by row, translation in the fourth row. Each applies to a
// direction d as d times the matrix.
// Y up to Z up: +Y to +Z, +Z to -Y.
math::Mat4d const upAxisTurn{{1, 0, 0, 0, 0, quarterTurnCos, 1, 0, 0, -1, quarterTurnCos, 0, 0, 0, 0, 1}};
// The dome's seam: +X to +Y, +Y to -X.
math::Mat4d const domeTurn{{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
// Blender's environment frame on a Y-up stage: X and Z swapped, Y negated.
math::Mat4d const blenderTurnYUp{{0, 0, 1, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}};
// ... and on a Z-up one: X to Y, Y to Z, Z to X.
math::Mat4d const blenderTurnZUp{{0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1}};

math::Mat4d toMat4(usd::GfMatrix4d const& m)
{
    math::Mat4d out;
    for (int i = 0; i < 16; ++i)
        out[i] = m.data()[i];
    return out;
}

// The upper-left 3x3 block: translation dropped, scale kept.
math::Mat3d upperBlock(math::Mat4d const& m)
{
    return math::Mat3d{{m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]}};
}

// The dome's frame: the stage's up axis, the prim's world transform, the
// seam's turn and Blender's own frame, in the order they apply.
math::Mat4d domeOrientation(ImporterUsd const& importer, usd::UsdPrim const& prim)
{
    // Outside an import scope there is no shared cache; a private one at
    // the import's time gives the same matrices.
    usd::UsdGeomXformCache fallbackCache(importer.timeCode);
    usd::UsdGeomXformCache& cache = importer.xformCache ? *importer.xformCache : fallbackCache;
    // The parent's transform applies even below a prim that resets the
    // stack: the dome's frame is the world's, whatever its parents say.
    bool resets = false;
    usd::GfMatrix4d world = cache.GetLocalTransformation(prim, &resets);
    world *= cache.GetParentToWorldTransform(prim);

    // a * b applies b first.
    bool const yUp = importer.yIsUp();
    bool const blender = importer.blenderGenerated;
    math::Mat4d m = math::Mat4d::identity;
    if (yUp && !blender)
        m = m * upAxisTurn;
    m = m * toMat4(world);
    m = m * domeTurn;
    if (blender)
        m = yUp ? m * upAxisTurn * blenderTurnYUp : m * blenderTurnZUp;
    return m;
}

} // namespace

Node ImporterUsd::readDomeLight(bool* found, TraversalInfo, Node, usd::UsdPrim prim, String name,
                                String displayName, String usdPath)
{
    logPrimRead("dome light", displayName, name, usdPath);
    LightApi const record(prim, timeCode);
    usd::UsdLuxDomeLight const light(prim);
    usd::SdfAssetPath const texture = readAttrOr(light.GetTextureFileAttr(), timeCode, usd::SdfAssetPath());
    double const multiplier =
        static_cast<double>(reduceIntensity(record.exposedIntensity(), domeIntensityLimit, domeIntensityStep));
    // An authored texture the resolver cannot find resolves to nothing: the
    // dome falls back to its colour.
    String const texturePath = resolvedAssetPath(texture);

    Node dome;
    if (!texturePath.isEmpty()) {
        dome = findOrCreateNode(found, String("imageDome"), name, displayName);
        if (dome) {
            dome[String("multiplier")] = multiplier;
            dome[String("xform")] = upperBlock(domeOrientation(*this, prim));
            dome.setPath(texturePath);
        }
    } else {
        dome = findOrCreateNode(found, String("colorDome"), name, displayName);
        if (dome) {
            dome[String("multiplier")] = multiplier;
            dome[String("zenith")] = record.color;
            dome[String("horizon")] = record.color;
            // Both ends of the sky follow the one temperature.
            applyColorTemperature(*this, record, dome[String("zenith")], name, displayName);
            Output const temperature = dome[String("zenith")].output();
            if (temperature)
                dome[String("horizon")].connect(temperature);
        }
    }

    // Each dome read in read mode becomes the environment, so the last one
    // of the stage wins; the earlier ones stay in the scene.
    if (!importIntoScene && dome)
        scene.settings(true)[String("environment")] = dome;
    return dome;
}

} // namespace tq::quelt_sdk
