// Car paint: two clear-coated conductors (the paint and the flakes) in an
// unordered blend, the coats tinted by the candy network, the paint's normal
// from the orange peel and the scratches, each effect switched off by any
// one of its settings at zero.

#include "nodes/smart/car_paint.h"
#include "tests/nodes/smart/preset_fixture.h"

#include <cmath>

namespace {

using namespace smart_test;
using network_snapshot::expectRows;
using network_snapshot::lookUp;
using tq::quelt_sdk::EvalCtx;

// Runs Prep on a carPaint node named "cp" and compares the hidden network, as snapshot text, with
// expected rows. A test sets inputs on the node, calls prep and reads the returned snapshot, so a
// changed input shows only after another prep. Rows are keyed by the part of a hidden id after
// "cp", while links carry the full id, as in "<- cp__candyVal__.outValue". Prep unlinks hidden
// nodes but leaves them in the scene, so a check for "<absent>" has to come before its effect is
// first switched on. The last test calls the Init, Prep, Eval and Free procedures directly.
class CarPaint : public PresetScene {
protected:
    void SetUp() override
    {
        // The base SetUp loads the core definitions, so it has to run before a node of type
        // "carPaint" can be made.
        PresetScene::SetUp();
        paint = make("carPaint", "cp");
    }

    // Reaches a setting nested in one of the node's object inputs, such as "strength" inside
    // "flakes".
    Input member(char const* object, char const* name) { return paint[String(object)][String(name)]; }

    // Gives the row's text, not a yes or no: callers compare it whole, or search it for "<- " when
    // only the link matters and the value before it does not.
    static std::string has(Snapshot const& net, char const* suffix) { return lookUp(net, suffix); }

    Node paint;
};

// With the default settings the flakes conductor and its coat are already set up, but the blend
// counts one material, so they do not show. The texture nodes of the three effects are not made at
// all until an effect is on.
TEST_F(CarPaint, DefaultsBlendTheCandyTintedPaintAlone)
{
    Snapshot const net = prep(paint);
    expectRows(net, {
                        {"__blend__", "blendMaterial"},
                        {"__blend__ mixing", "unordered"},
                        {"__blend__ materials.count", "1"},
                        {"__blend__ materials[0].material", "cp__paintMat__"},
                        {"__blend__ materials[0].opacity", "100"},
                        {"__paintMat__", "conductor"},
                        {"__paintMat__ layer", "cp__paintLayer__"},
                        {"__paintMat__ roughness", "59"},
                        {"__paintMat__ reflectance", "(0.1683, 0.0116, 0.0033, 1)"},
                        {"__paintMat__ normal", "vec3(0 0 0)"},
                        {"__flakesMat__ layer", "cp__flakesLayer__"},
                        {"__flakesMat__ roughness", "25"},
                        {"__flakesMat__ reflectance", "(0.1683, 0.0116, 0.0033, 1)"},
                        {"__paintLayer__ roughness", "0"},
                        {"__paintLayer__ ior", "1.35"},
                        {"__flakesLayer__ roughness", "0"},
                        {"__flakesLayer__ ior", "1.35"},
                        {"__candyVal__", "scalarOp"},
                        {"__candyVal__ valueA", "0.6"},
                        {"__candyVal__ valueB", "0.35"},
                        {"__candyVal__ operation", "power"},
                        {"__candyRgb__", "rgbXform"},
                        {"__candyRgb__ map", "(0.1683, 0.0116, 0.0033, 1)"},
                        {"__flakes__", "<absent>"},
                        {"__orangePeelTex__", "<absent>"},
                        {"__orangePeelBump__", "<absent>"},
                        {"__scratches__", "<absent>"},
                    });
    // The tint runs as a chain: the power node drives the brightness of the colour transform,
    // whose output feeds the transmittance of both coats. Only the link is searched for, since the
    // value text before it is not the point here.
    EXPECT_NE(has(net, "__candyRgb__ brightness").find("<- cp__candyVal__.outValue"), std::string::npos);
    EXPECT_NE(has(net, "__paintLayer__ transmittance").find("<- cp__candyRgb__.outColor"), std::string::npos);
    EXPECT_NE(has(net, "__flakesLayer__ transmittance").find("<- cp__candyRgb__.outColor"), std::string::npos);
    // Evaluates the hidden node itself, which shows that valueA is the base and valueB the
    // exponent: 0.6 to the power 0.35 is about 0.836. Swapped operands would give about 0.542.
    Node power = scene.findNode(String("cp__candyVal__"));
    EXPECT_NEAR(power.output(String("outValue")).asReal(nullptr), std::pow(0.6, 0.35), 1e-12);
    EXPECT_STREQ(paint.output(String("outNode")).asString().buf(), "cp__blend__");
}

TEST_F(CarPaint, MetallicAndRoughnessSetThePaintAndItsCoat)
{
    // The conductor and coat fields hold the expected roughness as snapshot text, in percent.
    struct Case {
        double metallic, roughness;
        char const* conductor;
        char const* coat;
    };
    // The conductor's expected roughness falls from 80 to 20 as metallic goes from 0 to 1, that is
    // 80 - 60 * metallic, so 0.5 gives 50. The coat takes the roughness input times 100, so 0.05
    // gives 5. The two inputs vary together, yet neither affects the other's row.
    Case const cases[] = {{0, 0.05, "80", "5"}, {1, 1, "20", "100"}, {0.5, 0, "50", "0"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.metallic);
        paint["metallic"].setReal(c.metallic);
        paint["roughness"].setReal(c.roughness);
        expectRows(prep(paint), {{"__paintMat__ roughness", c.conductor}, {"__paintLayer__ roughness", c.coat}});
    }
}

// One zero among an effect's settings turns it off; what is left of it from
// an earlier Prep stays in the scene, unlinked.
TEST_F(CarPaint, EachEffectIsOnOnlyWhileAllItsSettingsAreNonZero)
{
    // All three effects are switched on first, so that each case below takes away exactly one.
    // This Prep also makes their texture nodes, which the node count in the loop relies on.
    member("flakes", "strength").setReal(0.5);
    member("orangePeel", "strength").setReal(0.2);
    member("scratches", "size").setReal(0.3);
    ASSERT_EQ(has(prep(paint), "__blend__ materials.count"), "2");
    // One setting to zero, the row that shows its effect has gone, and the whole text expected
    // there.
    struct Case {
        char const* object;
        char const* setting;
        char const* gone; // the link that goes
        char const* expected;
    };
    // Switching off one effect rewires its neighbours. Without the orange peel the paint's normal
    // links straight to the scratches; without the scratches the bump stays in use but its own
    // normal input has no link. For the flakes either the blend's material count drops to 1 or the
    // opacity loses its texture link and reads plain 100.
    Case const cases[] = {
        {"flakes", "strength", "__blend__ materials.count", "1"},
        {"flakes", "size", "__flakesMat__ opacity", "100"},
        {"flakes", "density", "__blend__ materials.count", "1"},
        {"flakes", "deviation", "__blend__ materials.count", "1"},
        {"orangePeel", "size", "__paintMat__ normal", "vec3(0 0 0) <- cp__scratches__.outNormal"},
        {"orangePeel", "strength", "__paintMat__ normal", "vec3(0 0 0) <- cp__scratches__.outNormal"},
        {"scratches", "size", "__orangePeelBump__ normal", "vec3(0 0 0)"},
        {"scratches", "width", "__orangePeelBump__ normal", "vec3(0 0 0)"},
        {"scratches", "depth", "__orangePeelBump__ normal", "vec3(0 0 0)"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.object) + "." + c.setting);
        Input setting = member(c.object, c.setting);
        // Kept so that the setting can be put back at the end of the pass; otherwise later cases
        // would start with more than one effect off.
        double const was = setting.asReal();
        setting.setReal(0);
        // Counted before Prep runs, so the comparison catches a node that Prep adds as well as one
        // it removes.
        std::size_t const nodes = nodeCount();
        EXPECT_EQ(has(prep(paint), c.gone), c.expected);
        EXPECT_EQ(nodeCount(), nodes) << "nothing is removed";
        setting.setReal(was);
    }
}

// Flakes strength becomes the opacity of the second blend entry in percent, 0.5 giving 50, while
// the flakes texture drives the normal and opacity of the flakes conductor.
TEST_F(CarPaint, FlakesAddTheirMaterialAndTexture)
{
    member("flakes", "strength").setReal(0.5);
    Snapshot const net = prep(paint);
    expectRows(net, {
                        {"__blend__ materials.count", "2"},
                        {"__blend__ materials[1].material", "cp__flakesMat__"},
                        {"__blend__ materials[1].opacity", "50"},
                        {"__flakes__", "flakes"},
                        {"__flakes__ size", "0.125"},
                        {"__flakes__ density", "0.75"},
                        {"__flakes__ variation", "0.5"},
                        {"__flakes__ deviation", "0.1"},
                        {"__flakes__ space", "world"},
                    });
    EXPECT_NE(has(net, "__flakesMat__ normal").find("<- cp__flakes__.outNormal"), std::string::npos);
    EXPECT_NE(has(net, "__flakesMat__ opacity").find("<- cp__flakes__.outAlpha"), std::string::npos);

    // Back at zero, the texture node is still in the scene, but the blend is down to one material
    // and the flakes conductor has lost both links. A link left behind would keep the unused
    // texture wired in.
    member("flakes", "strength").setReal(0);
    Snapshot const off = prep(paint);
    expectRows(off, {{"__blend__ materials.count", "1"}, {"__flakes__", "flakes"}});
    EXPECT_EQ(has(off, "__flakesMat__ normal").find("<-"), std::string::npos);
    EXPECT_EQ(has(off, "__flakesMat__ opacity").find("<-"), std::string::npos);
}

TEST_F(CarPaint, OrangePeelBumpsThePaintOverTheScratches)
{
    // With only the orange peel on, its strength shows up as the deviation of the voronoi texture
    // (0.4), not as the strength of the bump, which is 0.125 here.
    member("orangePeel", "strength").setReal(0.4);
    Snapshot const alone = prep(paint);
    expectRows(alone, {
                          {"__orangePeelBump__", "bumpMap"},
                          {"__orangePeelBump__ strength", "0.125"},
                          {"__orangePeelBump__ normal", "vec3(0 0 0)"},
                          {"__orangePeelTex__", "voronoi"},
                          {"__orangePeelTex__ mode", "voronoise"},
                          {"__orangePeelTex__ chromatic", "false"},
                          {"__orangePeelTex__ scale", "0.025"},
                          {"__orangePeelTex__ jitter", "1"},
                          {"__orangePeelTex__ smoothness", "0.5"},
                          {"__orangePeelTex__ deviation", "0.4"},
                          {"__orangePeelTex__ dimension", "3D"},
                          {"__orangePeelTex__ space", "uniform"},
                          {"__orangePeelTex__ min", "-100"},
                          {"__orangePeelTex__ max", "100"},
                          {"__orangePeelTex__ invert", "true"},
                          {"__scratches__", "<absent>"},
                      });
    EXPECT_NE(has(alone, "__paintMat__ normal").find("<- cp__orangePeelBump__.outNormal"), std::string::npos);
    EXPECT_NE(has(alone, "__orangePeelBump__ map").find("<- cp__orangePeelTex__.outValue"), std::string::npos);
    // The texture is turned by 45 degrees about z: cosine and sine are both about 0.7071, with the
    // minus sign at row 0, column 1. The last two checks show that z is not scaled and x is not
    // shifted.
    tq::math::Mat4d const xform = scene.findNode(String("cp__orangePeelTex__"))["xform"].asMat4();
    EXPECT_DOUBLE_EQ(xform.at(0, 0), 0.7071067811865476);
    EXPECT_DOUBLE_EQ(xform.at(1, 0), 0.7071067811865475);
    EXPECT_DOUBLE_EQ(xform.at(0, 1), -0.7071067811865475);
    EXPECT_DOUBLE_EQ(xform.at(2, 2), 1.0);
    EXPECT_DOUBLE_EQ(xform.at(0, 3), 0.0);

    // The effects change each other's numbers when both are on: the bump strength rises from 0.125
    // to 0.175, and the scratch depth is 0.075 instead of the 0.05 expected once the orange peel
    // is off again. The scratches now feed the bump's normal, so the bump lies over them.
    member("scratches", "size").setReal(0.3);
    Snapshot const both = prep(paint);
    expectRows(both, {
                         {"__orangePeelBump__ strength", "0.175"},
                         {"__orangePeelBump__ normal", "vec3(0 0 0) <- cp__scratches__.outNormal"},
                         {"__scratches__", "scratches"},
                         {"__scratches__ scale", "0.3"},
                         {"__scratches__ width", "0.05"},
                         {"__scratches__ depth", "0.075"},
                     });

    // With the orange peel off, the paint takes its normal directly from the scratches, past the
    // bump node that is still in the scene.
    member("orangePeel", "strength").setReal(0);
    Snapshot const scratched = prep(paint);
    expectRows(scratched, {{"__scratches__ depth", "0.05"}});
    EXPECT_NE(has(scratched, "__paintMat__ normal").find("<- cp__scratches__.outNormal"), std::string::npos);
}

TEST_F(CarPaint, WithoutCandyTheCoatsAreClear)
{
    // A tiny amount counts as zero, so the test is against a small tolerance and not exact
    // equality. This part must come first, while the candy nodes have never been made.
    paint["candy"].setReal(1e-13);
    Snapshot const net = prep(paint);
    expectRows(net, {
                        {"__paintLayer__ transmittance", "(1, 1, 1, 1)"},
                        {"__flakesLayer__ transmittance", "(1, 1, 1, 1)"},
                        {"__candyRgb__", "<absent>"},
                        {"__candyVal__", "<absent>"},
                    });

    // Switches candy on for one Prep and off again: the coats must return to plain white with no
    // link, although the colour transform stays behind.
    paint["candy"].setReal(0.35);
    prep(paint);
    paint["candy"].setReal(0);
    expectRows(prep(paint), {{"__paintLayer__ transmittance", "(1, 1, 1, 1)"}, {"__candyRgb__", "rgbXform"}});
}

// The candy amount is the exponent of the tint's brightness, connected or
// not; the base of the power stays 0.6.
TEST_F(CarPaint, AConnectedCandyDrivesTheExponent)
{
    Node amount = make("number", "amount");
    amount["value"].setReal(2);
    // Hidden inputs link to the source of the connection, here amount.outValue, and not to the
    // paint node's own candy input.
    connect(paint["candy"], amount, "outValue");
    Snapshot const net = prep(paint);
    expectRows(net, {{"__candyVal__ valueA", "0.6"}, {"__candyVal__ valueB", "2 <- amount.outValue"}});
}

TEST_F(CarPaint, AColourTextureReachesBothConductorsAndTheTint)
{
    Node tex = make("checker", "tex");
    connect(paint["color"], tex, "outColor");
    // The expected text is worked out from the paint's colour input, value and link together, so
    // the test does not depend on what the checker evaluates to.
    std::string const expected = assigned(paint["color"]);
    Snapshot const first = prep(paint);
    expectRows(first, {
                          {"__paintMat__ reflectance", expected.c_str()},
                          {"__flakesMat__ reflectance", expected.c_str()},
                          {"__candyRgb__ map", expected.c_str()},
                      });

    // A second Prep with nothing changed must give the same snapshot and add no nodes, so it has
    // to find the existing hidden nodes by id.
    std::size_t const nodes = nodeCount();
    EXPECT_EQ(prep(paint), first);
    EXPECT_EQ(nodeCount(), nodes);
}

// Opacity, priority and bevel belong to the material as a whole, so they are expected on the
// blend, the node that outNode names.
TEST_F(CarPaint, MaterialInputsReachTheBlend)
{
    Node bevel = make("bevel", "round");
    paint["opacity"].setReal(70);
    paint["priority"].setInt(4);
    paint["bevel"].setNode(bevel);
    expectRows(prep(paint), {{"__blend__ opacity", "70"}, {"__blend__ priority", "4"}, {"__blend__ bevel", "round"}});
}

TEST_F(CarPaint, ANodeUnderTheBlendNameIsUsedAsFound)
{
    // Hidden ids are the smart node's id plus a suffix, so this name is the one Prep looks for on
    // a node called "sq". The conductor has to exist before that Prep runs.
    Node squatter = make("conductor", "sq__blend__");
    Node other = make("carPaint", "sq");
    // Prep succeeds even though the node found is no blend. It is neither replaced nor retyped,
    // and outNode names it all the same.
    ASSERT_TRUE(other.nodePrep());
    EXPECT_EQ(scene.findNode(String("sq__blend__")), squatter);
    EXPECT_STREQ(squatter.type().buf(), "conductor");
    EXPECT_STREQ(other.output(String("outNode")).asString().buf(), "sq__blend__");
}

TEST_F(CarPaint, ProceduresKeepTheirRecord)
{
    // Calls Eval with a context built by hand, holding just the output asked for and the node's
    // record.
    auto eval = [](Node const& node, ifc::IOutput* output, String& result) {
        EvalCtx ctx;
        ctx.output = output;
        ctx.nodeData = node.get()->data();
        return carPaintEval(&ctx, &result);
    };
    ifc::IOutput* const outNode = paint.get()->outputNamed(String("outNode"));
    // A non-empty start value shows that Eval really writes its result: before the first Prep it
    // succeeds and answers an empty string.
    String result("untouched");
    EXPECT_TRUE(eval(paint, outNode, result));
    EXPECT_STREQ(result.buf(), "");
    EXPECT_FALSE(carPaintEval(nullptr, &result));
    EvalCtx ctx;
    ctx.output = outNode;
    // The context is complete here, so the missing result pointer is the only reason left for Eval
    // to fail.
    ctx.nodeData = paint.get()->data();
    EXPECT_FALSE(carPaintEval(&ctx, nullptr));

    ASSERT_TRUE(paint.nodePrep());
    EXPECT_TRUE(eval(paint, outNode, result));
    EXPECT_STREQ(result.buf(), "cp__blend__");

    tq_test::LogCapture log;
    // A null node and null data are each refused with an error of their own in the log, so the
    // capture has to start before these calls.
    EXPECT_FALSE(carPaintPrep(nullptr, paint.get()->data()));
    EXPECT_FALSE(carPaintPrep(paint.get(), nullptr));
    EXPECT_TRUE(log.contains(tq::LogType::Error, "Null node passed to getNodeInfo.")) << log.all();
    EXPECT_TRUE(log.contains(tq::LogType::Error, "Null data passed to getNodeInfo.")) << log.all();

    // Init on a node without "outNode" reports it and keeps the record.
    Node plain = make("conductor", "plain");
    // A local pointer receives the record, which leaves the plain node's own data alone. Init
    // fails but still hands over the record, so the caller has to free it.
    void* data = nullptr;
    EXPECT_FALSE(carPaintInit(plain.get(), &data));
    EXPECT_TRUE(log.contains(tq::LogType::Error, "Output 'outNode' not found on node 'plain'.")) << log.all();
    EXPECT_TRUE(log.contains(tq::LogType::Warning, "nodeInit() failed for outNode")) << log.all();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(carPaintFree(plain.get(), &data));
    EXPECT_EQ(data, nullptr);
    // Free sets the pointer to null, and a second call on that null pointer still succeeds.
    EXPECT_TRUE(carPaintFree(plain.get(), &data));
}

} // namespace
