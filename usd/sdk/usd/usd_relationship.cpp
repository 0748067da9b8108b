/*
 * Answers relationship queries by composing the target list edits on every call, with nothing
 * cached here. Forwarding is a depth-first walk that recomposes each relationship it reaches and
 * shares one output list and one visited list across the recursion, so results come out in
 * discovery order without duplicates.
 */
#include "usd/sdk/usd/usd_relationship.h"

#include "usd/sdk/usd/usd_prim.h"
#include "usd/sdk/usd/usd_resolve.h"
#include "usd/sdk/usd/usd_stage.h"

#include <algorithm>

namespace tq::usd {

namespace {

// How many relationships forwarding may pass through before it stops.
constexpr std::size_t kMaxForwardingDepth = 64;

void forward(UsdRelationship const& rel, SdfPathVector& out, std::vector<SdfPath>& visited, std::size_t depth)
{
    SdfPathVector targets;
    rel.GetTargets(&targets);
    UsdStageRefPtr const stage = rel.GetStage();
    for (SdfPath const& target : targets) {
        // At the depth limit a relationship target is no longer followed and is kept in the output
        // as a plain path.
        if (target.IsPropertyPath() && depth < kMaxForwardingDepth) {
            UsdRelationship const next = stage->GetRelationshipAtPath(target);
            if (next && next.GetPrim().HasRelationship(next.GetName())) {
                // GetForwardedTargets seeds visited with the starting path, and entries stay after
                // the recursion returns, so a relationship reached by two routes, or through a
                // loop, expands once.
                if (std::find(visited.begin(), visited.end(), target) == visited.end()) {
                    visited.push_back(target);
                    forward(next, out, visited, depth + 1);
                }
                continue;
            }
        }
        if (std::find(out.begin(), out.end(), target) == out.end())
            out.push_back(target);
    }
}

} // namespace

bool UsdRelationship::GetTargets(SdfPathVector* targets) const
{
    if (!targets || !IsValid())
        return false;
    *targets = usd_detail::composePaths(*prim_, propName_, SdfFieldKeys->TargetPaths);
    return true;
}

bool UsdRelationship::GetForwardedTargets(SdfPathVector* targets) const
{
    if (!targets || !IsValid())
        return false;
    targets->clear();
    std::vector<SdfPath> visited{GetPath()};
    forward(*this, *targets, visited, 0);
    return true;
}

bool UsdRelationship::HasAuthoredTargets() const
{
    if (!IsValid())
        return false;
    bool authored = false;
    usd_detail::composePaths(*prim_, propName_, SdfFieldKeys->TargetPaths, &authored);
    return authored;
}

} // namespace tq::usd
