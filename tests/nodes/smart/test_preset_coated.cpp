// Plastic and ceramic: a conductor base of fixed roughness reflecting the
// node's colour under a layer whose index follows the specularity and whose
// roughness is half the node's, both read once per Prep and clamped.

#include "nodes/smart/preset_coated.h"
#include "tests/nodes/smart/preset_fixture.h"

#include <cmath>
#include <limits>

namespace {

using namespace smart_test;
using network_snapshot::expectRows;
using network_snapshot::lookUp;

// Builds plastic and ceramic nodes in the fixture's scene, prepares them and compares the
// resulting networks with expected text. A change to a smart node's input shows up after the next
// prep(), in rows keyed by a node suffix such as _base or _layer and an input name. The tests go
// from default values through clamping, connections and copied material inputs to failures of Init
// and Prep. Several tests prepare the same smart node more than once, so their later checks also
// depend on what earlier Preps left in the scene.
class CoatedPresets : public PresetScene {};

TEST_F(CoatedPresets, DefaultsCoatTheColouredBase)
{
    Node plastic = make("plastic", "p");
    expectRows(prep(plastic), {
                                  {"_base", "conductor"},
                                  {"_base layer", "p_layer"},
                                  {"_base reflectance", "(0.008, 0.027, 0.262, 1)"},
                                  {"_base roughness", "100"},
                                  {"_base priority", "0"},
                                  {"_layer", "layer"},
                                  {"_layer ior", "1.225"},
                                  {"_layer roughness", "12.5"},
                              });
    // The output carries the name of the base; the layer is reached from there through the base's
    // layer input.
    EXPECT_STREQ(plastic.output(String("outNode")).asString().buf(), "p_base");

    Node ceramic = make("ceramic", "c");
    expectRows(prep(ceramic), {
                                  {"_base", "conductor"},
                                  {"_base layer", "c_layer"},
                                  {"_base reflectance", "(0.643, 0.643, 0.643, 1)"},
                                  {"_base roughness", "92.5"},
                                  {"_layer ior", "1.4"},
                                  {"_layer roughness", "12.5"},
                              });
    EXPECT_STREQ(ceramic.output(String("outNode")).asString().buf(), "c_base");
}

// Values a connected texture or a script may deliver beyond the declared
// limits are clamped; a value that is not a number counts as 0.
TEST_F(CoatedPresets, SpecularityAndRoughnessAreClampedIntoTheLayer)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    struct Specular {
        double s;
        char const* plastic;
        char const* ceramic;
    };
    // Past the ends the index stays at its value for 0 or 1: 3 counts as 1, giving 1.05 + 0.35 =
    // 1.4 for plastic and 1.35 + 0.2 = 1.55 for ceramic. NaN has its own row because ordered
    // comparisons with it are false, so a clamp built on them can let it through.
    Specular const speculars[] = {
        {0, "1.05", "1.35"},  {0.25, "1.1375", "1.4"}, {1, "1.4", "1.55"},
        {3, "1.4", "1.55"},   {-2, "1.05", "1.35"},    {nan, "1.05", "1.35"},
    };
    struct Rough {
        double r;
        char const* layer;
    };
    // The clamp to 0..100 comes before the halving: 250 becomes 100 and then 50, while halving
    // first would leave 125 to be clamped to 100.
    Rough const roughs[] = {{0, "0"}, {100, "50"}, {250, "50"}, {-10, "0"}, {nan, "0"}};

    Node plastic = make("plastic", "p");
    Node ceramic = make("ceramic", "c");
    for (Specular const& c : speculars) {
        SCOPED_TRACE(c.s);
        plastic["specularity"].setReal(c.s);
        ceramic["specularity"].setReal(c.s);
        EXPECT_EQ(lookUp(prep(plastic), "_layer ior"), c.plastic);
        EXPECT_EQ(lookUp(prep(ceramic), "_layer ior"), c.ceramic);
    }
    for (Rough const& c : roughs) {
        SCOPED_TRACE(c.r);
        plastic["roughness"].setReal(c.r);
        ceramic["roughness"].setReal(c.r);
        // The base roughness is checked next to the layer's because it must stay at the preset's
        // constant whatever the node's roughness is.
        expectRows(prep(plastic), {{"_layer roughness", c.layer}, {"_base roughness", "100"}});
        expectRows(prep(ceramic), {{"_layer roughness", c.layer}, {"_base roughness", "92.5"}});
    }
}

// Equal inputs give networks that differ only in the base's roughness and
// the layer's index.
TEST_F(CoatedPresets, CeramicIsPlasticWithOtherConstants)
{
    Node plastic = make("plastic", "x");
    Node ceramic = make("ceramic", "y");
    // The loop variable is a copy of the handle, not of the node: the values set here reach
    // plastic and ceramic themselves, as ceramic's index of 1.45 instead of its default 1.4 shows.
    for (Node smart : {plastic, ceramic}) {
        smart["color"].setRgba({0.2, 0.4, 0.6, 1});
        smart["specularity"].setReal(0.5);
        smart["roughness"].setReal(30);
    }
    Snapshot p = prep(plastic);
    Snapshot c = prep(ceramic);
    EXPECT_EQ(lookUp(p, "_layer ior"), "1.225");
    EXPECT_EQ(lookUp(c, "_layer ior"), "1.45");
    EXPECT_EQ(lookUp(c, "_base roughness"), "92.5");
    // The layer input is erased as well because it holds a node name, x_layer against y_layer,
    // which differs merely through the names of the smart nodes. Whatever remains after the three
    // erasures has to match exactly.
    for (Snapshot* net : {&p, &c}) {
        net->at("_base").inputs.erase("roughness");
        net->at("_base").inputs.erase("layer");
        net->at("_layer").inputs.erase("ior");
    }
    EXPECT_EQ(p, c);
}

// A connected roughness is used in two ways. The base keeps its constant 100 and gains the
// connection, while the layer gets the evaluated 60, halved to 30, as a plain value. The
// specularity is evaluated too, so 1 gives 1.4 with no connection on the index.
TEST_F(CoatedPresets, ConnectionsReachTheBaseAloneAndNeverTheLayer)
{
    Node tex = make("checker", "tex");
    Node rough = make("number", "rough");
    rough["value"].setReal(60);
    Node spec = make("number", "spec");
    spec["value"].setReal(1);
    Node plastic = make("plastic", "p");
    connect(plastic["color"], tex, "outColor");
    connect(plastic["roughness"], rough, "outValue");
    connect(plastic["specularity"], spec, "outValue");
    expectRows(prep(plastic), {
                                  {"_base reflectance", assigned(plastic["color"]).c_str()},
                                  {"_base roughness", "100 <- rough.outValue"},
                                  {"_layer roughness", "30"},
                                  {"_layer ior", "1.4"},
                              });

    // The nodes made by the first Prep are still there, so the next one has to remove their old
    // connections. The node's stored roughness of 25 was not replaced by the connected 60, hence
    // 12.5 again. The specularity stays connected and is left out of the rows below.
    plastic["color"].disconnect();
    plastic["roughness"].disconnect();
    expectRows(prep(plastic), {
                                  {"_base reflectance", "(0.008, 0.027, 0.262, 1)"},
                                  {"_base roughness", "100"},
                                  {"_layer roughness", "12.5"},
                              });

    Node ceramic = make("ceramic", "c");
    connect(ceramic["roughness"], rough, "outValue");
    expectRows(prep(ceramic), {{"_base roughness", "92.5 <- rough.outValue"}, {"_layer roughness", "30"}});
}

TEST_F(CoatedPresets, MaterialInputsReachTheBaseAndASecondPrepMakesNothing)
{
    Node bevel = make("bevel", "round");
    Node bump = make("voronoi", "bump");
    Node plastic = make("plastic", "p");
    plastic["opacity"].setReal(25);
    plastic["priority"].setInt(-2);
    plastic["bevel"].setNode(bevel);
    connect(plastic["normal"], bump, "outNormal");
    Snapshot const first = prep(plastic);
    expectRows(first, {{"_base opacity", "25"}, {"_base priority", "-2"}, {"_base bevel", "round"}, {"_layer bevel", "<absent>"}});
    // Just the connection is looked for, since the text before the arrow depends on what the bump
    // node evaluates to.
    EXPECT_NE(lookUp(first, "_base normal").find("<- bump.outNormal"), std::string::npos);

    // The count is taken after the first Prep, when the base and the layer already exist, so a
    // second Prep that created nodes instead of finding them would raise it.
    std::size_t const nodes = nodeCount();
    EXPECT_EQ(prep(plastic), first);
    EXPECT_EQ(nodeCount(), nodes);
}

// Both inputs of the IntBoth types have the wrong type on purpose: the one named in the error then
// reveals which record is bound first. With a single broken input the order would not show.
constexpr char const* kBrokenTypes = R"({
    "coatedIntBoth": {
        "bases": [ "smart", "material" ],
        "inputs": { "color": { "type": "rgba" }, "roughness": { "type": "int" }, "specularity": { "type": "int" } }
    },
    "ceramicIntBoth": {
        "bases": [ "smart", "material" ],
        "inputs": { "color": { "type": "rgba" }, "roughness": { "type": "int" }, "specularity": { "type": "int" } }
    },
    "plasticNoSpecularity": {
        "bases": [ "smart", "material" ],
        "inputs": { "color": { "type": "rgba" }, "roughness": { "type": "real" } }
    }
})";

// The record order decides the failure reported: plastic binds roughness
// before specularity, ceramic the other way round.
TEST_F(CoatedPresets, TheRecordOrderDecidesTheFailureReported)
{
    define(kBrokenTypes);
    giveProcs({"coatedIntBoth", "plasticNoSpecularity"}, "plastic");
    giveProcs({"ceramicIntBoth"}, "ceramic");
    expectInitStopsAt(scene, "coatedIntBoth", "Wrong type for '", "roughness");
    expectInitStopsAt(scene, "ceramicIntBoth", "Wrong type for '", "specularity");
    // The colour and the roughness are valid in this type, so binding gets past them and stops at
    // the missing specularity.
    expectInitStopsAt(scene, "plasticNoSpecularity", "Input 'specularity' not found on node 'x'.", "specularity");
}

TEST_F(CoatedPresets, AFailedSnapshotLeavesTheLastNetwork)
{
    Node ceramic = make("ceramic", "c");
    Snapshot const good = prep(ceramic);
    auto* const record = static_cast<tq::nodes::CeramicData*>(ceramic.get()->data());
    // Clearing the pointers in the record makes Prep fail while the node keeps its inputs, so the
    // setReal() below still works. Both are cleared so that a warning for specularity without one
    // for roughness proves that reading stops at the first failure.
    record->specularity.input = nullptr;
    record->roughness.input = nullptr;
    ceramic["specularity"].setReal(1);
    tq_test::LogCapture log;
    EXPECT_FALSE(ceramic.nodePrep());
    EXPECT_TRUE(log.contains(tq::LogType::Warning, "nodePrep() failed for specularity")) << log.all();
    EXPECT_FALSE(log.contains(tq::LogType::Warning, "nodePrep() failed for roughness")) << log.all();
    // With the specularity at 1 a completed Prep would have written an index of 1.55, so equality
    // with the earlier network, at 1.4, shows that nothing was written.
    EXPECT_EQ(snapshot(ceramic), good);
    EXPECT_STREQ(ceramic.output(String("outNode")).asString().buf(), "c_base");
}

} // namespace
