// Polypropylene: a clear substrate and a clear layer, both half as rough as
// the node, the layer's medium scattering in the node's colour, the more
// forward the more transparent.

#include "nodes/smart/preset_polypropylene.h"
#include "tests/nodes/smart/preset_fixture.h"

namespace {

using namespace smart_test;
using network_snapshot::expectRows;
using network_snapshot::lookUp;

// Prepares a polypropylene node and checks the chain it builds: the base names the layer in its
// layer input, and the layer names the scattering node. SetUp() gives each test a new node pp, so
// the three carry the names pp_base, pp_layer and pp_sss. The roughness goes to two of them, the
// colour and the transparency to the third. The tests change these inputs between Preps, and the
// last one looks into the node's record after an Init that stopped early.
class Polypropylene : public PresetScene {
protected:
    void SetUp() override
    {
        PresetScene::SetUp();
        pp = make("polypropylene", "pp");
    }

    Node pp;
};

// The expected 20 on both base and layer is half of the node's default roughness of 40. The second
// Prep must find the three nodes again, leaving the count and the snapshot as they were.
TEST_F(Polypropylene, DefaultsBuildTheThreeNodes)
{
    Snapshot const net = prep(pp);
    expectRows(net, {
                        {"_base", "dielectric"},
                        {"_base roughness", "20"},
                        {"_base transmittance", "(1, 1, 1, 1)"},
                        {"_base ior", "1.49"},
                        {"_base layer", "pp_layer"},
                        {"_base depth", "0"},
                        {"_base priority", "0"},
                        {"_layer", "layer"},
                        {"_layer roughness", "20"},
                        {"_layer transmittance", "(1, 1, 1, 1)"},
                        {"_layer ior", "1.49"},
                        {"_layer scattering", "pp_sss"},
                        {"_sss", "scattering"},
                        {"_sss color", "(0.643, 0.643, 0.643, 1)"},
                        {"_sss anisotropy", "0"},
                        {"_sss albedo", "1"},
                    });
    EXPECT_EQ(net.size(), 3u);
    EXPECT_STREQ(pp.output(String("outNode")).asString().buf(), "pp_base");
    std::size_t const nodes = nodeCount();
    EXPECT_EQ(prep(pp), net);
    EXPECT_EQ(nodeCount(), nodes);
}

// Unclamped: the transparency has no limits, and the product is written as
// it comes out.
TEST_F(Polypropylene, TransparencyScalesIntoTheAnisotropy)
{
    struct Case {
        double transparency;
        char const* anisotropy;
    };
    // The factor is 0.995, so 0.5 gives 0.4975. The rows for -1 and 2 would differ if the input
    // were clamped to 0..1 or the result to -1..1.
    Case const cases[] = {{1, "0.995"}, {0.5, "0.4975"}, {-1, "-0.995"}, {2, "1.99"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.transparency);
        pp["transparency"].setReal(c.transparency);
        EXPECT_EQ(lookUp(prep(pp), "_sss anisotropy"), c.anisotropy);
    }
    pp["roughness"].setReal(100);
    expectRows(prep(pp), {{"_base roughness", "50"}, {"_layer roughness", "50"}});
}

TEST_F(Polypropylene, RoughnessAndColourConnectTransparencyDoesNot)
{
    Node rough = make("number", "rough");
    rough["value"].setReal(30);
    Node tex = make("checker", "tex");
    Node amount = make("number", "amount");
    amount["value"].setReal(0.5);
    connect(pp["roughness"], rough, "outValue");
    connect(pp["color"], tex, "outColor");
    connect(pp["transparency"], amount, "outValue");
    // The connected 30 is halved to 15 on both nodes, which also keep the connection. The
    // transparency is evaluated, 0.5 * 0.995 = 0.4975, but its connection is not passed on.
    expectRows(prep(pp), {
                             {"_base roughness", "15 <- rough.outValue"},
                             {"_layer roughness", "15 <- rough.outValue"},
                             {"_sss color", assigned(pp["color"]).c_str()},
                             {"_sss anisotropy", "0.4975"},
                         });

    pp["roughness"].disconnect();
    pp["color"].disconnect();
    expectRows(prep(pp), {
                             {"_base roughness", "20"},
                             {"_layer roughness", "20"},
                             {"_sss color", "(0.643, 0.643, 0.643, 1)"},
                         });
}

// The roughness is missing here too, so an error naming the transparency shows that it is bound
// first.
constexpr char const* kBrokenTypes = R"({
    "polypropyleneNoTransparency": { "bases": [ "smart", "material" ], "inputs": { "color": { "type": "rgba" } } }
})";

TEST_F(Polypropylene, AMissingTransparencyStopsInitBeforeTheOutput)
{
    define(kBrokenTypes);
    giveProcs({"polypropyleneNoTransparency"}, "polypropylene");
    expectInitStopsAt(scene, "polypropyleneNoTransparency", "Input 'transparency' not found on node 'x'.",
                      "transparency");

    Node node = make("polypropyleneNoTransparency", "y");
    auto const* record = static_cast<tq::nodes::PolypropyleneData const*>(node.get()->data());
    // The record exists even though Init failed, and the checks below read through it, so a null
    // pointer has to end the test here.
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record->color.input, nullptr);
    // The colour was bound before the stop, while the output's pointer is still null, so Init did
    // not go on to the output.
    EXPECT_EQ(record->outNode.record.output, nullptr);
}

} // namespace
