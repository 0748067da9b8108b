// Upgrade steps 13 and 14, read from old qsa files: flakes, scratches and
// render flags; file-texture, checker and grid alphas and sky domes.

#include "tests/quelt_sdk/scenefile/upgrade_test_support.h"

#include <string>
#include <utility>

namespace {

using tq::String;
using tq::math::Rgbad;
using tq::quelt_sdk::AttrType;
using upgrade_test::UpgradeTest;

// The types are defined with their present inputs only. Old ones such as scale on flakes or
// frequency on scratches come in with the file text, so a failed has() after a read shows that the
// step removed them.
class UpgradeV13V14 : public UpgradeTest {
protected:
    void SetUp() override
    {
        // An override replaces the base setup, so it has to be called explicitly, and before the
        // definitions below add to the scene.
        UpgradeTest::SetUp();
        scene->define("flakes", {"texture"},
                      {{"size", AttrType::Real}, {"density", AttrType::Real}, {"variation", AttrType::Real},
                       {"deviation", AttrType::Real}});
        scene->define("scratches", {"texture"},
                      {{"scale", AttrType::Real}, {"width", AttrType::Real}, {"projection", AttrType::String}});
        scene->define("renderFlags", {}, {{"boolean", AttrType::String}});
        // Strict alpha is on by default.
        for (auto [type, bases] : {std::pair{"fileTexture", "texture"}, std::pair{"bumpMap", "fileTexture"}})
            scene->define(type, {bases},
                          {{"strictAlpha", AttrType::Bool}, {"invert", AttrType::Bool}, {"borderColor", AttrType::Rgba}})
                ->inputNamed(String("strictAlpha"))
                ->setBool(true);
        scene->define("checker", {"texture"}, {{"color1", AttrType::Rgba}, {"color2", AttrType::Rgba}});
        scene->define("grid", {"texture"}, {{"color", AttrType::Rgba}, {"background", AttrType::Rgba}});
        scene->define("skyDome", {"environment"}, {{"lowerDome", AttrType::String}});
        // Gives the files an output to connect to, for the cases where an input holds both a
        // connection and a stored value.
        scene->define("source", {}, {})->createOutput(String("out"), AttrType::Rgba);
    }

    Rgbad color(char const* name, char const* input) const { return in(name, input).asRgba(); }
};

TEST_F(UpgradeV13V14, FlakesAndScratchesTakeTheirPresentInputs)
{
    // 20221229 is the last version that still selects step 13; later steps run as well, but have
    // no rule for these types.
    ASSERT_TRUE(read(20221229, R"(flakes f1:
  .scale = 0.5;
  .size = 0.4;
  .sizeVariation |= src.out;
  .sizeVariation = 0.3;
  .normalStrength = 0.7;
flakes f2:
  .size = 0.4;
scratches s1;
scratches s2:
  .frequency = 2.0;
  .thickness = 0.1;
renderFlags r1:
  .boolean = "subtractKeepUVs";
renderFlags r2:
  .boolean = "SubtractKeepUVs";
source src;
)")) << log.dump();
    // The old size times the old scale, 0.4 * 0.5 = 0.2. The product is compared with a rounding
    // allowance, while the density below is the old size copied over and must match exactly.
    EXPECT_DOUBLE_EQ(real("f1", "size"), 0.2);
    EXPECT_EQ(real("f1", "density"), 0.4);
    EXPECT_FALSE(has("f1", "scale"));
    // The stored value moves; the connection does not.
    EXPECT_EQ(real("f1", "variation"), 0.3);
    EXPECT_FALSE(in("f1", "variation").connected());
    EXPECT_FALSE(has("f1", "sizeVariation"));
    EXPECT_EQ(real("f1", "deviation"), 0.7);
    EXPECT_FALSE(has("f1", "normalStrength"));
    // Without a stored scale the size shrinks to a quarter, 0.4 * 0.25 = 0.1.
    EXPECT_DOUBLE_EQ(real("f2", "size"), 0.1);
    EXPECT_EQ(real("f2", "density"), 0.4);

    // A node with neither old input still gets values written: scale 10, width 25 and the surface
    // projection.
    EXPECT_EQ(real("s1", "scale"), 10.0);
    EXPECT_EQ(real("s1", "width"), 25.0);
    EXPECT_EQ(text("s1", "projection"), "surface");
    // Frequency divides the scale, 10 / 2 = 5. The width follows both old inputs, 25 * 0.1 / 2 =
    // 1.25.
    EXPECT_EQ(real("s2", "scale"), 5.0);
    EXPECT_DOUBLE_EQ(real("s2", "width"), 1.25);
    EXPECT_FALSE(has("s2", "frequency"));
    EXPECT_FALSE(has("s2", "thickness"));

    // This match is case-sensitive, unlike the one for sky domes: the capitalised spelling in r2
    // stays.
    EXPECT_EQ(text("r1", "boolean"), "subtract");
    EXPECT_EQ(text("r2", "boolean"), "SubtractKeepUVs");

    // One day later the step is older than the file.
    ASSERT_TRUE(read(20221230, "renderFlags r1:\n  .boolean = \"subtractKeepUVs\";\n")) << log.dump();
    EXPECT_EQ(text("r1", "boolean"), "subtractKeepUVs");
}

TEST_F(UpgradeV13V14, ScratchesWithoutAFiniteScaleKeepTheirInputs)
{
    // Zero would divide by zero and a negative frequency would give a negative scale, so both take
    // the guarded path.
    for (char const* frequency : {"0.0", "-2.0"}) {
        SCOPED_TRACE(frequency);
        ASSERT_TRUE(read(20221229, std::string("scratches s:\n  .scale = 3.0;\n  .frequency = ") + frequency +
                                       ";\n  .thickness = 0.0;\n"))
            << log.dump();
        // The stored scale survives and both old inputs stay, so nothing is lost; only the
        // projection is still written.
        EXPECT_EQ(real("s", "scale"), 3.0);
        EXPECT_TRUE(has("s", "frequency"));
        EXPECT_TRUE(has("s", "thickness"));
        EXPECT_EQ(text("s", "projection"), "surface");
        EXPECT_TRUE(log.has(tq::LogType::Warning, "Upgrade left s.frequency as it was: a frequency of zero or "
                                                  "below gives no finite scale."))
            << log.dump();
    }
}

TEST_F(UpgradeV13V14, FileTextureBordersBecomeTransparent)
{
    ASSERT_TRUE(read(20230411, R"(fileTexture plain:
  .invert = true;
  .borderColor = rgba(0.1 0.2 0.3 1);
fileTexture linked:
  .invert = true;
  .borderColor |= src.out;
  .borderColor = rgba(0.1 0.2 0.3 1);
fileTexture loose:
  .strictAlpha = false;
  .invert = true;
bumpMap bump:
  .invert = true;
source src;
)")) << log.dump();
    // With strict alpha on, as it is by default here, invert is switched off and the border's
    // alpha goes from 1 to 0, its colour untouched.
    EXPECT_FALSE(in("plain", "invert").asBool());
    EXPECT_EQ(color("plain", "borderColor"), (Rgbad{{0.1, 0.2, 0.3, 0}}));
    // A connected border keeps invert on. Only the stored value behind the connection turns
    // transparent, and the connection itself stays.
    EXPECT_TRUE(in("linked", "invert").asBool());
    EXPECT_EQ(color("linked", "borderColor"), (Rgbad{{0.1, 0.2, 0.3, 0}}));
    EXPECT_TRUE(in("linked", "borderColor").connected());
    // Turning strict alpha off exempts the texture, so invert stays as the file had it.
    EXPECT_TRUE(in("loose", "invert").asBool());
    // The rule reaches types derived from fileTexture too.
    EXPECT_FALSE(in("bump", "invert").asBool());
}

TEST_F(UpgradeV13V14, PatternAlphasAreTheColoursMean)
{
    ASSERT_TRUE(read(20230411, R"(checker c:
  .color1 = rgba(0.2 0.2 0.2 0);
  .color2 = rgba(0.8 0.8 0.8 1);
grid g:
  .color = rgba(0 0.5 1 1);
  .background = rgba(0.3 0.6 0.9 1);
)")) << log.dump();
    // The old alphas, 0 here and 1 in color2, have no influence on the result.
    EXPECT_EQ(color("c", "color1"), (Rgbad{{0.2, 0.2, 0.2, 0.2}}));
    EXPECT_EQ(color("c", "color2"), (Rgbad{{0.8, 0.8, 0.8, 0.8}}));
    // Bit for bit (colours compare with a tolerance), as a division by 3
    // would not give them.
    EXPECT_EQ(color("c", "color1").a(), 0.2);
    EXPECT_EQ(color("c", "color2").a(), 0.8);
    EXPECT_EQ(color("g", "color"), (Rgbad{{0, 0.5, 1, 0.5}}));
    // Written with the same grouping and the same multiplication by a rounded third, since another
    // order of operations could differ in the last bit.
    EXPECT_EQ(color("g", "background").a(), ((0.3 + 0.6) + 0.9) * (1.0 / 3.0));
}

TEST_F(UpgradeV13V14, GroundLowerDomesExtend)
{
    // The match on ground ignores case and writes the lower-case extend; other values pass through
    // unchanged.
    struct Case {
        char const* before;
        char const* after;
    } const cases[] = {{"ground", "extend"}, {"GROUND", "extend"}, {"black", "black"},
                       {"extend", "extend"}, {"reflect", "reflect"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.before);
        ASSERT_TRUE(read(20230411, std::string("skyDome d:\n  .lowerDome = \"") + c.before + "\";\n")) << log.dump();
        EXPECT_EQ(text("d", "lowerDome"), c.after);
    }
    // One day later step 14 is no longer selected, so ground keeps its value.
    ASSERT_TRUE(read(20230412, "skyDome d:\n  .lowerDome = \"ground\";\n")) << log.dump();
    EXPECT_EQ(text("d", "lowerDome"), "ground");
}

// Every rule of both steps passes over the nodes a merge found in the scene.
TEST_F(UpgradeV13V14, EarlierNodesKeepTheirValues)
{
    // These nodes exist before the read and hold values that the steps would change in a file's
    // own nodes.
    make("scratches", "mine").input(String("frequency")).set(2.0);
    make("checker", "board").input(String("color1")).set(Rgbad{{0.2, 0.2, 0.2, 0}});
    make("skyDome", "sky").input(String("lowerDome")).set("ground");
    // The version is old enough to select steps 13 and 14 together, and the last argument makes
    // the read a merge.
    ASSERT_TRUE(read(20221229, "scratches theirs;\n", true)) << log.dump();
    EXPECT_EQ(real("mine", "frequency"), 2.0);
    // The alpha stays 0; for a node from the file, step 14 would have made it 0.2.
    EXPECT_EQ(color("board", "color1"), (Rgbad{{0.2, 0.2, 0.2, 0}}));
    EXPECT_EQ(text("sky", "lowerDome"), "ground");
    // The file's own node did get its new width, which shows that step 13 ran and that the values
    // above were passed over rather than never visited.
    EXPECT_EQ(real("theirs", "width"), 25.0);
}

} // namespace
