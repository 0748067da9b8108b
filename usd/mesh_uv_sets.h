#pragma once

// The UV sets of a USD mesh: every texture-coordinate primvar whose
// flattened two-component float values are long enough for one of the
// corner look-ups, kept in the order the prim lists its primvars.

#include "core/containers/tq_vector.h"
#include "core/text/tq_string.h"
#include "usd/mesh_topology.h"
#include "usd/usd_api.h"

#include <cstdint>

namespace tq::quelt_sdk {

struct UvSet {
    // The primvar's name without its namespace; the mesh's channel name.
    String name;
    // The primvar's interpolation, for the debug line only.
    String interp = String("vertex");
    Usage usage = Usage::None;
    // As read: no flip, scale or offset.
    usd::VtArray<usd::GfVec2f> uvs;
    bool valid = false;
};

using UvSets = ds::Vector<UvSet>;

// The mesh's usable UV sets, each with its usage by the usage rule. A
// refused primvar leaves no gap: the sets are numbered in the order kept.
// Nothing is logged but the debug line of each kept set.
UvSets readUvSets(usd::UsdGeomPrimvarsAPI const& primvars, std::uint32_t usedPoints, std::uint32_t faceVertexTotal,
                  usd::UsdTimeCode time);

} // namespace tq::quelt_sdk
