// Upgrade steps 9 to 12: triangle lists as four-index polygons, the camera's
// projection as a choice, and the space, transform and scale conventions of
// the procedural textures.

#include "core/containers/tq_typed_vectors.h"
#include "core/math/tq_math.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/scenefile/scene_upgrade.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tq::quelt_sdk::impl {

using quelt_sdk::Input;
using SdkNode = quelt_sdk::Node;

namespace {

// Triangle buffers were written as 32-bit indices, flat or in small vectors;
// the bytes of any other element type are not indices, and reading them as
// such would make nonsense geometry.
bool holdsIndexWords(DataType type)
{
    switch (type) {
    case DataType::Int32:
    case DataType::UInt32:
    case DataType::Vec2i:
    case DataType::Vec2u:
    case DataType::Vec3i:
    case DataType::Vec3u:
    case DataType::Vec4i:
    case DataType::Vec4u:
        return true;
    default:
        return false;
    }
}

// The buffer's 32-bit words, three to a triangle, each triangle repeating its
// last corner to fill the four slots of a polygon; a trailing partial
// triangle is dropped. The view's stride is honoured, so a view into a larger
// record reads only its own words.
ds::Vec4uVector trianglesAsPolygons(BufRef const& triangles)
{
    ds::Vec4uVector polygons;
    uint64_t const perElement = triangles.typeElemCount();
    uint64_t const elementSize = triangles.stride ? triangles.stride : triangles.typeSize();
    uint64_t const words = triangles.count * perElement;
    auto const* base = static_cast<unsigned char const*>(triangles.ptr) + triangles.offset;
    auto word = [&](uint64_t w) {
        std::uint32_t v = 0;
        std::memcpy(&v, base + (w / perElement) * elementSize + (w % perElement) * sizeof v, sizeof v);
        return v;
    };
    polygons.reserve(words / 3);
    for (uint64_t w = 0; w + 3 <= words; w += 3) {
        std::uint32_t const c = word(w + 2);
        polygons.push_back(math::Vec4u{{word(w), word(w + 1), c, c}});
    }
    return polygons;
}

} // namespace

void upgradeVersion9(quelt_sdk::Scene scene, EarlierNodes const& earlier)
{
    for (SdkNode mesh : upgradeNodes(scene, StringVector{"mesh"}, earlier)) {
        if (!mesh.hasInput("triangles", AttrType::Null))
            continue;
        BufRef const triangles = mesh["triangles"].asBuffer();
        // An empty or unreadable list is simply an empty mesh.
        if (triangles.count != 0 && (!holdsIndexWords(triangles.type) || triangles.check())) {
            warnUpgradeSkipped(mesh, "triangles", "its elements are not 32-bit indices");
            continue;
        }
        ds::Vec4uVector const polygons =
            triangles.count != 0 ? trianglesAsPolygons(triangles) : ds::Vec4uVector();
        mesh["polygons"] = BufRef(polygons);
        mesh.removeInput("triangles");
    }
}

void upgradeVersion10(quelt_sdk::Scene scene, EarlierNodes const& earlier)
{
    for (SdkNode camera : upgradeNodes(scene, StringVector{"camera"}, earlier)) {
        if (!camera.hasInput("parallel", AttrType::Null))
            continue;
        if (camera["parallel"].asBool())
            camera["projection"] = "parallel";
        camera.removeInput("parallel");
    }
}

// Object space of a triplanar projection is what is now called surface space.
void upgradeVersion11(quelt_sdk::Scene scene, EarlierNodes const& earlier)
{
    for (SdkNode node : upgradeNodes(scene, StringVector{"triplanar"}, earlier)) {
        if (node["space"].asString().compareNoCase(String("object")) == 0)
            node["space"] = "surface";
    }
}

namespace {

// The texture transform used to scale the texture up where it now scales
// the lookup: same translation and rotation, reciprocal scale. Shear and
// projection are dropped with the decomposition. False, with out untouched,
// when a scale component is zero (no reciprocal) or the result is not finite.
bool invertedScale(math::Mat4d const& m, math::Mat4d& out)
{
    math::Xformd const parts = math::Xformd::make(m);
    double const sx = parts.scale[0];
    double const sy = parts.scale[1];
    double const sz = parts.scale[2];
    if (sx == 0.0 || sy == 0.0 || sz == 0.0)
        return false;
    math::Quatd const& r = parts.rotation;
    double const len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
    double const x = r[0] / len;
    double const y = r[1] / len;
    double const z = r[2] / len;
    double const w = r[3] / len;
    // Rows in memory order, the translation in the last row.
    double const rows[16] = {
        (1 - 2 * (y * y + z * z)) / sx, 2 * (x * y + z * w) / sx, 2 * (x * z - y * w) / sx, 0,
        2 * (x * y - z * w) / sy, (1 - 2 * (x * x + z * z)) / sy, 2 * (y * z + x * w) / sy, 0,
        2 * (x * z + y * w) / sz, 2 * (y * z - x * w) / sz, (1 - 2 * (x * x + y * y)) / sz, 0,
        parts.translation[0], parts.translation[1], parts.translation[2], 1,
    };
    for (double v : rows) {
        if (!std::isfinite(v))
            return false;
    }
    std::memcpy(out.m, rows, sizeof rows);
    return true;
}

} // namespace

void upgradeVersion12(quelt_sdk::Scene scene, EarlierNodes const& earlier)
{
    for (SdkNode node : upgradeNodes(scene, StringVector{"voronoi", "noise", "triplanar"}, earlier)) {
        // Both tests look at the value as read, so "static" ends as "world".
        Input space = node["space"];
        String const s = space.asString();
        if (s == "world")
            space = "uniform";
        else if (s == "static")
            space = "world";

        Input xform = node["xform"];
        math::Mat4d inverted{};
        if (invertedScale(xform.asMat4(), inverted))
            xform = inverted;
        else
            warnUpgradeSkipped(node, "xform", "its scale has no finite reciprocal");

        // Sizes became frequencies.
        if (node.isTypeOf("voronoi")) {
            double const scale = 10.0 / node["scale"].asReal();
            if (std::isfinite(scale))
                node["scale"] = scale;
            else
                warnUpgradeSkipped(node, "scale", "a scale of zero has no reciprocal");
        }
        if (node.isTypeOf("noise")) {
            bool const hasFrequency = node.hasInput("frequency", AttrType::Null);
            double const frequency = hasFrequency ? node["frequency"].asReal() : 1.0;
            double const scale = 0.5 / frequency;
            if (!std::isfinite(scale)) {
                // Kept along with the scale, so nothing the file said is lost.
                warnUpgradeSkipped(node, "frequency", "a frequency of zero has no reciprocal");
                continue;
            }
            if (hasFrequency)
                node.removeInput("frequency");
            node["scale"] = scale;
        }
    }
}

} // namespace tq::quelt_sdk::impl
