// The metal and glass networks of the quick material: one conductor or one
// dielectric that takes the quick inputs as they stand, values and
// connections, as golden tables.

#include "tests/nodes/smart/quick_fixture.h"

namespace {

using namespace quick_test;
using network_snapshot::expectRows;

using QuickMetal = QuickScene;

// The rows drop the owner's name, so "_metal" stands for the node "q1_metal", the full name that
// outNode() gives.
TEST_F(QuickMetal, DefaultsGiveOneGreyConductor)
{
    // Name and id get values of their own so that their rows prove a copy from the quick node.
    q1["name"].setString(String("Steel"));
    q1["id"].setRgba(tq::math::Rgbad{0, 1, 0, 1});
    Snapshot const net = prep("metal");
    // Eight rows are expected from a snapshot of size 1, so the size counts nodes and not values,
    // and an extra hidden node would fail here.
    EXPECT_EQ(net.size(), 1u);
    expectRows(net, {
                        {"_metal", "conductor"},
                        {"_metal reflectance", "(0.5776, 0.5776, 0.5776, 1)"},
                        {"_metal roughness", "0"},
                        {"_metal anisotropy", "0"},
                        {"_metal rotation", "0"},
                        {"_metal layer", ""},
                        {"_metal name", "Steel"},
                        {"_metal id", "(0, 1, 0, 1)"},
                    });
    EXPECT_EQ(outNode(), "q1_metal");
}

TEST_F(QuickMetal, InputsPassUnclampedAndConnectionsAreFollowed)
{
    // Out of the ordinary range on purpose: the row must read 150, which a clamp in the prep would
    // change.
    q1["roughness"].setReal(150);
    q1["metalRotation"].setReal(45);
    Node amount = make("number", "amount");
    // The row still reads "0 <- amount.outValue", because the left side is the input's own
    // constant and not the 30 behind the link.
    amount["value"].setReal(30);
    connect(q1["metalAnisotropy"], amount, "outValue");
    Node ior = make("complexIor", "gold");
    connect(q1["color"], ior, "outColor");
    Node coat = make("layer", "coat");
    q1["topcoat"].setNode(coat);
    q1["specularity"].setReal(0.9);
    expectRows(prep("metal"), {
                                  {"_metal roughness", "150"},
                                  {"_metal rotation", "45"},
                                  {"_metal anisotropy", "0 <- amount.outValue"},
                                  {"_metal reflectance", "(0.5776, 0.5776, 0.5776, 1) <- gold.outColor"},
                                  {"_metal layer", "coat"},
                              });
    // The second prep has to drop the link it made before on the hidden conductor; the constant
    // that was under it comes back alone.
    q1["color"].disconnect();
    // An empty node handle must clear the layer, otherwise the coat of the first prep would stay
    // attached.
    q1["topcoat"].setNode(Node());
    expectRows(prep(), {{"_metal reflectance", "(0.5776, 0.5776, 0.5776, 1)"}, {"_metal layer", ""}});
}

using QuickGlass = QuickScene;

// Name and id are left alone here; the rows pin the constants that the prep and the type's
// defaults give together, such as depth 3 and ior 1.51.
TEST_F(QuickGlass, DefaultsGiveOneDielectricOfTheGlassPriority)
{
    Snapshot const net = prep("glass");
    EXPECT_EQ(net.size(), 1u);
    expectRows(net, {
                        {"_glass", "dielectric"},
                        {"_glass transmittance", "(0.5776, 0.5776, 0.5776, 1)"},
                        {"_glass depth", "3"},
                        {"_glass ior", "1.51"},
                        {"_glass roughness", "0"},
                        {"_glass priority", "1"},
                    });
    EXPECT_EQ(outNode(), "q1_glass");
}

TEST_F(QuickGlass, TheIndexAndDepthFollowTheirConnections)
{
    Node ior = make("complexIor", "bk7");
    ior["type"].setString(String("bk7"));
    connect(q1["glassIor"], ior, "outValue");
    Node depth = make("number", "depth");
    // As with the metal, 12 does not show up in the row, which keeps the unconnected value 3
    // beside the link.
    depth["value"].setReal(12);
    connect(q1["glassDepth"], depth, "outValue");
    Node checker = make("checker", "tex");
    connect(q1["color"], checker, "outColor");
    // A negative roughness reaches the dielectric as it is.
    q1["roughness"].setReal(-5);
    expectRows(prep("glass"), {
                                  {"_glass ior", "1.51 <- bk7.outValue"},
                                  {"_glass depth", "3 <- depth.outValue"},
                                  {"_glass transmittance", "(0.5776, 0.5776, 0.5776, 1) <- tex.outColor"},
                                  {"_glass roughness", "-5"},
                              });
    q1["glassIor"].disconnect();
    q1["glassIor"].setReal(1.7);
    q1["glassDepth"].disconnect();
    // Zero is a value like any other here: the row must read 0 and not fall back to the default 3.
    q1["glassDepth"].setReal(0);
    expectRows(prep(), {{"_glass ior", "1.7"}, {"_glass depth", "0"}});
}

} // namespace
