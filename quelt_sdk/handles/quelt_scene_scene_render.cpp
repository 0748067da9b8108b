// The scene handle's own composites for setting up a render from a camera:
// the camera and sun paths, the render resolution and region, and removing a
// list of node handles.
//
// Resolution and region only read: inputs are found, never made, and a
// missing settings node stays missing. A missing input reads as the value
// that leaves the result alone (scale 1, no region).

#include "quelt_sdk/handles/quelt_scene_scene.h"

#include "quelt_sdk/film_fit.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_path.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tq::quelt_sdk {

namespace {

// The returned handle keeps the only reference left.
Path takeOver(interfaces::IPath* path)
{
    Path handle(path);
    if (path)
        path->decRef();
    return handle;
}

// The settings' "iprScale" percentage as a factor in 0.1 .. 1 for an
// interactive render; 1 otherwise, and when the scene has no such setting.
double resolutionScale(Node const& camera, bool interactive)
{
    if (camera.isNull() || !interactive)
        return 1.0;
    Scene const scene = camera.scene(false);
    if (scene.isNull())
        return 1.0;
    Node const settings = scene.settings(false);
    Input const scale = settings.findInput(String("iprScale"));
    if (scale.isNull())
        return 1.0;
    // A setting that cannot be read as a number reads as 0, the smallest scale.
    double const s = scale.asReal(true) * 0.01;
    return std::min(std::max(s, 0.1), 1.0); // a value that is not a number becomes 0.1
}

// Whole pixels, halves away from zero. A resolution from the scene file can
// be anything: held in double to 32 .. INT32_MAX before it becomes an
// integer, so that nothing wraps; a value that is not a number is 32.
std::uint32_t sidePixels(double v)
{
    constexpr double kMin = 32.0;
    constexpr double kMax = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    double const rounded = std::round(v);
    if (!(rounded >= kMin))
        return 32u;
    return static_cast<std::uint32_t>(std::min(rounded, kMax));
}

// Whole pixels, halves away from zero, at least low and held inside 32 bits;
// a value that is not a number is no offset and no size.
int wholeSigned(double v, double low)
{
    constexpr double kMin = static_cast<double>(std::numeric_limits<std::int32_t>::min());
    constexpr double kMax = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    if (std::isnan(v))
        return 0;
    return static_cast<int>(std::clamp(std::round(v), std::max(low, kMin), kMax));
}

} // namespace

Path Scene::cameraPath() const
{
    if (!m_ptr)
        return Path();
    interfaces::INode* camera = m_ptr->camera();
    return camera ? takeOver(m_ptr->firstPathToNode(camera, false)) : Path();
}

Path Scene::sunPath() const
{
    if (!m_ptr)
        return Path();
    interfaces::INode* sun = m_ptr->sun();
    return sun ? takeOver(m_ptr->firstPathToNode(sun, true)) : Path();
}

math::Vec2u Scene::resolution(Node camera, bool interactive, bool fullSize)
{
    if (camera.isNull())
        return math::Vec2u{0u, 0u};
    double const s = resolutionScale(camera, interactive);
    math::Vec2d const requested = camera.findInput(String("resolution")).asVec2(true);
    math::Vec2u const pixels{sidePixels(requested.x() * s), sidePixels(requested.y() * s)};
    return renderedResolution(pixels, fullSize);
}

math::RegionT<int> Scene::region(Node camera, bool interactive, bool fullSize, bool constrain)
{
    if (camera.isNull())
        return math::RegionT<int>{};
    Node const region = camera.findInput(String("region")).asNode(false);
    if (region.isNull())
        return math::RegionT<int>{};

    double const s = resolutionScale(camera, interactive);
    math::Vec2d const offset = region.findInput(String("offset")).asVec2(true);
    math::Vec2d const size = region.findInput(String("size")).asVec2(true);
    math::Vec2d const scaledOffset{offset.x() * s, offset.y() * s};
    math::Vec2d const scaledSize{size.x() * s, size.y() * s};
    math::Vec2u const res = resolution(camera, interactive, fullSize);

    if (constrain)
        return constrainRegion(scaledSize, scaledOffset,
                               math::Vec2d{static_cast<double>(res.x()), static_cast<double>(res.y())});
    // May lie partly or wholly outside the image.
    return math::RegionT<int>{wholeSigned(scaledSize.x(), 0.0), wholeSigned(scaledSize.y(), 0.0),
                              wholeSigned(scaledOffset.x(), -std::numeric_limits<double>::infinity()),
                              wholeSigned(scaledOffset.y(), -std::numeric_limits<double>::infinity())};
}

StringVector Scene::removeNodes(NodeVector nodes)
{
    if (!m_ptr)
        return StringVector();
    StringVector ids;
    for (Node const& node : nodes)
        ids.push_back(node.isNull() ? String() : node.get()->id());
    return m_ptr->removeNodesByID(ids);
}

} // namespace tq::quelt_sdk
