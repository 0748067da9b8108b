// Metal: a conductor half as rough as the node, reflecting either a named
// metal through a hidden complex IOR node or, for "custom", the node's colour.

#include "nodes/smart/preset_metal.h"
#include "tests/nodes/smart/preset_fixture.h"

#include <limits>

namespace {

using namespace smart_test;
using network_snapshot::expectRows;
using network_snapshot::lookUp;

// Prepares metal nodes and follows the conductor's reflectance as it changes between the node's
// colour and a connection to the complex IOR node. Most tests use the node m that SetUp() makes
// anew, so its network is m_custom and, once a named metal has been prepared, m_ior. Switching the
// type between Preps is the main theme, because nodes from an earlier type remain in the scene and
// are used again. Clamping, texture connections and the order in which failures are reported
// complete the set.
class Metal : public PresetScene {
protected:
    void SetUp() override
    {
        PresetScene::SetUp();
        metal = make("metal", "m");
    }

    // What the hidden complex IOR shows now, as the conductor stores it.
    std::string iorColour() const
    {
        // Needs m_ior to exist, so it can be called only after a Prep with a named metal.
        return text(scene.findNode(String("m_ior")).output(String("outColor")).asRgba(nullptr));
    }

    Node metal;
};

// The colour stored is the one the complex IOR showed before this Prep
// prepared it: a fresh node's first, the named metal's from the second on.
TEST_F(Metal, ANamedMetalConnectsAComplexIor)
{
    prepared().clear();
    Snapshot const first = prep(metal);
    expectRows(first, {
                          {"_custom", "conductor"},
                          {"_custom roughness", "10"},
                          {"_custom priority", "0"},
                          {"_ior", "complexIor"},
                          {"_ior type", "gold"},
                      });
    EXPECT_STREQ(metal.output(String("outNode")).asString().buf(), "m_custom");
    // Read after the first Prep, when the complex IOR has been prepared as well. The conductor
    // took its colour earlier, so its stored value still differs, and a second Prep is needed for
    // the two to agree.
    std::string const preparedColour = iorColour();
    std::string const firstStored = lookUp(first, "_custom reflectance");
    // If the text held no arrow, find() would return npos and this substr() would throw, so a
    // missing connection also fails the test.
    EXPECT_EQ(firstStored.substr(firstStored.find(" <- ")), " <- m_ior.outColor");
    EXPECT_NE(firstStored.substr(0, firstStored.find(" <- ")), preparedColour) << "read before the complex IOR's Prep";

    std::size_t const nodes = nodeCount();
    EXPECT_EQ(lookUp(prep(metal), "_custom reflectance"), preparedColour + " <- m_ior.outColor");
    EXPECT_EQ(nodeCount(), nodes);
}

TEST_F(Metal, CustomTakesTheColourAndLeavesOneComplexIorAcrossSwitches)
{
    // A node that starts as custom never gets a complex IOR, unlike the fixture's node, which is
    // prepared as gold first and keeps its own after the switch.
    Node other = make("metal", "c");
    other["type"].setString(String("custom"));
    expectRows(prep(other), {{"_custom reflectance", "(0.8, 0.8, 0.8, 1)"}, {"_ior", "<absent>"}});

    prep(metal);
    metal["type"].setString(String("custom"));
    Snapshot const custom = prep(metal);
    // The complex IOR stays behind with its old type, gold, but the conductor is no longer
    // connected to it: the reflectance is a plain colour.
    expectRows(custom, {{"_custom reflectance", "(0.8, 0.8, 0.8, 1)"}, {"_ior type", "gold"}});

    metal["type"].setString(String("copper"));
    Snapshot const copper = prep(metal);
    EXPECT_EQ(lookUp(copper, "_ior type"), "copper");
    EXPECT_NE(lookUp(copper, "_custom reflectance").find(" <- m_ior.outColor"), std::string::npos);
    // Two nodes mean that the switch back to a named metal took up the old complex IOR again and
    // made no second one.
    EXPECT_EQ(copper.size(), 2u);
}

// Only "custom" exactly takes the colour; every other text reaches the
// complex IOR as it is, and a connection to the type is not followed.
TEST_F(Metal, TheStoredTypeTextAloneChoosesTheBranch)
{
    // The capital letter is enough to miss the custom branch, so the text goes to the complex IOR
    // like a metal's name.
    metal["type"].setString(String("Custom"));
    EXPECT_EQ(lookUp(prep(metal), "_ior type"), "Custom");

    Node named = make("string", "named");
    named["value"].setString(String("gold"));
    Node custom = make("metal", "k");
    custom["type"].setString(String("custom"));
    connect(custom["type"], named, "outValue");
    expectRows(prep(custom), {{"_ior", "<absent>"}, {"_custom reflectance", "(0.8, 0.8, 0.8, 1)"}});

    // The connection delivers silver while the text stored on the input is aluminum, and the
    // stored one has to win.
    named["value"].setString(String("silver"));
    connect(metal["type"], named, "outValue");
    metal["type"].setString(String("aluminum"));
    EXPECT_EQ(lookUp(prep(metal), "_ior type"), "aluminum");
}

TEST_F(Metal, RoughnessIsClampedAndHalvedKeepingItsConnection)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double roughness;
        char const* conductor;
    };
    Case const cases[] = {{0, "0"}, {100, "50"}, {150, "50"}, {-5, "0"}, {nan, "0"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.roughness);
        metal["roughness"].setReal(c.roughness);
        EXPECT_EQ(lookUp(prep(metal), "_custom roughness"), c.conductor);
    }

    Node rough = make("number", "rough");
    // The connected 300 is evaluated, clamped to 100 and halved, so the conductor stores 50 while
    // its connection still leads to the source of 300.
    rough["value"].setReal(300);
    connect(metal["roughness"], rough, "outValue");
    EXPECT_EQ(lookUp(prep(metal), "_custom roughness"), "50 <- rough.outValue");
    metal["roughness"].disconnect();
    metal["roughness"].setReal(30);
    EXPECT_EQ(lookUp(prep(metal), "_custom roughness"), "15");
}

TEST_F(Metal, AColourTextureCountsForCustomOnly)
{
    Node tex = make("checker", "tex");
    connect(metal["color"], tex, "outColor");
    // With the default gold the texture on the colour is ignored, and the reflectance is connected
    // to the complex IOR instead.
    EXPECT_NE(lookUp(prep(metal), "_custom reflectance").find(" <- m_ior.outColor"), std::string::npos);

    metal["type"].setString(String("custom"));
    EXPECT_EQ(lookUp(prep(metal), "_custom reflectance"), assigned(metal["color"]));
    metal["color"].disconnect();
    EXPECT_EQ(lookUp(prep(metal), "_custom reflectance"), "(0.8, 0.8, 0.8, 1)");
}

// In metalRgbaType the roughness has a wrong type as well, so an error naming the type input shows
// that it is bound before the roughness.
constexpr char const* kBrokenTypes = R"({
    "metalRgbaType": {
        "bases": [ "smart", "material" ],
        "inputs": { "type": { "type": "rgba" }, "color": { "type": "rgba" }, "roughness": { "type": "int" } }
    },
    "metalNoRoughness": {
        "bases": [ "smart", "material" ],
        "inputs": { "type": { "type": "string" }, "color": { "type": "rgba" } }
    }
})";

TEST_F(Metal, FailuresFollowTheRecordOrder)
{
    define(kBrokenTypes);
    giveProcs({"metalRgbaType", "metalNoRoughness"}, "metal");
    expectInitStopsAt(scene, "metalRgbaType", "Wrong type for '", "type");
    expectInitStopsAt(scene, "metalNoRoughness", "Input 'roughness' not found on node 'x'.", "roughness");

    Snapshot const good = prep(metal);
    static_cast<tq::nodes::MetalData*>(metal.get()->data())->color.input = nullptr;
    // Switching to custom would replace the reflectance's connection with a plain colour, so an
    // unchanged snapshot shows that the failed Prep wrote nothing.
    metal["type"].setString(String("custom"));
    tq_test::LogCapture log;
    EXPECT_FALSE(metal.nodePrep());
    EXPECT_TRUE(log.contains(tq::LogType::Warning, "nodePrep() failed for color")) << log.all();
    EXPECT_EQ(snapshot(metal), good);
    EXPECT_STREQ(metal.output(String("outNode")).asString().buf(), "m_custom");
}

} // namespace
