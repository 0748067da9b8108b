// Urethane: a clear substrate under a layer half as rough as the node, whose
// medium scatters in the node's colour brightened by the translucence.

#include "nodes/smart/preset_urethane.h"
#include "tests/nodes/smart/preset_fixture.h"

#include <cmath>

namespace {

using namespace smart_test;
using network_snapshot::expectRows;
using network_snapshot::lookUp;

// Checks the urethane scattering colour first as a pure function and then inside the network that
// a Prep builds. The scene tests create a urethane node, set or connect its inputs, run Prep and
// compare rows of the resulting snapshot, where a key such as "_base ior" leaves out the node's
// own name. Expected medium colours come from the same function, so its numeric table carries the
// weight of the colour checks. The last test nulls pointers in the node's record, which needs a
// successful Prep beforehand to have a network to compare with.
TEST(UrethaneColour, KeepsHueAndSaturationAndRaisesTheValue)
{
    double const grey = 0.5 + 0.25 * std::sqrt(0.5);
    struct Case {
        double r, g, b, t;
        double expected[3];
        double tolerance;
    };
    // One factor scales all three components: in the first row 0.308054 / 0.223 is about 1.3814,
    // and 0.004 and 0.032 grow by the same ratio. Translucence 0 changes nothing, black and white
    // stay fixed at any translucence tested, and a value of 2 is capped at 1. The last two rows
    // make green and then blue the largest component, so each hue order is passed through. A
    // tolerance of 0 demands exact equality.
    Case const cases[] = {
        {0.223, 0.004, 0.032, 0.25, {0.308054, 0.005526, 0.044205}, 1e-6},
        {0.223, 0.004, 0.032, 0.0, {0.223, 0.004, 0.032}, 1e-12},
        {0.0, 0.0, 0.0, 0.7, {0, 0, 0}, 0},
        {1.0, 1.0, 1.0, 0.7, {1, 1, 1}, 0},
        {0.0, 0.0, 0.0, 1.0, {0, 0, 0}, 0},
        {1.0, 1.0, 1.0, 1.0, {1, 1, 1}, 0},
        {0.5, 0.5, 0.5, 1.0, {grey, grey, grey}, 1e-12},
        {2.0, 0.0, 0.0, 0.25, {1, 0, 0}, 1e-12},
        {0.1, 0.6, 0.3, 0.0, {0.1, 0.6, 0.3}, 1e-12},
        {0.2, 0.3, 0.9, 0.0, {0.2, 0.3, 0.9}, 1e-12},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.r << ", " << c.g << ", " << c.b << " at " << c.t);
        tq::math::Rgbad const got = tq::nodes::urethaneScatteringColour(c.r, c.g, c.b, c.t);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], c.expected[i], c.tolerance) << "component " << i;
        EXPECT_EQ(got[3], 1.0);
    }
}

// Components below 0 count as 0, so the result stays a colour.
TEST(UrethaneColour, NegativeComponentsCountAsZero)
{
    tq::math::Rgbad const got = tq::nodes::urethaneScatteringColour(-0.2, 0.5, 0.1, 0.25);
    // The reference call has the negative component already set to 0. Both calls must agree bit
    // for bit, alpha included.
    tq::math::Rgbad const clamped = tq::nodes::urethaneScatteringColour(0.0, 0.5, 0.1, 0.25);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(std::isfinite(got[i])) << i;
        EXPECT_EQ(got[i], clamped[i]) << i;
    }
    // With every component negative the largest one is negative too, so this covers a value and a
    // saturation that would otherwise be computed from numbers below 0.
    tq::math::Rgbad const allNegative = tq::nodes::urethaneScatteringColour(-1, -2, -3, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(allNegative[i], 0.0) << i;
}

class Urethane : public PresetScene {};

TEST_F(Urethane, DefaultsBuildTheThreeNodes)
{
    Node u = make("urethane", "u");
    Snapshot const net = prep(u);
    tq::math::Rgbad const colour = tq::nodes::urethaneScatteringColour(0.223, 0.004, 0.032, 0.25);
    // Only the rows listed are compared, which is why the node count is checked separately. The
    // layer's 12.5 is half of a node roughness of 25, and the anisotropy follows from the
    // translucence 0.25 as 0.25 * 1.372 - 0.49 = -0.147.
    expectRows(net, {
                        {"_base", "dielectric"},
                        {"_base roughness", "0"},
                        {"_base transmittance", "(1, 1, 1, 1)"},
                        {"_base ior", "1.5"},
                        {"_base layer", "u_layer"},
                        {"_base priority", "0"},
                        {"_layer", "layer"},
                        {"_layer roughness", "12.5"},
                        {"_layer transmittance", "(1, 1, 1, 1)"},
                        {"_layer ior", "1.5"},
                        {"_layer scattering", "u_sss"},
                        {"_sss", "scattering"},
                        {"_sss color", text(colour).c_str()},
                        {"_sss anisotropy", "-0.147"},
                    });
    EXPECT_EQ(net.size(), 3u);
    EXPECT_STREQ(u.output(String("outNode")).asString().buf(), "u_base");
}

TEST_F(Urethane, TranslucenceSetsTheAnisotropyAndColourOfTheSameMedium)
{
    Node u = make("urethane", "u");
    u["color"].setRgba({0.4, 0.2, 0.1, 0.3}); // alpha has no effect
    struct Case {
        double t;
        double anisotropy;
    };
    // The anisotropy runs linearly from -0.49 at translucence 0 to 0.882 at 1, so the middle case
    // gives 0.686 - 0.49 = 0.196. The long literals keep the rounding of the double arithmetic.
    Case const cases[] = {{0.0, -0.49}, {1.0, 0.8819999999999999}, {0.5, 0.5 * 1.3719999999999999 - 0.49}};
    // The first Prep creates the hidden nodes. Counting after it lets the loop show that later
    // Preps reuse them.
    prep(u);
    std::size_t const nodes = nodeCount();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.t);
        u["translucence"].setReal(c.t);
        Snapshot const net = prep(u);
        Node sss = scene.findNode(String("u_sss"));
        EXPECT_DOUBLE_EQ(sss["anisotropy"].asReal(), c.anisotropy);
        EXPECT_EQ(lookUp(net, "_sss color"), text(tq::nodes::urethaneScatteringColour(0.4, 0.2, 0.1, c.t)));
        EXPECT_EQ(nodeCount(), nodes);
    }
}

TEST_F(Urethane, RoughnessConnectsBothSurfacesOthersAreReadOnce)
{
    Node u = make("urethane", "u");
    u["roughness"].setReal(100);
    expectRows(prep(u), {{"_layer roughness", "50"}, {"_base roughness", "0"}});

    Node rough = make("number", "rough");
    rough["value"].setReal(40);
    Node tex = make("checker", "tex");
    Node amount = make("number", "amount");
    amount["value"].setReal(1);
    connect(u["roughness"], rough, "outValue");
    connect(u["color"], tex, "outColor");
    connect(u["translucence"], amount, "outValue");
    // Reads the colour through the connection, as Prep has to, so the expected medium colour does
    // not depend on the checker's defaults.
    tq::math::Rgbad const seen = u["color"].asRgba(true, nullptr);
    Snapshot const net = prep(u);
    // Roughness stays connected on both surfaces, and the layer shows half of the evaluated 40,
    // not of the stored 100. Colour and translucence appear without an arrow: they are evaluated
    // during Prep and written as constants.
    expectRows(net, {
                        {"_layer roughness", "20 <- rough.outValue"},
                        {"_base roughness", "0 <- rough.outValue"},
                        {"_sss color", text(tq::nodes::urethaneScatteringColour(seen[0], seen[1], seen[2], 1)).c_str()},
                        {"_sss anisotropy", "0.882"},
                    });

    // Once disconnected, the stored 100 counts again and the next Prep must also remove the
    // connections it made inside the network.
    u["roughness"].disconnect();
    expectRows(prep(u), {{"_layer roughness", "50"}, {"_base roughness", "0"}});
}

// The first type has two wrong inputs, so the one reported shows which is checked first. The
// second has a correct roughness, so Init gets as far as the translucence.
constexpr char const* kBrokenTypes = R"({
    "urethaneIntBoth": {
        "bases": [ "smart", "material" ],
        "inputs": { "color": { "type": "rgba" }, "translucence": { "type": "int" }, "roughness": { "type": "int" } }
    },
    "urethaneIntTranslucence": {
        "bases": [ "smart", "material" ],
        "inputs": { "color": { "type": "rgba" }, "translucence": { "type": "int" }, "roughness": { "type": "real" } }
    }
})";

TEST_F(Urethane, RoughnessIsReportedBeforeTranslucence)
{
    define(kBrokenTypes);
    giveProcs({"urethaneIntBoth", "urethaneIntTranslucence"}, "urethane");
    expectInitStopsAt(scene, "urethaneIntBoth", "Wrong type for '", "roughness");
    expectInitStopsAt(scene, "urethaneIntTranslucence", "Wrong type for '", "translucence");

    Node u = make("urethane", "u");
    Snapshot const good = prep(u);
    auto* const record = static_cast<tq::nodes::UrethaneData*>(u.get()->data());
    // Both bindings are broken at once, so that a warning for roughness alone proves Prep stops at
    // the first failure.
    record->roughness.input = nullptr;
    record->translucence.input = nullptr;
    tq_test::LogCapture log;
    EXPECT_FALSE(u.nodePrep());
    EXPECT_TRUE(log.contains(tq::LogType::Warning, "nodePrep() failed for roughness")) << log.all();
    EXPECT_FALSE(log.contains(tq::LogType::Warning, "nodePrep() failed for translucence")) << log.all();
    // A failed Prep leaves the earlier network and its root name as they were.
    EXPECT_EQ(snapshot(u), good);
    EXPECT_STREQ(u.output(String("outNode")).asString().buf(), "u_base");
}

} // namespace
