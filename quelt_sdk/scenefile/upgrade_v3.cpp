// Upgrade step 3: older files kept the scene's axis system in the world
// transform. The step moves it into the transforms directly below the world,
// re-expresses the frames of the transforms holding cameras, geometry and the
// sun's direction and of dome images, drops the material preview's old
// members, takes the image path of textures and domes out of the path node
// they referred to, and renames the "idle" render priority.
//
// Matrices are handled in storage order, four (or three) elements to a row,
// as the files wrote them: row 3 of a transform is its translation.

#include "quelt_sdk/scenefile/scene_upgrade.h"
#include "quelt_sdk/scenefile/upgrade_terms.h"

#include <cmath>
#include <numbers>

namespace tq::quelt_sdk::impl {

namespace {

// The transform whose rows are the given rows of m, each negated where its
// sign is -1; row 3, the translation, stays.
math::Mat4d rowsOf(math::Mat4d const& m, int const (&rows)[3], double const (&signs)[3])
{
    math::Mat4d r = m;
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 4; ++c)
            r.m[4 * i + c] = signs[i] * m.m[4 * rows[i] + c];
    }
    return r;
}

// The frame of cameras: y flips.
math::Mat4d cameraFrame(math::Mat4d const& m)
{
    return rowsOf(m, {0, 1, 2}, {1, -1, 1});
}

// The frame of everything else: the axes re-mapped.
math::Mat4d axisRemap(math::Mat4d const& m)
{
    return rowsOf(m, {2, 0, 1}, {-1, -1, 1});
}

// M times A, with columns 1 and 2 of the product exchanged.
math::Mat4d underAxes(math::Mat4d const& m, math::Mat4d const& a)
{
    constexpr int column[4] = {0, 2, 1, 3};
    math::Mat4d r{};
    for (int row = 0; row < 4; ++row) {
        for (int c = 0; c < 4; ++c) {
            double sum = 0;
            for (int j = 0; j < 4; ++j)
                sum += m.m[4 * row + j] * a.m[4 * j + column[c]];
            r.m[4 * row + c] = sum;
        }
    }
    return r;
}

// The world's own transform goes back to the identity, earlier world or not;
// what it held is handed on to its children.
math::Mat4d worldTransform(quelt_sdk::Scene const& scene)
{
    math::Mat4d const axes = upgradeAxisSystem(scene);
    quelt_sdk::Node world = upgradeWorld(scene);
    setStepTransform(world, math::Mat4d::identity);
    return axes;
}

void transformsBelowWorld(quelt_sdk::Scene const& scene, EarlierNodes const& earlier, math::Mat4d const& axes)
{
    NodeVector visited;
    Input children = upgradeWorld(scene)[String("children")];
    for (unsigned long long i = 0; i < children.inputCount(); ++i) {
        quelt_sdk::Node child = children[i].asNode();
        if (isEarlierNode(earlier, child.get()) || !child.isTypeOf(String("xform")) || visited.contains(child))
            continue;
        setStepTransform(child, underAxes(stepTransform(child), axes));
        visited.push_back(child);
    }
}

// The transform directly above each camera and piece of geometry, once, by
// the first leaf that reaches it. Meshes were written in the present frame
// already.
void transformsAboveLeaves(quelt_sdk::Scene const& scene, EarlierNodes const& earlier)
{
    NodeVector visited;
    for (Path const& path : upgradePaths(scene, StringVector{"camera", "geometry"})) {
        quelt_sdk::Node const leaf = path.leaf();
        if (isEarlierNode(earlier, leaf.get()) || leaf.isTypeOf(String("mesh")))
            continue;
        quelt_sdk::Node above = path.parent(0);
        if (!above || visited.contains(above))
            continue;
        math::Mat4d const m = stepTransform(above);
        setStepTransform(above, leaf.isTypeOf(String("camera")) ? cameraFrame(m) : axisRemap(m));
        visited.push_back(above);
    }
}

void sunDirections(quelt_sdk::Scene const& scene, EarlierNodes const& earlier)
{
    NodeVector visited;
    for (quelt_sdk::Node sun : upgradeNodes(scene, StringVector{"solarContext"}, earlier)) {
        quelt_sdk::Node direction = sun[String("direction")].asNode();
        if (!direction || visited.contains(direction))
            continue;
        setStepTransform(direction, axisRemap(stepTransform(direction)));
        visited.push_back(direction);
    }
}

// The old dome matrix is read as yzx Euler angles and rebuilt with y and z
// turned the other way. Near the poles of the z angle the y angle is taken
// as 0.
void domeRotation(quelt_sdk::Scene const& scene, EarlierNodes const& earlier)
{
    constexpr double halfPi = std::numbers::pi / 2;
    for (quelt_sdk::Node dome : upgradeNodes(scene, StringVector{"imageDome"}, earlier)) {
        math::Mat3d const n = dome[String("xform")].asMat3();
        auto const at = [&n](int r, int c) { return n.m[3 * r + c]; };
        double const a = at(0, 2);
        double t1 = 0;
        double t2 = 0;
        double t3 = 0;
        if (a < -0.999) {
            t1 = std::atan2(at(1, 0), at(2, 0));
            t3 = halfPi;
        } else if (a > 0.999) {
            t1 = std::atan2(-at(1, 0), -at(2, 0));
            t3 = -halfPi;
        } else {
            t3 = -std::asin(a);
            double const s = 1.0 / std::sqrt(1.0 - a * a);
            t2 = std::atan2(at(0, 1) * s, at(0, 0) * s);
            t1 = std::atan2(at(1, 2) * s, at(2, 2) * s);
        }
        math::Mat3d const rotation = math::Mat3d::makeRotation(t1, -t2, -t3, "yzx");
        if (finiteOrKept(dome, "xform", rotation.m))
            dome[String("xform")] = rotation;
    }
}

void materialPreview(quelt_sdk::Scene const& scene, EarlierNodes const& earlier)
{
    for (quelt_sdk::Node material : upgradeNodes(scene, StringVector{"material"}, earlier)) {
        Input preview = material[String("preview")];
        preview.removeInput(String("xform"));
        preview.removeInput(String("focusDist"));
    }
}

// Textures and domes name their image themselves now instead of through a
// path node; an empty reference gives empty parts.
void imagePaths(quelt_sdk::Scene const& scene, EarlierNodes const& earlier)
{
    for (quelt_sdk::Node node : upgradeNodes(scene, StringVector{"fileTexture", "imageDome"}, earlier)) {
        if (!node.hasInput(String("path"), AttrType::Node))
            continue;
        quelt_sdk::Node path = node[String("path")].asNode();
        for (char const* part : {"dir", "file", "ext"})
            node[String(part)] = path[String(part)].asString();
        node.removeInput(String("path"));
    }
}

void renderPriority(quelt_sdk::Scene const& scene, EarlierNodes const& earlier)
{
    for (quelt_sdk::Node settings : upgradeNodes(scene, StringVector{"settings"}, earlier)) {
        Input priority = settings[String("priority")];
        if (priority.asString().compareNoCase(String("idle")) == 0)
            priority = "low";
    }
}

} // namespace

void upgradeVersion3(quelt_sdk::Scene scene, EarlierNodes const& earlier)
{
    math::Mat4d const axes = worldTransform(scene);
    transformsBelowWorld(scene, earlier, axes);
    transformsAboveLeaves(scene, earlier);
    sunDirections(scene, earlier);
    domeRotation(scene, earlier);
    materialPreview(scene, earlier);
    imagePaths(scene, earlier);
    renderPriority(scene, earlier);
}

} // namespace tq::quelt_sdk::impl
