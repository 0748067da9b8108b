// Point instancers: one "instancer" node that repeats its children at each
// matrix of its "instances" buffer. The children are the transform nodes of
// the prototype prims, each walked from here like any other prim.

#include "usd/importer_usd.h"

#include "core/containers/tq_bufref.h"
#include "core/containers/tq_vector.h"
#include "core/math/tq_math_mat.h"
#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "usd/importer_usd_util.h"
#include "usd/importer_usd_walk_steps.h"
#include "usd/usd_api.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace tq::quelt_sdk {

namespace {

// Each double rounded to the nearest float, in the same element order.
math::Mat4f toMat4f(usd::GfMatrix4d const& m)
{
    math::Mat4f out;
    double const* values = m.data();
    for (std::size_t i = 0; i < std::size(out.m); ++i)
        out.m[i] = static_cast<float>(values[i]);
    return out;
}

String siblingName(String const& name, std::size_t prototype)
{
    return name + "_proto" + String(std::to_string(prototype).c_str());
}

// Which prototype each instance shows, or -1 for an instance the mask hides;
// empty when the instance data does not describe the transforms computed.
std::vector<int> instancePrototypes(usd::UsdGeomPointInstancer const& instancer, std::size_t instanceCount,
                                    usd::UsdTimeCode time)
{
    usd::VtArray<int> protoIndices;
    usd::VtArray<std::int64_t> ids;
    usd::VtArray<std::int64_t> invisibleIds;
    instancer.GetProtoIndicesAttr().Get(&protoIndices, time);
    instancer.GetIdsAttr().Get(&ids, time);
    instancer.GetInvisibleIdsAttr().Get(&invisibleIds, time);
    if (protoIndices.size() != instanceCount)
        return {};
    std::unordered_set<std::int64_t> const hidden(invisibleIds.begin(), invisibleIds.end());
    std::vector<int> owner(instanceCount, -1);
    for (std::size_t i = 0; i < instanceCount; ++i) {
        std::int64_t const id = ids.size() == instanceCount ? ids[i] : static_cast<std::int64_t>(i);
        if (hidden.count(id) == 0)
            owner[i] = protoIndices[i];
    }
    return owner;
}

// Hangs a node below one more parent, as the scene graph lets a node have
// several. Not where it hangs already: an instancer walked again, once by
// the stage and once for each instancer naming it, finds its prototypes'
// nodes in place. Nor where the node holds the parent, as it does when
// instancers name each other: the scene refuses the loop, with an error
// and an empty element left behind.
void hangOnce(Node parent, Node child)
{
    if (!parent || !child || child == parent || child.indexIn(parent) >= 0)
        return;
    for (Node const& below : child.children(-1))
        if (below == parent)
            return;
    attachChild(parent, child);
}

} // namespace

// The instancer node repeats every child at every matrix, so the instances
// of each prototype go to a node of their own: the prim's node holds those
// of the first prototype, and each further prototype that has instances
// gets a sibling named after it. Each carries the instancer's own transform.
// An instancer the stage's walk made before another names it as a prototype
// has its nodes hung below the prototype's transform node all the same.
Node ImporterUsd::readInstancer(bool* found, TraversalInfo info, Node parent, usd::UsdPrim prim, String name,
                                String displayName, String usdPath)
{
    if (logDebugEnv())
        logCustomTs("read instancer %s (name: %s, usdpath: %s)", displayName.buf(), name.buf(), usdPath.buf());

    usd::UsdGeomPointInstancer const instancer(prim);
    // Instance data the layer refuses leaves the array empty: the node then
    // gets no instances, and its prototypes are still walked. The
    // prototype's own transform is on the transform node its walk makes, so
    // the matrices leave it out; the mask is applied below, where each
    // instance is still known by its index.
    usd::VtArray<usd::GfMatrix4d> transforms;
    instancer.ComputeInstanceTransformsAtTime(&transforms, timeCode, timeCode,
                                              usd::UsdGeomPointInstancer::ExcludeProtoXform,
                                              usd::UsdGeomPointInstancer::IgnoreMask);
    usd::UsdRelationship const prototypes = instancer.GetPrototypesRel();
    usd::SdfPathVector targets;
    if (!prototypes.IsValid() || !prototypes.GetTargets(&targets))
        return Node();
    std::vector<int> const owner = instancePrototypes(instancer, transforms.size(), timeCode);
    math::Mat4d const local = localMatrixOf(*this, prim);

    Node node = findOrCreateNode(found, String("instancer"), name, displayName);
    bool const hangMade = info.instancerPrototype && *found;
    std::vector<Node> holders(targets.size());
    for (std::size_t p = 0; p < std::max<std::size_t>(targets.size(), 1); ++p) {
        ds::Vector<math::Mat4f> matrices;
        for (std::size_t i = 0; i < owner.size(); ++i)
            if (owner[i] == static_cast<int>(p))
                matrices.push_back(toMat4f(transforms[i]));
        Node holder = node;
        if (p > 0) {
            if (matrices.empty())
                continue;
            bool siblingFound = false;
            holder = findOrCreateNode(&siblingFound, String("instancer"), siblingName(name, p), displayName);
            if (holder && !siblingFound)
                attachChild(parent, holder);
            else if (hangMade)
                hangOnce(parent, holder);
        }
        if (!holder)
            continue;
        if (p < holders.size())
            holders[p] = holder;
        holder[String("steps")][0ull][String("xform")] = local;
        holder[String("steps")][0ull][String("instances")] =
            viewToCopy(matrices.data(), DataType::Mat4f, matrices.size(), sizeof(math::Mat4f));
    }
    // A node made here is hung by the caller, after its siblings.
    if (hangMade)
        hangOnce(parent, node);

    TraversalInfo prototypeInfo = info;
    prototypeInfo.instancerPrototype = true;
    for (std::size_t p = 0; p < targets.size(); ++p) {
        usd::SdfPath const& target = targets[p];
        // A target whose walk is under way (the instancer itself, an
        // ancestor, or a prototype naming itself again through another
        // instancer) would be entered without end.
        prototypeWalks.recorder.consult(target);
        if (primsUnderWay.contains(target)) {
            logWarning("USD: Point instancer %s names %s, which is being walked; skipped.", usdPath.buf(),
                       getPrimPath(rootId, target).buf());
            continue;
        }
        // A prototype without instances has no node: its walk still makes
        // its nodes, as before, and nothing shows them.
        Node const holder = p == 0 ? node : holders[p];
        usd::UsdPrim const prototype = stage->GetPrimAtPath(target);
        if (prototype.IsValid()
            && (!prototype.IsA<usd::UsdGeomXformable>() || prototype.IsA<usd::UsdGeomPointInstancer>())) {
            // A plain "def" or a Scope groups the prototype's gprims without
            // a transform of its own, and an instancer prototype carries its
            // transform on its own instancer nodes, one per prototype of its
            // own, which its walk hangs below the parent it is given: an
            // identity transform node stands for the prim, so they are not
            // left without a parent.
            bool groupFound = false;
            String const groupName = getPrimPath(rootId, prototype).toSimpleCID(String("unnamed")) + "_xf";
            Node group = findOrCreateNode(&groupFound, String("xform"), groupName, primDisplayName(prototype));
            if (!group)
                continue;
            hangOnce(holder, group);
            walkPrototype(prototypeInfo, group, prototype, usdPath);
            continue;
        }
        std::optional<TraversalResult> const walk = walkPrototype(prototypeInfo, Node(), prototype, usdPath);
        if (!walk)
            continue;
        TraversalResult const& walked = *walk;
        // A prototype the walk leaves out still takes its (empty) element.
        if (walked.xform)
            hangOnce(holder, walked.xform);
        else
            attachChild(holder, walked.xform);
    }
    return node;
}

// Nodes are found by name, and what a walk writes into them comes from the
// prims, so a second walk of a prototype along another chain of instancers
// would only write again what the first wrote: the first stands for it
// where the chain hands down the same material and leaves out the same
// targets (prototype_routes.h).
std::optional<ImporterUsd::TraversalResult> ImporterUsd::walkPrototype(TraversalInfo const& info, Node parent,
                                                                       usd::UsdPrim const& prototype,
                                                                       String const& instancerPath)
{
    if (!prototype.IsValid())
        return traversePrim(info, parent, prototype);
    usd::SdfPath const path = prototype.GetPath();
    auto const sameChain = [&info](PrototypeWalk const& walk) {
        return walk.material == info.material && walk.mark == info.mark;
    };
    if (PrototypeWalk const* made = prototypeWalks.find(path, primsUnderWay, sameChain)) {
        primsVisited += made->primsVisited;
        return made->result;
    }
    if (!prototypeWalks.mayBegin()) {
        reportPrototypeBound(prototypeBoundReported, prototypeWalks.tooDeep(), instancerPath.buf());
        return std::nullopt;
    }
    prototypeWalks.recorder.open();
    double const visitedBefore = primsVisited;
    TraversalResult const result = traversePrim(info, parent, prototype);
    prototypeWalks.close(path, primsUnderWay, PrototypeWalk{info.material, info.mark, result, primsVisited - visitedBefore});
    return result;
}

} // namespace tq::quelt_sdk
