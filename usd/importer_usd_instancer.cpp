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
#include <iterator>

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

bool underWay(std::vector<usd::SdfPath> const& walks, usd::SdfPath const& path)
{
    return std::find(walks.begin(), walks.end(), path) != walks.end();
}

} // namespace

Node ImporterUsd::readInstancer(bool* found, TraversalInfo info, [[maybe_unused]] Node parent, usd::UsdPrim prim,
                                String name, String displayName, String usdPath)
{
    if (logDebugEnv())
        logCustomTs("read instancer %s (name: %s, usdpath: %s)", displayName.buf(), name.buf(), usdPath.buf());

    usd::UsdGeomPointInstancer const instancer(prim);
    // Instance data the layer refuses leaves the array empty: the node then
    // gets no instances, and its prototypes are still walked.
    usd::VtArray<usd::GfMatrix4d> transforms;
    instancer.ComputeInstanceTransformsAtTime(&transforms, timeCode, timeCode,
                                              usd::UsdGeomPointInstancer::IncludeProtoXform,
                                              usd::UsdGeomPointInstancer::ApplyMask);
    usd::UsdRelationship const prototypes = instancer.GetPrototypesRel();
    usd::SdfPathVector targets;
    if (!prototypes.IsValid() || !prototypes.GetTargets(&targets))
        return Node();

    Node node = findOrCreateNode(found, String("instancer"), name, displayName);
    ds::Vector<math::Mat4f> matrices;
    for (usd::GfMatrix4d const& m : transforms)
        matrices.push_back(toMat4f(m));
    node[String("steps")][0ull][String("instances")] =
        viewToCopy(matrices.data(), DataType::Mat4f, matrices.size(), sizeof(math::Mat4f));

    for (usd::SdfPath const& target : targets) {
        // A target whose walk is under way (the instancer itself, an
        // ancestor, or a prototype naming itself again through another
        // instancer) would be entered without end.
        if (underWay(primsUnderWay, target)) {
            logWarning("USD: Point instancer %s names %s, which is being walked; skipped.", usdPath.buf(),
                       getPrimPath(rootId, target).buf());
            continue;
        }
        TraversalResult const walked = traversePrim(info, Node(), stage->GetPrimAtPath(target));
        attachChild(node, walked.xform);
    }
    return node;
}

} // namespace tq::quelt_sdk
