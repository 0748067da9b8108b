// Role placeholders of pre- and post-processing texts: which node each role
// stands for, the order that keeps "nncameraXform" whole, what stays when a
// role has no node, and how a refused text is reported.

#include "usd/virtualized_qsa.h"

#include "quelt_sdk/handles/quelt_scene.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace {

using tq::String;
using tq::StringVector;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::parseVirtualizedQsa;
using tq::quelt_sdk::replacePlaceholder;
using tq::quelt_sdk::Scene;

// A scene holding a node of every role, under ids that differ from the
// placeholders.
char const everyRole[] = R"(
global global:
  .states[*] = theState;
state theState:
  .settings = theSettings;
  .world = theWorld;
settings theSettings:
  .beautyPass = theBeauty;
  .camera = theCamera;
  .environment = theSky;
  .sun = theSun;
  .groundPlane = theGround;
beautyPass theBeauty;
xform theWorld:
  .children[*] = theCameraXf;
xform theCameraXf:
  .children[*] = theCamera;
camera theCamera:
  .lens = theLens;
  .sensor = theSensor;
  .region = theRegion;
thinLens theLens;
sensor theSensor;
region theRegion;
skyDome theSky;
sun theSun;
groundPlane theGround;
)";

// A text that records, in string inputs of one node, what each placeholder
// became.
char const probeText[] = R"(
define probe;
probe p:
  .a = "nnstate";
  .b = "nnworld";
  .c = "nnsettings";
  .d = "nnbeautyPass";
  .e = "nncameraXform";
  .f = "nncamera";
  .g = "nnlens";
  .h = "nnsensor";
  .i = "nnregion";
  .j = "nnenvironment";
  .k = "nnsun";
  .l = "nngroundPlane";
  .m = "x_nnsun_y NNSUN";
)";

class VirtualizedQsa : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only"))); }

    std::string probe(char const* input) const
    {
        return scene.findNode(String("p"))[String(input)].asString(false, nullptr).buf();
    }

    Scene scene;
};

TEST_F(VirtualizedQsa, EveryRoleBecomesTheIdOfItsNode)
{
    ASSERT_TRUE(scene.parse(String(everyRole)));
    parseVirtualizedQsa(scene, true, StringVector{String(probeText)});
    ASSERT_TRUE(scene.findNode(String("p")));
    struct Case {
        char const* input;
        char const* expected;
    };
    Case const cases[] = {
        {"a", "theState"},  {"b", "theWorld"},    {"c", "theSettings"}, {"d", "theBeauty"},
        {"e", "theCameraXf"}, {"f", "theCamera"}, {"g", "theLens"},     {"h", "theSensor"},
        {"i", "theRegion"}, {"j", "theSky"},      {"k", "theSun"},      {"l", "theGround"},
        // Inside a longer word too; the capitals are another text.
        {"m", "x_theSun_y NNSUN"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(probe(c.input), c.expected) << c.input;
}

TEST_F(VirtualizedQsa, RolesWithoutANodeStayAsWritten)
{
    // No camera, sun, environment, ground or beauty pass; the state, world
    // and settings are made on the way.
    parseVirtualizedQsa(scene, false, StringVector{String(probeText)});
    ASSERT_TRUE(scene.state(false));
    ASSERT_TRUE(scene.world(false));
    ASSERT_TRUE(scene.settings(false));
    EXPECT_EQ(probe("a"), scene.state(false).id().buf());
    EXPECT_EQ(probe("b"), scene.world(false).id().buf());
    EXPECT_EQ(probe("c"), scene.settings(false).id().buf());
    std::pair<char const*, char const*> const kept[] = {
        {"d", "nnbeautyPass"}, {"e", "nncameraXform"}, {"f", "nncamera"}, {"g", "nnlens"},
        {"h", "nnsensor"},     {"i", "nnregion"},      {"j", "nnenvironment"}, {"k", "nnsun"},
        {"l", "nngroundPlane"},
    };
    for (auto const& [input, placeholder] : kept)
        EXPECT_EQ(probe(input), placeholder) << input;
}

TEST_F(VirtualizedQsa, ACameraWithNothingAboveItTurnsTheXformPlaceholderIntoItsIdAndXform)
{
    // The camera is linked from the settings but no scene path reaches it.
    ASSERT_TRUE(scene.parse(String(R"(
global global:
  .states[*] = st;
state st:
  .settings = se;
settings se:
  .camera = cam;
camera cam;
)")));
    ASSERT_TRUE(scene.camera());
    parseVirtualizedQsa(scene, true, StringVector{String(probeText)});
    EXPECT_EQ(probe("e"), "camXform");
    EXPECT_EQ(probe("f"), "cam");
}

TEST_F(VirtualizedQsa, ALaterTextSeesTheNodesOfAnEarlierOne)
{
    ASSERT_TRUE(scene.parse(String(everyRole)));
    StringVector const texts{String(""), String("sun secondSun;\nwith nnsettings:\n  .sun = secondSun;\n"),
                             String(probeText)};
    parseVirtualizedQsa(scene, true, texts);
    EXPECT_EQ(probe("k"), "secondSun");
}

TEST_F(VirtualizedQsa, AnEmptyTextIsSkippedWithoutMakingAnything)
{
    parseVirtualizedQsa(scene, true, StringVector{String("")});
    EXPECT_FALSE(scene.state(false));
    EXPECT_FALSE(scene.world(false));
    // An empty scene handle or list does nothing either.
    parseVirtualizedQsa(Scene(nullptr), true, StringVector{String(probeText)});
    parseVirtualizedQsa(scene, true, StringVector());
    EXPECT_FALSE(scene.state(false));
}

TEST_F(VirtualizedQsa, ARefusedTextIsNamedAndTheNextOneStillRuns)
{
    tq_test::LogCapture log;
    parseVirtualizedQsa(scene, true, StringVector{String("this is { not qsa"), String(probeText)});
    EXPECT_TRUE(log.has(tq::LogType::Error, "USD: Failed to parse quelt_preprocess_data.")) << log.dump();
    EXPECT_TRUE(scene.findNode(String("p")));
    tq_test::LogCapture postLog;
    parseVirtualizedQsa(scene, false, StringVector{String("this is { not qsa")});
    EXPECT_TRUE(postLog.has(tq::LogType::Error, "USD: Failed to parse quelt_postprocess_data.")) << postLog.dump();
}

TEST(ReplacePlaceholder, ReplacesEveryOccurrenceOnceAndSaysWhetherItChanged)
{
    Scene scene;
    ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
    Node const world = scene.createNode(String("xform"), String("w1"), String());
    Node const self = scene.createNode(String("xform"), String("nnworld"), String());
    Node const longer = scene.createNode(String("xform"), String("nnworldX"), String());
    ASSERT_STREQ(self.id().buf(), "nnworld");

    String text("a nnworld b nnworld");
    EXPECT_TRUE(replacePlaceholder(text, String("nnworld"), world));
    EXPECT_STREQ(text.buf(), "a w1 b w1");

    struct Unchanged {
        char const* text;
        char const* placeholder;
        Node node;
    };
    Unchanged const cases[] = {
        {"a NNWORLD", "nnworld", world},
        {"a nnworld", "nnworld", self},
        {"a nnworld", "nnworld", Node()},
        {"a nnworld", "", world},
        {"", "nnworld", world},
    };
    for (Unchanged const& c : cases) {
        String t(c.text);
        EXPECT_FALSE(replacePlaceholder(t, String(c.placeholder), c.node)) << c.text << " / " << c.placeholder;
        EXPECT_STREQ(t.buf(), c.text);
    }
    // An id that begins with the placeholder is not searched again.
    String grows("nnworld nnworld");
    EXPECT_TRUE(replacePlaceholder(grows, String("nnworld"), longer));
    EXPECT_STREQ(grows.buf(), "nnworldX nnworldX");
}

// The debug line depends on a switch read once per process, so each answer
// runs in a child of its own.
TEST(ReplacePlaceholderDeathTest, ADebugLineOnlyWhenTheSwitchIsOn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (char const* value : {"1", "true"}) {
        bool const on = std::string(value) == "1";
        EXPECT_EXIT(
            {
                ::setenv("TQ_USD_DEBUG", value, 1);
                Scene scene;
                if (!scene.loadDefs(String("load-core-nodes-only")))
                    std::exit(2);
                Node const world = scene.createNode(String("xform"), String("w1"), String());
                tq_test::LogCapture log;
                String text("nnworld and nnworld");
                replacePlaceholder(text, String("nnworld"), world);
                String unchanged("nothing here");
                replacePlaceholder(unchanged, String("nnworld"), world);
                std::size_t const lines = log.count();
                bool const named = log.contains("pre/post: replaced 'nnworld' with 'w1'");
                std::exit(on ? (lines == 1 && named ? 0 : 1) : (lines == 0 ? 0 : 1));
            },
            ::testing::ExitedWithCode(0), "")
            << value;
    }
}

} // namespace
