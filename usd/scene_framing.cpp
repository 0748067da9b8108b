// The box a stage's default camera is framed on, and the framing that keeps
// the whole of it in view.

#include "usd/scene_framing.h"

#include "quelt_sdk/handles/camera_navigation.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_path.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tq::quelt_sdk {

namespace {

constexpr unsigned long long noInstance = ~0ull;
// How much wider than the box's sphere the default camera's view is.
constexpr double framingMargin = 1.1;

// The point (x, y, z, 1) through m, translation in elements 12 to 14.
math::Vec3d transformPoint(math::Mat4d const& m, double x, double y, double z)
{
    return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
            m[2] * x + m[6] * y + m[10] * z + m[14]};
}

bool framable(math::Vec3d const& p)
{
    for (int c = 0; c < 3; ++c)
        if (!std::isfinite(p[c]) || std::abs(p[c]) > maxSceneCoordinate)
            return false;
    return true;
}

void widenLow(ModelBox& box, math::Vec3d const& p)
{
    if (framable(p))
        for (int c = 0; c < 3; ++c)
            box.lo[c] = std::min(box.lo[c], p[c]);
}

void widenHigh(ModelBox& box, math::Vec3d const& p)
{
    if (framable(p))
        for (int c = 0; c < 3; ++c)
            box.hi[c] = std::max(box.hi[c], p[c]);
}

double real(Node const& node, char const* name)
{
    Input const input = node.findInput(String(name));
    return input.isNull() ? 0.0 : std::abs(input.asReal(false));
}

// Half the edge of a cube about the node's origin that holds the shape
// whichever axis it lies along.
double halfExtent(Node const& node)
{
    if (node.isTypeOf(String("sphere")))
        return real(node, "radius");
    if (node.isTypeOf(String("cylinder")))
        return std::max(real(node, "radius"), real(node, "height"));
    // A box's and a plane's sizes are whole edges about their centre.
    if (node.isTypeOf(String("box")))
        return 0.5 * std::max({real(node, "sizeX"), real(node, "sizeY"), real(node, "sizeZ")});
    if (node.isTypeOf(String("plane")))
        return 0.5 * std::max(real(node, "sizeX"), real(node, "sizeY"));
    return 0.0;
}

// A box with no point in it yet.
ModelBox emptyBox()
{
    constexpr double none = std::numeric_limits<double>::infinity();
    ModelBox box;
    box.lo = {none, none, none};
    box.hi = {-none, -none, -none};
    return box;
}

// The box's eight corners through m, widening `into`.
void widenByCorners(ModelBox& into, math::Mat4d const& m, math::Vec3d const& lo, math::Vec3d const& hi)
{
    for (int corner = 0; corner < 8; ++corner) {
        math::Vec3d const p = transformPoint(m, (corner & 1) ? hi[0] : lo[0], (corner & 2) ? hi[1] : lo[1],
                                             (corner & 4) ? hi[2] : lo[2]);
        widenLow(into, p);
        widenHigh(into, p);
    }
}

bool holdsPoints(ModelBox const& box)
{
    return box.lo[0] <= box.hi[0] && box.lo[1] <= box.hi[1] && box.lo[2] <= box.hi[2];
}

bool crossesInstancer(Path const& path)
{
    for (Node const& node : path.nodes())
        if (node.isTypeOf(String("instancer")))
            return true;
    return false;
}

// A box in the leaf's frame, carried up the path to the world's: through
// each transform's first step and, at an instancer, through every one of its
// matrices, so that each instance (nested instancers included) widens the
// box where it stands. The box of a box is taken at each level, which is
// wider than the shape but never misses a part of it.
void widenThroughInstances(ModelBox& box, Path const& path, math::Vec3d lo, math::Vec3d hi)
{
    NodeVector const nodes = path.nodes();
    String const xform("xform");
    String const instancer("instancer");
    for (std::size_t i = nodes.size(); i-- > 0;) {
        Node const& node = nodes[i];
        if (!node.isTypeOf(xform))
            continue;
        if (node.findInput(String("steps[0]")).isNull())
            continue;
        ModelBox level = emptyBox();
        if (node.isTypeOf(instancer)) {
            BufRefT<math::Mat4f> const matrices = node.findInput(String("steps[0].instances")).asBufferT<math::Mat4f>();
            for (std::size_t k = 0; k < matrices.size(); ++k) {
                math::Mat4d m;
                for (int e = 0; e < 16; ++e)
                    m.m[e] = matrices[k].m[e];
                widenByCorners(level, m, lo, hi);
            }
            // An instancer without matrices shows nothing of its children.
            if (!holdsPoints(level))
                return;
            lo = level.lo;
            hi = level.hi;
            level = emptyBox();
        }
        Input const local = node.findInput(String("steps[0].xform"));
        widenByCorners(level, local.isNull() ? math::Mat4d::identity : local.asMat4(false), lo, hi);
        if (!holdsPoints(level))
            return;
        lo = level.lo;
        hi = level.hi;
    }
    widenLow(box, lo);
    widenHigh(box, hi);
}

// The box (lo, hi) of the path's leaf in its own frame, widening `box` where
// the path puts it.
void widenByPath(ModelBox& box, Path const& path, math::Vec3d const& lo, math::Vec3d const& hi)
{
    if (crossesInstancer(path))
        widenThroughInstances(box, path, lo, hi);
    else
        widenByCorners(box, path.transform(0.0, noInstance), lo, hi);
}

} // namespace

ModelBox measureSurfaces(Node const& world)
{
    // Empty until a surface widens it: the world's origin is no part of a
    // stage's box unless a surface reaches it.
    ModelBox box = emptyBox();
    for (Path const& path : world.paths(String("mesh"), false)) {
        Node const mesh = path.leaf();
        math::Pos3d const a = mesh.findInput(String("bboxMin")).asPos3(false);
        math::Pos3d const b = mesh.findInput(String("bboxMax")).asPos3(false);
        // All eight corners: a turned mesh's two stored corners no longer
        // bound it.
        widenByPath(box, path, math::Vec3d{a[0], a[1], a[2]}, math::Vec3d{b[0], b[1], b[2]});
    }
    StringVector const shapes{String("sphere"), String("cylinder"), String("box"), String("plane")};
    for (Path const& path : world.paths(shapes, false)) {
        double const h = halfExtent(path.leaf());
        widenByPath(box, path, math::Vec3d{-h, -h, -h}, math::Vec3d{h, h, h});
    }
    // Nothing to frame: the origin, as a stage without surfaces has always
    // been framed.
    if (!holdsPoints(box))
        return ModelBox();
    return box;
}

void frameWholeBox(Scene& scene, Node camera, ModelBox const& box)
{
    double const radius = box.radius();
    Path const cameraPath = scene.cameraPath();
    if (!(radius > 0.0) || !cameraPath) {
        frameSceneCamera(scene, camera, box);
        return;
    }
    // The framing puts an extent at the distance where it spans half the
    // film's shorter side, which leaves a sphere of that radius wider than
    // the view: seen from d, a sphere of radius r fills an angle of asin(r /
    // d), the film half of atan(1 / d1), with d1 the distance an extent of 1
    // is put at. Asked once for d1, the extent that sets the sphere inside
    // the view with a margin follows: r * margin * sqrt(1 + 1 / d1^2).
    math::Vec3d const centre = box.centre();
    zoomExtents(cameraPath, centre, 1.0);
    math::Mat4d const probe = cameraPath.transform(0.0, noInstance);
    double const d1 = std::hypot(probe[12] - centre[0], probe[13] - centre[1], probe[14] - centre[2]);
    double extent = radius * framingMargin;
    if (d1 > 0.0 && std::isfinite(d1))
        extent *= std::sqrt(1.0 + 1.0 / (d1 * d1));
    // A box of that radius about the same centre.
    double const half = extent / std::sqrt(3.0);
    ModelBox widened;
    for (int c = 0; c < 3; ++c) {
        widened.lo[c] = centre[c] - half;
        widened.hi[c] = centre[c] + half;
    }
    frameSceneCamera(scene, camera, widened);
}

} // namespace tq::quelt_sdk
