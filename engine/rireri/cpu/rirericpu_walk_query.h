#pragma once

// The rays of a random walk below a surface, traced against the own scene of
// the walked instance's geometry instead of the whole scene.
//
// A walk's steps are most of the rays a subsurface material makes (a dozen
// per walk), and each step either scatters inside the medium or ends on the
// surface it entered through: the walk leaves its instance only there. A
// query of the top-level scene finds the same hit but first descends through
// the structure of every other instance whose box the step overlaps. The own
// scene is the one the instance places in the top-level scene, so its hits
// are those the top-level query finds on that instance, in the same object
// space; only the instance's ID has to be written, as the top level writes
// it. Another surface inside the walked volume is not seen by the walk.

#include "engine/accel/embree.h"
#include "engine/accel/embree_utils.h"
#include "engine/base/instance.h"
#include "engine/base/intersector.h"
#include "engine/base/material_records.h"

namespace tq::quelt::rireri::cpu::impl {

// The instance whose own scene answers the ray of a path in `medium`: the
// walked instance when the medium is a random walk's and the instance's
// geometry has a built scene of its own; null for every other ray. A mesh
// placed once whose crossings do not matter stands in the top-level scene
// itself and leaves its own scene unbuilt; its walks stay with the top-level
// scene. One whose crossings matter builds its own scene beside, when it
// joins the top level, for its walks.
inline Instance const* walkedInstance(NestedMedium const& medium) noexcept
{
    if (!(medium.flags & NestedMedium::subsurface) || medium.instance == nullptr)
        return nullptr;
    Instance const& instance = *medium.instance;
    Intersector const* geometry = instance.intersector;
    if (geometry == nullptr || !geometry->ownSceneBuilt() || instance.embreeInstanceId == RTC_INVALID_GEOMETRY_ID)
        return nullptr;
    return &instance;
}

// The closest hit of the world-space ray `r` on `instance` alone, left in `r`
// as a top-level query would leave it: the ray's distance, the object-space
// hit and the instance's ID. The ray's origin and direction stay in world
// space (the hit stage reads the end point from them). An instance with a
// transform takes the ray into its object space by its inverse, as the top
// level's instance does; the distance along the untransformed direction is
// the same parameter in both spaces. The walk's clearance takes a step into
// object space the same way (objectStep, rirericpu_walk_clearance.h), in a
// copy of its own: one shared helper laid the walk's loop out 150 to 750
// instructions a path dearer. A geometry joined to the top level holds its
// points in world space, in its own scene too: the ray stays as it is, and
// the hit is named as the top level's hit on it is.
inline void intersectWalkedInstance(Instance const& instance, RTCRayHit& r, RTCIntersectArguments& arguments) noexcept
{
    RTCScene const own = instance.intersector->embreeScene;
    if (instance.intersector->embreeDirect) {
        rtcIntersect1(own, &r, &arguments);
        if (r.hit.geomID != RTC_INVALID_GEOMETRY_ID)
            nameDirectHitWithMap(r.hit, static_cast<float const*>(rtcGetGeometryUserDataFromScene(own, r.hit.geomID)));
    } else if (instance.untransformed) {
        rtcIntersect1(own, &r, &arguments);
    } else {
        auto const& m = instance.inverseMatrixF.m;
        RTCRayHit local = r;
        float const ox = r.ray.org_x, oy = r.ray.org_y, oz = r.ray.org_z;
        float const dx = r.ray.dir_x, dy = r.ray.dir_y, dz = r.ray.dir_z;
        local.ray.org_x = m[0][0] * ox + m[0][1] * oy + m[0][2] * oz + m[0][3];
        local.ray.org_y = m[1][0] * ox + m[1][1] * oy + m[1][2] * oz + m[1][3];
        local.ray.org_z = m[2][0] * ox + m[2][1] * oy + m[2][2] * oz + m[2][3];
        local.ray.dir_x = m[0][0] * dx + m[0][1] * dy + m[0][2] * dz;
        local.ray.dir_y = m[1][0] * dx + m[1][1] * dy + m[1][2] * dz;
        local.ray.dir_z = m[2][0] * dx + m[2][1] * dy + m[2][2] * dz;
        rtcIntersect1(own, &local, &arguments);
        if (local.hit.geomID == RTC_INVALID_GEOMETRY_ID)
            return;
        r.ray.tfar = local.ray.tfar;
        r.hit = local.hit;
    }
    if (r.hit.geomID != RTC_INVALID_GEOMETRY_ID)
        r.hit.instID[0] = instance.embreeInstanceId;
}

} // namespace tq::quelt::rireri::cpu::impl
