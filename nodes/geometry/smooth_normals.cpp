// The modifier procedure: reads the mode, refuses what it cannot do before
// touching the mesh, then smooths (or clears) the normals of every motion
// step whose points match the first step's.

#include "nodes/geometry/smooth_normals.h"

#include "core/containers/tq_bufref.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

#include <optional>
#include <vector>

namespace tq::nodes {

namespace {

using math::Vec3f;
using math::Vec3u;
using quelt_sdk::Input;
using quelt_sdk::Node;

// Beyond this a corner id (four per triangle) no longer fits 32 bits.
constexpr uint64_t kMaxTriangles = 1073741823ull;

// The match is exact. "flat" is not known here because smoothNormalsModify handles it first; any
// other unknown mode yields nullopt, which the caller turns into a refusal.
std::optional<NormalWeighting> weightingOf(String const& mode)
{
    if (mode == "average")
        return NormalWeighting::Average;
    if (mode == "angleWeighted")
        return NormalWeighting::Angle;
    if (mode == "areaWeighted")
        return NormalWeighting::Area;
    if (mode == "angleAndAreaWeighted")
        return NormalWeighting::AngleAndArea;
    return std::nullopt;
}

// Only wraps the pointer and count without allocating; clearNormals passes null and 0 to describe
// an empty buffer.
BufRef vec3fBuffer(Vec3f* data, uint64_t count)
{
    BufRef buffer;
    buffer.ptr = data;
    buffer.type = DataType::Vec3f;
    buffer.count = count;
    return buffer;
}

void clearNormals(Input steps)
{
    for (uint64_t s = 0; s < steps.inputCount(); ++s)
        steps[s][String("normals")].setBuffer(vec3fBuffer(nullptr, 0));
}

bool matchesFirstStep(BufRefT<Vec3f> const& points, uint64_t n)
{
    return static_cast<uint32_t>(points.size()) == static_cast<uint32_t>(n);
}

// Works in two passes over the steps, first checking and then writing. A step whose point count
// differs from the first step's is skipped in both and keeps its normals, without making the call
// fail: with 100, 90 and 100 points, steps 0 and 2 are smoothed.
bool smoothSteps(Input steps, BufRefT<Vec3u> const& triangles, NormalWeighting weighting)
{
    uint64_t const stepCount = steps.inputCount();
    // The first step's point count is the reference for all the others; without steps it is 0, and
    // step 0 is not read.
    uint64_t const n = stepCount ? steps[0ull][String("points")].asBuffer().count : 0;
    // Refuses before any step is looked at when there is no bucket count for this many points or
    // the corner ids would overflow.
    if (bucketCountFor(n) == 0 || triangles.size() > kMaxTriangles)
        return false;
    // Every step is checked before any is written: a refusal changes nothing.
    for (uint64_t s = 0; s < stepCount; ++s) {
        BufRefT<Vec3f> const points = steps[s][String("points")].asBufferT<Vec3f>();
        if (matchesFirstStep(points, n) && !acceptsStep(points.data(), n, triangles.data(), triangles.size()))
            return false;
    }
    for (uint64_t s = 0; s < stepCount; ++s) {
        Input step = steps[s];
        BufRefT<Vec3f> const points = step[String("points")].asBufferT<Vec3f>();
        if (!matchesFirstStep(points, n))
            continue;
        Input normalsInput = step[String("normals")];
        BufRefT<Vec3f> normals = normalsInput.asBufferT<Vec3f>();
        // smoothStepNormals writes through normals.data(), so the buffer needs one entry per
        // point. A step with 8 points and no normals first gets 8 zero vectors; one already
        // holding 8 is overwritten in place.
        if (normals.size() != n) {
            std::vector<Vec3f> zeros(n);
            normalsInput.setBuffer(vec3fBuffer(zeros.data(), n));
            // Fetched again because the earlier reference describes the buffer from before the
            // replacement.
            normals = normalsInput.asBufferT<Vec3f>();
        }
        smoothStepNormals(points.data(), n, triangles.data(), triangles.size(), weighting, normals.data());
    }
    return true;
}

} // namespace

} // namespace tq::nodes

extern "C" TQ_API bool smoothNormalsModify(tq::quelt_sdk::interfaces::INode* self,
                                           tq::quelt_sdk::interfaces::ModifyFlags* flags,
                                           tq::quelt_sdk::interfaces::INode* target)
{
    using tq::String;
    if (!self || !target)
        return false;
    tq::quelt_sdk::Node mesh(target);
    // Checked before any input is looked up, since "steps" and "triangles" are read as inputs of a
    // mesh.
    if (!mesh.isTypeOf(String("mesh")))
        return false;
    tq::quelt_sdk::Input steps = mesh.input(String("steps"));
    String const mode = tq::quelt_sdk::Node(self).input(String("mode")).asString(true, nullptr);
    // Handled ahead of the triangle checks, so normals can be cleared even on a mesh without
    // triangles.
    if (mode == "flat") {
        tq::nodes::clearNormals(steps);
        return true;
    }
    std::optional<tq::nodes::NormalWeighting> const weighting = tq::nodes::weightingOf(mode);
    if (!weighting)
        return false;
    // A mesh that was never given triangles holds none.
    String const trianglesName("triangles");
    // The input is looked up only if it exists; otherwise an empty buffer stands in and the size
    // test below refuses the mesh.
    tq::BufRefT<tq::math::Vec3u> const triangles =
        mesh.hasInput(trianglesName, tq::quelt_sdk::AttrType::Null)
            ? mesh.input(trianglesName).asBufferT<tq::math::Vec3u>()
            : tq::BufRefT<tq::math::Vec3u>();
    if (triangles.size() == 0 || !tq::nodes::smoothSteps(steps, triangles, *weighting))
        return false;
    // The flags are optional, and the bit is added with |= so that those already set by the caller
    // remain.
    if (flags)
        *flags |= tq::nodes::kNormalsChanged;
    return true;
}
