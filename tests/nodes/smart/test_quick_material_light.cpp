// The liquid, emitter and leaf networks of the quick material, as golden
// tables: the smooth liquid in decimetres, the emitter in the quick unit and
// the leaf's sheet with its scattering medium and colour transform.

#include "tests/nodes/smart/quick_fixture.h"

#include <limits>

namespace {

using namespace quick_test;
using network_snapshot::expectRows;
using network_snapshot::lookUp;

using QuickLiquid = QuickScene;

TEST_F(QuickLiquid, DefaultsGiveOneSmoothDielectricOfTheLiquidPriority)
{
    // The depth of 500 is 50 stored decimetres times ten. The priority of 2 sets the liquid apart
    // from the gem, whose dielectric has 1.
    Snapshot const net = prep("liquid");
    EXPECT_EQ(net.size(), 1u);
    expectRows(net, {
                        {"_liquid", "dielectric"},
                        {"_liquid transmittance", "(0.5776, 0.5776, 0.5776, 1)"},
                        {"_liquid depth", "500"},
                        {"_liquid ior", "1.33"},
                        {"_liquid roughness", "0"},
                        {"_liquid priority", "2"},
                    });
    EXPECT_EQ(outNode(), "q1_liquid");
}

TEST_F(QuickLiquid, DepthIsTheStoredDecimetresInCentimetres)
{
    struct Case {
        double depth;
        char const* expected;
    };
    // Each depth is multiplied by ten, so 2.5 becomes 25. Zero stays zero, and 100000 passes
    // without being cut to a limit.
    for (Case const& c : {Case{0, "0"}, Case{2.5, "25"}, Case{100000, "1000000"}}) {
        SCOPED_TRACE(c.depth);
        q1["liquidDepth"].setReal(c.depth);
        expectRows(prep("liquid"), {{"_liquid depth", c.expected}});
    }
    Node deep = make("number", "deep");
    deep["value"].setReal(7);
    connect(q1["liquidDepth"], deep, "outValue");
    // The connected 7 is ignored; following it would have given 70, or a bare 7 through a direct
    // connection. The last stored 100000 still decides, and no source is written.
    expectRows(prep(), {{"_liquid depth", "1000000"}});
}

TEST_F(QuickLiquid, RoughnessStaysZeroAndTheIndexIsFollowed)
{
    Node rough = make("number", "rough");
    rough["value"].setReal(40);
    connect(q1["roughness"], rough, "outValue");
    Node water = make("complexIor", "water");
    water["type"].setString(String("water"));
    connect(q1["liquidIor"], water, "outValue");
    // The roughness is 0 although its source answers 40. The index shows 1.33 with and without the
    // connection, so the arrow is what tells the two apart.
    expectRows(prep("liquid"), {{"_liquid roughness", "0"}, {"_liquid ior", "1.33 <- water.outValue"}});
    q1["roughness"].disconnect();
    q1["roughness"].setReal(40);
    q1["liquidIor"].disconnect();
    // A stored roughness of 40 has no more say than a connected one, and the index loses its
    // source.
    expectRows(prep(), {{"_liquid roughness", "0"}, {"_liquid ior", "1.33"}});
}

// Liquid and glass both build a dielectric. The type is part of the node's name, so switching
// between them does not overwrite the settings of the other.
TEST_F(QuickLiquid, EachTypeKeepsItsOwnDielectric)
{
    Node w1 = make("quickMaterial", "w1");
    w1["type"].setString(String("liquid"));
    ASSERT_TRUE(w1.nodePrep());
    w1["type"].setString(String("glass"));
    ASSERT_TRUE(w1.nodePrep());
    w1["type"].setString(String("liquid"));
    ASSERT_TRUE(w1.nodePrep());
    EXPECT_STREQ(w1.output(String("outNode")).asString().buf(), "w1_liquid");
    // The glass root is still in the scene after the return to liquid; a change of type removes
    // nothing.
    EXPECT_FALSE(scene.findNode(String("w1_glass")).isNull());
}

using QuickEmitter = QuickScene;

TEST_F(QuickEmitter, DefaultsGiveOneEmitterInLumen)
{
    expectRows(prep("emitter"), {
                                    {"_emitter", "emitter"},
                                    {"_emitter color", "(0.5776, 0.5776, 0.5776, 1)"},
                                    {"_emitter unit", "lumen"},
                                    {"_emitter energy", "1000"},
                                    {"_emitter efficacy", "198.217"},
                                    {"_emitter diffuse", "100"},
                                    {"_emitter specular", "100"},
                                    {"_emitter illumination", "true"},
                                    {"_emitter falloff", "quadratic"},
                                    {"_emitter priority", "0"},
                                });
    EXPECT_EQ(outNode(), "q1_emitter");
}

TEST_F(QuickEmitter, EveryUnitPassesAndTheEnergyIsFollowed)
{
    for (char const* unit :
         {"lumen", "lux", "candela", "luminance", "watts", "exitance", "intensity", "radiance", "source"}) {
        // The loop reuses one emitter node, so each unit must replace the one before it.
        SCOPED_TRACE(unit);
        q1["emitterUnit"].setString(String(unit));
        expectRows(prep("emitter"), {{"_emitter unit", unit}});
    }
    q1["emitterUnit"].setString(String("watts"));
    q1["emitterEnergy"].setReal(60);
    expectRows(prep(), {{"_emitter unit", "watts"}, {"_emitter energy", "60"}});

    Node energy = make("number", "energy");
    energy["value"].setReal(250);
    connect(q1["emitterEnergy"], energy, "outValue");
    Node unit = make("string", "unit");
    unit["value"].setString(String("lux"));
    connect(q1["emitterUnit"], unit, "outValue");
    Node checker = make("checker", "tex");
    connect(q1["color"], checker, "outColor");
    // The energy keeps its stored 60 beside the arrow, not the 250 its source answers. The unit is
    // not followed at all: the connected "lux" is ignored and the stored "watts" stays.
    expectRows(prep(), {
                           {"_emitter energy", "60 <- energy.outValue"},
                           {"_emitter unit", "watts"},
                           {"_emitter color", "(0.5776, 0.5776, 0.5776, 1) <- tex.outColor"},
                       });
    q1["emitterEnergy"].disconnect();
    q1["color"].disconnect();
    // Both inputs go back to plain stored values, so neither connection may survive on the
    // emitter.
    expectRows(prep(), {{"_emitter energy", "60"}, {"_emitter color", "(0.5776, 0.5776, 0.5776, 1)"}});
}

using QuickLeaf = QuickScene;

TEST_F(QuickLeaf, DefaultsGiveASheetWithItsScatteringAndColourTransform)
{
    Snapshot const net = prep("leaf");
    // The index 1.275 lies halfway between 1.05 and 1.5. The anisotropy fits -0.15 + 0.3 *
    // translucence, which at 0.25 gives -0.075. The transmittance is not the quick colour; that
    // one enters through the transform's map.
    expectRows(net, {
                        {"_leaf", "sheet"},
                        {"_leaf ior", "1.275"},
                        {"_leaf roughness", "0"},
                        {"_leaf transmittance", "(0.8, 0.8, 0.8, 1)"},
                        {"_leaf scattering", "q1_leaf_scattering"},
                        {"_leaf_scattering", "scattering"},
                        {"_leaf_scattering albedo", "1"},
                        {"_leaf_scattering anisotropy", "-0.075"},
                        {"_leaf_cm", "rgbXform"},
                        {"_leaf_cm map", "(0.5776, 0.5776, 0.5776, 1)"},
                        {"_leaf_cm hue", "0"},
                        {"_leaf_cm saturation", "0"},
                    });
    // The number beside the arrow comes out of the colour transform, so it is not pinned here. The
    // text is only searched for the source and for signs of a value that is not finite.
    std::string const colour = lookUp(net, "_leaf_scattering color");
    EXPECT_TRUE(colour.ends_with(" <- q1_leaf_cm.outColor")) << colour;
    EXPECT_EQ(colour.find("nan"), std::string::npos) << colour;
    EXPECT_EQ(colour.find("inf"), std::string::npos) << colour;
    EXPECT_EQ(outNode(), "q1_leaf");
}

// A colour transform that answers no number still leaves a number beside
// the connection.
bool notANumberEval(tq::quelt_sdk::EvalCtx*, void* out)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    *static_cast<tq::math::Rgbad*>(out) = tq::math::Rgbad{nan, nan, nan, nan};
    return true;
}

TEST_F(QuickLeaf, TheStoredScatteringColourIsAlwaysFinite)
{
    // The evaluation function can only be reached on the implementation class, hence the cast. It
    // gives null if the definition is of another class, and the assertion then ends the test.
    auto* def = dynamic_cast<tq::quelt_sdk::impl::Node*>(scene.findDef(String("rgbXform")).get());
    ASSERT_NE(def, nullptr);
    // Swapped before the Prep, so the transform that the leaf network creates from this definition
    // already answers NaN.
    def->m_nodeEvalProc = &notANumberEval;
    // The colour channels fall back to 0 and the alpha to 1, giving opaque black. The connection
    // itself is kept.
    expectRows(prep("leaf"), {{"_leaf_scattering color", "(0, 0, 0, 1) <- q1_leaf_cm.outColor"}});
}

TEST_F(QuickLeaf, SpecularityAndTranslucenceSetTheIndexAndScattering)
{
    struct Case {
        double specularity;
        char const* ior;
    };
    // Specularity 0 to 1 spans 1.05 to 1.5, and values outside are cut first: 2 gives 1.5 and -1
    // gives 1.05.
    for (Case const& c : {Case{0, "1.05"}, Case{1, "1.5"}, Case{2, "1.5"}, Case{-1, "1.05"}}) {
        SCOPED_TRACE(c.specularity);
        q1["specularity"].setReal(c.specularity);
        expectRows(prep("leaf"), {{"_leaf ior", c.ior}});
    }
    q1["translucence"].setReal(2);
    q1["roughness"].setReal(150);
    // Neither value is cut here. Translucence 2 gives -0.15 + 0.3 * 2 = 0.45, where a value cut to
    // 1 would give 0.15. The roughness passes as 150, although the frame's own roughness value
    // stops at 100.
    expectRows(prep(), {{"_leaf_scattering anisotropy", "0.45"}, {"_leaf roughness", "150"}});
}

TEST_F(QuickLeaf, HueAndSaturationAreFollowedWithTheirStoredValues)
{
    q1["leafHue"].setReal(0.2);
    q1["leafSaturation"].setReal(-0.3);
    Node hue = make("number", "hue");
    hue["value"].setReal(0.9);
    connect(q1["leafHue"], hue, "outValue");
    Node saturation = make("number", "sat");
    connect(q1["leafSaturation"], saturation, "outValue");
    // The stored 0.2 and -0.3 are written beside the arrows, not what the sources answer; the
    // hue's source gives 0.9. A negative saturation passes with its sign.
    expectRows(prep("leaf"), {
                                 {"_leaf_cm hue", "0.2 <- hue.outValue"},
                                 {"_leaf_cm saturation", "-0.3 <- sat.outValue"},
                             });
}

TEST_F(QuickLeaf, OwnedNumbersLoseHandConnectionsAndPrepsCreateNothing)
{
    Snapshot const first = prep("leaf");
    std::size_t const nodes = nodeCount();
    Node amount = make("number", "amount");
    // Connected by hand to numbers that the leaf network computes itself, so the next Prep has to
    // take both connections off again.
    connect(scene.findNode(String("q1_leaf"))["ior"], amount, "outValue");
    connect(scene.findNode(String("q1_leaf_scattering"))["anisotropy"], amount, "outValue");
    Snapshot const again = prep();
    // The one extra node is the number made by this test; the Prep itself added none.
    EXPECT_EQ(nodeCount(), nodes + 1);
    EXPECT_EQ(lookUp(again, "_leaf ior"), "1.275");
    EXPECT_EQ(lookUp(again, "_leaf_scattering anisotropy"), "-0.075");

    // Switching to glass and back checks that the sheet, its scattering and its transform are all
    // found again by name.
    prep("glass");
    prep("leaf");
    EXPECT_EQ(outNode(), "q1_leaf");
    EXPECT_EQ(nodeCount(), nodes + 2) << "only the glass dielectric is new";
}

} // namespace
