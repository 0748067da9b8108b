// The prim walk: which prims it enters, where transform nodes hang and what
// they hold, instances, progress, the dispatch by schema type and an
// Xform's scene text.

#include "walk_test_support.h"

#include "quelt_sdk/handles/scene_progress.h"
#include "tests/support/log_capture.h"
#include "tests/usd/sdk/formats/usdc/crate_writer.h"

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using tq::String;
using tq::quelt_sdk::Node;
using usd_import_test::WalkTest;
using Strings = std::vector<std::string>;

// Stands in for a progress listener and keeps the reports in call order. The text is copied into a
// std::string, so it can be read after the walk has returned.
struct Reports : tq::quelt_sdk::SceneProgress {
    std::vector<std::pair<std::string, double>> calls;
    void onProgress(String text, double fraction) override { calls.emplace_back(text.buf(), fraction); }
};

// n Scope prims named S0, S1, ... below the pseudo-root.
std::string scopes(int n)
{
    // scopes(2) gives S0 and S1, one to a line; scopes(0) gives an empty body. The names start at
    // 0, which the arithmetic on S numbers in the progress test relies on.
    std::string body;
    for (int i = 0; i < n; ++i)
        body += "def Scope \"S" + std::to_string(i) + "\" {}\n";
    return body;
}

// The same 121 prims are walked against three totals. At 100 each visit is reported, at 500 each
// tenth and at 5000 each hundredth, so a larger total means fewer reports for the same walk.
TEST_F(WalkTest, ProgressIsThinnedByTheTotalAndNotClamped)
{
    // The pseudo-root counts too: 121 visited prims.
    struct Case {
        double total;
        std::vector<int> visits;
    };
    std::vector<int> every;
    for (int i = 1; i <= 121; ++i)
        every.push_back(i);
    Case const cases[] = {
        {100.0, every},
        {500.0, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}},
        {5000.0, {100}},
    };
    // The stage is opened anew for each total, and the visit count has to start from zero each
    // time for the 121 below to hold.
    for (Case const& c : cases) {
        open(scopes(120));
        Reports reports;
        imp->progress = &reports;
        // The total is set by hand and disagrees with the 121 prims on purpose: it drives both the
        // thinning and the divisor of the fraction.
        imp->primCount = c.total;
        imp->traversePrim({}, rootNode, s->GetPseudoRoot());
        EXPECT_EQ(imp->primsVisited, 121.0);
        // An ASSERT, because the loop below indexes the calls by k and the last check takes
        // back().
        ASSERT_EQ(reports.calls.size(), c.visits.size()) << c.total;
        // With a total of 100 the last fraction is 121 / 100 = 1.21: a total that is too small
        // shows as a value above one.
        for (std::size_t k = 0; k < c.visits.size(); ++k)
            EXPECT_DOUBLE_EQ(reports.calls[k].second, c.visits[k] / c.total);
        // The n-th counted prim is S(n-2), the pseudo-root being the first.
        std::string const last = "USD: S" + std::to_string(c.visits.back() - 2);
        // For the total 500 the last report is visit 120, hence S118; for 5000 it is visit 100,
        // hence S98.
        EXPECT_EQ(reports.calls.back().first, last);
    }
}

TEST_F(WalkTest, FilteredPrimsAndEverythingBelowThemGiveNothing)
{
    // The payload has to exist, so that Unloaded is passed over because the stage is opened with
    // LoadNone and not because its target is missing.
    files.write("payload.usda", "def Xform \"P\" { def Xform \"Inner\" {} }\n");
    walk(R"(
def Xform "Off" ( active = false ) { def Xform "Below" {} }
class Xform "Abstract" { def Xform "Below" {} }
over "Over" { def Xform "Below" {} }
def Xform "Unloaded" ( payload = @./payload.usda@</P> ) { def Xform "Below" {} }
def Xform "Kept" {}
)",
         true, tq::usd::UsdStage::LoadNone);
    EXPECT_EQ(children(rootNode), Strings{"R_Kept_xf"});
    // The two are the root node and Kept's. The total also catches a transform made but linked
    // nowhere, which the list of children would miss.
    EXPECT_EQ(count("xform"), 2u);
    // The pseudo-root and Kept.
    EXPECT_EQ(imp->primsVisited, 2.0);
}

TEST_F(WalkTest, TransformNodesRepeatTheTransformHierarchy)
{
    walk(R"(
def Xform "World" {
    double3 xformOp:translate = (1, 2, 3)
    uniform token[] xformOpOrder = ["xformOp:translate"]
    def Scope "Group" {
        def Xform "Inside" {
            double3 xformOp:translate = (4, 5, 6)
            uniform token[] xformOpOrder = ["!resetXformStack!", "xformOp:translate"]
        }
    }
}
def Xform "Plain" {}
)");
    EXPECT_EQ(children(rootNode), (Strings{"R_World_xf", "R_Plain_xf"}));
    // The scope has no node: its transformable child hangs below World's.
    EXPECT_EQ(children(node("R_World_xf")), Strings{"R_World_Group_Inside_xf"});
    EXPECT_FALSE(node("R_World_Group_xf"));
    EXPECT_STREQ(node("R_World_xf").displayName().buf(), "World");

    // Matrices here hold the translation in elements 12 to 14, the row-vector layout.
    tq::math::Mat4d translated = tq::math::Mat4d::identity;
    translated[12] = 1.0;
    translated[13] = 2.0;
    translated[14] = 3.0;
    EXPECT_EQ(firstStep(node("R_World_xf")), translated);
    // A reset stack undoes World's translation: the node hangs below
    // World's, and the prim sits where its own ops alone put it.
    tq::math::Mat4d inside = tq::math::Mat4d::identity;
    // The node's matrix is relative to World's: (4, 5, 6) less World's (1, 2, 3) leaves (3, 3, 3).
    inside[12] = 3.0;
    inside[13] = 3.0;
    inside[14] = 3.0;
    EXPECT_EQ(firstStep(node("R_World_Group_Inside_xf")), inside);
    EXPECT_EQ(firstStep(node("R_Plain_xf")), tq::math::Mat4d::identity);
    // Pseudo-root, World, Group, Inside, Plain.
    EXPECT_EQ(imp->primsVisited, 5.0);

    // Walked again: the same nodes, one entry each, the matrix written anew.
    firstStepInput(node("R_World_xf")) = tq::math::Mat4d::identity;
    // The identity written just before plays a stale value. A second walk that left found nodes
    // alone would fail the last check of this test.
    imp->traversePrim({}, rootNode, s->GetPseudoRoot());
    EXPECT_EQ(children(rootNode), (Strings{"R_World_xf", "R_Plain_xf"}));
    EXPECT_EQ(children(node("R_World_xf")), Strings{"R_World_Group_Inside_xf"});
    EXPECT_EQ(firstStep(node("R_World_xf")), translated);
}

TEST_F(WalkTest, AnEmptyParentLinksNothingAndReturnsTheTransform)
{
    open("def Xform \"Top\" { def Xform \"Child\" {} }\n");
    // The walk can start at any prim, here Top, and a null parent node skips the linking. The
    // caller gets the transform in the result and can hang it where it likes.
    auto const result = imp->traversePrim({}, Node(), prim("/Top"));
    EXPECT_STREQ(result.xform.id().buf(), "R_Top_xf");
    // An Xform has no reader's node to return besides its transform.
    EXPECT_FALSE(result.node);
    // The null parent concerns Top alone: its child is linked below Top's transform as usual.
    EXPECT_EQ(children(result.xform), Strings{"R_Top_Child_xf"});
    EXPECT_TRUE(children(rootNode).empty());
}

TEST_F(WalkTest, InstancesListTheirPrototypesNodeAndAreNotEntered)
{
    // Kept in a string because it is walked twice, with and without the prototypes.
    std::string const body = R"(
def Xform "Proto" { def Xform "Part" {} }
def Xform "A" ( instanceable = true prepend references = </Proto> ) {}
def Scope "B" ( instanceable = true prepend references = </Proto> ) {}
)";
    walk(body);
    // A and B reference the same prim, so USD shares one prototype between them, and one node
    // serves both links.
    ASSERT_EQ(s->GetPrototypes().size(), 1u);
    // USD chooses the prototype's name, so it is read from the stage. The node's id is that bare
    // name, without the R_ prefix and the _xf suffix of other prims.
    std::string const proto = tq::quelt_sdk::primName(s->GetPrototypes()[0]).buf();
    EXPECT_EQ(children(node("R_A_xf")), Strings{proto});
    // B is no transform: the prototype hangs below B's parent.
    EXPECT_EQ(children(rootNode), (Strings{"R_Proto_xf", "R_A_xf", proto}));
    EXPECT_FALSE(node("R_A_Part_xf"));
    // The prototype and its Part, then the pseudo-root, Proto and Part; not
    // the instances.
    EXPECT_EQ(imp->primsVisited, 5.0);

    // Without the prototype's node the link is missing, with a warning.
    tq_test::LogCapture log;
    walk(body, false);
    // The name comes from the first stage, so this check counts on the second opening naming the
    // prototype alike.
    EXPECT_TRUE(log.has(tq::LogType::Warning, "USD: Failed to find proto node " + proto));
}

TEST_F(WalkTest, ReadersNodesHangBelowTheirOwnTransform)
{
    walk(R"(
def Xform "Box" {
    def Mesh "M" {
        point3f[] points = [(0,0,0), (1,0,0), (1,1,0), (0,1,0)]
        int[] faceVertexCounts = [4]
        int[] faceVertexIndices = [0, 1, 2, 3]
    }
}
def DiskLight "Disk" {}
def Scope "Untyped" { def "Thing" {} }
)");
    // A mesh gets two nodes: a transform with the suffix _xf, and below it the geometry under the
    // plain id.
    EXPECT_EQ(children(node("R_Box_xf")), Strings{"R_Box_M_xf"});
    EXPECT_EQ(children(node("R_Box_M_xf")), Strings{"R_Box_M"});
    EXPECT_TRUE(node("R_Box_M").isTypeOf(String("mesh")));
    EXPECT_TRUE(node("R_Disk").isTypeOf(String("areaLight")));
    EXPECT_EQ(children(node("R_Disk_xf")), Strings{"R_Disk"});

    // Walked again, the readers find their nodes: nothing is linked twice.
    imp->traversePrim({}, rootNode, s->GetPseudoRoot());
    EXPECT_EQ(children(node("R_Box_M_xf")), Strings{"R_Box_M"});
    EXPECT_EQ(children(node("R_Disk_xf")), Strings{"R_Disk"});
}

TEST_F(WalkTest, EachSchemaTypeReachesItsReader)
{
    walk(R"(
def Camera "Cam" {}
def Plane "Floor" {}
def Sphere "Ball" {}
def Cylinder "Tube" {}
def Capsule "Pill" {}
def Cube "Crate" {}
def DomeLight "Sky" {}
def SphereLight "Bulb" { bool treatAsPoint = 1 }
def RectLight "Panel" {}
def DistantLight "Sun" {}
)");
    // One row names a transform, its sole expected child and that child's type. For Camera and
    // Plane the child is a further transform, _orient or _axis, and not yet the camera or plane.
    struct Case {
        char const* xform;
        char const* child;
        char const* type;
    };
    Case const cases[] = {
        {"R_Cam_xf", "R_Cam_orient", "xform"},      {"R_Floor_xf", "R_Floor_axis", "xform"},
        {"R_Ball_xf", "R_Ball", "sphere"},          {"R_Tube_xf", "R_Tube", "cylinder"},
        {"R_Pill_xf", "R_Pill", "cylinder"},        {"R_Crate_xf", "R_Crate", "box"},
        {"R_Bulb_xf", "R_Bulb", "pointLight"},      {"R_Panel_xf", "R_Panel", "areaLight"},
        {"R_Sun_xf", "R_Sun", "directionalLight"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(children(node(c.xform)), Strings{c.child}) << c.xform;
        EXPECT_TRUE(node(c.child).isTypeOf(String(c.type))) << c.child;
    }
    // The size is asserted first because the next line takes element 0 to learn the dome's id.
    ASSERT_EQ(children(node("R_Sky_xf")).size(), 1u);
    EXPECT_TRUE(node(children(node("R_Sky_xf"))[0].c_str()).isTypeOf(String("environment")));
}

// Which reader read a prim shows in its debug line only: a capsule is read
// as a capsule, never as the cylinder it becomes.
TEST_F(WalkTest, ACapsuleNeverReachesTheCylinderReader)
{
    // The debug switch is read once per process. The threadsafe style starts the test program
    // afresh for the child, so the switch is read after setenv and not inherited from an earlier
    // test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Expectations failing in the child would not reach this process, so the verdict travels as
    // the exit code. The empty pattern accepts whatever the child prints.
    EXPECT_EXIT(
        {
            ::setenv("TQ_USD_DEBUG", "1", 1);
            open("def Capsule \"Pill\" {}\n");
            tq_test::LogCapture log;
            imp->traversePrim({}, rootNode, s->GetPseudoRoot());
            bool const ok = log.contains("read capsule Pill (name: R_Pill, usdpath: R/Pill)") &&
                            !log.contains("read cylinder");
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(WalkTest, ConesAndCylinderLightsAreRefusedAndUntypedPrimsPassSilently)
{
    open(R"(
def Cone "C1" {}
def Cone "C2" {}
def CylinderLight "Tube" {}
def "Untyped" {}
)");
    // Capturing starts after the stage is open, so the total below counts messages of the walk
    // alone.
    tq_test::LogCapture log;
    imp->traversePrim({}, rootNode, s->GetPseudoRoot());
    // Equal warnings in a row are logged once.
    EXPECT_EQ(log.count(tq::LogType::Warning, "USD: Cone primitive is not currently supported."), 1u);
    EXPECT_TRUE(log.has(tq::LogType::Warning, "USD: cylinder light 'R/Tube' is not yet supported."));
    // One cone warning and one light warning make two, which leaves none for the untyped prim.
    EXPECT_EQ(log.count(), 2u) << log.all();
    EXPECT_TRUE(children(node("R_C1_xf")).empty());
    EXPECT_TRUE(children(node("R_Tube_xf")).empty());
}

// The debug lines follow a switch read once per process.
TEST_F(WalkTest, DebugLinesOfTheRefusalsOnlyWithTheSwitch)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (char const* value : {"1", "0"}) {
        bool const on = std::string(value) == "1";
        // Two warnings are expected with either value, one for the cone and one for the light: the
        // switch governs the debug lines, not the refusals.
        EXPECT_EXIT(
            {
                ::setenv("TQ_USD_DEBUG", value, 1);
                open("def Cone \"C\" {}\ndef CylinderLight \"L\" {}\n");
                tq_test::LogCapture log;
                imp->traversePrim({}, rootNode, s->GetPseudoRoot());
                bool const lines = log.contains("pseudo root: ") &&
                                   log.contains("read cone C (name: R_C, usdpath: R/C)") &&
                                   log.contains("read cylinder light L (name: R_L, usdpath: R/L)");
                std::exit(on == lines && log.count(tq::LogType::Warning) == 2 ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << value;
    }
}

TEST_F(WalkTest, XformTextGivesItsTransformRenderFlagsAndSubdivision)
{
    walk(R"(
def Xform "Flags" { string quelt_qsa = "renderFlags f1;\n" }
def Xform "Subdiv" { string quelt_qsa = "subdivision d1;\n" }
def Xform "Two" { string quelt_qsa = "renderFlags a1;\nrenderFlags a2;\n" }
def Scope "NotAnXform" { string quelt_qsa = "renderFlags n1;\n" }
def Xform "Plain" {}
)");
    // An input that was not linked reads back as a null node, which is what the EXPECT_FALSE
    // checks below rest on.
    auto const flags = [this](char const* xf) { return node(xf)[String("renderFlags")].asNode(); };
    auto const subdivision = [this](char const* xf) { return node(xf)[String("subdivision")].asNode(); };
    EXPECT_STREQ(flags("R_Flags_xf").id().buf(), "f1");
    EXPECT_FALSE(subdivision("R_Flags_xf"));
    EXPECT_STREQ(subdivision("R_Subdiv_xf").id().buf(), "d1");
    EXPECT_FALSE(flags("R_Subdiv_xf"));
    // The text holds two renderFlags, a1 and then a2; the later one ends up on the transform.
    EXPECT_STREQ(flags("R_Two_xf").id().buf(), "a2");
    EXPECT_FALSE(flags("R_Plain_xf"));
    EXPECT_FALSE(subdivision("R_Plain_xf"));
    // The scope's text is not read by the walk.
    EXPECT_FALSE(node("n1"));
}

TEST_F(WalkTest, MaterialsAreReadWhereMetAndShadersAndSubsetsPassedOver)
{
    open(R"(
def Xform "World" {
    def Material "Red" {
        def Shader "Surface" { uniform token info:id = "UsdPreviewSurface" }
        def Xform "NotWalked" {}
    }
    def Shader "Loose" { uniform token info:id = "UsdPreviewSurface" }
    def GeomSubset "Faces" {}
    def Xform "quelt_preprocess_data" { def Xform "Below" {} }
}
)");
    std::vector<std::string> asked;
    // Notes the path and then calls the real translation, so the materials table is still filled
    // and can be checked below.
    imp->materialReader = [&](bool* found, tq::usd::UsdPrim p) {
        asked.emplace_back(p.GetPath().GetString());
        return imp->readMaterial(found, p);
    };
    imp->traversePrim({}, rootNode, s->GetPseudoRoot());
    // One request in all: neither the loose shader nor the one inside Red is taken for a material.
    EXPECT_EQ(asked, Strings{"/World/Red"});
    // The table's key is the prim path with the root's name R in front, while the reader is asked
    // with the bare USD path.
    EXPECT_TRUE(imp->materials.findNode(String("R/World/Red")));
    EXPECT_TRUE(children(node("R_World_xf")).empty());
    EXPECT_FALSE(node("R_World_Red_NotWalked_xf"));
    EXPECT_FALSE(node("R_World_quelt_preprocess_data_xf"));
    // The pseudo-root and World only.
    EXPECT_EQ(imp->primsVisited, 2.0);
}

TEST_F(WalkTest, AThousandLevelChainWalksToItsEnd)
{
    // Deeper than text layers nest: written as a binary layer.
    constexpr int depth = 1000;
    tq::usd::test::CrateWriter writer;
    std::string path;
    for (int i = 0; i < depth; ++i) {
        // The path grows by one level a turn, /L0, then /L0/L1, so a parent is added before its
        // child.
        path += "/L" + std::to_string(i);
        writer.addPrim(path, "Xform");
    }
    std::string const file = files.path("chain.usdc");
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before the stage is opened from it.
    std::ofstream(file, std::ios::binary) << writer.write();
    use(tq::usd::UsdStage::Open(file));
    auto const result = imp->traversePrim({}, rootNode, s->GetPseudoRoot());
    // The pseudo-root gets no transform of its own: the node handed in comes back.
    EXPECT_EQ(result.xform, rootNode);
    EXPECT_EQ(imp->primsVisited, depth + 1.0);
    // The thousand prims' transforms and the root node.
    EXPECT_EQ(count("xform"), depth + 1u);
    // An entry left behind would make a later walk take that prim for one still being walked, and
    // an instancer naming it would skip it.
    EXPECT_TRUE(imp->primsUnderWay.empty());
}

} // namespace
