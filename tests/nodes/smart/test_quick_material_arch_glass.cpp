// The architectural glass networks of the quick material: the tint on its
// own, the plain sheet, the film blend and the way between the two.

#include "nodes/smart/quick_material_frame.h"
#include "tests/nodes/smart/quick_fixture.h"

namespace {

using namespace quick_test;
using network_snapshot::expectRows;
using network_snapshot::lookUp;
using tq::math::Rgbad;

// Checks the glass tint as a pure function and then the two networks it is used in. Without a film
// the quick material's root is a single sheet; with one, an unordered blend puts a conductor over
// that same sheet. The stored film weight decides between them at each Prep, which also selects
// the paler tint for the filmed sheet. The scene tests set the weight, run Prep through one helper
// and compare snapshot rows and the root's name.
TEST(ArchGlassTint, PaleTintsOfTheColourForBareAndFilmedGlass)
{
    struct Case {
        Rgbad colour;
        Rgbad plain;
        Rgbad film;
    };
    // The saturation is scaled by the first factor and the value becomes the second plus the third
    // times the old value; the hue stays and alpha becomes 1. For (0.2, 0.8, 0.2) the saturation
    // is 0.75 and the value 0.8, so bare glass gets the value 0.9 + 0.08 = 0.98 and the low
    // components 0.98 * (1 - 0.3 * 0.75) = 0.7595. With a film they are 0.99 and 0.99 * 0.85 =
    // 0.8415.
    Case const cases[] = {
        {{{0, 0.5, 1, 1}}, {{0.7, 0.85, 1, 1}}, {{0.8, 0.9, 1, 1}}},
        {{{1, 0, 0, 1}}, {{1, 0.7, 0.7, 1}}, {{1, 0.8, 0.8, 1}}},
        {{{0, 0, 0, 1}}, {{0.9, 0.9, 0.9, 1}}, {{0.95, 0.95, 0.95, 1}}},
        {{{1, 1, 1, 1}}, {{1, 1, 1, 1}}, {{1, 1, 1, 1}}},
        {{{0.5776, 0.5776, 0.5776, 0.2}}, {{0.95776, 0.95776, 0.95776, 1}}, {{0.97888, 0.97888, 0.97888, 1}}},
        {{{0.2, 0.8, 0.2, 0}}, {{0.7595, 0.98, 0.7595, 1}}, {{0.8415, 0.99, 0.8415, 1}}},
        {{{0.4, 0.2, 0.8, 1}}, {{0.833, 0.7595, 0.98, 1}}, {{0.891, 0.8415, 0.99, 1}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.colour[0] << " " << c.colour[1] << " " << c.colour[2]);
        Rgbad const plain = tq::nodes::archGlassTint(c.colour, 0.3, 0.9, 0.1);
        Rgbad const film = tq::nodes::archGlassTint(c.colour, 0.2, 0.95, 0.05);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(plain[i], c.plain[i], 1e-12) << i;
            EXPECT_NEAR(film[i], c.film[i], 1e-12) << i;
        }
    }
}

class QuickArchGlass : public QuickScene {
protected:
    Snapshot glass(double weight)
    {
        // Set before the Prep, which reads the stored weight to choose the network.
        q1["archGlassFilmWeight"].setReal(weight);
        return prep("archGlass");
    }
};

TEST_F(QuickArchGlass, DefaultsGiveTheSheetAlone)
{
    Snapshot const net = prep("archGlass");
    // The blend and the coating are not created until a film first needs them.
    EXPECT_EQ(net.size(), 1u);
    expectRows(net, {
                        {"_archGlass_sheet", "sheet"},
                        {"_archGlass_sheet transmittance", "(0.95776, 0.95776, 0.95776, 1)"},
                        {"_archGlass_sheet ior", "1.51"},
                        {"_archGlass_sheet roughness", "0"},
                        {"_archGlass_sheet priority", "1"},
                        {"_archGlass_blend", "<absent>"},
                        {"_archGlass_coating", "<absent>"},
                    });
    EXPECT_EQ(outNode(), "q1_archGlass_sheet");
    // A weight as small as 1e-13 counts as no film.
    expectRows(glass(1e-13), {{"_archGlass_blend", "<absent>"}});
}

TEST_F(QuickArchGlass, AFilmWeightBlendsAConductorOverTheSheet)
{
    q1["roughness"].setReal(40);
    // The coating's opacity is 75 times the weight, so 0.5 gives 37.5 and 1 gives 75. The node's
    // roughness of 40 reaches neither the coating nor the sheet, which both stay at 0.
    expectRows(glass(0.5), {
                               {"_archGlass_blend", "blendMaterial"},
                               {"_archGlass_blend mixing", "unordered"},
                               {"_archGlass_blend materials.count", "2"},
                               {"_archGlass_blend materials[0].material", "q1_archGlass_coating"},
                               {"_archGlass_blend materials[0].opacity", "37.5"},
                               {"_archGlass_blend materials[1].material", "q1_archGlass_sheet"},
                               {"_archGlass_blend materials[1].opacity", "100"},
                               {"_archGlass_coating", "conductor"},
                               {"_archGlass_coating roughness", "0"},
                               {"_archGlass_coating reflectance", "(0.7, 0.7, 0.7, 1)"},
                               {"_archGlass_sheet transmittance", "(0.97888, 0.97888, 0.97888, 1)"},
                               {"_archGlass_sheet ior", "1.51"},
                               {"_archGlass_sheet roughness", "0"},
                           });
    EXPECT_EQ(outNode(), "q1_archGlass_blend");
    expectRows(glass(1), {{"_archGlass_blend materials[0].opacity", "75"}});
}

TEST_F(QuickArchGlass, TheStoredWeightChoosesAndAConnectionDrivesUnscaled)
{
    Node amount = make("number", "amount");
    amount["value"].setReal(0.8);
    connect(q1["archGlassFilmWeight"], amount, "outValue");
    // The connected number is 0.8, yet the stored 0 decides and no blend is made.
    expectRows(glass(0), {{"_archGlass_blend", "<absent>"}});
    EXPECT_EQ(outNode(), "q1_archGlass_sheet");
    // The constant is 0.4 * 75 = 30, from the stored weight. The connection goes to the opacity
    // directly, so the 0.8 is not multiplied by 75 on its way.
    expectRows(glass(0.4), {{"_archGlass_blend materials[0].opacity", "30 <- amount.outValue"}});
}

TEST_F(QuickArchGlass, FilmColourAndIndexAreFollowed)
{
    Node gold = make("complexIor", "gold");
    connect(q1["archGlassFilmColor"], gold, "outColor");
    Node ior = make("number", "ior");
    ior["value"].setReal(1.6);
    connect(q1["archGlassIor"], ior, "outValue");
    Node checker = make("checker", "tex");
    connect(q1["color"], checker, "outColor");
    // Film colour and index are passed on as connections, with the stored 1.51 still printed
    // beside the index. The tint has to be computed during Prep, so the checker is not connected
    // and the transmittance comes from the stored colour.
    expectRows(glass(0.5), {
                               {"_archGlass_coating reflectance", "(0.7, 0.7, 0.7, 1) <- gold.outColor"},
                               {"_archGlass_sheet ior", "1.51 <- ior.outValue"},
                               {"_archGlass_sheet transmittance", "(0.97888, 0.97888, 0.97888, 1)"},
                           });
}

TEST_F(QuickArchGlass, BackToNoFilmLeavesTheBlendAndPointsAtTheSheet)
{
    Snapshot const film = glass(0.5);
    std::size_t const nodes = nodeCount();
    EXPECT_EQ(glass(0.5), film) << "a second Prep appends and changes nothing";
    EXPECT_EQ(nodeCount(), nodes);
    // Going back deletes nothing: the blend stays in the scene and still lists the sheet, and only
    // the root name moves. The sheet is shared by both networks, so its transmittance must return
    // from the film's 0.97888 to 0.95776.
    Snapshot const plain = glass(0);
    EXPECT_EQ(outNode(), "q1_archGlass_sheet");
    EXPECT_EQ(nodeCount(), nodes);
    EXPECT_EQ(lookUp(plain, "_archGlass_blend materials[1].material"), "q1_archGlass_sheet");
    EXPECT_EQ(lookUp(plain, "_archGlass_sheet transmittance"), "(0.95776, 0.95776, 0.95776, 1)");
}

} // namespace
