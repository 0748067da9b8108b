// Glass and water: one clear dielectric, its depth the preset's, its
// transmittance the node's colour; glass passes its roughness and keeps its
// index as stored while following the index's connection, water leaves its
// index to the copy of the shared inputs.

#include "nodes/smart/preset_dielectric.h"
#include "tests/nodes/smart/preset_fixture.h"

namespace {

using namespace smart_test;
using network_snapshot::expectRows;
using network_snapshot::lookUp;

// Prepares glass and water nodes and checks the single dielectric each of them keeps under its own
// name plus _base. The two presets are mostly run side by side, because they treat the roughness
// and the index differently while sharing colour and material inputs. Later tests rely on Prep
// finding its base by name: they edit that node, or put another one in its place, and prepare
// again. The last two cover an Init that cannot bind a record and a Prep that cannot read one.
class ClearPresets : public PresetScene {};

TEST_F(ClearPresets, DefaultsMakeOneUnconnectedDielectric)
{
    Node glass = make("glass", "g");
    expectRows(prep(glass), {
                                {"_base", "dielectric"},
                                {"_base depth", "10"},
                                {"_base transmittance", "(0.94, 1, 1, 1)"},
                                {"_base roughness", "5"},
                                {"_base ior", "1.51"},
                                {"_base priority", "0"},
                            });
    EXPECT_STREQ(glass.output(String("outNode")).asString().buf(), "g_base");

    Node water = make("water", "w");
    expectRows(prep(water), {
                                {"_base", "dielectric"},
                                {"_base depth", "1000"},
                                {"_base transmittance", "(1, 1, 1, 1)"},
                                {"_base roughness", "0"},
                                {"_base ior", "1.33"},
                                {"_base priority", "0"},
                            });
    EXPECT_STREQ(water.output(String("outNode")).asString().buf(), "w_base");
    // A size of 1 means that no helper node was made beside the base, which the rows above would
    // not reveal.
    EXPECT_EQ(snapshot(glass).size(), 1u);
    EXPECT_EQ(snapshot(water).size(), 1u);
}

// The index of a connected complex IOR: glass keeps the value it stores,
// water takes what the connection evaluates to without a context.
TEST_F(ClearPresets, TexturesAndIndicesFollowTheirConnections)
{
    Node tex = make("checker", "tex");
    Node index = make("complexIor", "cior");
    Node glass = make("glass", "g");
    Node water = make("water", "w");
    // Both presets get the same two sources, so a difference between their results below comes
    // from the preset and not from the input.
    for (Node smart : {glass, water}) {
        connect(smart["color"], tex, "outColor");
        connect(smart["ior"], index, "outValue");
    }
    Node rough = make("number", "rough");
    rough["value"].setReal(30);
    connect(glass["roughness"], rough, "outValue");
    // If the evaluated index equalled the stored one, the rows below could not tell glass, which
    // keeps the stored value, from water, which takes the evaluated one. The assertion ends the
    // test in that case instead of letting it pass without meaning.
    ASSERT_NE(water["ior"].asReal(true, nullptr), water["ior"].asReal()) << "the two values must differ";

    // Glass treats its two connected numbers differently: the roughness shows the evaluated 30 in
    // front of its connection, the index still shows the stored 1.51.
    expectRows(prep(glass), {
                                {"_base transmittance", assigned(glass["color"]).c_str()},
                                {"_base roughness", "30 <- rough.outValue"},
                                {"_base ior", "1.51 <- cior.outValue"},
                            });
    expectRows(prep(water), {
                                {"_base transmittance", assigned(water["color"]).c_str()},
                                {"_base ior", assigned(water["ior"]).c_str()},
                                {"_base roughness", "0"},
                            });

    // The bases now exist with connections on them, so the next Prep must both drop those and
    // bring back the stored values, such as 5 for the roughness of glass.
    for (Node smart : {glass, water}) {
        smart["color"].disconnect();
        smart["ior"].disconnect();
    }
    glass["roughness"].disconnect();
    expectRows(prep(glass), {
                                {"_base transmittance", "(0.94, 1, 1, 1)"},
                                {"_base roughness", "5"},
                                {"_base ior", "1.51"},
                            });
    expectRows(prep(water), {{"_base transmittance", "(1, 1, 1, 1)"}, {"_base ior", "1.33"}});
}

TEST_F(ClearPresets, MaterialInputsReachTheBaseButThePreviewDoesNot)
{
    Node bevel = make("bevel", "round");
    Node bump = make("voronoi", "bump");
    for (char const* type : {"glass", "water"}) {
        SCOPED_TRACE(type);
        // The names glass1 and water1 keep the two networks apart, although both use the same
        // bevel and bump nodes.
        Node smart = make(type, (std::string(type) + "1").c_str());
        smart["opacity"].setReal(40);
        smart["priority"].setInt(3);
        smart["id"].setRgba({1, 0, 0, 1});
        smart["bevel"].setNode(bevel);
        connect(smart["normal"], bump, "outNormal");
        smart["preview"]["xres"].setUInt(64);
        // Confirms that the 64 was really stored on the smart node; otherwise the 0u expected on
        // the base further down would prove nothing.
        ASSERT_EQ(smart["preview"]["xres"].asUInt(), 64u);
        Snapshot const net = prep(smart);
        expectRows(net, {
                            {"_base opacity", "40"},
                            {"_base priority", "3"},
                            {"_base id", "(1, 0, 0, 1)"},
                            {"_base bevel", "round"},
                        });
        EXPECT_NE(lookUp(net, "_base normal").find("<- bump.outNormal"), std::string::npos) << print(net);
        EXPECT_EQ(lookUp(net, "_base preview.xres"), "0u") << "an object is not copied";
    }
}

TEST_F(ClearPresets, LaterPrepsUpdateInPlaceAndReuseANamedNode)
{
    Node glass = make("glass", "g");
    Snapshot const first = prep(glass);
    // Counted once the base exists, so an unchanged count after the second Prep means that the new
    // roughness of 20 went into the same node.
    std::size_t const nodes = nodeCount();
    glass["roughness"].setReal(20);
    Snapshot const second = prep(glass);
    EXPECT_EQ(nodeCount(), nodes);
    EXPECT_EQ(lookUp(second, "_base roughness"), "20");

    // Water never writes the roughness: a value set on its base stays.
    Node water = make("water", "w");
    // This Prep is needed first, as it creates the w_base that the next line looks up. The 7
    // written there differs from the 0 the base starts with, so a Prep that wrote the roughness
    // would be noticed.
    prep(water);
    Node base = scene.findNode(String("w_base"));
    base["roughness"].setReal(7);
    EXPECT_EQ(lookUp(prep(water), "_base roughness"), "7");

    // A node already under the base's name is the base, whatever its type.
    Node squatter = make("conductor", "s_base");
    // For a node named s the base is looked up as s_base, the name the conductor already holds.
    // Prep adopts it without changing its type and still writes the roughness of 5 into it.
    Node other = make("glass", "s");
    Snapshot const reused = prep(other);
    EXPECT_EQ(scene.findNode(String("s_base")), squatter);
    EXPECT_EQ(lookUp(reused, "_base"), "conductor");
    EXPECT_EQ(lookUp(reused, "_base roughness"), "5");
    EXPECT_STREQ(other.output(String("outNode")).asString().buf(), "s_base");
}

// Each type has one flaw that should stop Init at a known record. The type glassNoRoughness lacks
// the index too, so an error naming the roughness shows that it is bound before the index. The
// type waterNoOutput leaves out the smart base and thereby the outNode output, while its colour is
// valid.
constexpr char const* kBrokenTypes = R"({
    "glassIntIor": {
        "bases": [ "smart", "material" ],
        "inputs": { "color": { "type": "rgba" }, "roughness": { "type": "real" }, "ior": { "type": "int" } }
    },
    "glassNoRoughness": { "bases": [ "smart", "material" ], "inputs": { "color": { "type": "rgba" } } },
    "waterRealColor": { "bases": [ "smart", "material" ], "inputs": { "color": { "type": "real" } } },
    "waterNoOutput": { "bases": [ "material" ], "inputs": { "color": { "type": "rgba" } } }
})";

TEST_F(ClearPresets, InitStopsAtTheFirstRecordItCannotBind)
{
    define(kBrokenTypes);
    giveProcs({"glassIntIor", "glassNoRoughness"}, "glass");
    giveProcs({"waterRealColor", "waterNoOutput"}, "water");
    // The colour and the roughness of this type are valid, so the integer index is what stops the
    // binding.
    expectInitStopsAt(scene, "glassIntIor", "Wrong type for '", "ior");
    expectInitStopsAt(scene, "glassNoRoughness", "Input 'roughness' not found on node 'x'.", "roughness");
    expectInitStopsAt(scene, "waterRealColor", "Wrong type for '", "color");
    expectInitStopsAt(scene, "waterNoOutput", "Output 'outNode' not found on node 'x'.", "outNode");
}

TEST_F(ClearPresets, AFailedSnapshotLeavesTheLastNetwork)
{
    Node glass = make("glass", "g");
    Snapshot const good = prep(glass);
    auto* const record = static_cast<tq::nodes::GlassData*>(glass.get()->data());
    // The index alone is made unreadable, while the roughness set next is a valid change. It must
    // not reach the base either: the network has to keep the roughness of 5 from the good Prep.
    record->ior.input = nullptr;
    glass["roughness"].setReal(50);
    tq_test::LogCapture log;
    EXPECT_FALSE(glass.nodePrep());
    // Two messages are expected for one failure: an error giving the cause, and a warning that
    // names the input at which nodePrep() gave up.
    EXPECT_TRUE(log.contains(tq::LogType::Error, "Cannot prep 'ior' due to null input.")) << log.all();
    EXPECT_TRUE(log.contains(tq::LogType::Warning, "nodePrep() failed for ior")) << log.all();
    EXPECT_EQ(snapshot(glass), good);
    EXPECT_STREQ(glass.output(String("outNode")).asString().buf(), "g_base");
}

} // namespace
