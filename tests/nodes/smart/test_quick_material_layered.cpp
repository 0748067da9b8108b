// The plastic and ceramic networks of the quick material: an unordered
// blend of a subsurface lobe and a base under one shared coat, as golden
// tables for both looks, the translucence and specularity ranges, followed
// colours and roughness, and Preps that find the network again.

#include "tests/nodes/smart/quick_fixture.h"

namespace {

using namespace quick_test;
using network_snapshot::expectRows;
using network_snapshot::lookUp;

using QuickLayered = QuickScene;

TEST_F(QuickLayered, PlasticDefaults)
{
    // The numbers fit a translucence of 0.25: opacity 0.25 * 100 = 25, scale 0.25 * 10 = 2.5 and
    // anisotropy 1 - 2 * 0.25 = 0.5. The coat index 1.325 lies halfway between 1.2 and 1.45.
    expectRows(prep("plastic"), {
                                    {"_plastic", "blendMaterial"},
                                    {"_plastic mixing", "unordered"},
                                    {"_plastic materials.count", "2"},
                                    {"_plastic materials[0].material", "q1_plastic_sss"},
                                    {"_plastic materials[0].opacity", "25"},
                                    {"_plastic materials[1].material", "q1_plastic_base"},
                                    {"_plastic materials[1].opacity", "100"},
                                    {"_plastic_layer", "layer"},
                                    {"_plastic_layer ior", "1.325"},
                                    {"_plastic_layer roughness", "0"},
                                    {"_plastic_base", "orenNayar"},
                                    {"_plastic_base gd", "50"},
                                    {"_plastic_base reflectance", "(0.5776, 0.5776, 0.5776, 1)"},
                                    {"_plastic_base layer", "q1_plastic_layer"},
                                    {"_plastic_sss", "subsurface"},
                                    {"_plastic_sss color", "(0.5776, 0.5776, 0.5776, 1)"},
                                    {"_plastic_sss radius", "(0.5776, 0.5776, 0.5776, 1)"},
                                    {"_plastic_sss scale", "2.5"},
                                    {"_plastic_sss anisotropy", "0.5"},
                                    {"_plastic_sss layer", "q1_plastic_layer"},
                                });
    EXPECT_EQ(outNode(), "q1_plastic");
}

TEST_F(QuickLayered, CeramicDiffersInItsBaseCoatAndScattering)
{
    // The opacity of 25 is the same as for plastic, but the scale is 0.25 * 0.5 = 0.125 and the
    // coat index 1.35 lies halfway between 1.2 and 1.5. The absent plastic row shows that a type
    // builds only its own nodes.
    expectRows(prep("ceramic"), {
                                    {"_ceramic", "blendMaterial"},
                                    {"_ceramic materials[0].material", "q1_ceramic_sss"},
                                    {"_ceramic materials[0].opacity", "25"},
                                    {"_ceramic materials[1].material", "q1_ceramic_base"},
                                    {"_ceramic_layer ior", "1.35"},
                                    {"_ceramic_base", "conductor"},
                                    {"_ceramic_base roughness", "90"},
                                    {"_ceramic_base reflectance", "(0.5776, 0.5776, 0.5776, 1)"},
                                    {"_ceramic_base layer", "q1_ceramic_layer"},
                                    {"_ceramic_sss scale", "0.125"},
                                    {"_ceramic_sss anisotropy", "-0.5"},
                                    {"_plastic", "<absent>"},
                                });
    EXPECT_EQ(outNode(), "q1_ceramic");
}

TEST_F(QuickLayered, TranslucenceWeighsScalesAndTurnsTheScattering)
{
    struct Case {
        double translucence;
        char const* opacity;
        char const* plasticScale;
        char const* ceramicScale;
        char const* plasticAnisotropy;
    };
    // Within the slider the plastic anisotropy runs from 1 down to -1. At 5 the opacity and
    // anisotropy hold their values for 1, while the scales go on as 5 * 10 = 50 and 5 * 0.5 = 2.5.
    Case const cases[] = {
        {0, "0", "0", "0", "1"},
        {1, "100", "10", "0.5", "-1"},
        {5, "100", "50", "2.5", "-1"}, // past the slider: only the scale goes on
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.translucence);
        q1["translucence"].setReal(c.translucence);
        expectRows(prep("plastic"), {
                                        {"_plastic materials[0].opacity", c.opacity},
                                        {"_plastic_sss scale", c.plasticScale},
                                        {"_plastic_sss anisotropy", c.plasticAnisotropy},
                                    });
        // The ceramic anisotropy is the same -0.5 in every case, so translucence only changes how
        // much scattering there is and how far it reaches.
        expectRows(prep("ceramic"), {
                                        {"_ceramic materials[0].opacity", c.opacity},
                                        {"_ceramic_sss scale", c.ceramicScale},
                                        {"_ceramic_sss anisotropy", "-0.5"},
                                    });
    }
}

TEST_F(QuickLayered, SpecularitySetsTheCoatIndexWithinItsRange)
{
    struct Case {
        double specularity;
        char const* plastic;
        char const* ceramic;
    };
    // Specularity 0 to 1 spans 1.2 to 1.45 for plastic and 1.2 to 1.5 for ceramic. Values outside
    // are cut first, so 2 gives the same index as 1, and -1 the same as 0.
    Case const cases[] = {{0, "1.2", "1.2"}, {1, "1.45", "1.5"}, {2, "1.45", "1.5"}, {-1, "1.2", "1.2"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.specularity);
        q1["specularity"].setReal(c.specularity);
        expectRows(prep("plastic"), {{"_plastic_layer ior", c.plastic}});
        expectRows(prep("ceramic"), {{"_ceramic_layer ior", c.ceramic}});
    }
}

TEST_F(QuickLayered, RoughnessIsHalvedButAConnectionDrivesTheCoatUnhalved)
{
    q1["roughness"].setReal(60);
    expectRows(prep("plastic"), {{"_plastic_layer roughness", "30"}});
    Node rough = make("number", "rough");
    rough["value"].setReal(80);
    connect(q1["roughness"], rough, "outValue");
    // The number is the evaluated 80 halved to 40, but the connection goes straight to the source,
    // so the coat evaluates to 80. Nothing is put in between to halve it.
    expectRows(prep(), {{"_plastic_layer roughness", "40 <- rough.outValue"}});
    q1["roughness"].disconnect();
    // The stored 60 was untouched by the connection, so its half returns and the 40 written
    // meanwhile does not linger.
    expectRows(prep(), {{"_plastic_layer roughness", "30"}});
}

TEST_F(QuickLayered, AColourTextureReachesTheBaseAndTheScatteringUntilItGoes)
{
    Node checker = make("checker", "tex");
    connect(q1["color"], checker, "outColor");
    // The stored colour stays beside the connection, so all three inputs read alike. The radius
    // follows as well, which lets the texture steer how far each colour scatters.
    char const* const followed = "(0.5776, 0.5776, 0.5776, 1) <- tex.outColor";
    expectRows(prep("plastic"), {
                                    {"_plastic_base reflectance", followed},
                                    {"_plastic_sss color", followed},
                                    {"_plastic_sss radius", followed},
                                });
    // The three inputs must all be released and rewritten; one left behind would still show the
    // checker.
    q1["color"].disconnect();
    q1["color"].setRgba(tq::math::Rgbad{0.25, 0.5, 0.75, 1});
    expectRows(prep(), {
                           {"_plastic_base reflectance", "(0.25, 0.5, 0.75, 1)"},
                           {"_plastic_sss color", "(0.25, 0.5, 0.75, 1)"},
                           {"_plastic_sss radius", "(0.25, 0.5, 0.75, 1)"},
                       });
}

// The finishing stage treats the blend as a blend: its two listed
// materials take the opacity source, the blend and the coat do not.
TEST_F(QuickLayered, OpacityIsRoutedIntoBothListedMaterials)
{
    Node amount = make("number", "amount");
    amount["value"].setReal(60);
    connect(q1["opacity"], amount, "outValue");
    // The blend gets the evaluated 60 as a plain number. The listed materials keep their own 100
    // beside the source they now follow. The coat has no opacity row at all, as it is reached
    // through the materials' layer input and not through the list.
    expectRows(prep("plastic"), {
                                    {"_plastic opacity", "60"},
                                    {"_plastic_sss opacity", "100 <- amount.outValue"},
                                    {"_plastic_base opacity", "100 <- amount.outValue"},
                                    {"_plastic_layer opacity", "<absent>"},
                                });
}

TEST_F(QuickLayered, NumbersTheBranchOwnsLoseAHandMadeConnection)
{
    // The first Prep is needed to create the nodes; only then can they be found by name and
    // connected by hand.
    prep("plastic");
    Node ior = make("number", "ior");
    connect(scene.findNode(String("q1_plastic_layer"))["ior"], ior, "outValue");
    connect(scene.findNode(String("q1_plastic_sss"))["scale"], ior, "outValue");
    // These inputs are computed from the quick settings, so each Prep writes the number and drops
    // whatever was connected. The gd of the diffuse network is treated differently and keeps a
    // value set by hand.
    expectRows(prep(), {{"_plastic_layer ior", "1.325"}, {"_plastic_sss scale", "2.5"}});
}

TEST_F(QuickLayered, PrepsFindTheNetworkAgainAcrossTypeChanges)
{
    Snapshot const first = prep("plastic");
    std::size_t const nodes = nodeCount();
    // The whole snapshot is compared, so a third list element, a changed number or a lost
    // connection would all show.
    EXPECT_EQ(prep(), first) << "no element appended, nothing changed";
    EXPECT_EQ(nodeCount(), nodes);

    prep("metal");
    EXPECT_EQ(outNode(), "q1_metal");
    // Counted again because metal adds nodes of its own. Going back to plastic must then add none.
    std::size_t const withMetal = nodeCount();
    Snapshot const back = prep("plastic");
    EXPECT_EQ(nodeCount(), withMetal);
    EXPECT_EQ(outNode(), "q1_plastic");
    // Appending without looking at the present size would give 4 here, two from each plastic Prep.
    EXPECT_EQ(lookUp(back, "_plastic materials.count"), "2");
}

// A node of another type under the blend's name cannot hold the elements:
// growing stops with one warning and the rest of the network is still set.
TEST_F(QuickLayered, ABlendNameTakenByAnotherTypeStillBuildsTheRest)
{
    // Created before the Prep, so the lookup by name finds this lambert where a blend is expected.
    // A lambert has no materials list to grow.
    make("lambert", "q1_plastic");
    tq_test::LogCapture log;
    Snapshot const net = prep("plastic");
    std::size_t warnings = 0;
    // rfind with position 0 matches only at the start of the message, and the closing quote keeps
    // out names such as q1_plastic_base. Each match adds 1, since true converts to 1.
    for (auto const& entry : log.entries())
        warnings += entry.first == tq::LogType::Warning && entry.second.rfind("Node 'q1_plastic'", 0) == 0;
    // Two elements are wanted, yet there is a single warning: the growing stops at the first
    // failure instead of trying again for the second.
    EXPECT_EQ(warnings, 1u) << log.dump();
    expectRows(net, {
                        {"_plastic", "lambert"},
                        {"_plastic_layer ior", "1.325"},
                        {"_plastic_base gd", "50"},
                    });
    // The node that holds the name is still published as the root, whatever its type.
    EXPECT_EQ(outNode(), "q1_plastic");
}

} // namespace
