#pragma once

// The normals of a USD mesh: the "normals" primvar when it has a value,
// else the mesh's normals attribute; admitted by interpolation and looked
// up by the usage rule on their number.

#include "usd/mesh_topology.h"
#include "usd/usd_api.h"

#include <cstdint>

namespace tq::quelt_sdk {

struct MeshNormals {
    // As read, kept even when the normals are not used.
    usd::VtArray<usd::GfVec3f> values;
    // The source's interpolation; empty when nothing was read.
    usd::TfToken interpolation;
    Usage usage = Usage::None;

    bool used() const noexcept { return usage == Usage::PerVertexIndex || usage == Usage::PerVertex; }
};

// Logs nothing: the reader's summary line shows what was found.
MeshNormals readMeshNormals(usd::UsdGeomMesh const& mesh, usd::UsdGeomPrimvarsAPI const& primvars,
                            std::uint32_t usedPoints, std::uint32_t faceVertexTotal, usd::UsdTimeCode time);

} // namespace tq::quelt_sdk
