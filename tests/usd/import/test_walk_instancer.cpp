// Point instancers in the walk: the instancer node, its instance matrices,
// its prototypes walked below it, and the walks that would never end.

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
    // Instancers hang straight below their parent's transform.
    EXPECT_EQ(children(node("R_World_xf")), (Strings{"R_World_Trees", "R_World_Bare", "R_World_NoTargets",
                                                     "R_World_BadIndices"}));
    Node const trees = node("R_World_Trees");
    ASSERT_TRUE(trees.isTypeOf(String("instancer")));
    EXPECT_FALSE(node("R_World_Trees_xf"));
    // Its own transform is not used; a scope prototype gives an empty element.
    EXPECT_EQ(firstStep(trees), tq::math::Mat4d::identity);
    EXPECT_EQ(children(trees), (Strings{"R_World_Trees_Protos_Oak_xf", ""}));
    EXPECT_EQ(children(node("R_World_Trees_Protos_Oak_xf")), Strings{"R_World_Trees_Protos_Oak_Trunk_xf"});
    EXPECT_FALSE(node("R_World_Trees_Protos_Unnamed_xf"));

    std::vector<Mat4f> const m = instances(trees);
    ASSERT_EQ(m.size(), 3u);
    float const expected[3][3] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(m[k][12 + c], expected[k][c]) << k;
        EXPECT_FLOAT_EQ(m[k][0], 1.0f);
        EXPECT_FLOAT_EQ(m[k][15], 1.0f);
    }

    // The second instancer finds the prototype's nodes the first made.
    EXPECT_TRUE(instances(node("R_World_Bare")).empty());
    EXPECT_EQ(children(node("R_World_Bare")), Strings{"R_World_Trees_Protos_Oak_xf"});
    EXPECT_EQ(children(node("R_World_Trees_Protos_Oak_xf")), Strings{"R_World_Trees_Protos_Oak_Trunk_xf"});
    EXPECT_TRUE(children(node("R_World_NoTargets")).empty());
    EXPECT_TRUE(instances(node("R_World_BadIndices")).empty());
    EXPECT_EQ(children(node("R_World_BadIndices")), Strings{"R_World_Trees_Protos_Oak_xf"});
}

TEST_F(WalkTest, APrototypeTheWalkAlsoReachesIsLinkedBelowItsParentOnlyWhenWalkedFirst)
{
    walk(R"(
def Xform "Early" {}
def PointInstancer "Copies" { rel prototypes = [</Early>, </Late>] }
def Xform "Late" {}
)");
    EXPECT_EQ(children(node("R_Copies")), (Strings{"R_Early_xf", "R_Late_xf"}));
    EXPECT_EQ(children(rootNode), (Strings{"R_Early_xf", "R_Copies"}));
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
    // stops at B. Each walk ends, leaving elements that refer to no node.
    EXPECT_TRUE(log.has(tq::LogType::Warning, "USD: Point instancer R/A names R/B, which is being walked; skipped."));
    EXPECT_EQ(children(node("R_A")), Strings{""});
    EXPECT_EQ(children(node("R_B")), Strings{""});
    EXPECT_EQ(children(rootNode), (Strings{"R_Self", "R_Outer_xf", "R_A"}));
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
