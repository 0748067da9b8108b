// The quick material's Prep up to and around its networks: the values and
// facts read from the quick node, the hidden names, the finishing stage's
// routing, bevel and dependency order, and the diffuse network that every
// type text without a network of its own builds.

#include "nodes/smart/quick_material_frame.h"
#include "tests/nodes/smart/quick_fixture.h"
#include "tests/support/temp_dir.h"

#include "core/io/image_io.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace quick_test;
using network_snapshot::expectRows;
using network_snapshot::lookUp;
using tq::nodes::QuickFrame;

// Google Test builds a new fixture object for each test, so each one has its own temporary folder.
// Tests either look at the frame alone through read(), or run a whole Prep and compare the
// snapshot of what was built.
class QuickFrameTest : public QuickScene {
protected:
    // Reads the frame without running a Prep, so no network is built and the root is still null. A
    // frame holds the values of the moment it was read, so tests read again after each change.
    QuickFrame read() const { return tq::nodes::readQuickNode(q1); }

    Node number(char const* name, double value)
    {
        Node node = make("number", name);
        node["value"].setReal(value);
        return node;
    }

    // A file texture on the quick colour, reading a file that exists or not.
    Node colourTexture(char const* type, char const* name, bool fileExists)
    {
        Node texture = make(type, name);
        std::string const file = folder / (std::string(name) + ".png");
        // The three letters are no real image, which is enough where only the file's existence
        // counts. The stream is a temporary that closes at the end of the statement, so the file
        // is complete before the path is set.
        if (fileExists)
            std::ofstream(file) << "png";
        texture.setPath(String(file.c_str()));
        // Connecting a second texture moves the quick colour over to it, so a test can call this
        // several times and the last call counts.
        connect(q1["color"], texture, "outColor");
        return texture;
    }

    tq_test::TempDir folder{"quick"};
};

TEST_F(QuickFrameTest, ValuesAreReadWithEvaluationThenClamped)
{
    // The connected node answers 150, which is then cut to 100. Reading the stored value instead
    // would miss the connection altogether.
    Node rough = number("rough", 150);
    connect(q1["roughness"], rough, "outValue");
    q1["translucence"].setReal(100000);
    // NaN compares false with both ends of a range, so a clamp made of plain comparisons could let
    // it through. The frame must turn it into 0.
    q1["specularity"].setReal(std::numeric_limits<double>::quiet_NaN());
    QuickFrame frame = read();
    EXPECT_EQ(frame.roughnessValue, 100.0);
    EXPECT_EQ(frame.translucenceValue, 1.0);
    EXPECT_EQ(frame.specularityValue, 0.0);

    // While connected, the number node would still answer 150 and the stored -3 would go unseen.
    q1["roughness"].disconnect();
    q1["roughness"].setReal(-3);
    q1["translucence"].setReal(std::numeric_limits<double>::quiet_NaN());
    q1["specularity"].setReal(0.25);
    frame = read();
    EXPECT_EQ(frame.roughnessValue, 0.0);
    EXPECT_EQ(frame.translucenceValue, 0.0);
    EXPECT_EQ(frame.specularityValue, 0.25);
    EXPECT_EQ(frame.scene, scene);
    // Reading fills in values and names only; the root stays null until a network is built.
    EXPECT_TRUE(frame.root.isNull());
}

TEST_F(QuickFrameTest, OpacityIsFullOnlyAtAStoredHundred)
{
    EXPECT_TRUE(read().opacityAtFull);
    q1["opacity"].setReal(99.9);
    EXPECT_FALSE(read().opacityAtFull);
    q1["opacity"].setReal(100);
    // The connected node also answers 100, so the value alone would still count as full. The
    // connection is what makes the result false, because the opacity may then vary.
    Node amount = number("amount", 100);
    connect(q1["opacity"], amount, "outValue");
    EXPECT_FALSE(read().opacityAtFull);
    EXPECT_FALSE(read().normalConnected);
}

TEST_F(QuickFrameTest, AColourTextureLendsItsAlphaOnlyWhenItsFileExists)
{
    QuickFrame frame = read();
    EXPECT_TRUE(frame.colourSource.isNull());
    EXPECT_FALSE(frame.colourGivesAlpha);
    EXPECT_FALSE(frame.colourGivesNormal);

    Node present = colourTexture("fileTexture", "present", true);
    frame = read();
    EXPECT_EQ(frame.colourSource, present);
    EXPECT_TRUE(frame.colourGivesAlpha);
    EXPECT_FALSE(frame.colourGivesNormal) << "a file texture has no normal";

    // This texture takes over the colour connection. It is still reported as the source although
    // its file does not exist; only the alpha is withheld.
    Node missing = colourTexture("fileTexture", "missing", false);
    frame = read();
    EXPECT_EQ(frame.colourSource, missing);
    EXPECT_FALSE(frame.colourGivesAlpha);

    // Unlike a file texture, a normal map also has a normal to lend, so both facts are true for
    // the one connection.
    colourTexture("normalMap", "bumps", true);
    frame = read();
    EXPECT_TRUE(frame.colourGivesAlpha);
    EXPECT_TRUE(frame.colourGivesNormal);
}

TEST_F(QuickFrameTest, AColourImageLendsItsAlphaAsTheTextureGivesOne)
{
    // Real images, written by the image library. Held to strict alpha, an
    // RGB one would lend a constant 1 inside and the border's alpha (0)
    // outside it; not held to it, the texture gives its colour's mean as
    // alpha, which the material must take.
    tq::imageio::ImageIo* const io = tq::imageio::imageIo();
    // Without an image library no case below can be written, so the test ends here instead of
    // following a null pointer.
    ASSERT_NE(io, nullptr);
    // With strict alpha only the four-channel image lends; without it all three do. The rgb image,
    // for example, gives false when strict and true when loose.
    struct Case {
        char const* name;
        int channels;
        bool strict;
        bool lends;
    } const cases[] = {{"grey", 1, true, false}, {"rgb", 3, true, false}, {"rgba", 4, true, true},
                       {"grey-loose", 1, false, true}, {"rgb-loose", 3, false, true}, {"rgba-loose", 4, false, true}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A 4 by 4 image needs 16 values per channel, so the rgb case holds 48 floats. The image
        // is written before the path is set, so the texture finds a file with the channels of its
        // case.
        std::vector<float> pixels(4 * 4 * std::size_t(c.channels), 0.5f);
        std::string const file = folder / (std::string(c.name) + ".png");
        ASSERT_TRUE(io->writePixels(file, {pixels.data(), 4, 4, c.channels, tq::imageio::PixelType::Float}));
        Node texture = make("fileTexture", c.name);
        texture.setPath(String(file.c_str()));
        // The result is asserted because a rejected set would leave the default in place, and the
        // case would then check the wrong mode.
        ASSERT_TRUE(texture["strictAlpha"].setBool(c.strict));
        connect(q1["color"], texture, "outColor");
        EXPECT_EQ(read().colourGivesAlpha, c.lends);
    }
}

TEST_F(QuickFrameTest, HiddenNamesCarryTheTypeAsANodeNameCan)
{
    struct Case {
        char const* type;
        char const* base;
    };
    // Letter case is kept, while a space, a hyphen and a dot each become an underscore: "a-b.c"
    // gives "q1_a_b_c". An empty type still leaves the separator, as "q1_".
    Case const cases[] = {
        {"Plastic", "q1_Plastic"}, {"carPaint", "q1_carPaint"}, {"", "q1_"},
        {"wax", "q1_wax"},         {"plastic ", "q1_plastic_"}, {"a-b.c", "q1_a_b_c"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        q1["type"].setString(String(c.type));
        QuickFrame const frame = read();
        EXPECT_STREQ(frame.baseName.buf(), c.base);
        EXPECT_EQ(std::string(frame.scatteringName.buf()), std::string(c.base) + "_scattering");
        ASSERT_TRUE(q1.nodePrep());
        EXPECT_EQ(outNode(), c.base);
        // None of these texts selects a special network, so each builds the diffuse one. "Plastic"
        // shows that the type is compared with its case, since "plastic" builds a blend.
        EXPECT_STREQ(scene.findNode(String(c.base)).type().buf(), "orenNayar");
    }
}

// A connected type text names the nodes in its legal form, so a second Prep
// finds what the first one built.
TEST_F(QuickFrameTest, AConnectedTypeWithIllegalCharactersBuildsOnce)
{
    Node text = make("string", "text");
    text["value"].setString(String("my wax"));
    connect(q1["type"], text, "outValue");
    ASSERT_TRUE(q1.nodePrep());
    EXPECT_EQ(outNode(), "q1_my_wax");
    // Counted after the first Prep, so the text node and the built root are included. A second
    // Prep that looked for "my wax" with its space would miss "q1_my_wax" and raise the count.
    std::size_t const nodes = nodeCount();
    ASSERT_TRUE(q1.nodePrep());
    EXPECT_EQ(nodeCount(), nodes);
}

TEST_F(QuickFrameTest, PrepStopsBeforeTheSceneOnABadRecordOrCall)
{
    ASSERT_TRUE(q1.nodePrep());
    std::size_t const nodes = nodeCount();
    // The type is changed after a good Prep so that a failing call which went on regardless would
    // show, either as an extra q1_wax node or as a new root name.
    q1["type"].setString(String("wax"));

    tq_test::LogCapture log;
    // The record is default-built and bound to no node, so its inputs are null. Prep has to notice
    // this at the first input it needs, which is the type.
    tq::nodes::QuickMaterialData unbound;
    EXPECT_FALSE(quickMaterialPrep(q1.get(), &unbound));
    EXPECT_TRUE(log.has(tq::LogType::Error, "Cannot prep 'type' due to null input.")) << log.dump();
    EXPECT_TRUE(log.has(tq::LogType::Warning, "nodePrep() failed for type")) << log.dump();
    // The node and the record are checked separately, each with its own message, so either one
    // being null ends the call with false.
    EXPECT_FALSE(quickMaterialPrep(nullptr, q1.get()->data()));
    EXPECT_TRUE(log.has(tq::LogType::Error, "Null node passed to getNodeInfo.")) << log.dump();
    EXPECT_FALSE(quickMaterialPrep(q1.get(), nullptr));
    EXPECT_TRUE(log.has(tq::LogType::Error, "Null data passed to getNodeInfo.")) << log.dump();
    EXPECT_EQ(nodeCount(), nodes);
    EXPECT_EQ(outNode(), "q1_diffuse") << "the last root stays";
}

// ---- The finishing stage -------------------------------------------------------------------------

using QuickFinish = QuickFrameTest;

TEST_F(QuickFinish, DefaultsLeaveTheRootUnroutedWithoutBevel)
{
    Node amount = number("amount", 50);
    // Made under the very name the Prep looks for, so the Prep takes this node over instead of
    // creating one.
    Node diffuse = make("orenNayar", "q1_diffuse");
    connect(diffuse["opacity"], amount, "outValue"); // made by hand, dropped by the Prep
    // Rows are keyed by the node's name without the leading "q1". A connected input is written as
    // its number, an arrow and the source, so a bare "100" also proves that the hand-made
    // connection is gone.
    expectRows(prep(), {
                           {"_diffuse opacity", "100"},
                           {"_diffuse normal", "vec3(0 0 0)"},
                           {"_diffuse bevel", ""},
                       });
    EXPECT_EQ(outNode(), "q1_diffuse");
}

TEST_F(QuickFinish, TheOpacitySourceIsTheTexturesAlphaOnlyAtFullOpacity)
{
    colourTexture("fileTexture", "tex", true);
    expectRows(prep(), {{"_diffuse opacity", "100 <- tex.outAlpha"}});
    // At 99.99 the opacity is no longer full, so the texture's alpha is let go and the plain
    // number is written, although the texture is still connected to the colour.
    q1["opacity"].setReal(99.99);
    expectRows(prep(), {{"_diffuse opacity", "99.99"}});

    Node amount = number("amount", 30);
    connect(q1["opacity"], amount, "outValue");
    // A connection on the opacity itself goes before the texture. The number beside the arrow is
    // the evaluated 30, not the stored 99.99.
    expectRows(prep(), {{"_diffuse opacity", "30 <- amount.outValue"}});
    q1["opacity"].disconnect();
    expectRows(prep(), {{"_diffuse opacity", "99.99"}});

    q1["opacity"].setReal(100);
    // Back at a full 100 the alpha would be taken again, but this texture's file does not exist,
    // so the opacity stays a plain number.
    colourTexture("fileTexture", "gone", false);
    expectRows(prep(), {{"_diffuse opacity", "100"}});
}

TEST_F(QuickFinish, ANormalMapColourDrivesTheNormalUntilTheNormalIsConnected)
{
    colourTexture("normalMap", "nm", true);
    expectRows(prep(), {{"_diffuse normal", "vec3(0 0 0) <- nm.outNormal"}});
    Node bump = make("bumpMap", "bump");
    connect(q1["normal"], bump, "outNormal");
    std::string const normal = lookUp(prep(), "_diffuse normal");
    // Only the source is compared, since the number in front of the arrow is not what this test is
    // about.
    EXPECT_TRUE(normal.ends_with(" <- bump.outNormal")) << normal;
}

TEST_F(QuickFinish, TheBevelIsPassedOnAndCleared)
{
    Node bevel = make("bevel", "edges");
    q1["bevel"].setNode(bevel);
    expectRows(prep(), {{"_diffuse bevel", "edges"}});
    // A null node has to be written through as well; if the Prep skipped it, the root would keep
    // the bevel of the Prep before.
    q1["bevel"].setNode(Node());
    expectRows(prep(), {{"_diffuse bevel", ""}});
}

// A blend renders through what it lists: each listed material that has the
// input takes the source, and the blend's own input is left out.
TEST_F(QuickFinish, ABlendRootRoutesIntoTheMaterialsItLists)
{
    Node blend = make("blendMaterial", "blend");
    Node listed = make("orenNayar", "listed");
    // A scattering node has no opacity input. It is listed beside one that has, to show that
    // routing passes over it and goes on.
    Node noOpacity = make("scattering", "noOpacity");
    Input materials = blend["materials"];
    materials.appendElement();
    materials.appendElement();
    materials[0ull]["material"].setNode(listed);
    materials[1ull]["material"].setNode(noOpacity);
    Node amount = number("amount", 40);
    // The blend starts out connected, so the check below can tell a removed connection from one
    // that was never there.
    connect(blend["opacity"], amount, "outValue");

    Output const source = amount.output(String("outValue"));
    tq::nodes::routeMaterialInput(blend, String("opacity"), source);
    EXPECT_FALSE(blend["opacity"].connected());
    EXPECT_EQ(listed["opacity"].output(), source);
    EXPECT_FALSE(noOpacity.hasInput(String("opacity"), AttrType::Null));

    // An empty output stands for having no source, and routing it takes the earlier connection off
    // the listed material.
    tq::nodes::routeMaterialInput(blend, String("opacity"), Output());
    EXPECT_FALSE(listed["opacity"].connected());
}

TEST_F(QuickFinish, TheRootsDependenciesArePreparedUpstreamFirstAndTheRootNot)
{
    bindPrep("number", recordingPrep);
    bindPrep("checker", recordingPrep);
    // The root is an orenNayar, so its Prep is recorded too. Its absence from the list then shows
    // that it was left out, not merely unobserved.
    bindPrep("orenNayar", recordingPrep);
    Node amount = number("amount", 0.5);
    Node checker = make("checker", "tex");
    connect(checker["blur"], amount, "outValue");
    connect(q1["color"], checker, "outColor");
    // Nothing connects this node to the quick material, so it must not show up in the list.
    Node unrelated = number("unrelated", 1);
    prepared().clear();
    prep();
    // The number feeds the checker's blur and the checker feeds the root's colour, so the number
    // has to come first for the checker to see its result.
    EXPECT_EQ(prepared(), (std::vector<std::string>{"amount", "tex"}));
}

TEST_F(QuickFinish, AnEmptyRootPublishesAnEmptyName)
{
    // A full Prep first publishes a real root name, so the empty name at the end shows that the
    // finishing stage overwrote it.
    ASSERT_TRUE(q1.nodePrep());
    QuickFrame frame = read();
    EXPECT_TRUE(frame.root.isNull());
    tq::nodes::finishQuickNetwork(frame, record());
    EXPECT_TRUE(record().rootName.isEmpty());
    EXPECT_EQ(outNode(), "");
}

// ---- The diffuse network ----------------------------------------------------------------------------

using QuickDiffuse = QuickFrameTest;

TEST_F(QuickDiffuse, DefaultsGiveOneOrenNayarInTheQuickColour)
{
    q1["name"].setString(String("Chalk"));
    Snapshot const net = prep();
    // The one entry is the root itself: the diffuse network needs no helper nodes.
    EXPECT_EQ(net.size(), 1u);
    expectRows(net, {
                        {"_diffuse", "orenNayar"},
                        {"_diffuse reflectance", "(0.5776, 0.5776, 0.5776, 1)"},
                        {"_diffuse gd", "0"},
                        {"_diffuse layer", ""},
                        {"_diffuse name", "Chalk"},
                        {"_diffuse priority", "0"},
                    });
    EXPECT_EQ(outNode(), "q1_diffuse");
}

TEST_F(QuickDiffuse, EachTypeTextHasItsOwnNodeAndAReturnReusesIt)
{
    prep();
    Node const first = scene.findNode(String("q1_diffuse"));
    // Changing the type leaves the earlier root in the scene under its own name, which is what
    // lets a return to that type find it again.
    expectRows(prep("wax"), {{"_wax", "orenNayar"}, {"_diffuse", "orenNayar"}});
    EXPECT_EQ(outNode(), "q1_wax");
    std::size_t const nodes = nodeCount();
    prep("diffuse");
    EXPECT_EQ(nodeCount(), nodes);
    // Comparing the nodes and not just the count shows that the old root was kept, not replaced by
    // a new one of the same name.
    EXPECT_EQ(scene.findNode(String("q1_diffuse")), first);
    EXPECT_EQ(outNode(), "q1_diffuse");
}

TEST_F(QuickDiffuse, TheColourIsFollowedThenDroppedAndTheTopcoatIsTheLayer)
{
    Node checker = make("checker", "tex");
    connect(q1["color"], checker, "outColor");
    Node coat = make("layer", "coat");
    q1["topcoat"].setNode(coat);
    expectRows(prep(), {
                           {"_diffuse reflectance", "(0.5776, 0.5776, 0.5776, 1) <- tex.outColor"},
                           {"_diffuse layer", "coat"},
                       });
    // Once the connection goes, the stored colour has to be written again and the old source
    // removed, or the root would still follow the checker.
    q1["color"].disconnect();
    q1["color"].setRgba(tq::math::Rgbad{0.2, 0.4, 0.6, 1});
    q1["topcoat"].setNode(Node());
    expectRows(prep(), {
                           {"_diffuse reflectance", "(0.2, 0.4, 0.6, 1)"},
                           {"_diffuse layer", ""},
                       });
}

TEST_F(QuickDiffuse, AHandSetRoughnessSurvivesAndSettingsOfOtherTypesChangeNothing)
{
    Snapshot const first = prep();
    // The diffuse network does not write gd, so a value set by hand on the built node outlives the
    // next Prep. The quick roughness of 70 does not reach it either.
    scene.findNode(String("q1_diffuse"))["gd"].setReal(35);
    q1["roughness"].setReal(70);
    q1["specularity"].setReal(0.9);
    q1["translucence"].setReal(3);
    Snapshot const again = prep();
    expectRows(again, {{"_diffuse gd", "35"}});
    EXPECT_EQ(lookUp(again, "_diffuse reflectance"), lookUp(first, "_diffuse reflectance"));
}

TEST_F(QuickDiffuse, ASecondPrepCreatesNothingAndChangesNothing)
{
    Snapshot const first = prep();
    std::size_t const nodes = nodeCount();
    // Taken beside the scene's own count, this one would also show node objects that a second Prep
    // left alive outside the scene.
    std::int32_t const live = tq::quelt_sdk::impl::Node::s_instCount.load();
    EXPECT_EQ(prep(), first);
    EXPECT_EQ(nodeCount(), nodes);
    EXPECT_EQ(tq::quelt_sdk::impl::Node::s_instCount.load(), live);
}

} // namespace
