// The scene kit's sun: the directional light of a "sun" node of the kit's
// SDK scene on a disc the render preparation moves far out along the sun's
// direction, and a room lit by it through a window.

#include "tests/engine/scene_kit.h"

#include "engine/environment/emitter_directional.h"
#include "engine/scene/scene.h"

#include "core/containers/small_vector_math.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <cmath>
#include <string>

namespace scene_kit {

using namespace tq::quelt;
using tq::String;
using tq::quelt_sdk::Node;

namespace {

constexpr double kDegrees = 0.017453292519943295;

// The solid angle of the sun's disc as direct lighting samples it: the
// disc's area over its distance squared.
double sunSolidAngle()
{
    double const halfTangent = std::tan(0.5 * sunAngularDiameterDegrees * kDegrees);
    return 3.141592653589793 * halfTangent * halfTangent;
}

} // namespace

Instance* Kit::sun(double3 towardSun, Rgb colour, float irradiance)
{
    tq::quelt_sdk::interfaces::IScene* sdk = m_scene->sdkScene.get();
    std::string const name = "sun" + std::to_string(m_nextHash);
    Node node(sdk->createNode(String("sun"), String(name.c_str()), String()));
    if (node.isNull()) {
        fail("no sun node");
        return nullptr;
    }
    if (!node.findInput("color").set(tq::math::Rgbad{{colour.r, colour.g, colour.b, 1.0}})) {
        fail("the sun node does not take its colour");
        return nullptr;
    }
    auto* light = new EmitterDirectional(node);
    *m_scene->materials.add() = light;
    // The light divides its multiplier by the radiant white, and its disc
    // keeps the sun's angular size: the radiance that gives `irradiance`
    // over that disc.
    double const multiplier = double(irradiance) / sunSolidAngle() * light->whiteRadiant;
    if (!light->isSun || !node.findInput("multiplier").set(multiplier)) {
        fail("the sun node does not make a sun of that strength");
        return nullptr;
    }

    DiskSurface* disc = m_scene->addDiskSurface();
    if (disc == nullptr) {
        fail("no disc surface");
        return nullptr;
    }
    // The preparation places the disc at its local −z far from the scene,
    // facing the scene along +z.
    double3 const z = normalize(double3{-towardSun.x, -towardSun.y, -towardSun.z});
    double3 const helper = std::fabs(z.x) < 0.9 ? double3{1, 0, 0} : double3{0, 1, 0};
    double3 const x = normalize(cross(helper, z));
    double3 const y = cross(z, x);
    Matrix4d m = Matrix4d::identity();
    double3 const columns[3] = {x, y, z};
    for (int c = 0; c < 3; ++c) {
        m.m[0][c] = columns[c].x;
        m.m[1][c] = columns[c].y;
        m.m[2][c] = columns[c].z;
    }
    return place(*disc, m, *light);
}

SunRoom sunRoom(Kit& kit, uint2 resolution, float windowFraction, float albedo, float irradiance)
{
    SunRoom room;
    Material const& wall = *kit.lambert(Rgb{albedo, albedo, albedo});
    struct Panel {
        double3 centre, normal, tangent;
        float width, height;
    };
    // The window: a square of the wall x = 1, its centre above the middle.
    double const side = std::sqrt(4.0 * double(windowFraction));
    double const h = 0.5 * side;
    double const c = SunRoom::kWindowHeight;
    double const below = c - h + 1.0;
    double const above = 1.0 - (c + h);
    double const beside = 1.0 - h;
    Panel const panels[] = {
        {{0, 0, -1}, {0, 0, 1}, {1, 0, 0}, 2.f, 2.f},
        {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, 2.f, 2.f},
        {{0, -1, 0}, {0, 1, 0}, {1, 0, 0}, 2.f, 2.f},
        {{0, 1, 0}, {0, -1, 0}, {1, 0, 0}, 2.f, 2.f},
        {{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2.f, 2.f},
        // The window wall: strips below and above the opening across the
        // whole wall, and beside it at its height.
        {{1, 0, -1.0 + 0.5 * below}, {-1, 0, 0}, {0, 1, 0}, 2.f, float(below)},
        {{1, 0, 1.0 - 0.5 * above}, {-1, 0, 0}, {0, 1, 0}, 2.f, float(above)},
        {{1, 0.5 * (1.0 + h), c}, {-1, 0, 0}, {0, 1, 0}, float(beside), float(side)},
        {{1, -0.5 * (1.0 + h), c}, {-1, 0, 0}, {0, 1, 0}, float(beside), float(side)},
    };
    for (Panel const& p : panels)
        if (p.width > 0.f && p.height > 0.f)
            room.walls.push_back(kit.rectangle(p.width, p.height, placeRectangle(p.centre, p.normal, p.tangent), wall));
    room.sun = kit.sun(normalize(double3{1.0, 0.3, 0.8}), Rgb{1.f, 1.f, 1.f}, irradiance);
    // Beside the window, looking into the room and down at the sunlit floor.
    kit.camera(float3{0.85f, 0.6f, 0.5f}, float3{-0.6f, -0.4f, -0.6f}, float3{0.f, 0.f, 1.f}, 75.f, resolution);
    return room;
}

} // namespace scene_kit
