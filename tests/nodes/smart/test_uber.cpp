// The uber material's hidden network: the root blend of its lobes, the
// weighted base colour, the shared coat with the thin medium and film, the
// mode without substrate and the routing of the normal, as golden tables.

#include "nodes/smart/uber.h"
#include "tests/nodes/smart/smart_fixture.h"

#include <algorithm>

namespace {

using namespace smart_test;
using network_snapshot::expectRows;
using network_snapshot::lookUp;

// The root's suffix; the lobes add one letter.
#define ROOT "t1gy2fk_w4"

// One node named "u" serves a whole test, so later preps in a test run on the network left by
// earlier ones. Row keys drop the "u", while values that refer to a node keep it, as in "u_sheet".
class Uber : public SmartScene {
protected:
    void SetUp() override
    {
        SmartScene::SetUp();
        u = make("uber", "u");
    }

    Snapshot prep()
    {
        // A failed prep is recorded but does not stop the test; the snapshot then shows how far
        // the network got.
        EXPECT_TRUE(u.nodePrep());
        return snapshot(u);
    }

    Input member(char const* object, char const* name) { return u[String(object)][String(name)]; }

    // The materials of the root's six elements.
    static std::vector<std::string> elements(Snapshot const& net)
    {
        std::vector<std::string> materials;
        // ROOT is a string literal, so it joins the neighbouring literal at compile time, before
        // the index is added. An element without a material gives an empty string.
        for (int i = 0; i < 6; ++i)
            materials.push_back(lookUp(net, ROOT " materials[" + std::to_string(i) + "].material"));
        return materials;
    }

    Node u;
};

using Elements = std::vector<std::string>;

TEST_F(Uber, DefaultsCoatTheDiffuseBase)
{
    // The four lobes exist and carry the coat even though the blend holds just the O lobe. The
    // "<absent>" rows check that helper nodes are not created until an input calls for them.
    Snapshot const net = prep();
    expectRows(net, {
                        {ROOT, "blendMaterial"},
                        {ROOT " mixing", "ordered"},
                        {ROOT " materials.count", "6"},
                        {ROOT " materials[5].opacity", "100"},
                        {ROOT "O reflectance", "(0.5, 0.5, 0.5, 1)"},
                        {ROOT "C reflectance", "(0.5, 0.5, 0.5, 1)"},
                        {"_sheet", "sheet"},
                        {"_sheet surfaceOpacity", "100"},
                        {"_sheet roughness", "10"},
                        {"_sheet anisotropy", "0"},
                        {"_sheet rotation", "0"},
                        {"_sheet ior", "1.5"},
                        {"_sheet thinFilm", ""},
                        {"_sheet mediumOpacity", "ignore"},
                        {"_sheet multiScattering", "false"},
                        {"_sheet transmittance", "(1, 1, 1, 1)"},
                        {"_sheet scattering", ""},
                        {ROOT "O layer", "u_sheet"},
                        {ROOT "S layer", "u_sheet"},
                        {ROOT "D layer", "u_sheet"},
                        {ROOT "C layer", "u_sheet"},
                        {ROOT "C thinFilm", ""},
                        {"_TF", "<absent>"},
                        {"_tcb", "<absent>"},
                        {"_lss", "<absent>"},
                        {"_lssa", "<absent>"},
                        {"_baseWeightS2V", "<absent>"},
                        {"_blendColorAO", "<absent>"},
                    });
    EXPECT_EQ(elements(net), (Elements{"", "", "", "", "", "u" ROOT "O"}));
    EXPECT_STREQ(u.output(String("outNode")).asString().buf(), "u" ROOT);
}

TEST_F(Uber, BaseColourTakesItsFourCases)
{
    Node tex = make("checker", "tex");
    Node amount = make("number", "amount");
    amount["value"].setReal(0.5);

    // 200 is above 1, so the colour is read on the eight-bit scale and each component, alpha too,
    // is divided by 255.
    member("base", "color").setRgba({200, 100, 50, 1});
    prep();
    double const k = 0.00392156862745098;
    for (char const* lobe : {"u" ROOT "O", "u" ROOT "C"}) {
        // Compared as numbers, because the rows hold formatted text that is awkward for values
        // such as 200/255.
        tq::math::Rgbad const got = scene.findNode(String(lobe))["reflectance"].asRgba();
        EXPECT_DOUBLE_EQ(got[0], 200 * k) << lobe;
        EXPECT_DOUBLE_EQ(got[2], 50 * k) << lobe;
        EXPECT_DOUBLE_EQ(got[3], k) << lobe << ": alpha scaled too";
    }

    member("base", "color").setRgba({0.5, 0.5, 0.5, 1});
    // A weight of zero gives plain black and drops the texture: the row must have no "<-" although
    // the colour is connected. Alpha stays 1.
    member("base", "weight").setReal(0.0);
    connect(member("base", "color"), tex, "outColor");
    expectRows(prep(), {{ROOT "O reflectance", "(0, 0, 0, 1)"},
                        {ROOT "C reflectance", "(0, 0, 0, 1)"},
                        {"_blendColorAO", "<absent>"}});

    // A constant weight over a connected colour needs a node to multiply them. Its upper layer is
    // the weight as a grey of 0.5, its lower layer the texture. The constants beside the links are
    // already weighted, 0.5 * 0.5 = 0.25, with alpha left at 1.
    member("base", "weight").setReal(0.5);
    expectRows(prep(), {
                           {"_baseWeightS2V", "<absent>"},
                           {"_blendColorAO colors[0].blendMode", "multiply"},
                           {"_blendColorAO colors[0].color", "(0.5, 0.5, 0.5, 1)"},
                           {"_blendColorAO colors[1].color", "(0.25, 0.25, 0.25, 1) <- tex.outColor"},
                           {ROOT "O reflectance", "(0.25, 0.25, 0.25, 1) <- u_blendColorAO.outColor"},
                           {ROOT "C reflectance", "(0.25, 0.25, 0.25, 1) <- u_blendColorAO.outColor"},
                       });

    member("base", "color").disconnect();
    // With the weight connected, the single number first goes through a node that spreads it over
    // three components. The colour is now a constant, so the colors[1] row also checks that the
    // old texture link is gone.
    connect(member("base", "weight"), amount, "outValue");
    expectRows(prep(), {
                           {"_baseWeightS2V all", "0.5 <- amount.outValue"},
                           {"_blendColorAO colors[0].color", "(0.5, 0.5, 0.5, 1) <- u_baseWeightS2V.outVec3"},
                           {"_blendColorAO colors[1].color", "(0.25, 0.25, 0.25, 1)"},
                       });

    // A complexIor is linked straight to both lobes and bypasses the multiply, even though the
    // weight is still connected.
    Node gold = make("complexIor", "gold");
    connect(member("base", "color"), gold, "outColor");
    expectRows(prep(), {{ROOT "O reflectance", "(0.25, 0.25, 0.25, 1) <- gold.outColor"},
                        {ROOT "C reflectance", "(0.25, 0.25, 0.25, 1) <- gold.outColor"}});
}

TEST_F(Uber, LobeWeightsFillElementsOneToThreeAndTheDiffuseFive)
{
    struct Case {
        char const* object;
        char const* weight;
        double value;
        Elements expected;
        char const* opacityKey;
        char const* opacity;
    };
    // The letters after the root's name tell the lobes apart; the tables below use these names for
    // the materials expected in each element.
    std::string const c = "u" ROOT "C", s = "u" ROOT "S", d = "u" ROOT "D", o = "u" ROOT "O";
    // Opacity is the weight times 100, limited to 100: 0.9999995 gives 99.99995 and 1.5 gives 100.
    // A weight of 1e-6 counts as unused. At 0.9999995 metallic already counts as full and pushes
    // the O lobe out of element 5, while the same subsurface weight keeps O beneath it.
    Case const cases[] = {
        {"base", "metallic", 1.0, {"", c, "", "", "", ""}, ROOT " materials[1].opacity", "100"},
        {"base", "metallic", 0.9999995, {"", c, "", "", "", ""}, ROOT " materials[1].opacity", "99.99995"},
        {"base", "metallic", 1e-6, {"", "", "", "", "", o}, nullptr, nullptr},
        {"subsurface", "weight", 0.9999995, {"", "", s, "", "", o}, ROOT " materials[2].opacity", "99.99995"},
        {"transmission", "weight", 1.0, {"", "", "", d, "", ""}, ROOT " materials[3].opacity", "100"},
        {"transmission", "weight", 1.5, {"", "", "", d, "", ""}, ROOT " materials[3].opacity", "100"},
        {"transmission", "weight", 1e-6, {"", "", "", "", "", o}, nullptr, nullptr},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(std::string(k.object) + "." + k.weight + " = " + std::to_string(k.value));
        // The cases share one node, so the three weights go back to zero first; otherwise the lobe
        // of the previous case would still be in the blend.
        for (Input w : {member("base", "metallic"), member("subsurface", "weight"), member("transmission", "weight")})
            w.setReal(0.0);
        member(k.object, k.weight).setReal(k.value);
        Snapshot const net = prep();
        EXPECT_EQ(elements(net), k.expected);
        // Unused lobes have no opacity worth checking, so their cases carry a null key.
        if (k.opacityKey) {
            EXPECT_EQ(lookUp(net, k.opacityKey), k.opacity);
        }
    }
}

TEST_F(Uber, ConnectedWeightsAreInUseWithTheirConnection)
{
    Node mask = make("checker", "mask");
    // The constant beside this link is 0, which would leave the lobe out if it stood alone. A
    // connection puts the lobe in use whatever the constant is, and it does not count as full, so
    // O stays in element 5.
    connect(member("base", "metallic"), mask, "outAverage");
    Snapshot const net = prep();
    EXPECT_EQ(elements(net), (Elements{"", "u" ROOT "C", "", "", "", "u" ROOT "O"}));
    expectRows(net, {{ROOT " materials[1].opacity", "0 <- mask.outAverage"}});

    Node negative = make("number", "negative");
    // The constant is limited from below as well: -0.5 gives an opacity of 0, not -50, and the
    // link is kept.
    member("transmission", "weight").setReal(-0.5);
    connect(member("transmission", "weight"), negative, "outValue");
    expectRows(prep(), {{ROOT " materials[3].opacity", "0 <- negative.outValue"}});
}

TEST_F(Uber, TheCoatFollowsSpecularAndTheThinMedium)
{
    // Without specular and with the thin medium at its default there is no reason for a coat, so
    // the sheet is not even created.
    member("specular", "weight").setReal(0.0);
    Snapshot const bare = prep();
    expectRows(bare, {{"_sheet", "<absent>"}, {ROOT "O layer", ""}, {ROOT "C layer", ""}});

    // The thin medium alone brings the coat back. Specular is still 0, so the surface opacity must
    // be 0 and the sheet acts through its transmittance.
    member("thinMedium", "weight").setReal(0.5);
    member("thinMedium", "color").setRgba({1, 0.5, 0.5, 1});
    // The tint is the medium's colour multiplied over white, and the weight enters as the opacity
    // of the upper layer, here 0.5, not as a factor on the colour.
    expectRows(prep(), {
                           {"_sheet surfaceOpacity", "0"},
                           {"_tcb colors[0].blendMode", "multiply"},
                           {"_tcb colors[0].color", "(1, 0.5, 0.5, 1)"},
                           {"_tcb colors[0].opacity", "0.5"},
                           {"_tcb colors[1].blendMode", "normal"},
                           {"_tcb colors[1].color", "(1, 1, 1, 1)"},
                           {"_tcb colors[1].opacity", "1"},
                           {ROOT "S layer", "u_sheet"},
                       });
    // Just the link is checked; the constant beside it is left open.
    EXPECT_NE(lookUp(snapshot(u), "_sheet transmittance").find("<- u_tcb.outColor"), std::string::npos);

    // A node from the previous prep would still be found under its name and make the next check
    // pass without proof, so it is removed first.
    scene.removeNode(scene.findNode(String("u_tcb")));
    // White with an alpha of 0.5: the three colour components alone would call for no tint, so
    // alpha must be part of the comparison.
    member("thinMedium", "color").setRgba({1, 1, 1, 0.5});
    EXPECT_NE(lookUp(prep(), "_tcb"), "<absent>") << "an alpha below 1 tints";
}

TEST_F(Uber, TheMediumScattersByAlbedoTimesWeight)
{
    // Two constants are multiplied during the prep, 0.5 * 0.2 = 0.1, so no multiply node is
    // needed.
    member("thinMedium", "weight").setReal(0.2);
    member("thinMedium", "albedo").setReal(0.5);
    expectRows(prep(), {{"_lss albedo", "0.1"}, {"_sheet scattering", "u_lss"}, {"_lssa", "<absent>"}});

    // Black scattering switches the effect off by clearing the sheet's link, which the previous
    // prep had set. Whether the _lss node itself remains is not checked.
    member("thinMedium", "scattering").setRgba({0, 0, 0, 1});
    expectRows(prep(), {{"_sheet scattering", ""}});

    member("thinMedium", "scattering").setRgba({1, 1, 1, 1});
    Node tex = make("checker", "tex");
    // A connected albedo cannot be multiplied ahead of time, so a node does it: the texture goes
    // in as valueA, the weight 0.2 as valueB, and the result feeds the albedo.
    connect(member("thinMedium", "albedo"), tex, "outAverage");
    Snapshot const net = prep();
    expectRows(net, {{"_lssa valueB", "0.2"}, {"_lssa operation", "multiply"}});
    EXPECT_NE(lookUp(net, "_lssa valueA").find("<- tex.outAverage"), std::string::npos);
    EXPECT_NE(lookUp(net, "_lss albedo").find("<- u_lssa.outValue"), std::string::npos);
}

TEST_F(Uber, WithoutSubstrateTheCoatAloneIsTheMaterial)
{
    // Specular is off and the medium has its default weight, so the coat must be created because
    // the substrate is disabled and for no other reason.
    member("specular", "weight").setReal(0.0);
    member("thinMedium", "substrate").setString(String("disabled"));
    Snapshot const net = prep();
    // The sheet moves into element 0 as a material of its own, and O leaves element 5 although it
    // still exists and still carries the sheet as its layer.
    EXPECT_EQ(elements(net), (Elements{"u_sheet", "", "", "", "", ""}));
    expectRows(net, {{ROOT " materials[0].opacity", "100"}, {ROOT "O layer", "u_sheet"}});

    // A capital letter makes this an unknown text, which behaves like an enabled substrate. The
    // same prep must also take the sheet back out of element 0.
    member("thinMedium", "substrate").setString(String("Disabled"));
    EXPECT_EQ(elements(prep()), (Elements{"", "", "", "", "", "u" ROOT "O"})) << "the text compares exactly";
}

TEST_F(Uber, TheThinFilmGoesWhereApplyToSays)
{
    struct Case {
        char const* applyTo;
        char const* metal;
        char const* coat;
    };
    // "Both" with a capital matches no choice: the film node is still made, but neither the metal
    // nor the coat refers to it. Running the cases on one node also checks that links set by an
    // earlier case are cleared.
    Case const cases[] = {
        {"both", "u_TF", "u_TF"}, {"metallic", "u_TF", ""}, {"specular", "", "u_TF"}, {"Both", "", ""}};
    member("thinFilm", "thickness").setReal(400);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.applyTo);
        member("thinFilm", "applyTo").setString(String(c.applyTo));
        // The D lobe must stay without the film in each of the cases, "both" included.
        expectRows(prep(), {{"_TF", "thinFilm"},
                            {"_TF thickness", "400"},
                            {ROOT "C thinFilm", c.metal},
                            {ROOT "D thinFilm", ""},
                            {"_sheet thinFilm", c.coat}});
    }

    // Zero would turn the film off as a constant; with the link added below it has to count as in
    // use.
    member("thinFilm", "thickness").setReal(0);
    member("thinFilm", "applyTo").setString(String("both"));
    connect(member("thinFilm", "thickness"), make("checker", "tex"), "outAverage");
    Snapshot const net = prep();
    // The value beside the connection is the texture's, read through it.
    EXPECT_NE(lookUp(net, "_TF thickness").find(" <- tex.outAverage"), std::string::npos);
    expectRows(net, {{ROOT "C thinFilm", "u_TF"}});
}

TEST_F(Uber, TheNormalReachesEveryBlendedMaterialAndNotTheRoot)
{
    Node bump = make("voronoi", "bump");
    connect(u["normal"], bump, "outNormal");
    // Half metallic keeps two lobes, C and O, in the blend, so the loop below can check more than
    // one material.
    member("base", "metallic").setReal(0.5);
    Snapshot const net = prep();
    for (char const* key : {ROOT "O normal", ROOT "C normal"})
        EXPECT_NE(lookUp(net, key).find("<- bump.outNormal"), std::string::npos) << key;
    EXPECT_EQ(lookUp(net, ROOT " normal").find("<-"), std::string::npos);
    // The S lobe exists with its coat but its weight is zero, so the prep does not route the
    // normal to it.
    EXPECT_EQ(lookUp(net, ROOT "S normal").find("<-"), std::string::npos) << "not in the blend";
}

TEST_F(Uber, LaterPrepsUpdateTheNetworkInPlace)
{
    member("base", "metallic").setReal(1.0);
    prep();
    member("base", "metallic").setReal(0.0);
    // Element 1 must be emptied as well as element 5 filled; a prep that wrote just the used
    // elements would leave C behind.
    EXPECT_EQ(elements(prep()), (Elements{"", "", "", "", "", "u" ROOT "O"}));

    // The earlier preps attached the coat to all four lobes, so each has to be cleared, also the
    // three outside the blend.
    member("specular", "weight").setReal(0.0);
    expectRows(prep(), {{ROOT "O layer", ""}, {ROOT "S layer", ""}, {ROOT "D layer", ""}, {ROOT "C layer", ""}});

    connect(member("base", "color"), make("checker", "tex"), "outColor");
    Snapshot const first = prep();
    std::size_t const nodes = nodeCount();
    // Repeating a prep without a change in the inputs must give the same rows and add no nodes, or
    // a scene would grow with each evaluation.
    EXPECT_EQ(prep(), first);
    EXPECT_EQ(nodeCount(), nodes);
}

TEST_F(Uber, TexturesOfTheBlendArePreparedBeforeTheRoot)
{
    // The list is shared with the fixture, so entries made before this point would upset the count
    // and the order.
    prepared().clear();
    bindPrep("checker", &recordingPrep);
    bindPrep("blendMaterial", &recordingPrep);
    Node tex = make("checker", "tex");
    // A second node is made after the hooks are in place, instead of using u from SetUp, which was
    // made before them.
    Node u2 = make("uber", "u2");
    connect(u2["base"]["color"], tex, "outColor");
    ASSERT_TRUE(u2.nodePrep());
    std::vector<std::string> const order = prepared();
    // Fatal on purpose, since the two lines after it index the list.
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], "tex");
    EXPECT_EQ(order[1], "u2" ROOT);
}

TEST_F(Uber, ANodeOfAnotherTypeUnderTheRootNameEndsPrepWithAWarning)
{
    // A lambert has no materials array, so the six elements cannot be grown. The name is taken as
    // found, without replacing the node.
    make("lambert", "u" ROOT);
    tq_test::LogCapture log;
    // The prep still reports success, so the warning, which starts with the node's name, is what
    // tells the user that the blend was not built.
    EXPECT_TRUE(u.nodePrep());
    EXPECT_TRUE(log.hasPrefix(tq::LogType::Warning, "Node 'u" ROOT "'")) << log.all();
}

} // namespace
