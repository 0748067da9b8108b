// Upgrade steps 16 and 17, read from old qsa files, and a file of the oldest
// version passing through every step.

#include "tests/quelt_sdk/scenefile/upgrade_test_support.h"

#include <string>

namespace {

using tq::String;
using tq::quelt_sdk::AttrType;
using upgrade_test::UpgradeTest;

class UpgradeV16V17 : public UpgradeTest {
protected:
    void SetUp() override
    {
        UpgradeTest::SetUp();
        // Only the beauty-pass types choose when to denoise.
        scene->findDefType(String("beautyPass"))->createInput(String("denoiseImage"), AttrType::String);
        scene->define("depthPass", {"renderPass"}, {{"samples", AttrType::UInt}});
        scene->define("imageDome", {"environment"}, {{"projection", AttrType::String}});
    }
};

constexpr char const* passes = R"(global g:
  .states[*] = st;
state st:
  .settings = set;
settings set:
  .beautyPass = bp;
  .extraPasses[*] = depth;
  .extraPasses[*] = count;
beautyPass bp:
  .denoise = false;
  .denoiseImage = "atMidpoint";
depthPass depth:
  .denoise = true;
depthPass count:
  .denoise = 1;
beautyPass loose:
  .denoise = true;
)";

TEST_F(UpgradeV16V17, DenoiseSwitchesOfTheRenderedPasses)
{
    ASSERT_TRUE(read(20240924, passes)) << log.dump();
    EXPECT_FALSE(has("bp", "denoise"));
    EXPECT_EQ(text("bp", "denoiseImage"), "atMidpoint");
    // A pass type without the choice gets it as a text input of its own.
    EXPECT_FALSE(has("depth", "denoise"));
    EXPECT_EQ(in("depth", "denoiseImage").type(), AttrType::String);
    EXPECT_EQ(text("depth", "denoiseImage"), "atEnd");
    // A switch held as an Int is not the old switch.
    EXPECT_EQ(in("count", "denoise").type(), AttrType::Int);
    EXPECT_FALSE(has("count", "denoiseImage"));
    // Neither is a pass the settings do not render.
    EXPECT_TRUE(has("loose", "denoise"));

    // A main pass that denoised now does so at the end.
    ASSERT_TRUE(read(20240924, std::string(passes) + "beautyPass bp:\n  .denoise = true;\n")) << log.dump();
    EXPECT_EQ(text("bp", "denoiseImage"), "atEnd");
    EXPECT_FALSE(has("bp", "denoise"));

    // Files of a day later skip step 16.
    ASSERT_TRUE(read(20240925, passes)) << log.dump();
    EXPECT_TRUE(has("bp", "denoise"));
    EXPECT_TRUE(has("depth", "denoise"));
}

TEST_F(UpgradeV16V17, ImageDomeProjectionsAreRenamed)
{
    struct Case {
        char const* before;
        char const* after;
    } const cases[] = {
        {"cameraFit", "screenFit"}, {"CAMERAFIT", "screenFit"}, {"cameraStretch", "screen"},
        {"camerastretch", "screen"}, {"spherical", "spherical"}, {"screen", "screen"},
        {"screenFit", "screenFit"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.before);
        ASSERT_TRUE(read(20241014, std::string("imageDome d:\n  .projection = \"") + c.before + "\";\n"))
            << log.dump();
        EXPECT_EQ(text("d", "projection"), c.after);
    }
    ASSERT_TRUE(read(20241015, "imageDome d:\n  .projection = \"cameraFit\";\n")) << log.dump();
    EXPECT_EQ(text("d", "projection"), "cameraFit");
}

// Step 17 renames the domes a merge found in the scene too; step 16 passes
// over the scene's own passes.
TEST_F(UpgradeV16V17, MergingRenamesEarlierDomesOnly)
{
    make("imageDome", "mine").input(String("projection")).set("cameraStretch");
    tq::quelt_sdk::Node pass = make("beautyPass", "myPass");
    pass["denoise"].set(true);
    scene->settings(true)->inputNamed(String("beautyPass"))->setNode(pass.get());
    ASSERT_TRUE(read(20240924, "imageDome theirs:\n  .projection = \"cameraFit\";\n", true)) << log.dump();
    EXPECT_EQ(text("mine", "projection"), "screen");
    EXPECT_EQ(text("theirs", "projection"), "screenFit");
    EXPECT_TRUE(has("myPass", "denoise"));
}

// The oldest files pass through every step and end at the present version
// with each step's change made.
TEST_F(UpgradeV16V17, OldestFilesPassThroughEveryStep)
{
    scene->define("bumpMap", {"fileTexture"}, {{"strength", AttrType::Real}});
    scene->define("voronoi", {"texture"}, {{"scale", AttrType::Real}});
    scene->define("checker", {"texture"}, {{"color1", AttrType::Rgba}, {"color2", AttrType::Rgba}});
    ASSERT_TRUE(read(20181004, std::string(passes) + R"(bumpMap bump:
  .strength = 150.0;
mesh m:
  .triangles = vec3u[1]{(0 1 2)};
voronoi v:
  .scale = 0.25;
checker c:
  .color1 = rgba(0.2 0.2 0.2 1);
scratches s;
imageDome d:
  .projection = "cameraFit";
)")) << log.dump();
    EXPECT_EQ(scene->fileVersion(), 20260424ull);
    EXPECT_EQ(real("bump", "strength"), 1.5);                // step 5
    EXPECT_FALSE(has("m", "triangles"));                     // step 9
    EXPECT_EQ(in("m", "polygons").asBuffer().count, 1u);
    EXPECT_EQ(real("v", "scale"), 40.0);                     // step 12
    EXPECT_EQ(real("s", "width"), 25.0);                     // step 13
    EXPECT_EQ(in("c", "color1").asRgba().a(), 0.2);          // step 14
    EXPECT_EQ(text("depth", "denoiseImage"), "atEnd");       // step 16
    EXPECT_EQ(text("d", "projection"), "screenFit");         // step 17
}

} // namespace
