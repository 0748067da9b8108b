// Stand-in mesh build: the mesh keeps views of its node's polygons and of the
// first step's points, normals and UVs, and reads the render-as settings.
// It does not subdivide, displace, smooth, weld or read later motion steps,
// and it makes no proxy shape for a mesh rendered as one. Grass makes no
// blades yet: the scatter leaves no roots and the grass surface stays empty
// and not valid.

#include "engine/geometry/surfaces.h"

#include "core/math/tq_math_vec.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

#include <algorithm>

namespace tq::quelt {

namespace {

quelt_sdk::Input member(quelt_sdk::Input const& object, char const* name)
{
    return !object.isNull() && object.hasInput(String(name)) ? object.input(String(name)) : quelt_sdk::Input();
}

// A read-only view of the input's buffer when its elements are of size E.
template <class T, class E>
void borrowBuffer(Vector<T, true>& out, quelt_sdk::Input const& input)
{
    out.free();
    if (input.isNull())
        return;
    BufRefT<E> const view = input.asBufferT<E>();
    // Only packed arrays can be viewed in place.
    if (view.size() == 0 || view.data() == nullptr || (view.stride != 0 && view.stride != sizeof(E)))
        return;
    out.borrow(const_cast<T*>(reinterpret_cast<T const*>(view.data())), view.size());
}

} // namespace

void Mesh::createOrUpdate(quelt_sdk::Path path, bool interactive)
{
    valid = false;
    embreeDirty = true;
    ipr = interactive;
    quelt_sdk::Node const leaf = path.leaf();
    if (leaf.isNull() || !(leaf.isTypeOf(String("mesh")) || leaf.isTypeOf(String("gridSurface"))))
        return;

    previousState = state;
    state.renderAs = leaf.findInput(String("renderAs")).asString(true, nullptr);
    if (state.renderAs.isEmpty())
        state.renderAs = String("mesh");
    quelt_sdk::Input const boxFrame = leaf.findInput(String("boxFrame"));
    state.boxFrame = boxFrame.isNull() ? math::Mat4d::identity : boxFrame.asMat4(true, nullptr);
    state.flipNormals = leaf.findInput(String("flipNormals")).asBool(true, nullptr);
    state.flatNormals =
        leaf.findInput(String("normals")).asString(true, nullptr).compareNoCase(String("flat")) == 0 ? 1u : 0u;

    steps = leaf.findInput(String("steps"));
    quelt_sdk::Input const first = !steps.isNull() && steps.inputCount() > 0 ? steps.input(0ull) : quelt_sdk::Input();
    borrowBuffer<uint4, math::Vec4u>(polygons, leaf.findInput(String("polygons")));
    borrowBuffer<float3, math::Vec3f>(points, member(first, "points"));
    borrowBuffer<float3, math::Vec3f>(normals, member(first, "normals"));
    borrowBuffer<float2, math::Vec2f>(uvs, member(first, "uvs"));
    state.uvChannels = points.size != 0 ? uvs.size / points.size : 0;
    if (normals.size < points.size)
        normals.free();

    if (polygons.size == 0 || points.size == 0)
        return;
    // An element naming a point the step does not hold would be read past
    // the end of the points.
    for (uint4 const& p : polygons)
        if (p.x >= points.size || p.y >= points.size || p.z >= points.size || p.w >= points.size)
            return;

    Bbox box = Bbox::empty();
    for (float3 const& p : points) {
        box.min = float3{std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
        box.max = float3{std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
    }
    bounds = box;
    valid = true;
}

void Mesh::scatterElements(Vector<float3, true>& positions, Vector<TangentFrame, true>& frames,
                           Vector<float2, true>& coordinates, quelt_sdk::Input, quelt_sdk::Input) const
{
    positions.free();
    frames.free();
    coordinates.free();
}

void Grass::createOrUpdate(quelt_sdk::Path, quelt_sdk::Node grass, Vector<float3, true> const&,
                           Vector<TangentFrame, true> const&, Vector<float2, true> const&)
{
    node = grass;
    valid = false;
}

} // namespace tq::quelt
