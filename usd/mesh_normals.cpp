// Where a mesh's normals come from and whether they are used. A primvar
// with a value is the only source even when it cannot be read, so a broken
// primvar never lets stale attribute normals through.

#include "usd/mesh_normals.h"

namespace tq::quelt_sdk {

namespace {

// Normals vary per point or per face-vertex; an empty token is a file that
// did not say, and is taken on trust.
bool admitted(usd::TfToken const& interpolation)
{
    if (interpolation.IsEmpty() || interpolation == "")
        return true;
    return usd::UsdGeomPrimvar::IsValidInterpolation(interpolation)
           && (interpolation == "vertex" || interpolation == "faceVarying");
}

} // namespace

MeshNormals readMeshNormals(usd::UsdGeomMesh const& mesh, usd::UsdGeomPrimvarsAPI const& primvars,
                            std::uint32_t usedPoints, std::uint32_t faceVertexTotal, usd::UsdTimeCode time)
{
    MeshNormals normals;
    bool read = false;
    usd::UsdGeomPrimvar const primvar = primvars.GetPrimvar(usd::TfToken("normals"));
    if (primvar.GetAttr().HasValue()) {
        read = primvar.ComputeFlattened(&normals.values, time);
        normals.interpolation = primvar.GetInterpolation();
    } else {
        usd::UsdAttribute const attr = mesh.GetNormalsAttr();
        if (attr.IsValid())
            read = attr.Get(&normals.values, time);
        normals.interpolation = mesh.GetNormalsInterpolation();
    }
    if (!read || normals.values.empty() || !admitted(normals.interpolation))
        return normals;
    normals.usage = chooseUsage(normals.values.size(), usedPoints, faceVertexTotal);
    return normals;
}

} // namespace tq::quelt_sdk
