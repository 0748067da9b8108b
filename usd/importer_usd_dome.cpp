// The UsdLux dome light as the scene's environment: an image dome when its
// texture resolves to a file, a colour dome otherwise. Unlike the other
// lights the dome orients itself: an environment has no transform node
// above it, so the prim's world transform goes into the dome's own matrix.

#include "usd/importer_usd.h"

#include "core/math/tq_math_mat.h"
#include "core/math/tq_matrix_ops.h"
#include "core/system/tq_logging.h"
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

// Stored as OpenUSD stores them, which the math types read as columns: each
// takes a direction as a column vector.
// Y up to Z up: +Y to +Z, +Z to -Y.
math::Mat4d const upAxisTurn{{1, 0, 0, 0, 0, quarterTurnCos, 1, 0, 0, -1, quarterTurnCos, 0, 0, 0, 0, 1}};
// A dome's own frame to the image dome's: the dome's lat-long texture has
// its top on the dome's +Y, its middle column towards +Z and the column a
// quarter across towards +X (OpenEXR's lat-long layout), where the image
// dome has its top on +Z, its middle column towards +Y and the column a
// quarter across towards -X.
math::Mat4d const domeToImageFrame{{-1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1}};
// Blender's frame for its own stages, which place the picture by their own
// rule: the seam's turn ...
math::Mat4d const domeTurn{{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
// ... then X and Z swapped and Y negated on a Y-up stage ...
math::Mat4d const blenderTurnYUp{{0, 0, 1, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}};
// ... or X to Y, Y to Z and Z to X on a Z-up one.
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

// The image dome's "xform" takes a world direction to the frame in which it
// looks the texture up. For a stage's dome that is the inverse of the
// dome's placement in the world (its world transform, then the stage's up
// axis turned to Z), followed by the change from the dome's own frame to
// the image dome's; the inverse rather than the transpose keeps a
// non-uniform scale right, and the image dome normalises what uniform scale
// is left. Blender's stages keep the frame that their exporter's rule asks.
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
    if (importer.blenderGenerated) {
        math::Mat4d const m = toMat4(world) * domeTurn;
        return yUp ? m * upAxisTurn * blenderTurnYUp : m * blenderTurnZUp;
    }
    math::Mat4d placement = toMat4(world);
    if (yUp)
        placement = upAxisTurn * placement;
    return domeToImageFrame * placement.inverse();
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
    // dome falls back to its colour, and says so, as a missing surface
    // texture does.
    String const texturePath = resolvedAssetPath(texture);
    if (texturePath.isEmpty() && !texture.GetAssetPath().empty())
        logWarning("USD: Texture file '%s' of %s was not found.", texture.GetAssetPath().c_str(),
                   prim.GetPath().GetText());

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
