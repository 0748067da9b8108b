// The geometry schemas on stages: built-in properties, primvars, cameras,
// point instancers, subsets and the stage metrics.

#include "tests/usd/sdk/usd/usd_stage_files.h"
#include "usd/sdk/usd_geom/usd_geom_camera.h"
#include "usd/sdk/usd_geom/usd_geom_gprim.h"
#include "usd/sdk/usd_geom/usd_geom_metrics.h"
#include "usd/sdk/usd_geom/usd_geom_point_instancer.h"
#include "usd/sdk/usd_geom/usd_geom_primvars_api.h"
#include "usd/sdk/usd_geom/usd_geom_subset.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tq::usd {
namespace {

// Nothing is authored on either prim, so the names and values all come from the schema
// definitions. The list is compared in order, so a change in sorting fails as well as a missing or
// an extra property.
TEST(UsdGeomSchemas, UnauthoredSphereListsItsBuiltinsInDictionaryOrder)
{
    test::StageFiles files;
    UsdStageRefPtr const stage = files.open("sphere.usda", "def Sphere \"Ball\" {}\ndef Plane \"Floor\" {}\n");
    ASSERT_TRUE(stage);
    UsdPrim const ball = stage->GetPrimAtPath(SdfPath("/Ball"));
    std::vector<std::string> names;
    for (UsdAttribute const& attr : ball.GetAttributes())
        names.push_back(attr.GetName().GetString());
    EXPECT_EQ(names, (std::vector<std::string>{"doubleSided", "extent", "orientation", "primvars:displayColor",
                                               "primvars:displayOpacity", "purpose", "radius", "visibility",
                                               "xformOpOrder"}));
    UsdGeomSphere const sphere(ball);
    ASSERT_TRUE(sphere);
    double radius = 0.0;
    // Asking at the earliest time on an attribute without samples still reaches the fallback.
    EXPECT_TRUE(sphere.GetRadiusAttr().Get(&radius, UsdTimeCode::EarliestTime()));
    EXPECT_EQ(radius, 1.0);
    EXPECT_TRUE(ball.IsA<UsdGeomGprim>());
    EXPECT_TRUE(ball.IsA<UsdGeomXformable>());
    EXPECT_FALSE(ball.IsA<UsdGeomMesh>());
    // Wrapping a prim of another type gives a schema object that tests false, so callers can
    // construct first and check afterwards.
    EXPECT_FALSE(UsdGeomMesh(ball));

    UsdGeomPlane const plane(stage->GetPrimAtPath(SdfPath("/Floor")));
    ASSERT_TRUE(plane);
    double width = 0.0, length = 0.0;
    TfToken axis;
    EXPECT_TRUE(plane.GetWidthAttr().Get(&width));
    EXPECT_TRUE(plane.GetLengthAttr().Get(&length));
    EXPECT_TRUE(plane.GetAxisAttr().Get(&axis));
    EXPECT_EQ(width, 2.0);
    EXPECT_EQ(length, 2.0);
    EXPECT_EQ(axis, TfToken("Z"));
}

TEST(UsdGeomSchemas, StageMetricsFallBackWhenUnauthored)
{
    test::StageFiles files;
    // The empty body leaves a layer with just its header line, so no metric is authored.
    UsdStageRefPtr const plain = files.open("plain.usda", "");
    ASSERT_TRUE(plain);
    EXPECT_EQ(UsdGeomGetStageUpAxis(plain), TfToken("Y"));
    EXPECT_EQ(UsdGeomGetStageMetersPerUnit(plain), 0.01);
    // Layer metadata has to follow the header directly. StageFiles::write puts the body right
    // after that line, so the parenthesised block may open the body.
    UsdStageRefPtr const zUp = files.open("zup.usda", "(\n    upAxis = \"Z\"\n    metersPerUnit = 1\n)\n");
    ASSERT_TRUE(zUp);
    EXPECT_EQ(UsdGeomGetStageUpAxis(zUp), TfToken("Z"));
    EXPECT_EQ(UsdGeomGetStageMetersPerUnit(zUp), 1.0);
    // A null stage gives the same up axis as a stage that does not author one.
    EXPECT_EQ(UsdGeomGetStageUpAxis(nullptr), TfToken("Y"));
}

// One quad whose primvars each exercise one case. "st" has two values spread over four corners by
// its indices, "bad" has one value but an index of 1, "half" holds half precision coordinates,
// "weights" has 8 values at 2 per element for the 4 points, and "unset" is declared without a
// value. The subsets differ in family, and "Other" leaves its element type out. Two tests read
// this layer, so a change to it affects both.
constexpr char kMesh[] = R"(
def Mesh "Quad"
{
    point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
    int[] faceVertexCounts = [4]
    int[] faceVertexIndices = [0, 1, 2, 3]
    normal3f[] normals = [(0, 0, 1), (0, 0, 1), (0, 0, 1), (0, 0, 1)] ( interpolation = "faceVarying" )
    texCoord2f[] primvars:st = [(0, 0), (1, 1)] ( interpolation = "faceVarying" )
    int[] primvars:st:indices = [0, 1, 1, 0]
    texCoord2f[] primvars:bad = [(0, 0)] ( interpolation = "vertex" )
    int[] primvars:bad:indices = [0, 1, 0, 0]
    texCoord2h[] primvars:half = [(0, 0), (1, 0), (1, 1), (0, 1)] ( interpolation = "vertex" )
    float[] primvars:weights = [1, 2, 3, 4, 5, 6, 7, 8] ( interpolation = "vertex" elementSize = 2 )
    float3[] primvars:unset ( interpolation = "vertex" )

    def GeomSubset "Red"
    {
        uniform token elementType = "face"
        uniform token familyName = "materialBind"
        int[] indices = [0]
    }
    def GeomSubset "Other"
    {
        uniform token familyName = "partsOfMe"
        int[] indices = [0]
    }
}
)";

TEST(UsdGeomPrimvar, FlattensIndexedPrimvarsAndRefusesMismatches)
{
    test::StageFiles files;
    UsdStageRefPtr const stage = files.open("mesh.usda", kMesh);
    ASSERT_TRUE(stage);
    UsdGeomMesh const mesh(stage->GetPrimAtPath(SdfPath("/Quad")));
    ASSERT_TRUE(mesh);
    UsdGeomPrimvarsAPI const primvars(mesh);

    // Having a value is all that counts here: "bad" is listed although flattening it fails further
    // down.
    std::vector<std::string> withValues;
    for (UsdGeomPrimvar const& p : primvars.GetPrimvarsWithValues())
        withValues.push_back(p.GetPrimvarName().GetString());
    // Dictionary order; the unset one and the index arrays are not listed,
    // nor the display primvars without values.
    EXPECT_EQ(withValues, (std::vector<std::string>{"bad", "half", "st", "weights"}));

    UsdGeomPrimvar const st = primvars.GetPrimvar(TfToken("st"));
    ASSERT_TRUE(st);
    EXPECT_EQ(st.GetInterpolation(), TfToken("faceVarying"));
    EXPECT_TRUE(st.IsIndexed());
    VtArray<GfVec2f> uv{GfVec2f(9, 9)};
    // Indices 0, 1, 1, 0 pick from the two stored values, giving one coordinate for each of the
    // quad's four corners.
    ASSERT_TRUE(st.ComputeFlattened(&uv, UsdTimeCode::EarliestTime()));
    EXPECT_EQ(uv, (VtArray<GfVec2f>{GfVec2f(0, 0), GfVec2f(1, 1), GfVec2f(1, 1), GfVec2f(0, 0)}));

    uv = VtArray<GfVec2f>{GfVec2f(9, 9)};
    // Index 1 has no value behind it. The other three indices are valid, but the output is still
    // emptied as a whole.
    EXPECT_FALSE(primvars.GetPrimvar(TfToken("bad")).ComputeFlattened(&uv));
    EXPECT_TRUE(uv.empty());
    uv = VtArray<GfVec2f>{GfVec2f(9, 9)};
    // The lookup accepts the full attribute name as well as the short one used above. The stored
    // type is half precision, and it is not converted to the float type asked for.
    EXPECT_FALSE(primvars.GetPrimvar(TfToken("primvars:half")).ComputeFlattened(&uv));
    EXPECT_TRUE(uv.empty());

    UsdGeomPrimvar const weights = primvars.GetPrimvar(TfToken("weights"));
    EXPECT_EQ(weights.GetElementSize(), 2);
    EXPECT_EQ(weights.GetInterpolation(), TfToken("vertex"));
    // displayColor is not authored on the mesh, yet it is found because the schema has it built
    // in, and its interpolation reads as constant.
    EXPECT_EQ(primvars.GetPrimvar(TfToken("displayColor")).GetInterpolation(), TfToken("constant"));
    EXPECT_FALSE(primvars.GetPrimvar(TfToken("missing")));
    // The index array of a primvar is not a primvar itself, even though its attribute name starts
    // with the same prefix.
    EXPECT_FALSE(primvars.GetPrimvar(TfToken("st:indices")));

    // The plain normals attribute carries its interpolation in its own metadata, apart from the
    // primvars.
    EXPECT_EQ(mesh.GetNormalsInterpolation(), TfToken("faceVarying"));
    // Only the leading "primvars:" goes. Further namespaces stay, as in "skel:weights", and a name
    // without the prefix comes back unchanged.
    EXPECT_EQ(UsdGeomPrimvar::StripPrimvarsName(TfToken("primvars:skel:weights")), TfToken("skel:weights"));
    EXPECT_EQ(UsdGeomPrimvar::StripPrimvarsName(TfToken("normals")), TfToken("normals"));
    for (char const* i : {"constant", "uniform", "varying", "vertex", "faceVarying"})
        EXPECT_TRUE(UsdGeomPrimvar::IsValidInterpolation(TfToken(i))) << i;
    // The comparison is case sensitive, so "facevarying" is refused, and so is the empty token.
    EXPECT_FALSE(UsdGeomPrimvar::IsValidInterpolation(TfToken("facevarying")));
    EXPECT_FALSE(UsdGeomPrimvar::IsValidInterpolation(TfToken()));

    // Mesh topology as read from the prim.
    VtArray<int> indices, counts;
    VtArray<GfVec3f> points;
    ASSERT_TRUE(mesh.GetFaceVertexIndicesAttr().Get(&indices));
    ASSERT_TRUE(mesh.GetFaceVertexCountsAttr().Get(&counts));
    ASSERT_TRUE(mesh.GetPointsAttr().Get(&points));
    EXPECT_TRUE(UsdGeomMesh::ValidateTopology(indices, counts, points.size()));
    std::string reason;
    // The same arrays that passed with 4 points fail with 0, since each index then points at
    // nothing.
    EXPECT_FALSE(UsdGeomMesh::ValidateTopology(indices, counts, 0, &reason));
    EXPECT_FALSE(reason.empty());
    TfToken scheme;
    // The layer does not author a scheme, so this reads the schema's fallback.
    EXPECT_TRUE(mesh.GetSubdivisionSchemeAttr().Get(&scheme));
    EXPECT_EQ(scheme, TfToken("catmullClark"));
}

// Subsets are the mesh's GeomSubset children, chosen by element type and family name. A filter
// left empty matches everything, which is why the call without filters finds both.
TEST(UsdGeomSubset, FamiliesSelectTheirSubsets)
{
    test::StageFiles files;
    UsdStageRefPtr const stage = files.open("mesh.usda", kMesh);
    ASSERT_TRUE(stage);
    UsdGeomImageable const mesh(stage->GetPrimAtPath(SdfPath("/Quad")));
    // The braces leave the element type open, so the family name alone decides, and only "Red"
    // carries "materialBind".
    std::vector<UsdGeomSubset> const bind = UsdGeomSubset::GetGeomSubsets(mesh, {}, TfToken("materialBind"));
    ASSERT_EQ(bind.size(), 1u);
    EXPECT_EQ(bind[0].GetPath(), SdfPath("/Quad/Red"));
    EXPECT_EQ(UsdGeomSubset::GetGeomSubsets(mesh).size(), 2u);
    TfToken elementType;
    // "Other" authors no element type, so "face" is the fallback.
    EXPECT_TRUE(UsdGeomSubset(stage->GetPrimAtPath(SdfPath("/Quad/Other"))).GetElementTypeAttr().Get(&elementType));
    EXPECT_EQ(elementType, TfToken("face"));
    // No family type is authored on the mesh, and an unauthored family reads as unrestricted.
    EXPECT_EQ(UsdGeomSubset::GetFamilyType(mesh, TfToken("materialBind")), TfToken("unrestricted"));
}

// One camera authors its lens, film back and translation, the other nothing. The authored focal
// length, f-stop and projection differ from the fallbacks checked at the end, so a value that was
// not copied over shows up.
TEST(UsdGeomCamera, GetCameraCopiesTheLensAndFilmBack)
{
    test::StageFiles files;
    UsdStageRefPtr const stage = files.open("camera.usda", R"(
def Camera "Shot"
{
    float horizontalAperture = 36
    float verticalAperture = 24
    float horizontalApertureOffset = 3.6
    float verticalApertureOffset = -2.4
    float focalLength = 35
    float focusDistance = 120
    float fStop = 2.8
    token projection = "orthographic"
    float2 clippingRange = (0.5, 500)
    double3 xformOp:translate = (0, 0, 10)
    uniform token[] xformOpOrder = ["xformOp:translate"]
}
def Camera "Default" {}
)");
    ASSERT_TRUE(stage);
    GfCamera const shot = UsdGeomCamera(stage->GetPrimAtPath(SdfPath("/Shot"))).GetCamera(UsdTimeCode::EarliestTime());
    EXPECT_EQ(shot.GetHorizontalAperture(), 36.0f);
    EXPECT_EQ(shot.GetVerticalAperture(), 24.0f);
    // Exact comparison works because the attribute is a float: the text 3.6 and the literal 3.6f
    // round to the same float.
    EXPECT_EQ(shot.GetHorizontalApertureOffset(), 3.6f);
    EXPECT_EQ(shot.GetVerticalApertureOffset(), -2.4f);
    EXPECT_EQ(shot.GetFocalLength(), 35.0f);
    EXPECT_EQ(shot.GetFocusDistance(), 120.0f);
    EXPECT_EQ(shot.GetFStop(), 2.8f);
    EXPECT_EQ(shot.GetProjection(), GfCamera::Orthographic);
    EXPECT_EQ(shot.GetClippingRange(), GfVec2f(0.5f, 500.0f));
    // The camera's transform is computed from the prim's transform ops, not read from a camera
    // attribute.
    EXPECT_EQ(shot.GetTransform().ExtractTranslation(), GfVec3d(0, 0, 10));

    // Called without a time and with nothing authored, so each value here is a fallback.
    GfCamera const fallback = UsdGeomCamera(stage->GetPrimAtPath(SdfPath("/Default"))).GetCamera();
    EXPECT_EQ(fallback.GetProjection(), GfCamera::Perspective);
    EXPECT_EQ(fallback.GetHorizontalAperture(), GfCamera::kDefaultHorizontalAperture);
    EXPECT_EQ(fallback.GetFocalLength(), 50.0f);
    EXPECT_EQ(fallback.GetFStop(), 0.0f);
}

// "Trees" has three instances of two prototypes, with instance 2 hidden. Its positions exist only
// as a sample at time 1, while the velocities are a plain default value. "OutOfRange" uses index 1
// with a single prototype, and "Disagreeing" has two instances but one position. Both of these
// borrow the oak through its absolute path, so renaming it breaks all three instancers.
constexpr char kInstancer[] = R"(
def PointInstancer "Trees"
{
    rel prototypes = [</Trees/Protos/Oak>, </Trees/Protos/Pine>]
    int[] protoIndices = [0, 1, 0]
    point3f[] positions.timeSamples = { 1: [(0, 0, 0), (10, 0, 0), (20, 0, 0)] }
    vector3f[] velocities = [(24, 0, 0), (0, 0, 0), (0, 0, 0)]
    int64[] invisibleIds = [2]

    def Scope "Protos"
    {
        def Xform "Oak"
        {
            double3 xformOp:translate = (0, 5, 0)
            uniform token[] xformOpOrder = ["xformOp:translate"]
        }
        def Xform "Pine" {}
    }
}
def PointInstancer "OutOfRange"
{
    rel prototypes = [</Trees/Protos/Oak>]
    int[] protoIndices = [0, 1]
    point3f[] positions = [(0, 0, 0), (1, 0, 0)]
}
def PointInstancer "Disagreeing"
{
    rel prototypes = [</Trees/Protos/Oak>]
    int[] protoIndices = [0, 0]
    point3f[] positions = [(0, 0, 0)]
}
)";

TEST(UsdGeomPointInstancer, InstanceTransformsOnAStage)
{
    test::StageFiles files;
    UsdStageRefPtr const stage = files.open("instancer.usda", kInstancer);
    ASSERT_TRUE(stage);
    UsdGeomPointInstancer const trees(stage->GetPrimAtPath(SdfPath("/Trees")));
    ASSERT_TRUE(trees);
    // Positions have samples but no default value, so the test asks for the earliest time, which
    // resolves to the sample at 1.
    UsdTimeCode const earliest = UsdTimeCode::EarliestTime();

    VtArray<GfMatrix4d> xforms;
    // The two trailing arguments are left at their defaults, which include the prototype's own
    // transform and apply the mask. The query time equals the base time, so the time delta is
    // zero.
    ASSERT_TRUE(trees.ComputeInstanceTransformsAtTime(&xforms, earliest, earliest));
    // Instance 2 is invisible; the oak's own translation comes along, and at
    // the earliest time the velocity moves nothing.
    ASSERT_EQ(xforms.size(), 2u);
    EXPECT_EQ(xforms[0].ExtractTranslation(), GfVec3d(0, 5, 0));
    // The second entry is a pine, which has no ops of its own, so just its position is left.
    EXPECT_EQ(xforms[1].ExtractTranslation(), GfVec3d(10, 0, 0));
    for (GfMatrix4d const& m : xforms)
        for (int i = 0; i < 16; ++i)
            EXPECT_TRUE(std::isfinite(m.data()[i]));

    // Both options are reversed: the hidden instance returns, making three, and the oak's offset
    // of 5 along Y is gone.
    ASSERT_TRUE(trees.ComputeInstanceTransformsAtTime(&xforms, earliest, earliest,
                                                      UsdGeomPointInstancer::ExcludeProtoXform,
                                                      UsdGeomPointInstancer::IgnoreMask));
    ASSERT_EQ(xforms.size(), 3u);
    EXPECT_EQ(xforms[0].ExtractTranslation(), GfVec3d(0, 0, 0));

    // Half a second (at 24 time codes per second) after the sample at 1, the
    // first instance has moved 12 units.
    ASSERT_TRUE(trees.ComputeInstanceTransformsAtTime(&xforms, 13.0, 1.0, UsdGeomPointInstancer::ExcludeProtoXform));
    EXPECT_NEAR(xforms[0].ExtractTranslation()[0], 12.0, 1e-9);

    for (char const* path : {"/OutOfRange", "/Disagreeing"}) {
        UsdGeomPointInstancer const bad(stage->GetPrimAtPath(SdfPath(path)));
        // Filled beforehand so that the check for an empty result proves the refused call cleared
        // it.
        xforms = VtArray<GfMatrix4d>{GfMatrix4d(1.0)};
        EXPECT_FALSE(bad.ComputeInstanceTransformsAtTime(&xforms, earliest, earliest)) << path;
        EXPECT_TRUE(xforms.empty()) << path;
    }
    SdfPathVector targets;
    // The relationship returns both targets, one for each prototype that protoIndices can name.
    EXPECT_TRUE(trees.GetPrototypesRel().GetTargets(&targets));
    EXPECT_EQ(targets.size(), 2u);
}

} // namespace
} // namespace tq::usd
