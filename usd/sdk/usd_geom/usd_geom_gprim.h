/*
 * Declares typed views of drawable prims, with the getters generated by macros that pair a method
 * name with an attribute name. The classes form one inheritance chain from Boundable through Gprim
 * to PointBased and Mesh, while the analytic shapes branch off at Gprim. A mesh therefore offers
 * extent, display colour and points through its bases, and a shape offers the first two but no
 * points. The code here holds no geometry of its own; the one check, on mesh topology, is passed
 * raw arrays by its caller.
 */
#pragma once

// The drawable geometry schemas: Boundable (extent), Gprim (orientation,
// display colour), PointBased (points, normals) with Mesh, and the analytic
// shapes Plane, Sphere, Cylinder, Capsule, Cube and Cone.

#include "usd/sdk/usd_geom/usd_geom_imageable.h"
#include "usd/sdk/usd_geom/usd_geom_mesh_topology.h"

#include <string>

namespace tq::usd {

// Sits apart from Gprim so that a prim can have an extent without being a drawable shape itself,
// as UsdGeomPointInstancer does.
class UsdGeomBoundable : public UsdGeomXformable {
    TQ_USD_SCHEMA_CLASS(UsdGeomBoundable, UsdGeomXformable, AbstractTyped)
    TQ_USD_SCHEMA_ATTR(GetExtentAttr, "extent")
};

// Colour and opacity carry the "primvars:" prefix in their attribute names, so
// UsdGeomPrimvar::IsPrimvar accepts them and they also turn up among the prim's primvars.
class UsdGeomGprim : public UsdGeomBoundable {
    TQ_USD_SCHEMA_CLASS(UsdGeomGprim, UsdGeomBoundable, AbstractTyped)
    TQ_USD_SCHEMA_ATTR(GetDisplayColorAttr, "primvars:displayColor")
    TQ_USD_SCHEMA_ATTR(GetDisplayOpacityAttr, "primvars:displayOpacity")
    TQ_USD_SCHEMA_ATTR(GetDoubleSidedAttr, "doubleSided")
    TQ_USD_SCHEMA_ATTR(GetOrientationAttr, "orientation")
};

// The normals attribute is not a primvar by name, which is why its interpolation has a method of
// its own, with a different fallback from UsdGeomPrimvar::GetInterpolation.
class UsdGeomPointBased : public UsdGeomGprim {
    TQ_USD_SCHEMA_CLASS(UsdGeomPointBased, UsdGeomGprim, AbstractTyped)
    TQ_USD_SCHEMA_ATTR(GetPointsAttr, "points")
    TQ_USD_SCHEMA_ATTR(GetVelocitiesAttr, "velocities")
    TQ_USD_SCHEMA_ATTR(GetAccelerationsAttr, "accelerations")
    TQ_USD_SCHEMA_ATTR(GetNormalsAttr, "normals")

    // The "interpolation" metadata of the normals attribute; "vertex" when
    // it is not authored.
    TfToken GetNormalsInterpolation() const;
};

// Faces are stored flat: faceVertexCounts gives the corners of each face and faceVertexIndices
// lists them face after face. Counts {4, 3} take indices 0 to 3 for the first face and 4 to 6 for
// the second.
class UsdGeomMesh : public UsdGeomPointBased {
    TQ_USD_SCHEMA_CLASS(UsdGeomMesh, UsdGeomPointBased, ConcreteTyped)
    TQ_USD_SCHEMA_ATTR(GetFaceVertexIndicesAttr, "faceVertexIndices")
    TQ_USD_SCHEMA_ATTR(GetFaceVertexCountsAttr, "faceVertexCounts")
    TQ_USD_SCHEMA_ATTR(GetSubdivisionSchemeAttr, "subdivisionScheme")
    TQ_USD_SCHEMA_ATTR(GetInterpolateBoundaryAttr, "interpolateBoundary")
    TQ_USD_SCHEMA_ATTR(GetFaceVaryingLinearInterpolationAttr, "faceVaryingLinearInterpolation")
    TQ_USD_SCHEMA_ATTR(GetTriangleSubdivisionRuleAttr, "triangleSubdivisionRule")
    TQ_USD_SCHEMA_ATTR(GetHoleIndicesAttr, "holeIndices")
    TQ_USD_SCHEMA_ATTR(GetCornerIndicesAttr, "cornerIndices")
    TQ_USD_SCHEMA_ATTR(GetCornerSharpnessesAttr, "cornerSharpnesses")
    TQ_USD_SCHEMA_ATTR(GetCreaseIndicesAttr, "creaseIndices")
    TQ_USD_SCHEMA_ATTR(GetCreaseLengthsAttr, "creaseLengths")
    TQ_USD_SCHEMA_ATTR(GetCreaseSharpnessesAttr, "creaseSharpnesses")

    // See UsdGeomValidateMeshTopology.
    static bool ValidateTopology(VtArray<int> const& faceVertexIndices, VtArray<int> const& faceVertexCounts,
                                 std::size_t numPoints, std::string* reason = nullptr)
    {
        // Static, so arrays can be checked before they are written to a prim; the caller supplies
        // the number of points.
        return UsdGeomValidateMeshTopology(faceVertexIndices, faceVertexCounts, numPoints, reason);
    }
};

class UsdGeomPlane : public UsdGeomGprim {
    TQ_USD_SCHEMA_CLASS(UsdGeomPlane, UsdGeomGprim, ConcreteTyped)
    TQ_USD_SCHEMA_ATTR(GetWidthAttr, "width")
    TQ_USD_SCHEMA_ATTR(GetLengthAttr, "length")
    TQ_USD_SCHEMA_ATTR(GetAxisAttr, "axis")
};

class UsdGeomSphere : public UsdGeomGprim {
    TQ_USD_SCHEMA_CLASS(UsdGeomSphere, UsdGeomGprim, ConcreteTyped)
    TQ_USD_SCHEMA_ATTR(GetRadiusAttr, "radius")
};

// Radius, height and axis are declared separately here, in Capsule and in Cone. The three share no
// base with these getters, so code that handles them all has to go through each type.
class UsdGeomCylinder : public UsdGeomGprim {
    TQ_USD_SCHEMA_CLASS(UsdGeomCylinder, UsdGeomGprim, ConcreteTyped)
    TQ_USD_SCHEMA_ATTR(GetRadiusAttr, "radius")
    TQ_USD_SCHEMA_ATTR(GetHeightAttr, "height")
    TQ_USD_SCHEMA_ATTR(GetAxisAttr, "axis")
};

class UsdGeomCapsule : public UsdGeomGprim {
    TQ_USD_SCHEMA_CLASS(UsdGeomCapsule, UsdGeomGprim, ConcreteTyped)
    TQ_USD_SCHEMA_ATTR(GetRadiusAttr, "radius")
    TQ_USD_SCHEMA_ATTR(GetHeightAttr, "height")
    TQ_USD_SCHEMA_ATTR(GetAxisAttr, "axis")
};

class UsdGeomCone : public UsdGeomGprim {
    TQ_USD_SCHEMA_CLASS(UsdGeomCone, UsdGeomGprim, ConcreteTyped)
    TQ_USD_SCHEMA_ATTR(GetRadiusAttr, "radius")
    TQ_USD_SCHEMA_ATTR(GetHeightAttr, "height")
    TQ_USD_SCHEMA_ATTR(GetAxisAttr, "axis")
};

// A single size serves all three dimensions; a box with unequal sides needs a scale in its
// transform.
class UsdGeomCube : public UsdGeomGprim {
    TQ_USD_SCHEMA_CLASS(UsdGeomCube, UsdGeomGprim, ConcreteTyped)
    TQ_USD_SCHEMA_ATTR(GetSizeAttr, "size")
};

} // namespace tq::usd
