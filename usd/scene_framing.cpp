#include "usd/scene_framing.h"

#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_path.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt_sdk {

namespace {

constexpr unsigned long long noInstance = ~0ull;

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
    if (node.isTypeOf(String("box")))
        return std::max({real(node, "sizeX"), real(node, "sizeY"), real(node, "sizeZ")});
    if (node.isTypeOf(String("plane")))
        return std::max(real(node, "sizeX"), real(node, "sizeY"));
    return 0.0;
}

} // namespace

ModelBox measureSurfaces(Node const& world)
{
    ModelBox box;
    for (Path const& path : world.paths(String("mesh"), false)) {
        Node const mesh = path.leaf();
        math::Mat4d const m = path.transform(0.0, noInstance);
        math::Pos3d const a = mesh.findInput(String("bboxMin")).asPos3(false);
        math::Pos3d const b = mesh.findInput(String("bboxMax")).asPos3(false);
        widenLow(box, transformPoint(m, a[0], a[1], a[2]));
        widenHigh(box, transformPoint(m, b[0], b[1], b[2]));
    }
    StringVector const shapes{String("sphere"), String("cylinder"), String("box"), String("plane")};
    for (Path const& path : world.paths(shapes, false)) {
        double const h = halfExtent(path.leaf());
        math::Mat4d const m = path.transform(0.0, noInstance);
        for (int corner = 0; corner < 8; ++corner) {
            math::Vec3d const p =
                transformPoint(m, (corner & 1) ? h : -h, (corner & 2) ? h : -h, (corner & 4) ? h : -h);
            widenLow(box, p);
            widenHigh(box, p);
        }
    }
    return box;
}

} // namespace tq::quelt_sdk
