// The principled material's hidden network: an ordered blend of a metallic
// conductor, a subsurface lobe, a dielectric and a diffuse base under one
// specular layer, as golden tables of what Prep writes.

#include "nodes/smart/principled.h"
#include "tests/nodes/smart/smart_fixture.h"

#include <algorithm>

namespace {

using namespace smart_test;
using network_snapshot::expectRows;

// Runs Prep on one principled node and compares the hidden network with expected rows. Each test
// sets or connects inputs of the node made in SetUp, calls prep(), and reads the snapshot it
// returns; nested inputs such as base.metallic are reached through member(). Several tests run
// Prep repeatedly on the same node, so their later expectations also cover what earlier Preps left
// behind. In the rows an empty string is a reference that is not set, "<absent>" is a node that
// was not created, and "<-" names a connection.
class Principled : public SmartScene {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because make() needs the scene it prepares.
        SmartScene::SetUp();
        pm = make("principled", "pm");
    }

    Snapshot prep()
    {
        // A failed Prep is recorded without ending the test, and the snapshot is still taken.
        EXPECT_TRUE(pm.nodePrep());
        return snapshot(pm);
    }

    Input member(char const* object, char const* name) { return pm[String(object)][String(name)]; }

    Node pm;
};

TEST_F(Principled, DefaultsBlendTheCoatedDiffuseBaseAlone)
{
    Snapshot const net = prep();
    // The blend keeps four slots whatever is used: metallic conductor, subsurface, dielectric and
    // diffuse base from top to bottom. Unused slots are left empty and do not shorten the list, so
    // the base is always looked for in slot 3. The lobes not in use still exist and still share
    // the one layer.
    expectRows(net, {
                        {"_blend", "blendMaterial"},
                        {"_blend mixing", "ordered"},
                        {"_blend materials.count", "4"},
                        {"_blend materials[0].material", ""},
                        {"_blend materials[1].material", ""},
                        {"_blend materials[2].material", ""},
                        {"_blend materials[3].material", "pm_blendO"},
                        {"_blend materials[3].opacity", "100"},
                        {"_blendO", "orenNayar"},
                        {"_blendO reflectance", "(0.5, 0.5, 0.5, 1)"},
                        {"_blendC reflectance", "(0.5, 0.5, 0.5, 1)"},
                        {"_blendC roughness", "75"},
                        {"_blendO layer", "pm_layer"},
                        {"_blendS layer", "pm_layer"},
                        {"_blendD layer", "pm_layer"},
                        {"_blendC layer", "pm_layer"},
                        {"_layer surfaceOpacity", "100"},
                        {"_layer roughness", "10"},
                        {"_layer ior", "1.5"},
                        {"_layer mediumOpacity", "ignore"},
                        {"_layer multiScattering", "false"},
                        {"_baseWeightS2V", "<absent>"},
                        {"_blendColorAO", "<absent>"},
                    });
    EXPECT_STREQ(pm.output(String("outNode")).asString().buf(), "pm_blend");
}

// Which entries the lobe weights fill, top first; filling ends at the first
// constant weight that covers everything under it.
TEST_F(Principled, LobeWeightsFillTheBlendFromTheTop)
{
    struct Case {
        char const* object;
        char const* weight;
        double value;
        char const* entries[4];
        // Null where the lobe's slot stays empty and there is no opacity to compare.
        char const* opacity;
    };
    // A weight of 1e-6 counts as zero for metallic and transmission. At 0.9999995 metallic already
    // ends the filling although its opacity is written as 99.99995, while subsurface at the same
    // weight still lets the base in below it. A weight of 2 is limited to an opacity of 100.
    Case const cases[] = {
        {"base", "metallic", 1.0, {"pm_blendC", "", "", ""}, "100"},
        {"base", "metallic", 0.9999995, {"pm_blendC", "", "", ""}, "99.99995"},
        {"base", "metallic", 1e-6, {"", "", "", "pm_blendO"}, nullptr},
        {"base", "metallic", 0.5, {"pm_blendC", "", "", "pm_blendO"}, "50"},
        {"subsurface", "weight", 0.9999995, {"", "pm_blendS", "", "pm_blendO"}, "99.99995"},
        {"subsurface", "weight", 1.0, {"", "pm_blendS", "", ""}, "100"},
        {"transmission", "weight", 2.0, {"", "", "pm_blendD", ""}, "100"},
        {"transmission", "weight", 1e-6, {"", "", "", "pm_blendO"}, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.object) + "." + c.weight + " = " + std::to_string(c.value));
        // The node is shared by all cases, so the weights of the previous case must be cleared. It
        // also means that Prep has to empty slots an earlier case filled, such as slot 0 after the
        // metallic ones.
        for (Input weight : {member("base", "metallic"), member("subsurface", "weight"), member("transmission", "weight")})
            weight.setReal(0.0);
        member(c.object, c.weight).setReal(c.value);
        Snapshot const net = prep();
        for (int i = 0; i < 4; ++i) {
            std::string const key = "_blend materials[" + std::to_string(i) + "].material";
            EXPECT_EQ(network_snapshot::lookUp(net, key), c.entries[i]) << key;
        }
        if (c.opacity) {
            // The slot belonging to the lobe under test: 0 for metallic, 1 for subsurface and 2
            // for transmission.
            int const used = std::string(c.object) == "base" ? 0 : std::string(c.object) == "subsurface" ? 1 : 2;
            std::string const key = "_blend materials[" + std::to_string(used) + "].opacity";
            EXPECT_EQ(network_snapshot::lookUp(net, key), c.opacity) << key;
        }
    }
}

TEST_F(Principled, AConnectedMetallicWeightIsUsedAndFillingGoesOn)
{
    Node mask = make("checker", "mask");
    connect(member("base", "metallic"), mask, "outAverage");
    // The opacity shows 0, which as a constant would leave slot 0 empty. A connected weight can
    // vary over the surface, so the lobe is kept and the base below it is filled as well.
    expectRows(prep(), {
                           {"_blend materials[0].material", "pm_blendC"},
                           {"_blend materials[0].opacity", "0 <- mask.outAverage"},
                           {"_blend materials[3].material", "pm_blendO"},
                       });
}

TEST_F(Principled, BaseWeightAndColourMakeTheReflectances)
{
    Node tex = make("checker", "tex");
    Node amount = make("number", "amount");

    member("base", "weight").setReal(0.0);
    expectRows(prep(), {{"_blendO reflectance", "(0, 0, 0, 1)"},
                        {"_blendC reflectance", "(0, 0, 0, 1)"},
                        {"_blendColorAO", "<absent>"}});

    // Unlike a lobe weight, a base weight of 1e-6 is not rounded to zero: 0.5 * 1e-6 gives 5e-07.
    // Alpha is not multiplied by the weight.
    member("base", "weight").setReal(1e-6);
    member("base", "color").setRgba({0.5, 0.5, 0.5, 1});
    expectRows(prep(), {{"_blendO reflectance", "(5e-07, 5e-07, 5e-07, 1)"}, {"_blendColorAO", "<absent>"}});

    member("base", "weight").setReal(1.0);
    member("base", "color").setRgba({200, 100, 50, 1});
    Snapshot const scaled = prep();
    // This is 1/255. A colour with components well above 1 is scaled by it, so 200 becomes about
    // 0.784.
    double const k = 0.00392156862745098;
    // Read from the node itself to compare doubles and not the printed text. The Prep above must
    // have run for the lobe to hold these values.
    tq::math::Rgbad const got = pm.scene(true).findNode(String("pm_blendO"))["reflectance"].asRgba();
    EXPECT_DOUBLE_EQ(got[0], 200 * k);
    EXPECT_DOUBLE_EQ(got[1], 100 * k);
    EXPECT_DOUBLE_EQ(got[2], 50 * k);
    EXPECT_DOUBLE_EQ(got[3], k) << "alpha is scaled with the rest";

    member("base", "weight").setReal(0.5);
    member("base", "color").setRgba({0.5, 0.5, 0.5, 1});
    connect(member("base", "color"), tex, "outColor");
    // A textured colour cannot be multiplied by the weight during Prep, so a multiply node does
    // it: entry 0 carries the weight 0.5 as a grey and entry 1 the texture. The constants beside
    // the connections show the product of the stored values, 0.5 * 0.5 = 0.25. A constant weight
    // needs no conversion node.
    expectRows(prep(), {
                           {"_baseWeightS2V", "<absent>"},
                           {"_blendColorAO colors.count", "2"},
                           {"_blendColorAO colors[0].blendMode", "multiply"},
                           {"_blendColorAO colors[0].color", "(0.5, 0.5, 0.5, 1)"},
                           {"_blendColorAO colors[1].color", "(0.25, 0.25, 0.25, 1) <- tex.outColor"},
                           {"_blendO reflectance", "(0.25, 0.25, 0.25, 1) <- pm_blendColorAO.outColor"},
                           {"_blendC reflectance", "(0.25, 0.25, 0.25, 1) <- pm_blendColorAO.outColor"},
                       });

    connect(member("base", "weight"), amount, "outValue");
    // A connected weight is a single number, so it first passes through a node that spreads it
    // over a vector. The count is still 2, which shows that another Prep reuses the entries and
    // appends none.
    expectRows(prep(), {
                           {"_baseWeightS2V all", "0.5 <- amount.outValue"},
                           {"_blendColorAO colors[0].color", "(0.5, 0.5, 0.5, 1) <- pm_baseWeightS2V.outVec3"},
                           {"_blendColorAO colors.count", "2"},
                       });
}

TEST_F(Principled, AComplexIorColourFeedsBothReflectancesDirectly)
{
    Node gold = make("complexIor", "gold");
    connect(member("base", "color"), gold, "outColor");
    // No multiply node stands between the complex index node and the lobes, in contrast to the
    // checker above.
    expectRows(prep(), {
                           {"_blendO reflectance", "(0.5, 0.5, 0.5, 1) <- gold.outColor"},
                           {"_blendC reflectance", "(0.5, 0.5, 0.5, 1) <- gold.outColor"},
                           {"_blendColorAO", "<absent>"},
                       });
}

TEST_F(Principled, SpecularWeightDrivesTheSharedLayer)
{
    member("specular", "weight").setReal(0.5);
    expectRows(prep(), {{"_layer surfaceOpacity", "50"}, {"_blendC layer", "pm_layer"}});

    member("specular", "weight").setReal(0.0);
    // At weight 0 the layer is detached from every lobe and is no longer written, so its opacity
    // keeps the 50 of the Prep before. The order of the two Preps matters for that last row.
    expectRows(prep(), {
                           {"_blendO layer", ""},
                           {"_blendS layer", ""},
                           {"_blendD layer", ""},
                           {"_blendC layer", ""},
                           {"_layer surfaceOpacity", "50"},
                       });
}

TEST_F(Principled, MaterialInputsReachTheRootOnly)
{
    Node bevel = make("bevel", "round");
    Node bump = make("voronoi", "bump");
    pm["opacity"].setReal(40);
    pm["priority"].setInt(3);
    pm["id"].setRgba({1, 0, 0, 1});
    pm["name"].setString(String("Shiny"));
    pm["bevel"].setNode(bevel);
    connect(pm["normal"], bump, "outNormal");
    Snapshot const net = prep();
    expectRows(net, {
                        {"_blend opacity", "40"},
                        {"_blend priority", "3"},
                        {"_blend id", "(1, 0, 0, 1)"},
                        {"_blend name", "Shiny"},
                        {"_blend bevel", "round"},
                    });
    // Only the connection part of the text is compared, so the constant printed before it is free.
    EXPECT_NE(network_snapshot::lookUp(net, "_blend normal").find("<- bump.outNormal"), std::string::npos);
    // The lobes keep an opacity of 100 and an unconnected normal. If they took the node's inputs
    // as well, an opacity of 40 would act twice, once in the lobe and once in the root.
    for (char const* lobe : {"_blendO", "_blendC", "_blendS", "_blendD"}) {
        EXPECT_EQ(network_snapshot::lookUp(net, std::string(lobe) + " opacity"), "100") << lobe;
        EXPECT_EQ(network_snapshot::lookUp(net, std::string(lobe) + " normal").find("<-"), std::string::npos) << lobe;
    }
}

TEST_F(Principled, ASecondPrepChangesNothing)
{
    // Connecting both colour and weight brings in the conversion and multiply nodes too, so
    // repetition is tested on the larger form of the network.
    connect(member("base", "color"), make("checker", "tex"), "outColor");
    connect(member("base", "weight"), make("number", "amount"), "outValue");
    Snapshot const first = prep();
    std::size_t const nodes = nodeCount();
    EXPECT_EQ(prep(), first);
    EXPECT_EQ(nodeCount(), nodes);
}

TEST_F(Principled, DependenciesArePreparedBeforeTheRoot)
{
    prepared().clear();
    // The recording procedures are bound before the nodes of this test are made. A second
    // principled node is used because pm already exists from SetUp.
    bindPrep("checker", &recordingPrep);
    bindPrep("number", &recordingPrep);
    bindPrep("voronoi", &recordingPrep);
    bindPrep("blendMaterial", &recordingPrep);
    Node amount = make("number", "amount");
    Node tex = make("checker", "tex");
    // Makes a chain of two steps, amount into tex into pm2, so the order is tested beyond direct
    // inputs.
    connect(tex["blur"], amount, "outValue");
    Node pm2 = make("principled", "pm2");
    connect(pm2["base"]["color"], tex, "outColor");

    ASSERT_TRUE(pm2.nodePrep());
    // A copy, since the shared list is cleared again further down.
    std::vector<std::string> const order = prepared();
    // Must stop the test when nothing was recorded, as back() on an empty vector is undefined.
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.back(), "pm2_blend");
    // Gives the position of the first record, or the list's size if the id was never recorded. An
    // absent "tex" therefore fails the second comparison below.
    auto at = [&](char const* id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
    EXPECT_LT(at("amount"), at("tex"));
    EXPECT_LT(at("tex"), at("pm2_blend"));

    // A bump map connected now reaches the root through the copy made after
    // the dependencies were taken: it is prepared from the next Prep on.
    Node bump = make("voronoi", "bump");
    connect(pm2["normal"], bump, "outNormal");
    prepared().clear();
    ASSERT_TRUE(pm2.nodePrep());
    EXPECT_EQ(std::count(prepared().begin(), prepared().end(), "bump"), 0);
    // Cleared between the two Preps so that the count of 1 belongs to the second alone.
    prepared().clear();
    ASSERT_TRUE(pm2.nodePrep());
    EXPECT_EQ(std::count(prepared().begin(), prepared().end(), "bump"), 1);
}

TEST_F(Principled, ANodeOfAnotherTypeUnderTheRootNameEndsPrepWithAWarning)
{
    // Takes the root's name before the first Prep, with a type the blend cannot use. Prep still
    // returns true and still names that node as its output, so the warning is the only sign of the
    // clash.
    make("lambert", "pm_blend");
    tq_test::LogCapture log;
    EXPECT_TRUE(pm.nodePrep());
    EXPECT_TRUE(log.hasPrefix(tq::LogType::Warning, "Node 'pm_blend'")) << log.all();
    EXPECT_STREQ(pm.output(String("outNode")).asString().buf(), "pm_blend");
}

} // namespace
