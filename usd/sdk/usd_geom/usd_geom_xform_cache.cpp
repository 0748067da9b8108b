/*
 * Computes local and world matrices on demand and keeps both in one entry per prim path. Entries
 * hold for the current time only, so a change of time drops them all.
 */
#include "usd/sdk/usd_geom/usd_geom_xform_cache.h"

#include "usd/sdk/usd_geom/usd_geom_imageable.h"

#include <vector>

namespace tq::usd {

void UsdGeomXformCache::SetTime(UsdTimeCode time)
{
    if (time == time_)
        return;
    time_ = time;
    cache_.clear();
}

UsdGeomXformCache::Entry& UsdGeomXformCache::local(UsdPrim const& prim)
{
    // A new entry starts as the identity. The reference stays good when other entries are
    // inserted, but not after a clear.
    Entry& e = cache_[prim.GetPath()];
    if (!e.hasLocal) {
        UsdGeomXformable const xformable(prim);
        if (xformable) {
            std::vector<UsdGeomXformOp> const ops = xformable.GetOrderedXformOps(&e.resets);
            e.local = UsdGeomXformable::GetLocalTransformation(ops, time_);
        }
        // Set for prims that are not Xformable too, so their identity is not worked out again.
        e.hasLocal = true;
    }
    return e;
}

GfMatrix4d UsdGeomXformCache::GetLocalTransformation(UsdPrim const& prim, bool* resetsXformStack)
{
    if (!prim.IsValid() || prim.IsPseudoRoot()) {
        if (resetsXformStack)
            *resetsXformStack = false;
        return GfMatrix4d(1.0);
    }
    Entry const& e = local(prim);
    if (resetsXformStack)
        *resetsXformStack = e.resets;
    return e.local;
}

GfMatrix4d UsdGeomXformCache::GetLocalToWorldTransform(UsdPrim const& prim)
{
    if (!prim.IsValid() || prim.IsPseudoRoot())
        return GfMatrix4d(1.0);
    // Climb to the nearest ancestor whose matrix is known, then come back
    // down multiplying, so every prim on the way is stored once.
    std::vector<UsdPrim> chain;
    GfMatrix4d world(1.0);
    for (UsdPrim p = prim; p.IsValid() && !p.IsPseudoRoot(); p = p.GetParent()) {
        auto const it = cache_.find(p.GetPath());
        // An entry may hold just a local matrix, so finding one is not enough.
        if (it != cache_.end() && it->second.hasWorld) {
            world = it->second.world;
            break;
        }
        chain.push_back(p);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // A child at (0, 2, 0) under a parent at (1, 0, 0) lands at (1, 2, 0); if it resets the
        // stack it stays at (0, 2, 0).
        Entry& e = local(*it);
        // Row vectors: the local matrix applies first, then the parent's.
        world = e.resets ? e.local : e.local * world;
        e.world = world;
        e.hasWorld = true;
    }
    return world;
}

GfMatrix4d UsdGeomXformCache::GetParentToWorldTransform(UsdPrim const& prim)
{
    if (!prim.IsValid() || prim.IsPseudoRoot())
        return GfMatrix4d(1.0);
    // The prim's own reset flag plays no part here.
    return GetLocalToWorldTransform(prim.GetParent());
}

} // namespace tq::usd
