// Picking and viewport queries: what lies under a pixel of the rendered
// image, seen through the beauty solver's camera. The engine lock is held for
// each query: in interactive mode the action timer may rebuild the engine
// scene at any moment, and the host cannot know when.
//
// The engine renders a private copy of the host's scene, so the nodes found
// there are handed back as the host's nodes of the same name: those are the
// nodes a host can select and edit.

#include "engine/sdk_engine/sdk_engine.h"

#include "engine/base/instance.h"
#include "engine/base/intersector.h"
#include "engine/base/material.h"
#include "engine/core/quelt.h"
#include "engine/scene/scene.h"
#include "engine/solvers/solver_old.h"

#include "quelt_sdk/handles/quelt_scene_path.h"

#include <limits>

namespace tq::quelt_sdk::impl {

namespace {

// Answers viewport queries by asking the beauty solver what it holds for a pixel, then mapping
// nodes of the render copy to the host's by id. Each pixel query takes the engine lock, and a
// missing solver or a negative coordinate ends it with a failure value: -1 for depth, a null node,
// 0 or false. Axis dragging builds on the pixel ray, while bounding boxes skip the solver and look
// instances up by hash.
quelt::uint2 pixelOf(int x, int y)
{
    return quelt::uint2{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
}

bool validPixel(int x, int y)
{
    // Must run before pixelOf, whose cast would turn -1 into 4294967295. Only the sign is tested,
    // as the image size is not known here.
    return x >= 0 && y >= 0;
}

} // namespace

// Falls back to the copy's node if there is no host scene or it has no node of that id, so a
// result may belong to the render copy. Takes no lock itself; the picking methods call it with the
// engine lock held.
Node Engine::hostNodeOf(Node const& copyNode) const
{
    if (copyNode.isNull() || hostScene.isNull())
        return copyNode;
    Node const host = hostScene.findNode(copyNode.id());
    return host.isNull() ? copyNode : host;
}

float Engine::pickCameraDistance(int x, int y)
{
    std::lock_guard<std::recursive_mutex> lock(engineMutex);
    quelt::SolverOld* solver = core->beautySolver();
    if (solver == nullptr || !validPixel(x, y))
        return -1.0f;
    return solver->getPixelDepth(pixelOf(x, y));
}

Node Engine::pickMaterial(int x, int y)
{
    std::lock_guard<std::recursive_mutex> lock(engineMutex);
    quelt::SolverOld* solver = core->beautySolver();
    if (solver == nullptr || !validPixel(x, y))
        return Node();
    quelt::Material const* material = solver->getPixelMaterial(pixelOf(x, y));
    return material == nullptr ? Node() : hostNodeOf(material->node);
}

Node Engine::pickInstance(int x, int y)
{
    std::lock_guard<std::recursive_mutex> lock(engineMutex);
    quelt::SolverOld* solver = core->beautySolver();
    if (solver == nullptr || !validPixel(x, y))
        return Node();
    quelt::Instance const* instance = solver->getPixelInstance(pixelOf(x, y));
    // The node handed back comes from the instance's path, not from the intersector, whose node
    // supplies only the id in pickInstanceAndMaterial.
    return instance == nullptr ? Node() : hostNodeOf(instance->path.parent(0));
}

// Returns the hash of the picked path or instance, or 0 for no pick. Both nodes are cleared first,
// so they are null whenever 0 comes back; id is written only when something was picked.
unsigned long long Engine::pickInstanceAndMaterial(Node& instanceNode, Node& materialNode, String& id, int x, int y)
{
    std::lock_guard<std::recursive_mutex> lock(engineMutex);
    instanceNode = Node();
    materialNode = Node();
    quelt::SolverOld* solver = core->beautySolver();
    if (solver == nullptr || !validPixel(x, y))
        return 0;
    quelt::Instance const* instance = nullptr;
    quelt::Material const* material = nullptr;
    solver->getPixelInstanceAndMaterial(instance, material, pixelOf(x, y));
    if (instance == nullptr)
        return 0;

    // The loop stops at the first reference from the root, so with nested references the outermost
    // one wins.
    NodeVector const nodes = instance->path.nodes();
    Node reference;
    std::uint64_t referenceDepth = 0;
    for (std::uint64_t i = 0; i < nodes.size() && reference.isNull(); ++i) {
        if (nodes[i].isTypeOf(String("reference"))) {
            reference = nodes[i];
            referenceDepth = i;
        }
    }
    if (reference.isNull()) {
        if (instance->intersector != nullptr)
            id = instance->intersector->node.id();
        instanceNode = hostNodeOf(instance->path.parent(0));
        materialNode = material == nullptr ? Node() : hostNodeOf(material->node);
        return instance->hash;
    }
    // Inside a referenced scene the whole reference is what is picked: the
    // path from the root down to the outermost reference node.
    Scene renderCopy = queltScene()->sdkScene;
    // A reference can be reached by several paths, so each candidate is compared node by node with
    // the start of the instance's path. Example: for root, xform, reference, xform, mesh the depth
    // is 2, and only a path of 3 nodes equal to the first three fits.
    PathVector const candidates = renderCopy.pathsTo(reference, false);
    for (std::uint64_t c = 0; c < candidates.size(); ++c) {
        Path const path = candidates[c];
        NodeVector const prefix = path.nodes();
        if (prefix.size() != referenceDepth + 1)
            continue;
        bool same = true;
        for (std::uint64_t i = 0; i < prefix.size() && same; ++i)
            same = prefix[i] == nodes[i];
        if (!same)
            continue;
        id = reference.id();
        instanceNode = hostNodeOf(reference);
        // The material is the one the path to the reference carries, not the one the solver found
        // at the pixel.
        materialNode = hostNodeOf(path.material());
        // Hashing the path to the reference gives the same value for whichever object inside it
        // was hit.
        return path.hash();
    }
    return 0;
}

bool Engine::generateRay(math::VecT<3, float>& origin, math::VecT<3, float>& direction, int x, int y)
{
    std::lock_guard<std::recursive_mutex> lock(engineMutex);
    quelt::SolverOld* solver = core->beautySolver();
    if (solver == nullptr || !validPixel(x, y))
        return false;
    // Filled first and copied out only on success, so the caller's origin and direction stay
    // untouched on failure.
    quelt::float3 o{};
    quelt::float3 d{};
    if (!solver->getPixelRay(o, d, pixelOf(x, y)))
        return false;
    origin = math::VecT<3, float>{o.x, o.y, o.z};
    direction = math::VecT<3, float>{d.x, d.y, d.z};
    return true;
}

// Finds t so that pivot + t * axis is the axis point nearest the ray o + s * d. Neither vector
// needs unit length; t counts in lengths of axis. Example: o (2,0,5), d (0,0,-1), pivot at zero
// and axis (1,0,0) give den -1, s 5 and t 2; with axis (2,0,0) t is 1.
float nearestAxisParameter(math::VecT<3, float> const& o, math::VecT<3, float> const& d,
                           math::VecT<3, float> const& pivot, math::VecT<3, float> const& axis)
{
    auto dot = [](math::VecT<3, float> const& a, math::VecT<3, float> const& b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    math::VecT<3, float> const w{o[0] - pivot[0], o[1] - pivot[1], o[2] - pivot[2]};
    float const a = dot(d, d);
    float const b = dot(d, axis);
    float const c = dot(axis, axis);
    float const p = dot(d, w);
    float const q = dot(axis, w);
    // Never positive apart from rounding, and zero when the lines are parallel or a vector has no
    // length, which would make the divisions below fail.
    float const den = b * b - a * c;
    // Parallel lines have no single nearest pair.
    if (den > -1e-24f && den < 1e-24f)
        return 0.0f;
    float const s = (p * c - q * b) / den;
    float const t = (p * b - a * q) / den;
    // Only a point in front of the camera counts.
    return s >= 0.000001f ? t : 0.0f;
}

float Engine::projectNearestRayPointToPivotAxis(math::VecT<3, float> pivot, math::VecT<3, float> axis, int x, int y)
{
    math::VecT<3, float> o{};
    math::VecT<3, float> d{};
    // The 0 returned here is also the parameter of the pivot itself, so a caller cannot tell a
    // failed query from a nearest point at the pivot.
    if (!generateRay(o, d, x, y))
        return 0.0f;
    return nearestAxisParameter(o, d, pivot, axis);
}

void Engine::instancesBoundingBoxes(math::VecT<3, float>& min, math::VecT<3, float>& max, ds::UInt64Vector ids)
{
    std::lock_guard<std::recursive_mutex> lock(engineMutex);
    quelt::Scene const& scene = *queltScene();
    // No ids means the whole scene, answered from its stored bounds.
    if (ids.size() == 0) {
        quelt::Bbox const& box = scene.renderData.bounds;
        min = math::VecT<3, float>{box.min.x, box.min.y, box.min.z};
        max = math::VecT<3, float>{box.max.x, box.max.y, box.max.z};
        return;
    }
    // Starts inside out so that the first box found replaces it: boxes from 0 to 1 and 3 to 4 on
    // an axis give 0 to 4. If no id is found, min stays above max, which callers can test for.
    constexpr float big = std::numeric_limits<float>::max();
    min = math::VecT<3, float>{big, big, big};
    max = math::VecT<3, float>{-big, -big, -big};
    for (std::uint64_t i = 0; i < ids.size(); ++i) {
        quelt::Instance* const* found = nullptr;
        auto const* node = scene.instancesByHash.findNode(ids[i]);
        if (node != nullptr)
            found = &node->value;
        // Ids without an instance in the scene are skipped and leave the box as it was.
        if (found == nullptr || *found == nullptr)
            continue;
        quelt::Bbox const box = (*found)->computeBoundingBox();
        for (int k = 0; k < 3; ++k) {
            min[k] = std::min(min[k], (&box.min.x)[k]);
            max[k] = std::max(max[k], (&box.max.x)[k]);
        }
    }
}

} // namespace tq::quelt_sdk::impl
