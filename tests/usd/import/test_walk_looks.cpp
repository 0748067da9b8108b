// What a stage shows as the walk reads it: display colours with no material
// and through primvar readers, UV sets under every name of their type,
// visibility, purpose and transform-stack resets, holes, damaged
// coordinates, and the prims the import cannot read, which it names.

#include "walk_test_support.h"

#include "core/math/tq_math_color.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "tests/support/log_capture.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace {

using tq::String;
using tq::quelt_sdk::Node;
using usd_import_test::WalkTest;
using Strings = std::vector<std::string>;

// The shared body of the test meshes: one triangle of three points, so a "vertex" primvar needs
// three values. It starts and ends with a newline, so further attribute lines can follow it
// directly.
char const triangle[] = R"(
        point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
)";

// Builds one top-level Mesh prim as scene text, which tests join with + into a stage. The extra
// text is pasted in unescaped before the closing brace, so callers pass whole attribute lines,
// each ending in its own newline. A prim named Red is then looked up as "R_Red_xf" for its
// transform node and "R_Red" for the mesh itself.
std::string mesh(char const* name, std::string const& extra)
{
    return std::string("def Mesh \"") + name + "\" {\n" + triangle + extra + "}\n";
}

// The material hangs on the transform node, not on the geometry below it, so callers pass the
// "_xf" node.
Node materialOf(Node xform)
{
    return xform[String("material")].asNode();
}

// Reads a colour held directly on the material. An "uber" material keeps its colour one level down
// under "base", which the diffuse lambdas below deal with.
tq::math::Rgbad colourOf(Node material)
{
    return material[String("color")].asRgba();
}

TEST_F(WalkTest, AGprimWithoutMaterialShowsItsDisplayColourAndOpacity)
{
    walk(mesh("Red", "    color3f[] primvars:displayColor = [(0.8, 0.1, 0.1)]\n") +
         mesh("AlsoRed", "    color3f[] primvars:displayColor = [(0.8, 0.1, 0.1)]\n") +
         // Per-face colours blend into one: the material is one per gprim.
         mesh("Mixed", "    color3f[] primvars:displayColor = [(1, 0, 0), (0, 0, 1)] (interpolation = \"uniform\")\n") +
         mesh("Faded", "    float[] primvars:displayOpacity = [0.25]\n") +
         R"(def Xform "Group" {
    color3f[] primvars:displayColor = [(0, 0.5, 0)] (interpolation = "constant")
    def Sphere "Ball" {}
}
)" + mesh("Plain", ""));
    Node const red = materialOf(node("R_Red_xf"));
    // Fatal, because the reads below count on the inputs of this node type.
    ASSERT_TRUE(red.isTypeOf(String("quickMaterial")));
    // The tolerance is needed because the authored values are floats: 0.8 stored as a float and
    // widened to double is off by about 1e-8, so an exact comparison would fail.
    EXPECT_NEAR(colourOf(red).r(), 0.8, 1e-6);
    EXPECT_NEAR(colourOf(red).g(), 0.1, 1e-6);
    // Gprims of one colour share its material.
    EXPECT_EQ(materialOf(node("R_AlsoRed_xf")), red);
    // Red (1, 0, 0) and blue (0, 0, 1) average to (0.5, 0, 0.5). Taking just the first value would
    // give a blue of 0.
    tq::math::Rgbad const mixed = colourOf(materialOf(node("R_Mixed_xf")));
    EXPECT_NEAR(mixed.r(), 0.5, 1e-6);
    EXPECT_NEAR(mixed.b(), 0.5, 1e-6);
    Node const faded = materialOf(node("R_Faded_xf"));
    ASSERT_TRUE(faded);
    // The node holds opacity in percent, so the authored 0.25 is read back as 25. The tolerance
    // grows with the scale.
    EXPECT_NEAR(faded[String("opacity")].asReal(), 25.0, 1e-4);
    // A constant primvar passes down to the gprims below.
    EXPECT_NEAR(colourOf(materialOf(node("R_Group_Ball_xf"))).g(), 0.5, 1e-6);
    // The group carries the primvar but is no gprim, so the material belongs on the ball's node
    // alone.
    EXPECT_FALSE(materialOf(node("R_Group_xf")));
    EXPECT_FALSE(materialOf(node("R_Plain_xf")));
}

TEST_F(WalkTest, ABoundMaterialWinsOverTheDisplayColourAndItsReadersSeeTheGprimsPrimvars)
{
    // Green, Yellow and Bare bind the same material and differ only in the primvars they carry, so
    // differences between their translations come from what the readers find on each gprim. Blue
    // binds a material without readers, with a display colour that would show if it were wrongly
    // used.
    walk(R"(
def Material "Look" {
    token outputs:surface.connect = </Look/Surface.outputs:surface>
    def Shader "Surface" {
        uniform token info:id = "UsdPreviewSurface"
        color3f inputs:diffuseColor.connect = </Look/Colour.outputs:result>
        float inputs:opacity.connect = </Look/Opacity.outputs:result>
        token outputs:surface
    }
    def Shader "Colour" {
        uniform token info:id = "UsdPrimvarReader_float3"
        string inputs:varname = "displayColor"
        float3 inputs:fallback = (0.3, 0.3, 0.3)
        float3 outputs:result
    }
    def Shader "Opacity" {
        uniform token info:id = "UsdPrimvarReader_float"
        token inputs:varname = "displayOpacity"
        float outputs:result
    }
}
def Material "Fixed" {
    token outputs:surface.connect = </Fixed/Surface.outputs:surface>
    def Shader "Surface" {
        uniform token info:id = "UsdPreviewSurface"
        color3f inputs:diffuseColor = (0, 0, 1)
        token outputs:surface
    }
}
)" + mesh("Green", "    rel material:binding = </Look>\n    color3f[] primvars:displayColor = [(0, 1, 0)]\n"
                   "    float[] primvars:displayOpacity = [0.5]\n") +
         mesh("Yellow", "    rel material:binding = </Look>\n    color3f[] primvars:displayColor = [(1, 1, 0)]\n") +
         mesh("Bare", "    rel material:binding = </Look>\n") +
         mesh("Blue", "    rel material:binding = </Fixed>\n    color3f[] primvars:displayColor = [(1, 0, 0)]\n"));
    Node const green = materialOf(node("R_Green_xf"));
    Node const yellow = materialOf(node("R_Yellow_xf"));
    Node const bare = materialOf(node("R_Bare_xf"));
    ASSERT_TRUE(green && yellow && bare);
    // One translation per set of values the readers see.
    EXPECT_NE(green, yellow);
    EXPECT_NE(green, bare);
    // The translation may give an "uber" node, with the colour under "base", or a simpler one with
    // the colour at the top. The test accepts both, since it is about the value and not the node
    // type.
    auto diffuse = [](Node material) {
        return material.isTypeOf(String("uber")) ? material[String("base")][String("color")].asRgba()
                                                 : material[String("color")].asRgba();
    };
    EXPECT_NEAR(diffuse(green).g(), 1.0, 1e-6);
    // Green and yellow both have a green channel of 1, so it is the red channel that tells (0, 1,
    // 0) from (1, 1, 0).
    EXPECT_NEAR(diffuse(green).r(), 0.0, 1e-6);
    EXPECT_NEAR(diffuse(yellow).r(), 1.0, 1e-6);
    // Without the primvar the reader gives its fallback.
    EXPECT_NEAR(diffuse(bare).r(), 0.3, 1e-6);
    // The reader's opacity comes from the gprim too, in percent.
    EXPECT_NEAR(green[String("opacity")].asReal(), 50.0, 1e-4);
    // The bound material is used as it is, display colour or not.
    EXPECT_NEAR(diffuse(materialOf(node("R_Blue_xf"))).b(), 1.0, 1e-6);
}

// A reader whose primvar name is the material's interface input, on a
// material and on an instanceable one that references it with a name of its
// own: each gprim takes the colour its material's name finds, not the
// surface's authored red, and the instance's network is translated through
// its prototype.
TEST_F(WalkTest, InterfaceNamedReadersAndInstanceableMaterialsTakeTheirColours)
{
    // Both meshes carry both primvars, green under "first" and blue under "second". Following the
    // wrong name therefore gives the other mesh's colour, and ignoring the connection gives red,
    // so each mistake shows up as a different colour.
    walk(R"(
def Material "Proto" {
    string inputs:colourName = "first"
    token outputs:surface.connect = </Proto/Surface.outputs:surface>
    def Shader "Surface" {
        uniform token info:id = "UsdPreviewSurface"
        color3f inputs:diffuseColor = (1, 0, 0)
        color3f inputs:diffuseColor.connect = </Proto/Colour.outputs:result>
        token outputs:surface
    }
    def Shader "Colour" {
        uniform token info:id = "UsdPrimvarReader_float3"
        string inputs:varname.connect = </Proto.inputs:colourName>
        float3 outputs:result
    }
}
def Material "Instance" ( instanceable = true  references = </Proto> ) {
    string inputs:colourName = "second"
}
)" + mesh("Direct", "    rel material:binding = </Proto>\n    color3f[] primvars:first = [(0, 1, 0)]\n"
                    "    color3f[] primvars:second = [(0, 0, 1)]\n") +
         mesh("Instanced", "    rel material:binding = </Instance>\n    color3f[] primvars:first = [(0, 1, 0)]\n"
                       "    color3f[] primvars:second = [(0, 0, 1)]\n"));
    auto diffuse = [](Node material) {
        return material.isTypeOf(String("uber")) ? material[String("base")][String("color")].asRgba()
                                                 : material[String("color")].asRgba();
    };
    // std::pair deduces its first type as a plain char pointer, so both elements have one type
    // although the names differ in length, as the braced list requires.
    for (auto const& [name, expected] : {std::pair{"R_Direct_xf", tq::math::Rgbad{0.0, 1.0, 0.0, 1.0}},
                                         std::pair{"R_Instanced_xf", tq::math::Rgbad{0.0, 0.0, 1.0, 1.0}}}) {
        SCOPED_TRACE(name);
        Node const material = materialOf(node(name));
        ASSERT_TRUE(material);
        tq::math::Rgbad const seen = diffuse(material);
        // Compares red, green and blue only; the alpha in the expected values is not checked.
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(seen[c], expected[c], 1e-6) << "channel " << c;
    }
}

// The three accepted sets differ in both primvar name and declared type, while the colour has one
// value per point just as they do. That leaves the type, not the name or the interpolation, to
// decide what becomes a UV set.
TEST_F(WalkTest, CoordinatesMakeAUvSetUnderEveryNameOfTheirType)
{
    walk(mesh("Float2", "    float2[] primvars:st = [(0, 0), (1, 0), (0, 1)] (interpolation = \"vertex\")\n") +
         mesh("Legacy", "    Vec2f[] primvars:uv = [(0, 0), (1, 0), (0, 1)] (interpolation = \"vertex\")\n") +
         mesh("Role", "    texCoord2f[] primvars:st1 = [(0, 0), (1, 0), (0, 1)] (interpolation = \"vertex\")\n") +
         mesh("Colour",
              "    color3f[] primvars:tint = [(0, 0, 0), (1, 0, 0), (0, 1, 0)] (interpolation = \"vertex\")\n"));
    // Collects the names in the mesh node's "channels" list in order. Comparing the whole list
    // also catches an unwanted extra set, and a mesh without UVs gives an empty one.
    auto channels = [&](char const* name) {
        Strings out;
        tq::quelt_sdk::Input const list = node(name)[String("channels")];
        for (unsigned long long i = 0; i < list.inputCount(); ++i)
            out.emplace_back(list[i].asString().buf());
        return out;
    };
    EXPECT_EQ(channels("R_Float2"), Strings{"st"});
    EXPECT_EQ(channels("R_Legacy"), Strings{"uv"});
    EXPECT_EQ(channels("R_Role"), Strings{"st1"});
    EXPECT_TRUE(channels("R_Colour").empty());
}

TEST_F(WalkTest, InvisibleGuideAndProxyPrimsAreNotRead)
{
    // Visibility and purpose are set on the parents of the two "Below" spheres, not on the spheres
    // themselves, so these cases check that both pass down the hierarchy.
    walk(R"(
def Xform "Shown" {
    def Sphere "Render" { uniform token purpose = "render" }
    def Sphere "Default" {}
}
def Xform "Hidden" (
) {
    token visibility = "invisible"
    def Sphere "Below" {}
}
def Sphere "Guide" { uniform token purpose = "guide" }
def Xform "Proxy" {
    uniform token purpose = "proxy"
    def Sphere "Below" {}
}
def SphereLight "Off" { token visibility = "invisible" }
)");
    EXPECT_TRUE(node("R_Shown_Render"));
    EXPECT_TRUE(node("R_Shown_Default"));
    EXPECT_FALSE(node("R_Hidden_xf"));
    EXPECT_FALSE(node("R_Hidden_Below"));
    EXPECT_FALSE(node("R_Guide"));
    EXPECT_FALSE(node("R_Proxy_Below"));
    EXPECT_FALSE(node("R_Off"));
    // Covers what the lookups by name do not, such as a transform node left behind for Proxy or
    // for the light: the root may have only this one child.
    EXPECT_EQ(children(rootNode), Strings{"R_Shown_xf"});
}

TEST_F(WalkTest, APrimResettingTheTransformStackIsPlacedByItsOwnOpsAlone)
{
    walk(R"(
def Xform "Parent" {
    double3 xformOp:translate = (10, 0, 0)
    uniform token[] xformOpOrder = ["xformOp:translate"]
    def Xform "Reset" {
        double3 xformOp:translate = (0, 2, 0)
        uniform token[] xformOpOrder = ["!resetXformStack!", "xformOp:translate"]
    }
    def Xform "Kept" {
        double3 xformOp:translate = (0, 2, 0)
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }
}
)");
    // The node hangs below its parent's, so its matrix undoes the parent's.
    tq::math::Mat4d const reset = firstStep(node("R_Parent_Reset_xf"));
    // Elements 12 to 14 hold the translation. Reset belongs at (0, 2, 0) in the world, and its
    // parent adds (10, 0, 0), so its own matrix must hold (-10, 2, 0). Kept just holds its own (0,
    // 2, 0) and lands at (10, 2, 0).
    EXPECT_DOUBLE_EQ(reset[12], -10.0);
    EXPECT_DOUBLE_EQ(reset[13], 2.0);
    tq::math::Mat4d const kept = firstStep(node("R_Parent_Kept_xf"));
    EXPECT_DOUBLE_EQ(kept[12], 0.0);
    EXPECT_DOUBLE_EQ(kept[13], 2.0);
}

TEST_F(WalkTest, TransformsWithOnlyTimeSamplesReadTheImportsTime)
{
    // Uses open instead of walk because the time must be set between the two steps: open makes a
    // new importer, and walk would traverse the stage straight away.
    open(R"(
def Xform "Moving" {
    double3 xformOp:translate.timeSamples = { 1: (3, 0, 0), 10: (9, 0, 0) }
    uniform token[] xformOpOrder = ["xformOp:translate"]
}
)");
    // Time 1 falls on the first sample, giving x = 3; the sample at 10 would give 9. No default
    // value is authored, so a read that ignored the time samples would find no translation.
    imp->timeCode = tq::usd::UsdTimeCode(1.0);
    imp->traversePrim({}, rootNode, s->GetPseudoRoot());
    EXPECT_DOUBLE_EQ(firstStep(node("R_Moving_xf"))[12], 3.0);
}

TEST_F(WalkTest, DamagedCoordinatesAreRefusedNamingThePrim)
{
    // Made before the walk, so that it is in place when the messages are logged.
    tq_test::LogCapture log;
    // Both 1e28 and 1e30 are finite, the first even as a float, so a check for infinity or NaN
    // alone would let them through.
    walk(R"(
def Mesh "Stray" {
    point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1e28, 0)]
    int[] faceVertexCounts = [3]
    int[] faceVertexIndices = [0, 1, 2]
}
def Xform "Flung" {
    double3 xformOp:scale = (1e30, 1, 1)
    uniform token[] xformOpOrder = ["xformOp:scale"]
    def Sphere "Ball" {}
}
)" + mesh("Sound", ""));
    EXPECT_FALSE(node("R_Stray"));
    EXPECT_TRUE(log.contains("USD: Mesh R/Stray has a point at (0, 1e+28, 0)")) << log.all();
    EXPECT_FALSE(node("R_Flung_xf"));
    // A refused transform takes the whole subtree with it, though the sphere itself has nothing
    // wrong. Sound, further on in the same stage, is still read.
    EXPECT_FALSE(node("R_Flung_Ball"));
    EXPECT_TRUE(log.contains("USD: Prim R/Flung has a transform that is no usable placement")) << log.all();
    EXPECT_TRUE(node("R_Sound"));
}

TEST_F(WalkTest, HoleFacesCoverNothingAndTheOthersKeepTheirPolygons)
{
    walk(R"(
def Mesh "Holed" {
    point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (2, 0, 0), (2, 1, 0)]
    int[] faceVertexCounts = [4, 4]
    int[] faceVertexIndices = [0, 1, 2, 3, 1, 4, 5, 2]
    int[] holeIndices = [0]
}
)");
    tq::BufRefT<tq::math::Vec4u> const polygons = node("R_Holed")[String("polygons")].asBufferT<tq::math::Vec4u>();
    // The hole keeps its slot, so two faces still give two polygons and face numbers continue to
    // match polygon numbers. Fatal, as both are indexed below.
    ASSERT_EQ(polygons.size(), 2u);
    tq::math::Vec4u const hole = polygons[0];
    // Four equal indices make a polygon with no area, which is how a hole is stored.
    EXPECT_TRUE(hole[0] == hole[1] && hole[1] == hole[2] && hole[2] == hole[3]);
    tq::math::Vec4u const kept = polygons[1];
    EXPECT_NE(kept[0], kept[1]);
    EXPECT_NE(kept[1], kept[2]);
}

// The mesh's box holds what it draws: not the hole far off to the side,
// nor the origin its points stay away from.
TEST_F(WalkTest, AHoleAndTheOriginLeaveTheBoxAlone)
{
    // The second face uses points 6, 4, 5 and 7, which span (11, 10, 5) to (12, 11, 6). Counting
    // the hole's points would push the upper x to 91, and starting the box from the origin would
    // pull the lower corner to 0.
    walk(R"(
def Mesh "Far" {
    point3f[] points = [(90, 10, 5), (91, 10, 5), (91, 11, 5), (90, 11, 5), (12, 10, 5), (12, 11, 6), (11, 10, 5),
                        (11, 11, 6)]
    int[] faceVertexCounts = [4, 4]
    int[] faceVertexIndices = [0, 1, 2, 3, 6, 4, 5, 7]
    int[] holeIndices = [0]
}
)");
    Node const far = node("R_Far");
    ASSERT_TRUE(far);
    tq::math::Pos3d const lo = far[String("bboxMin")].asPos3();
    tq::math::Pos3d const hi = far[String("bboxMax")].asPos3();
    for (int c = 0; c < 3; ++c) {
        // Exact comparison works because these small whole numbers have exact float and double
        // forms. The parentheses around the array keep the macro from splitting its arguments at
        // the commas inside the braces.
        EXPECT_EQ(lo[c], (std::array<double, 3>{11, 10, 5}[c])) << c;
        EXPECT_EQ(hi[c], (std::array<double, 3>{12, 11, 6}[c])) << c;
    }
}

TEST_F(WalkTest, PrimsAndMaterialsTheImportCannotReadAreNamedOnce)
{
    tq_test::LogCapture log;
    walk(R"(
def BasisCurves "Hair" {}
def BasisCurves "MoreHair" {}
def Points "Dust" {}
def NurbsPatch "Patch" {}
def Material "Pxr" {
    token outputs:ri:surface.connect = </Pxr/Surface.outputs:out>
    def Shader "Surface" { uniform token info:id = "PxrSurface" token outputs:out }
}
)" + mesh("Shaded", "    rel material:binding = </Pxr>\n"));
    // Two BasisCurves prims must give exactly one warning, which names the first one met and
    // speaks for the rest of the type. Counting by log type also pins the message as a warning.
    EXPECT_EQ(log.count(tq::LogType::Warning, "USD: BasisCurves prims are not supported; /Hair and any others of "
                                               "the type are left out."),
              1u)
        << log.all();
    EXPECT_FALSE(log.contains("MoreHair"));
    EXPECT_TRUE(log.contains("USD: Points prims are not supported")) << log.all();
    EXPECT_TRUE(log.contains("USD: NurbsPatch prims are not supported")) << log.all();
    // The material connects only its "ri" surface output, and the message quotes the id of the
    // shader found there, so the user can see what was passed over.
    EXPECT_EQ(log.count(tq::LogType::Warning, "USD: Material /Pxr has no UsdPreviewSurface (its surface is "
                                               "'PxrSurface', which is not read); the prims bound to it render "
                                               "without it."),
              1u)
        << log.all();
}

} // namespace
