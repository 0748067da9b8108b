// Validation of mesh nodes for rendering: the first reason, if any, why the
// renderer could not draw a mesh without reading past one of its buffers.
//
// Every buffer is measured by its bytes, in elements of the type the rule
// expects, so a buffer stored with another element type is judged by what
// it holds. Nothing is created on the node and nothing is evaluated: the
// check may run on a worker thread while other meshes of the scene change.

#include "quelt_sdk/mesh/mesh_utils.h"

#include "core/containers/tq_vector.h"
#include "core/math/tq_math.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/model/node.h"

#include <algorithm>
#include <cstdint>

namespace tq::quelt_sdk {

namespace {

// The renderer interleaves at most this many UV channels per vertex.
constexpr std::uint32_t kMaxUvChannels = 16;

// The validator's working record; only its text leaves the validator.
struct MeshInfo {
    String problem;
    std::uint32_t required = 0;
    ds::Vector<std::uint32_t> channels; // one entry per step examined

    void reset()
    {
        problem = String();
        required = 0;
        channels.clear();
    }
};

// Whole elements of T in the input's stored buffer; 0 without one (an input
// of another type is not read, which would log).
template <class T>
std::uint64_t measure(Input const& input)
{
    return input.type() == AttrType::Buffer ? input.asBufferT<T>().size() : 0;
}

unsigned long long number(std::uint64_t n)
{
    return static_cast<unsigned long long>(n);
}

// The rules of one step; false, with the record's text set, at the first
// that fails.
bool checkStep(Node const& mesh, Input const& steps, unsigned long long i, MeshInfo& info)
{
    String const name = mesh.id();
    char const* const id = name.buf();
    Input const step = steps.input(i);
    // An element that holds no value is as good as a missing one.
    if (step.isNull() || step.type() == AttrType::Null) {
        info.problem = String::format("Mesh '%s': step %llu is null.", id, i);
        return false;
    }
    if (!step.isObject()) {
        info.problem = String::format("Mesh '%s': step %llu is not an object.", id, i);
        return false;
    }
    std::uint64_t const points = measure<math::Pos3f>(impl::existingInput(step, "points"));
    std::uint64_t const normals = measure<math::Vec3f>(impl::existingInput(step, "normals"));
    std::uint64_t const uvs = measure<math::Vec2f>(impl::existingInput(step, "uvs"));
    std::uint64_t const tangents = measure<math::Vec4f>(impl::existingInput(step, "tangents"));

    // Surplus UVs (a count that is no whole multiple) are ignored.
    std::uint32_t const channels = static_cast<std::uint32_t>(uvs) / info.required;
    info.channels.push_back(channels);
    if (channels > kMaxUvChannels) {
        info.problem = String::format("Mesh '%s' has too many (%llu) UV channels on step %llu (only %llu allowed).",
                                      id, number(channels), i, number(kMaxUvChannels));
        return false;
    }
    if (points < info.required) {
        info.problem = String::format("Mesh '%s': step %llu has too few points: %llu (need %llu).", id, i,
                                      number(points), number(info.required));
        return false;
    }
    if (normals != 0 && normals < info.required) {
        info.problem = String::format("Mesh '%s': step %llu has too few normals: %llu (need %llu).", id, i,
                                      number(normals), number(info.required));
        return false;
    }
    // In 64 bits: a 32-bit product could wrap below a short tangent buffer.
    std::uint64_t const neededTangents = std::uint64_t(channels) * info.required;
    if (tangents != 0 && tangents < neededTangents) {
        info.problem = String::format("Mesh '%s': step %llu has too few tangents: %llu (need: %llu).", id, i,
                                      number(tangents), number(neededTangents));
        return false;
    }
    return true;
}

void checkMeshInternal(Node const& mesh, MeshInfo& info)
{
    info.reset();
    String const name = mesh.id();
    char const* const id = name.buf();
    if (!mesh.isTypeOf(String("mesh"))) {
        info.problem = String::format("Node '%s': Node::checkMesh() reports this is a '%s' node, not a mesh.", id,
                                      mesh.type().buf());
        return;
    }
    // Proxy shapes (and any value but "mesh") draw nothing from the buffers.
    if (impl::existingInput(mesh, "renderAs").asString(false) != "mesh")
        return;

    Input const steps = impl::existingInput(mesh, "steps");
    if (steps.isNull()) {
        info.problem = String::format("Mesh '%s' has no steps array.", id);
        return;
    }
    if (!steps.isArray()) {
        info.problem = String::format("Mesh '%s' steps input is not an array.", id);
        return;
    }
    if (steps.inputCount() == 0) {
        info.problem = String::format("Mesh '%s' steps array has no elements.", id);
        return;
    }
    if (measure<math::Vec4u>(impl::existingInput(mesh, "polygons")) == 0) {
        info.problem = String::format("Mesh '%s': polygons buffer is empty.", id);
        return;
    }
    info.required = getMeshMaxRequiredIndex(mesh);
    if (info.required == 0) {
        info.problem = String::format("Mesh '%s': has zero indices.", id);
        return;
    }
    for (unsigned long long i = 0; i < steps.inputCount(); ++i) {
        if (!checkStep(mesh, steps, i, info))
            return;
    }
}

} // namespace

std::uint32_t getMeshMaxRequiredIndex(Node mesh)
{
    if (!mesh.isTypeOf(String("mesh")))
        return 0;
    Input const input = impl::existingInput(mesh, "polygons");
    if (input.type() != AttrType::Buffer)
        return 1;
    BufRefT<math::Vec4u> const polygons = input.asBufferT<math::Vec4u>();
    // The four indices of every polygon alike, as one run of words: a loop
    // the compiler turns into vector maxima.
    auto const* index = reinterpret_cast<std::uint32_t const*>(polygons.data());
    std::uint64_t const indexCount = polygons.size() * 4;
    std::uint32_t largest = 0;
    for (std::uint64_t i = 0; i < indexCount; ++i)
        largest = std::max(largest, index[i]);
    return largest + 1u;
}

namespace impl {

Input existingInput(quelt_sdk::Node const& node, char const* name)
{
    return node.hasInput(String(name), AttrType::Null) ? node.input(String(name)) : Input();
}

Input existingInput(Input const& object, char const* name)
{
    return object.hasInput(String(name)) ? object.input(String(name)) : Input();
}

String checkMesh(quelt_sdk::Node mesh)
{
    MeshInfo info;
    checkMeshInternal(mesh, info);
    return info.problem;
}

StringVector checkMeshes(NodeVector meshes)
{
    StringVector problems;
    for (quelt_sdk::Node const& mesh : meshes) {
        String problem = checkMesh(mesh);
        if (!problem.isEmpty())
            problems.push_back(problem);
    }
    return problems;
}

String Node::checkMesh() const
{
    return impl::checkMesh(quelt_sdk::Node(const_cast<Node*>(this)));
}

} // namespace impl

} // namespace tq::quelt_sdk
