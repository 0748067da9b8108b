// The analytic UsdGeom shapes as our procedural geometry nodes. The readers
// copy the sizes (and keep a cube's edges sharp) and nothing else: the
// prim's transform is the walk's, and sizes stay in stage units for the
// file's root transform to scale. A size the prim cannot give becomes a tiny
// positive one rather than the node's own default, so a broken shape shows
// as next to nothing instead of as a plausible object of the wrong size.

#include "usd/importer_usd.h"

#include "core/math/tq_math_mat.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "usd/importer_usd_util.h"
#include "usd/light_records.h"
#include "usd/usd_api.h"

namespace tq::quelt_sdk {

namespace {

constexpr double planeSizeFallback = 0.0001;
constexpr double radiusFallback = 0.00001;
constexpr double cylinderHeightFallback = 0.00001;
constexpr double capsuleHeightFallback = 0.0001;
constexpr double cubeSizeFallback = 0.00001;

// Our plane lies in its x-y plane; a USD plane's axis names its normal.
// Both turns are their own transposes, so the order points meet them in does
// not matter.
math::Mat4d planeAxisTurn(String const& axis)
{
    math::Mat4d turn = math::Mat4d::identity;
    int swapped = -1;
    if (axis.compareNoCase(String("X")) == 0)
        swapped = 0;
    else if (axis.compareNoCase(String("Y")) == 0)
        swapped = 1;
    if (swapped < 0)
        return turn;
    // Exchange the named axis with z.
    turn[5 * swapped] = 0.0;
    turn[10] = 0.0;
    turn[4 * swapped + 2] = 1.0;
    turn[8 + swapped] = 1.0;
    return turn;
}

// The radius and height readers both quadric shapes share.
template <class Schema>
Node readQuadric(ImporterUsd& importer, bool* found, usd::UsdPrim const& prim, String const& name,
                 String const& displayName, double heightFallback)
{
    Schema const shape(prim);
    Node cylinder = importer.findOrCreateNode(found, String("cylinder"), name, displayName);
    if (cylinder) {
        cylinder[String("radius")] = readAttrOr(shape.GetRadiusAttr(), importer.timeCode, radiusFallback);
        cylinder[String("height")] = readAttrOr(shape.GetHeightAttr(), importer.timeCode, heightFallback);
    }
    return cylinder;
}

} // namespace

Node ImporterUsd::readPlane(bool* found, TraversalInfo, Node, usd::UsdPrim prim, String name, String displayName,
                            String usdPath)
{
    if (!prim.IsValid())
        return Node();
    logPrimRead("plane", displayName, name, usdPath);
    usd::UsdGeomPlane const shape(prim);
    Node plane = findOrCreateNode(found, String("plane"), name, displayName);
    if (plane) {
        // The length runs along our x, the width along y.
        plane[String("sizeX")] = readAttrOr(shape.GetLengthAttr(), timeCode, planeSizeFallback);
        plane[String("sizeY")] = readAttrOr(shape.GetWidthAttr(), timeCode, planeSizeFallback);
    }
    usd::TfToken const axis = readAttrOr(shape.GetAxisAttr(), timeCode, usd::TfToken("Z"));
    String const axisText = String(axis.GetText()).trim(true, true);

    Node turn = findOrCreateNode(nullptr, String("xform"), name + "_axis", displayName);
    if (plane && turn)
        plane.parentTo(turn);
    if (turn)
        turn[String("steps")][0ull][String("xform")] = planeAxisTurn(axisText);
    return turn;
}

Node ImporterUsd::readSphere(bool* found, TraversalInfo, Node, usd::UsdPrim prim, String name, String displayName,
                             String usdPath)
{
    if (!prim.IsValid())
        return Node();
    logPrimRead("sphere", displayName, name, usdPath);
    usd::UsdGeomSphere const shape(prim);
    Node sphere = findOrCreateNode(found, String("sphere"), name, displayName);
    if (sphere)
        sphere[String("radius")] = readAttrOr(shape.GetRadiusAttr(), timeCode, radiusFallback);
    return sphere;
}

Node ImporterUsd::readCylinder(bool* found, TraversalInfo, Node, usd::UsdPrim prim, String name,
                               String displayName, String usdPath)
{
    if (!prim.IsValid())
        return Node();
    logPrimRead("cylinder", displayName, name, usdPath);
    return readQuadric<usd::UsdGeomCylinder>(*this, found, prim, name, displayName, cylinderHeightFallback);
}

Node ImporterUsd::readCapsule(bool* found, TraversalInfo, Node, usd::UsdPrim prim, String name,
                              String displayName, String usdPath)
{
    if (!prim.IsValid())
        return Node();
    logPrimRead("capsule", displayName, name, usdPath);
    // A plain cylinder of the capsule's radius and straight height: the
    // rounded ends are left off.
    return readQuadric<usd::UsdGeomCapsule>(*this, found, prim, name, displayName, capsuleHeightFallback);
}

Node ImporterUsd::readCube(bool* found, TraversalInfo, Node, usd::UsdPrim prim, String name, String displayName,
                           String usdPath)
{
    logPrimRead("cube", displayName, name, usdPath);
    usd::UsdGeomCube const shape(prim);
    Node box = findOrCreateNode(found, String("box"), name, displayName);
    if (box) {
        // The edge length, the same on every side.
        double const size = readAttrOr(shape.GetSizeAttr(), timeCode, cubeSizeFallback);
        box[String("sizeX")] = size;
        box[String("sizeY")] = size;
        box[String("sizeZ")] = size;
    }
    return box;
}

} // namespace tq::quelt_sdk
