// The geometry family's entries of the schema table: the built-in properties
// of each type with their value types, variability and fallbacks, as the
// fixture tool's schema dump (tests/data/usd/schemas/oracle_schemas.json)
// lists them; the table's test compares the two. Plane is our own: the
// tool's build lacks it.
//
// The schema classes' names are defined here too.

#include "usd/sdk/usd_geom/usd_geom_camera.h"
#include "usd/sdk/usd_geom/usd_geom_gprim.h"
#include "usd/sdk/usd_geom/usd_geom_imageable.h"
#include "usd/sdk/usd_geom/usd_geom_point_instancer.h"
#include "usd/sdk/usd_geom/usd_geom_primvars_api.h"
#include "usd/sdk/usd_geom/usd_geom_subset.h"
#include "usd/sdk/usd_geom/usd_geom_schema_table.h"
#include "usd/sdk/usd_geom/usd_schema_table_helpers.h"

namespace tq::usd {

using namespace schema_table;

namespace {

// Packs two box corners into the two-element array held by the extent attributes, lower corner
// first. The elements are GfVec3f because a VtValue keeps the exact type it is built from, and the
// attributes are declared as Float3Array.
VtValue extent(GfVec3f lo, GfVec3f hi)
{
    return VtValue(VtArray<GfVec3f>{lo, hi});
}

// The box from (-1, -1, -1) to (1, 1, 1), 2 units on each side and centred on the origin. It
// bounds the fallback sphere, cylinder, cone and cube alike.
VtValue unitExtent()
{
    return extent(GfVec3f(-1.0f), GfVec3f(1.0f));
}

// A radius/height/axis quadric's own properties.
std::vector<UsdSchemaProperty> quadric(double radius, double height, VtValue ext)
{
    // The extent is handed in and not worked out from radius and height, so a caller that changes
    // either number has to change the box with it. The axis is the one uniform property here; the
    // other three may vary over time.
    return {attr("radius", types().Double, VtValue(radius)),
            attr("height", types().Double, VtValue(height)),
            uniform("axis", types().Token, token("Z")),
            attr("extent", types().Float3Array, std::move(ext))};
}

} // namespace

// Builds the table afresh on each call. An entry gives the type's name, the name of the type it
// derives from, its kind and the properties it declares itself. A derived type may declare an
// inherited name again: Boundable lists extent without a fallback, and Sphere lists it once more
// to give it one.
std::vector<UsdSchemaEntry> UsdGeomSchemaEntries()
{
    auto const& t = types();
    using K = UsdSchemaKind;
    std::vector<UsdSchemaEntry> e;
    // No fallback is given: a general boundable has no size from which a default box could follow.
    e.push_back({TfToken("Boundable"), TfToken("Xformable"), K::AbstractTyped, {},
                 {attr("extent", t.Float3Array)}});
    // The two display attributes keep the "primvars:" prefix in their names, which makes them
    // built-in primvars of each gprim. They have no fallback, so they are listed among a prim's
    // primvars but have no value until one is authored.
    e.push_back({TfToken("Gprim"), TfToken("Boundable"), K::AbstractTyped, {},
                 {uniform("doubleSided", t.Bool, VtValue(false)),
                  uniform("orientation", t.Token, token("rightHanded")),
                  attr("primvars:displayColor", t.Color3fArray), attr("primvars:displayOpacity", t.FloatArray)}});
    // None of these arrays has a fallback, so reading an unauthored one reports no value instead
    // of an empty array.
    e.push_back({TfToken("PointBased"), TfToken("Gprim"), K::AbstractTyped, {},
                 {attr("points", t.Point3fArray), attr("velocities", t.Vector3fArray),
                  attr("accelerations", t.Vector3fArray), attr("normals", t.Normal3fArray)}});
    // The two topology arrays have no fallback, while holes, corners and creases fall back to
    // empty arrays. On a mesh with nothing authored, reading holeIndices therefore succeeds with
    // zero entries, and reading faceVertexCounts fails.
    e.push_back({TfToken("Mesh"), TfToken("PointBased"), K::ConcreteTyped, {},
                 {attr("faceVertexIndices", t.IntArray), attr("faceVertexCounts", t.IntArray),
                  uniform("subdivisionScheme", t.Token, token("catmullClark")),
                  attr("interpolateBoundary", t.Token, token("edgeAndCorner")),
                  attr("faceVaryingLinearInterpolation", t.Token, token("cornersPlus1")),
                  attr("triangleSubdivisionRule", t.Token, token("catmullClark")),
                  attr("holeIndices", t.IntArray, VtValue(VtArray<int>())),
                  attr("cornerIndices", t.IntArray, VtValue(VtArray<int>())),
                  attr("cornerSharpnesses", t.FloatArray, VtValue(VtArray<float>())),
                  attr("creaseIndices", t.IntArray, VtValue(VtArray<int>())),
                  attr("creaseLengths", t.IntArray, VtValue(VtArray<int>())),
                  attr("creaseSharpnesses", t.FloatArray, VtValue(VtArray<float>()))}});
    // The extent fits the fallback radius only. Fallbacks are fixed values: with radius authored
    // as 3 and no extent authored, the extent still reads as -1 to 1.
    e.push_back({TfToken("Sphere"), TfToken("Gprim"), K::ConcreteTyped, {},
                 {attr("radius", t.Double, VtValue(1.0)), attr("extent", t.Float3Array, unitExtent())}});
    // Height 2 centred on the origin spans -1 to 1 along Z, and radius 1 spans the same in X and
    // Y, hence the unit box.
    e.push_back({TfToken("Cylinder"), TfToken("Gprim"), K::ConcreteTyped, {}, quadric(1.0, 2.0, unitExtent())});
    // The height leaves out the two round caps: half of 1.0 plus the cap radius 0.5 gives the 1.0
    // reached along Z, while X and Y reach 0.5.
    e.push_back({TfToken("Capsule"), TfToken("Gprim"), K::ConcreteTyped, {},
                 quadric(0.5, 1.0, extent(GfVec3f(-0.5f, -0.5f, -1.0f), GfVec3f(0.5f, 0.5f, 1.0f)))});
    e.push_back({TfToken("Cone"), TfToken("Gprim"), K::ConcreteTyped, {}, quadric(1.0, 2.0, unitExtent())});
    // The size is the full edge length, so 2.0 gives corners at -1 and 1.
    e.push_back({TfToken("Cube"), TfToken("Gprim"), K::ConcreteTyped, {},
                 {attr("size", t.Double, VtValue(2.0)), attr("extent", t.Float3Array, unitExtent())}});
    // Our own entry (the fixture tool has no plane): a 2 x 2 plane facing
    // +Z, its extent flat along the axis.
    e.push_back({TfToken("Plane"), TfToken("Gprim"), K::ConcreteTyped, {},
                 {attr("width", t.Double, VtValue(2.0)), attr("length", t.Double, VtValue(2.0)),
                  uniform("axis", t.Token, token("Z")),
                  attr("extent", t.Float3Array, extent(GfVec3f(-1.0f, -1.0f, 0.0f), GfVec3f(1.0f, 1.0f, 0.0f)))}});
    // Lens and clipping fallbacks come from GfCamera's constants, which keeps the schema in step
    // with that class. The literals follow the declared types: 0.0f for Float attributes, but 0.0
    // for the two shutter times, which are Double. The clipping range stores near first, then far.
    e.push_back({TfToken("Camera"), TfToken("Xformable"), K::ConcreteTyped, {},
                 {attr("projection", t.Token, token("perspective")),
                  attr("horizontalAperture", t.Float, VtValue(GfCamera::kDefaultHorizontalAperture)),
                  attr("verticalAperture", t.Float, VtValue(GfCamera::kDefaultVerticalAperture)),
                  attr("horizontalApertureOffset", t.Float, VtValue(0.0f)),
                  attr("verticalApertureOffset", t.Float, VtValue(0.0f)),
                  attr("focalLength", t.Float, VtValue(GfCamera::kDefaultFocalLength)),
                  attr("clippingRange", t.Float2,
                       VtValue(GfVec2f(GfCamera::kDefaultNearClip, GfCamera::kDefaultFarClip))),
                  attr("clippingPlanes", t.Float4Array, VtValue(VtArray<GfVec4f>())),
                  attr("fStop", t.Float, VtValue(0.0f)), attr("focusDistance", t.Float, VtValue(0.0f)),
                  uniform("stereoRole", t.Token, token("mono")), attr("shutter:open", t.Double, VtValue(0.0)),
                  attr("shutter:close", t.Double, VtValue(0.0)), attr("exposure", t.Float, VtValue(0.0f))}});
    // The prototypes are a relationship because they point at prims instead of holding data. Of
    // the arrays only invisibleIds has a fallback, an empty one, so no instance is hidden by
    // default.
    e.push_back({TfToken("PointInstancer"), TfToken("Boundable"), K::ConcreteTyped, {},
                 {UsdSchemaProperty::Relationship("prototypes"), attr("protoIndices", t.IntArray),
                  attr("ids", t.Int64Array), attr("positions", t.Point3fArray),
                  attr("orientations", t.QuathArray), attr("scales", t.Float3Array),
                  attr("velocities", t.Vector3fArray), attr("accelerations", t.Vector3fArray),
                  attr("angularVelocities", t.Vector3fArray),
                  attr("invisibleIds", t.Int64Array, VtValue(VtArray<std::int64_t>()))}});
    // With "face" as the fallback, a subset that authors no elementType still matches a search for
    // face subsets.
    e.push_back({TfToken("GeomSubset"), TfToken("Typed"), K::ConcreteTyped, {},
                 {uniform("elementType", t.Token, token("face")), uniform("familyName", t.Token, token("")),
                  attr("indices", t.IntArray, VtValue(VtArray<int>()))}});
    // This entry has no base type and declares no properties; its kind has to agree with the one
    // given in the UsdGeomPrimvarsAPI class.
    e.push_back({TfToken("PrimvarsAPI"), TfToken(), K::NonAppliedAPI, {}, {}});
    return e;
}


// Each line defines the GetStaticSchemaName() that TQ_USD_SCHEMA_CLASS only declares, so a new
// schema class needs a line as well. The text must equal the type name used in the table, which is
// not always the class name without its prefix: UsdGeomSubset is "GeomSubset".
TQ_USD_SCHEMA_NAME(UsdGeomImageable, "Imageable")
TQ_USD_SCHEMA_NAME(UsdGeomXformable, "Xformable")
TQ_USD_SCHEMA_NAME(UsdGeomXform, "Xform")
TQ_USD_SCHEMA_NAME(UsdGeomScope, "Scope")
TQ_USD_SCHEMA_NAME(UsdGeomBoundable, "Boundable")
TQ_USD_SCHEMA_NAME(UsdGeomGprim, "Gprim")
TQ_USD_SCHEMA_NAME(UsdGeomPointBased, "PointBased")
TQ_USD_SCHEMA_NAME(UsdGeomMesh, "Mesh")
TQ_USD_SCHEMA_NAME(UsdGeomPlane, "Plane")
TQ_USD_SCHEMA_NAME(UsdGeomSphere, "Sphere")
TQ_USD_SCHEMA_NAME(UsdGeomCylinder, "Cylinder")
TQ_USD_SCHEMA_NAME(UsdGeomCapsule, "Capsule")
TQ_USD_SCHEMA_NAME(UsdGeomCube, "Cube")
TQ_USD_SCHEMA_NAME(UsdGeomCone, "Cone")
TQ_USD_SCHEMA_NAME(UsdGeomCamera, "Camera")
TQ_USD_SCHEMA_NAME(UsdGeomPointInstancer, "PointInstancer")
TQ_USD_SCHEMA_NAME(UsdGeomSubset, "GeomSubset")
TQ_USD_SCHEMA_NAME(UsdGeomPrimvarsAPI, "PrimvarsAPI")

} // namespace tq::usd
