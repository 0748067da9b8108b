// Upgrade steps 5 to 8, read from old qsa files: strengths as factors, the
// exposure mode, solver names, the main beauty pass's time limit, tone
// mappers as nodes of their own, and complex IOR nodes naming their file.

#include "tests/quelt_sdk/scenefile/upgrade_test_support.h"

#include <string>

namespace {

using tq::String;
using tq::quelt_sdk::AttrType;
using upgrade_test::UpgradeTest;

class UpgradeV5V8 : public UpgradeTest {
protected:
    void SetUp() override
    {
        UpgradeTest::SetUp();
        scene->define("fileTexture", {"texture"}, {{"strength", AttrType::Real}});
        scene->define("bumpMap", {"fileTexture"}, {{"strength", AttrType::Real}});
        scene->define("normalMap", {"fileTexture"}, {{"strength", AttrType::Real}});
        scene->findDefType(String("camera"))->createInput(String("exposureMode"), AttrType::String);
        scene->findDefType(String("sensor"))->createInput(String("iso"), AttrType::Real);
        scene->findDefType(String("sensor"))->createInput(String("tonemapping"), AttrType::Node);
        // "stopAt" and "targetTime" are gone from the present type: a file
        // that has them brings them as inputs of its own.
        scene->findDefType(String("beautyPass"))->createInput(String("solver"), AttrType::String);
        scene->findDefType(String("beautyPass"))->createInput(String("timeLimit"), AttrType::Real);
        scene->define("toneMapper", {}, {});
        scene->define("filmic", {"toneMapper"}, {{"type", AttrType::String}});
        scene->define("aces", {"toneMapper"}, {{"shoulder", AttrType::Real}});
        scene->define("inputPath", {}, {{"dir", AttrType::String}, {"file", AttrType::String}, {"ext", AttrType::String}});
        scene->define("complexIor", {},
                      {{"path", AttrType::Node}, {"dir", AttrType::String}, {"file", AttrType::String},
                       {"ext", AttrType::String}});
    }

    // A settings chain whose beauty pass is "bp", then the body.
    static std::string withMainPass(std::string const& pass, std::string const& body = std::string())
    {
        return "global g:\n  .states[*] = st;\nstate st:\n  .settings = set;\nsettings set:\n  .beautyPass = bp;\n"
               "beautyPass bp:\n" +
               pass + "\n" + body;
    }
};

TEST_F(UpgradeV5V8, PercentStrengthsBecomeFactors)
{
    struct Case {
        char const* type;
        double before;
        double after;
    } const cases[] = {
        {"bumpMap", 150, 1.5}, {"bumpMap", -150, -1.5}, {"normalMap", 1.5, 0.015},
        {"bumpMap", 1.0, 1.0}, {"normalMap", -1.0, -1.0}, {"normalMap", 0.5, 0.5},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.before));
        std::string const body = std::string(c.type) + " m:\n  .strength = " + std::to_string(c.before) + ";\n";
        ASSERT_TRUE(read(20200520, body)) << log.dump();
        EXPECT_EQ(real("m", "strength"), c.after);
        // A file written after the change keeps its strength.
        ASSERT_TRUE(read(20200521, body)) << log.dump();
        EXPECT_EQ(real("m", "strength"), c.before);
    }
}

TEST_F(UpgradeV5V8, EarlierNodesOfAMergeKeepTheirValues)
{
    make("bumpMap", "mine").input(String("strength")).set(150.0);
    ASSERT_TRUE(read(20200520, "bumpMap theirs:\n  .strength = 150.0;\n", true)) << log.dump();
    EXPECT_EQ(real("mine", "strength"), 150.0);
    EXPECT_EQ(real("theirs", "strength"), 1.5);
}

TEST_F(UpgradeV5V8, BothExposureModeNeedsIso100)
{
    struct Case {
        char const* sensor; // the sensor's line, empty for a camera without one
        char const* mode;
        char const* after;
    } const cases[] = {
        {"  .iso = 100.7;", "both", "both"},     // truncates to 100
        {"  .iso = 100;", "both", "both"},
        {"  .iso = 99.9;", "both", "aperture"},  // truncates to 99
        {"  .iso = -100.5;", "both", "aperture"},
        {"  .iso = 1.0e300;", "both", "aperture"}, // no 32-bit integer at all
        {nullptr, "both", "aperture"},           // no sensor reads as ISO 0
        {"  .iso = 200;", "Both", "Both"},       // texts compare exactly
        {"  .iso = 200;", "shutter", "shutter"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.sensor ? c.sensor : "no sensor");
        std::string body = std::string("camera cam:\n  .exposureMode = \"") + c.mode + "\";\n";
        if (c.sensor)
            body += std::string("  .sensor = sen;\nsensor sen:\n") + c.sensor + "\n";
        ASSERT_TRUE(read(20200620, body)) << log.dump();
        EXPECT_EQ(text("cam", "exposureMode"), c.after);
    }
}

// "apollo" is renamed on every beauty pass; the stop condition and "vevu"
// only on the pass the settings name.
TEST_F(UpgradeV5V8, SolverNamesAndTheMainPassTimeLimit)
{
    ASSERT_TRUE(read(20200620, withMainPass("  .solver = \"apollo\";",
                                            "beautyPass other:\n  .solver = \"apollo\";\n  .stopAt = \"time\";\n"
                                            "  .targetTime = 30.0;\nbeautyPass third:\n  .solver = \"vevu\";\n")))
        << log.dump();
    EXPECT_EQ(text("bp", "solver"), "atlas");
    EXPECT_EQ(text("other", "solver"), "atlas");
    EXPECT_EQ(text("third", "solver"), "vevu");
    EXPECT_TRUE(has("other", "stopAt"));
    EXPECT_TRUE(has("other", "targetTime"));

    struct Case {
        char const* pass;
        double timeLimit;
    } const cases[] = {
        {"  .stopAt = \"level\"; .targetTime = 30.0; .timeLimit = 5.0;", 5.0},
        {"  .stopAt = \"whicheverComesFirst\"; .targetTime = 30.0; .timeLimit = 5.0;", 30.0},
        // The missing "targetTime" reads as 0 and is made, then removed again.
        {"  .stopAt = \"time\"; .timeLimit = 5.0;", 0.0},
        {"  .targetTime = 30.0; .timeLimit = 5.0;", 5.0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.pass);
        ASSERT_TRUE(read(20210319, withMainPass(std::string(c.pass) + "\n  .solver = \"vevu\";"))) << log.dump();
        EXPECT_EQ(text("bp", "solver"), "rireri");
        EXPECT_EQ(real("bp", "timeLimit"), c.timeLimit);
        EXPECT_FALSE(has("bp", "stopAt"));
        EXPECT_FALSE(has("bp", "targetTime"));
    }
}

// The scene has no settings, so no beauty pass: the sensors are upgraded all
// the same.
TEST_F(UpgradeV5V8, AcesCurvesBecomeToneMappersOfTheirOwn)
{
    ASSERT_TRUE(read(20210319, R"(sensor s1:
  .tonemapping = fa;
sensor s2:
  .tonemapping = fa;
sensor s3:
  .tonemapping = fu;
sensor s4:
  .tonemapping = plain;
filmic fa:
  .type = "aces";
filmic fu:
  .type = "uc2";
aces plain;
)")) << log.dump();
    tq::quelt_sdk::Node const a1 = in("s1", "tonemapping").asNode();
    tq::quelt_sdk::Node const a2 = in("s2", "tonemapping").asNode();
    ASSERT_TRUE(a1 && a2);
    EXPECT_EQ(a1.type(), String("aces"));
    EXPECT_EQ(a2.type(), String("aces"));
    EXPECT_NE(a1.get(), a2.get());
    EXPECT_NE(a1.get(), node("plain").get());
    EXPECT_FALSE(in("s3", "tonemapping").asNode());
    EXPECT_EQ(in("s4", "tonemapping").asNode().get(), node("plain").get());
    EXPECT_TRUE(node("fa") && node("fu")); // the filmic nodes stay
}

TEST_F(UpgradeV5V8, ComplexIorNamesItsFileItself)
{
    ASSERT_TRUE(read(20211215, R"(complexIor c1:
  .path = p;
complexIor c2:
  .dir = "/keep";
  .path = null;
inputPath p:
  .dir = "/data";
  .file = "gold";
  .ext = ".nk";
)")) << log.dump();
    EXPECT_EQ(text("c1", "dir"), "/data");
    EXPECT_EQ(text("c1", "file"), "gold");
    EXPECT_EQ(text("c1", "ext"), ".nk");
    EXPECT_FALSE(has("c1", "path"));
    EXPECT_TRUE(node("p"));
    EXPECT_TRUE(has("c2", "path"));
    EXPECT_EQ(text("c2", "dir"), "/keep");
}

} // namespace
