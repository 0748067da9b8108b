// Stand-in for the SDK's mesh check until the mesh utilities land. It reports
// the problems that would make the tangent code index past a step's buffers:
// no "steps" array, an empty "polygons" buffer, indices that wrap the point
// count to zero, more than 16 UV channels on a step and a step with fewer
// points than the polygons index. It does not yet report a node that is not a
// mesh, a "renderAs" other than "mesh", empty or non-object steps, or short
// normal and tangent buffers; their source replaces this file.

#include "quelt_sdk/mesh/mesh_utils.h"
#include "quelt_sdk/model/node.h"

namespace tq::quelt_sdk {

namespace {

constexpr unsigned long long kMaxUvChannels = 16;

// Whole elements of elementSize bytes in an input's stored buffer; an input
// without one measures 0.
unsigned long long measure(Input const& input, unsigned long long elementSize)
{
    if (input.isNull())
        return 0;
    BufRef const buffer = input.asBuffer();
    return buffer.count * buffer.typeSize() / elementSize;
}

Input member(Node const& node, char const* name)
{
    return node.hasInput(String(name), AttrType::Null) ? node.input(String(name)) : Input();
}

Input member(Input const& object, char const* name)
{
    return object.hasInput(String(name)) ? object.input(String(name)) : Input();
}

String check(Node const& mesh)
{
    char const* const id = mesh.id().buf();
    Input const steps = member(mesh, "steps");
    if (steps.isNull() || !steps.isArray())
        return String::format("Mesh '%s' has no steps array.", id);
    if (measure(member(mesh, "polygons"), sizeof(math::Vec4u)) == 0)
        return String::format("Mesh '%s': polygons buffer is empty.", id);
    unsigned long long const required = getMeshMaxRequiredIndex(mesh);
    if (required == 0)
        return String::format("Mesh '%s': has zero indices.", id);
    for (unsigned long long i = 0; i < steps.inputCount(); ++i) {
        Input const step = steps.input(i);
        unsigned long long const points = measure(member(step, "points"), sizeof(math::Pos3f));
        unsigned long long const channels = measure(member(step, "uvs"), sizeof(math::Vec2f)) / required;
        if (channels > kMaxUvChannels)
            return String::format("Mesh '%s' has too many (%llu) UV channels on step %llu (only %llu allowed).", id,
                                  channels, i, kMaxUvChannels);
        if (points < required)
            return String::format("Mesh '%s': step %llu has too few points: %llu (need %llu).", id, i, points,
                                  required);
    }
    return String();
}

} // namespace

std::uint32_t getMeshMaxRequiredIndex(Node mesh)
{
    if (mesh.isNull() || !mesh.isTypeOf(String("mesh")))
        return 0;
    Input const input = member(mesh, "polygons");
    BufRefT<math::Vec4u> const polygons = input.isNull() ? BufRefT<math::Vec4u>() : input.asBufferT<math::Vec4u>();
    std::uint32_t largest = 0;
    for (std::uint64_t i = 0; i < polygons.size(); ++i) {
        math::Vec4u const& p = polygons[i];
        for (int k = 0; k < 4; ++k)
            largest = p[k] > largest ? p[k] : largest;
    }
    return largest + 1u;
}

namespace impl {

String Node::checkMesh() const
{
    quelt_sdk::Node const self(const_cast<Node*>(this));
    if (!isTypeOf(String("mesh")))
        return String();
    return check(self);
}

} // namespace impl

} // namespace tq::quelt_sdk
