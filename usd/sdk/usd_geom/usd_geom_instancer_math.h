#pragma once

// The transforms of a point instancer's instances, from its per-instance
// arrays. Apart from any prim, so the schema and tests share one set.

#include "usd/sdk/gf/gf_matrix.h"
#include "usd/sdk/gf/gf_quat.h"
#include "usd/sdk/gf/gf_vec.h"
#include "usd/sdk/vt/vt_array.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tq::usd {

struct UsdGeomInstancerArrays {
    VtArray<int> protoIndices;
    VtArray<GfVec3f> positions;
    VtArray<GfQuath> orientations;       // may be empty: no rotation
    VtArray<GfVec3f> scales;             // may be empty: no scale
    VtArray<GfVec3f> velocities;         // units per second, may be empty
    VtArray<GfVec3f> accelerations;      // units per second squared, may be empty
    VtArray<GfVec3f> angularVelocities;  // degrees per second about the vector, may be empty
    VtArray<std::int64_t> ids;           // may be empty: an instance's id is its index
    VtArray<std::int64_t> invisibleIds;  // instances left out when the mask applies
};

// Rotation by `degrees` about `axis` (normalised first; a zero axis rotates
// nothing), counter-clockwise seen from the axis' tip.
GfMatrix4d UsdGeomAxisAngleRotation(GfVec3d const& axis, double degrees) noexcept;

// One matrix per instance, instance order: the prototype's own transform
// (when `protoXforms` is not empty, one per prototype), then scale, then the
// orientation turned on by the angular velocity, then the position moved by
// velocity and acceleration over `timeDelta` seconds: M = P * S * R * T.
// With `applyMask` the instances whose id is invisible are left out.
//
// Fails and leaves `out` empty when a proto index lies outside `protoCount`
// prototypes (or `protoXforms` holds another number of matrices), or when a
// non-empty array's length differs from the number of proto indices; `reason`
// (when given) says which.
bool UsdGeomComputeInstanceTransforms(UsdGeomInstancerArrays const& arrays, std::size_t protoCount,
                                      std::vector<GfMatrix4d> const& protoXforms, double timeDelta, bool applyMask,
                                      VtArray<GfMatrix4d>* out, std::string* reason = nullptr);

} // namespace tq::usd
