// Point instancers in the walk: the instancer node, its instance matrices,
// its prototypes walked below it, and the walks that would never end.

#include "instancer_fan_stage.h"
#include "walk_test_support.h"

#include "core/math/tq_math_mat.h"
#include "tests/support/log_capture.h"

#include <string>
#include <vector>

namespace {

using tq::String;
using tq::math::Mat4f;
using tq::quelt_sdk::Node;
using usd_import_test::WalkTest;
using Strings = std::vector<std::string>;

std::vector<Mat4f> instances(Node instancer)
{
    tq::quelt_sdk::Input const input = instancer[String("steps")][0ull][String("instances")];
    EXPECT_EQ(input.bufferType(), tq::DataType::Mat4f);
    tq::BufRefT<Mat4f> const view = input.asBufferT<Mat4f>();
    std::vector<Mat4f> out;
    for (std::uint64_t i = 0; i < view.size(); ++i)
        out.push_back(view[i]);
    return out;
}

TEST_F(WalkTest, AnInstancerHoldsItsMatricesAndItsWalkedPrototypes)
{
    walk(R"(
def Xform "World" {
    def PointInstancer "Trees" {
        double3 xformOp:translate = (7, 7, 7)
        uniform token[] xformOpOrder = ["xformOp:translate"]
        rel prototypes = [</World/Trees/Protos/Oak>, </World/Trees/Protos/Pine>]
        int[] protoIndices = [0, 1, 0]
        point3f[] positions = [(1, 0, 0), (0, 2, 0), (0, 0, 3)]
        def Scope "Protos" {
            def Xform "Oak" { def Xform "Trunk" {} }
            def Scope "Pine" {}
            def Xform "Unnamed" {}
        }
    }
    def PointInstancer "Bare" {
        rel prototypes = [</World/Trees/Protos/Oak>]
    }
    def PointInstancer "NoTargets" {
        rel prototypes = []
    }
    def PointInstancer "BadIndices" {
        rel prototypes = [</World/Trees/Protos/Oak>]
        int[] protoIndices = [5]
        point3f[] positions = [(1, 0, 0)]
    }
}
)");
    // Instancers hang straight below their parent's transform; the second
    // prototype's instances are a sibling instancer of their own.
    EXPECT_EQ(children(node("R_World_xf")), (Strings{"R_World_Trees_proto1", "R_World_Trees", "R_World_Bare",
                                                     "R_World_NoTargets", "R_World_BadIndices"}));
    Node const trees = node("R_World_Trees");
    Node const pines = node("R_World_Trees_proto1");
    ASSERT_TRUE(trees.isTypeOf(String("instancer")));
    ASSERT_TRUE(pines.isTypeOf(String("instancer")));
    EXPECT_FALSE(node("R_World_Trees_xf"));
    // Both carry the instancer's own transform.
    tq::math::Mat4d const offset = firstStep(trees);
    EXPECT_EQ(firstStep(pines), offset);
    for (std::size_t c = 0; c < 3; ++c)
        EXPECT_DOUBLE_EQ(offset[12 + c], 7.0);
    // Each holds its own prototype: a scope prototype gets an identity
    // transform node, so what lies below it is not lost.
    EXPECT_EQ(children(trees), Strings{"R_World_Trees_Protos_Oak_xf"});
    EXPECT_EQ(children(pines), Strings{"R_World_Trees_Protos_Pine_xf"});
    EXPECT_EQ(firstStep(node("R_World_Trees_Protos_Pine_xf")), tq::math::Mat4d::identity);
    EXPECT_EQ(children(node("R_World_Trees_Protos_Oak_xf")), Strings{"R_World_Trees_Protos_Oak_Trunk_xf"});
    EXPECT_FALSE(node("R_World_Trees_Protos_Unnamed_xf"));

    // protoIndices [0, 1, 0]: the oaks at the first and third positions,
    // the pine at the second.
    std::vector<Mat4f> const oaks = instances(trees);
    std::vector<Mat4f> const pine = instances(pines);
    ASSERT_EQ(oaks.size(), 2u);
    ASSERT_EQ(pine.size(), 1u);
    float const expected[3][3] = {{1, 0, 0}, {0, 0, 3}, {0, 2, 0}};
    Mat4f const placed[3] = {oaks[0], oaks[1], pine[0]};
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(placed[k][12 + c], expected[k][c]) << k;
        EXPECT_FLOAT_EQ(placed[k][0], 1.0f);
        EXPECT_FLOAT_EQ(placed[k][15], 1.0f);
    }

    // The second instancer finds the prototype's nodes the first made.
    EXPECT_TRUE(instances(node("R_World_Bare")).empty());
    EXPECT_EQ(children(node("R_World_Bare")), Strings{"R_World_Trees_Protos_Oak_xf"});
    EXPECT_EQ(children(node("R_World_Trees_Protos_Oak_xf")), Strings{"R_World_Trees_Protos_Oak_Trunk_xf"});
    EXPECT_TRUE(children(node("R_World_NoTargets")).empty());
    EXPECT_TRUE(instances(node("R_World_BadIndices")).empty());
    EXPECT_EQ(children(node("R_World_BadIndices")), Strings{"R_World_Trees_Protos_Oak_xf"});
}

TEST_F(WalkTest, InstancesLeaveOutThePrototypesOwnTransformAndWhatTheMaskHides)
{
    // The prototype's translate is on its transform node; were it also in
    // the instance matrices, every copy would sit 5 units too high. A
    // typeless prototype keeps its sphere; instance id 1 is hidden.
    walk(R"(
def PointInstancer "Rocks" {
    rel prototypes = [</Rocks/Protos/Raised>, </Rocks/Protos/Plain>]
    int[] protoIndices = [0, 0, 1, 1]
    point3f[] positions = [(1, 0, 0), (2, 0, 0), (3, 0, 0), (4, 0, 0)]
    int64[] invisibleIds = [1]
    def "Protos" {
        def Xform "Raised" {
            double3 xformOp:translate = (0, 0, 5)
            uniform token[] xformOpOrder = ["xformOp:translate"]
        }
        def "Plain" { def Sphere "Pebble" {} }
    }
}
)");
    std::vector<Mat4f> const raised = instances(node("R_Rocks"));
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_FLOAT_EQ(raised[0][12], 1.0f);
    EXPECT_FLOAT_EQ(raised[0][14], 0.0f);
    EXPECT_DOUBLE_EQ(firstStep(node("R_Rocks_Protos_Raised_xf"))[14], 5.0);
    std::vector<Mat4f> const plain = instances(node("R_Rocks_proto1"));
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_FLOAT_EQ(plain[0][12], 3.0f);
    EXPECT_FLOAT_EQ(plain[1][12], 4.0f);
    EXPECT_EQ(children(node("R_Rocks_proto1")), Strings{"R_Rocks_Protos_Plain_xf"});
    EXPECT_EQ(children(node("R_Rocks_Protos_Plain_xf")), Strings{"R_Rocks_Protos_Plain_Pebble_xf"});
    EXPECT_TRUE(node("R_Rocks_Protos_Plain_Pebble").isTypeOf(String("sphere")));
}

TEST_F(WalkTest, PrototypesAnOverHidesFromTheStageAreStillDrawnThroughTheirInstancer)
{
    // An "over" above the prototypes keeps them out of the stage's own walk,
    // the usual way of hiding them, and the instancer draws them all the
    // same, with what is defined below them. A prim that is an over itself,
    // a prototype's child or the prototype, stays out; so does what an over
    // hides and no instancer names, and a prototype below a class, which
    // makes it abstract.
    walk(R"(
def PointInstancer "Scatter" {
    rel prototypes = [</Scatter/Protos/Ball>, </Scatter/Protos/Group>, </Scatter/Protos/Shell>]
    int[] protoIndices = [0, 1, 2]
    point3f[] positions = [(0, 0, 0), (3, 0, 0), (6, 0, 0)]
    over "Protos" {
        def Sphere "Ball" {}
        def "Group" {
            def Cube "Box" {}
            over "Leftover" { def Cube "Hidden" {} }
        }
        over "Shell" { def Sphere "Core" {} }
        def Sphere "Unnamed" {}
    }
}
over "Hidden" { def Sphere "Stray" {} }
def PointInstancer "FromClass" {
    rel prototypes = [</Templates/Pebble>]
    int[] protoIndices = [0]
    point3f[] positions = [(0, 0, 0)]
}
class "Templates" { def Sphere "Pebble" {} }
)");
    EXPECT_EQ(children(node("R_Scatter")), Strings{"R_Scatter_Protos_Ball_xf"});
    EXPECT_TRUE(node("R_Scatter_Protos_Ball").isTypeOf(String("sphere")));
    EXPECT_EQ(children(node("R_Scatter_proto1")), Strings{"R_Scatter_Protos_Group_xf"});
    EXPECT_EQ(children(node("R_Scatter_Protos_Group_xf")), Strings{"R_Scatter_Protos_Group_Box_xf"});
    EXPECT_TRUE(node("R_Scatter_Protos_Group_Box").isTypeOf(String("box")));
    EXPECT_EQ(instances(node("R_Scatter")).size(), 1u);
    EXPECT_EQ(instances(node("R_Scatter_proto1")).size(), 1u);
    EXPECT_EQ(count("box"), 1u);
    EXPECT_EQ(count("sphere"), 1u);
    EXPECT_TRUE(children(node("R_Scatter_Protos_Shell_xf")).empty());
    EXPECT_FALSE(node("R_Scatter_Protos_Unnamed_xf"));
    EXPECT_FALSE(node("R_Hidden_Stray_xf"));
    EXPECT_EQ(children(rootNode), (Strings{"R_Scatter_proto1", "R_Scatter_proto2", "R_Scatter", "R_FromClass"}));
}

TEST_F(WalkTest, AnInstancerThatIsAPrototypeHangsBelowItsOuterInstancerWithItsSiblings)
{
    // Each row repeats a ball and a cube, each row is repeated twice: the
    // inner instancer's nodes, the sibling for its second prototype too,
    // hang below an identity transform node the outer instancer holds,
    // while the inner one keeps its own offset.
    walk(R"(
def PointInstancer "Grid" {
    rel prototypes = [</Grid/Protos/Row>]
    int[] protoIndices = [0, 0]
    point3f[] positions = [(0, 0, 0), (0, 10, 0)]
    def Scope "Protos" {
        def PointInstancer "Row" {
            double3 xformOp:translate = (0, 0, 4)
            uniform token[] xformOpOrder = ["xformOp:translate"]
            rel prototypes = [</Grid/Protos/Row/Protos/Ball>, </Grid/Protos/Row/Protos/Box>]
            int[] protoIndices = [0, 1, 0]
            point3f[] positions = [(0, 0, 0), (3, 0, 0), (6, 0, 0)]
            def Scope "Protos" {
                def Sphere "Ball" {}
                def Cube "Box" {}
            }
        }
    }
}
)");
    EXPECT_EQ(instances(node("R_Grid")).size(), 2u);
    EXPECT_EQ(children(node("R_Grid")), Strings{"R_Grid_Protos_Row_xf"});
    EXPECT_EQ(firstStep(node("R_Grid_Protos_Row_xf")), tq::math::Mat4d::identity);
    EXPECT_EQ(children(node("R_Grid_Protos_Row_xf")), (Strings{"R_Grid_Protos_Row_proto1", "R_Grid_Protos_Row"}));
    EXPECT_EQ(instances(node("R_Grid_Protos_Row")).size(), 2u);
    EXPECT_EQ(instances(node("R_Grid_Protos_Row_proto1")).size(), 1u);
    EXPECT_DOUBLE_EQ(firstStep(node("R_Grid_Protos_Row"))[14], 4.0);
    EXPECT_EQ(children(node("R_Grid_Protos_Row")), Strings{"R_Grid_Protos_Row_Protos_Ball_xf"});
    EXPECT_EQ(children(node("R_Grid_Protos_Row_proto1")), Strings{"R_Grid_Protos_Row_Protos_Box_xf"});
}

// How many copies of the nodes of the type the graph below n draws: each
// instancer repeats what it holds once for every matrix it has.
std::size_t copiesOf(Node n, char const* type)
{
    if (n.isTypeOf(String(type)))
        return 1;
    std::size_t below = 0;
    tq::quelt_sdk::Input const list = n.findInput(String("children"));
    for (unsigned long long i = 0; !list.isNull() && i < list.inputCount(); ++i)
        if (Node const child = list[i].asNode())
            below += copiesOf(child, type);
    return n.isTypeOf(String("instancer")) ? below * instances(n).size() : below;
}

TEST_F(WalkTest, AnInstancerTheWalkMadeBeforeItsOuterInstancerIsRepeatedByItToo)
{
    // The stage's walk reaches Inner first, then Outer names it, then Third
    // names Outer, whose walk finds Inner's nodes in place, and Again names
    // Inner a second time: each level repeats what the one below draws, and
    // nothing is hung twice below the same parent.
    walk(R"(
def PointInstancer "Inner" {
    rel prototypes = [</Inner/Protos/Ball>, </Inner/Protos/Box>]
    int[] protoIndices = [0, 1, 0]
    point3f[] positions = [(0, 0, 0), (3, 0, 0), (6, 0, 0)]
    def Scope "Protos" {
        def Sphere "Ball" {}
        def Cube "Box" {}
    }
}
def PointInstancer "Outer" {
    rel prototypes = [</Inner>]
    int[] protoIndices = [0, 0]
    point3f[] positions = [(0, 0, 0), (0, 10, 0)]
}
def PointInstancer "Third" {
    rel prototypes = [</Outer>]
    int[] protoIndices = [0, 0, 0]
    point3f[] positions = [(0, 0, 0), (20, 0, 0), (40, 0, 0)]
}
def PointInstancer "Again" {
    rel prototypes = [</Inner>]
    int[] protoIndices = [0]
    point3f[] positions = [(0, 0, -10)]
}
)");
    EXPECT_EQ(children(rootNode), (Strings{"R_Inner_proto1", "R_Inner", "R_Outer", "R_Third", "R_Again"}));
    EXPECT_EQ(children(node("R_Outer")), Strings{"R_Inner_xf"});
    EXPECT_EQ(children(node("R_Again")), Strings{"R_Inner_xf"});
    EXPECT_EQ(children(node("R_Inner_xf")), (Strings{"R_Inner_proto1", "R_Inner"}));
    EXPECT_EQ(children(node("R_Inner")), Strings{"R_Inner_Protos_Ball_xf"});
    EXPECT_EQ(children(node("R_Third")), Strings{"R_Outer_xf"});
    EXPECT_EQ(children(node("R_Outer_xf")), Strings{"R_Outer"});
    // Balls: 2 of Inner's own, 2 x 2 through Outer, 3 x 2 x 2 through
    // Third, 1 x 2 through Again; one box for each two balls.
    EXPECT_EQ(copiesOf(rootNode, "sphere"), 20u);
    EXPECT_EQ(copiesOf(rootNode, "box"), 10u);
}

TEST_F(WalkTest, APrototypeTheWalkAlsoReachesIsLinkedBelowItsParentOnlyWhenWalkedFirst)
{
    walk(R"(
def Xform "Early" {}
def PointInstancer "Copies" {
    rel prototypes = [</Early>, </Late>]
    int[] protoIndices = [0, 1]
    point3f[] positions = [(0, 0, 0), (1, 0, 0)]
}
def Xform "Late" {}
)");
    EXPECT_EQ(children(node("R_Copies")), Strings{"R_Early_xf"});
    EXPECT_EQ(children(node("R_Copies_proto1")), Strings{"R_Late_xf"});
    EXPECT_EQ(children(rootNode), (Strings{"R_Early_xf", "R_Copies_proto1", "R_Copies"}));
}

TEST_F(WalkTest, InstancersNamingAWalkUnderWayAreStoppedWithAWarning)
{
    open(R"(
def PointInstancer "Self" { rel prototypes = [</Self>] }
def Xform "Outer" {
    def PointInstancer "Up" { rel prototypes = [</Outer>] }
}
def PointInstancer "A" { rel prototypes = [</B>] }
def PointInstancer "B" { rel prototypes = [</A>] }
)");
    tq_test::LogCapture log;
    imp->traversePrim({}, rootNode, s->GetPseudoRoot());
    EXPECT_TRUE(log.has(tq::LogType::Warning, "USD: Point instancer R/Self names R/Self, which is being walked; skipped."));
    EXPECT_TRUE(log.has(tq::LogType::Warning, "USD: Point instancer R/Outer/Up names R/Outer, which is being walked; skipped."));
    EXPECT_TRUE(log.has(tq::LogType::Warning, "USD: Point instancer R/B names R/A, which is being walked; skipped."));
    EXPECT_TRUE(children(node("R_Self")).empty());
    // A enters B, which stops at A; B's own walk later enters A, which
    // stops at B. Each walk ends. Each instancer holds the transform node
    // standing for the other: B's instancer hangs below A's, and A's, made
    // before, is not hung a second time below B's.
    EXPECT_TRUE(log.has(tq::LogType::Warning, "USD: Point instancer R/A names R/B, which is being walked; skipped."));
    EXPECT_EQ(children(node("R_A")), Strings{"R_B_xf"});
    EXPECT_EQ(children(node("R_B_xf")), Strings{"R_B"});
    EXPECT_EQ(children(node("R_B")), Strings{"R_A_xf"});
    EXPECT_TRUE(children(node("R_A_xf")).empty());
    EXPECT_EQ(children(rootNode), (Strings{"R_Self", "R_Outer_xf", "R_A"}));
    EXPECT_TRUE(imp->primsUnderWay.empty());
}

TEST_F(WalkTest, AnInstancerIsNotHungBelowATransformThatHoldsIt)
{
    // Back, inside Holder, names Forth, which names Holder back; the stage
    // reaches Holder first. Forth's own walk then finds Holder's transform
    // node made, holding Forth through Back: hung below Forth it would
    // close a loop, which the scene refuses with an error and an empty
    // element left behind.
    open(R"(
def Xform "Holder" {
    def PointInstancer "Back" {
        rel prototypes = [</Forth>]
        int[] protoIndices = [0]
        point3f[] positions = [(0, 0, 0)]
    }
}
def PointInstancer "Forth" {
    rel prototypes = [</Holder>]
    int[] protoIndices = [0]
    point3f[] positions = [(0, 0, 0)]
}
)");
    tq_test::LogCapture log;
    imp->traversePrim({}, rootNode, s->GetPseudoRoot());
    EXPECT_TRUE(log.has(tq::LogType::Warning, "USD: Point instancer R/Forth names R/Holder, which is being walked; skipped."));
    EXPECT_EQ(log.count(tq::LogType::Error), 0u) << log.all();
    EXPECT_EQ(children(node("R_Holder_xf")), Strings{"R_Holder_Back"});
    EXPECT_EQ(children(node("R_Holder_Back")), Strings{"R_Forth_xf"});
    EXPECT_EQ(children(node("R_Forth_xf")), Strings{"R_Forth"});
    EXPECT_EQ(children(node("R_Forth")), Strings{});
}

// Each chain of instancers reaching a prototype walks it, as far as the
// nodes and the progress go; the work is done once per prototype. 2^40
// chains reach the last level here, which a walk per chain would never
// finish.
TEST_F(WalkTest, APrototypeReachedAlongManyChainsIsWalkedOnceForAll)
{
    constexpr int levels = 40;
    for (bool const loop : {false, true}) {
        SCOPED_TRACE(loop ? "with a loop back" : "without a loop");
        open(usd_import_test::instancerFanStage(
            levels, std::string("    def Sphere \"s\" {}\n") +
                        (loop ? "    def PointInstancer \"back\" { rel prototypes = </p0> }\n" : "")));
        imp->primCount = 0.0;
        imp->analyzeModel(s->GetPseudoRoot());
        tq_test::LogCapture log;
        imp->traversePrim({}, rootNode, s->GetPseudoRoot());
        // The progress counts every prim once per chain, as the analysis
        // counts it; without the loop, the last level and its sphere count
        // two.
        EXPECT_EQ(imp->primsVisited, imp->primCount);
        if (!loop) {
            EXPECT_EQ(imp->primsVisited, usd_import_test::instancerFanPrimsCounted(levels, 2.0));
        }
        // Every instancer holds the next level's transform node, once.
        for (int k = 0; k < levels; ++k) {
            std::string const next = "R_p" + std::to_string(k + 1) + "_xf";
            for (char const* name : {"_i1", "_i2"})
                EXPECT_EQ(children(node(("R_p" + std::to_string(k) + name).c_str())), Strings{next}) << k << name;
        }
        EXPECT_EQ(children(node(("R_p" + std::to_string(levels) + "_xf").c_str())).size(), loop ? 2u : 1u);
        EXPECT_EQ(log.count(tq::LogType::Error), 0u) << log.all();
        EXPECT_TRUE(imp->primsUnderWay.empty());
    }
}

// A chain of instancers deeper than the scene's transform nesting allows,
// which the scene would refuse, stops at that depth and says so once; no
// prototype is walked after.
TEST_F(WalkTest, PrototypesNestedDeeperThanTheSceneAllowsStopWithOneError)
{
    constexpr int levels = 300;
    std::string body;
    for (int k = 0; k < levels; ++k)
        body += "def Xform \"p" + std::to_string(k) + "\" { def PointInstancer \"i\" { rel prototypes = </p" +
                std::to_string(k + 1) + "> } }\n";
    body += "def Xform \"p" + std::to_string(levels) + "\" {}\n";
    open(body);
    tq_test::LogCapture log;
    imp->traversePrim({}, rootNode, s->GetPseudoRoot());
    EXPECT_EQ(log.count(tq::LogType::Error), 1u) << log.all();
    EXPECT_TRUE(log.hasPrefix(tq::LogType::Error,
                              "USD: Point instancer R/p256/i nests prototypes more than 256 levels deep"))
        << log.all();
    for (int k = 0; k < levels; ++k) {
        Strings const held = k < 256 ? Strings{"R_p" + std::to_string(k + 1) + "_xf"} : Strings{};
        EXPECT_EQ(children(node(("R_p" + std::to_string(k) + "_i").c_str())), held) << k;
    }
    EXPECT_TRUE(imp->primsUnderWay.empty());
}

TEST_F(WalkTest, InstancerDebugLineOnlyWithTheSwitch)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (char const* value : {"1", "0"}) {
        bool const on = std::string(value) == "1";
        EXPECT_EXIT(
            {
                ::setenv("TQ_USD_DEBUG", value, 1);
                open("def PointInstancer \"P\" {}\n");
                tq_test::LogCapture log;
                imp->traversePrim({}, rootNode, prim("/P"));
                std::exit(log.contains("read instancer P (name: R_P, usdpath: R/P)") == on ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << value;
    }
}

} // namespace
