// Which native output a connection record picks, and how the opacity of a
// surface material follows "quelt:opacity" or "opacity".

#include "tests/usd/shading/shading_test_support.h"

#include "usd/node_connection.h"

namespace usd_shading_test {
namespace {

// Fills connection records by hand, so picking an output and applying opacity are tested without a
// stage. Records point at texture; other only supplies the old link that applyOpacity has to
// replace or clear.
class NodeConnectionTest : public ShadingTest {
protected:
    void SetUp() override
    {
        // The override hides the inherited SetUp, so it is called explicitly, before the scene is
        // used.
        ShadingTest::SetUp();
        texture = scene.createNode(String("fileTexture"), String("tex"), String());
        other = scene.createNode(String("fileTexture"), String("other"), String());
        ASSERT_TRUE(texture);
        ASSERT_TRUE(other);
    }
    // authored is independent of the node and the source name: a record may be authored and still
    // link to nothing. An empty source gets the type Invalid, as a failed lookup would give.
    NodeConnection record(bool withNode, char const* source, bool authored = true) const
    {
        NodeConnection r;
        if (withNode)
            r.node = texture;
        r.sourceName = String(source);
        r.sourceType = *source ? UsdShadeAttributeType::Output : UsdShadeAttributeType::Invalid;
        r.authored = authored;
        return r;
    }
    // An invalid output becomes "", so a failed pick shows up as a name mismatch.
    static std::string nameOf(Output const& output) { return output ? output.name().buf() : ""; }

    Node texture;
    Node other;
};

TEST_F(NodeConnectionTest, ChannelSourcesPickTheirChannelOutputs)
{
    struct Case {
        char const* source;
        char const* asked;
        bool inverted;
        char const* expected;
    };
    // A single channel letter, in either case, overrides the output asked for, and inversion
    // appends "Inv": "g" with outAlpha inverted gives outGInv. Sources such as "rgb", "result" or
    // an empty name leave the asked output in place.
    Case const cases[] = {
        {"R", "outColor", false, "outR"},      {"R", "outColor", true, "outRInv"},
        {"g", "outAverage", false, "outG"},    {"g", "outAlpha", true, "outGInv"},
        {"b", "outColor", false, "outB"},      {"a", "outAlpha", false, "outAlpha"},
        {"rgb", "outColor", false, "outColor"}, {"", "outAverage", true, "outAverageInv"},
        {"result", "outMin", false, "outMin"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " / " + c.asked);
        EXPECT_EQ(nameOf(record(true, c.source).output(String(c.asked), c.inverted)), c.expected);
    }
    EXPECT_TRUE(log.empty()) << log.all();
}

TEST_F(NodeConnectionTest, NoNodeGivesNoOutputSilentlyAndAMissingOneIsLogged)
{
    // Without a node the answer is an invalid output and no message, even when the source names a
    // channel.
    EXPECT_FALSE(record(false, "r").output(String("outColor"), false));
    EXPECT_FALSE(record(false, "").output(String("outColor"), true));
    EXPECT_TRUE(log.empty()) << log.all();

    // A file texture has no normal output: the node model reports it.
    checkDefinitions = false;
    // The message contains "not found in '", which TearDown treats as a fault, hence the check
    // switched off above.
    EXPECT_FALSE(record(true, "rgb").output(String("outNormal"), false));
    EXPECT_TRUE(log.has(tq::LogType::Error, "Output 'outNormal' not found in 'fileTexture' node 'tex'."))
        << log.all();
}

// An authored custom record decides both the value and the link; otherwise both come from the
// standard one. Values are fractions and the node stores percent, so 0.25 becomes 25.
TEST_F(NodeConnectionTest, OpacityFollowsTheAuthoredCustomInputElseTheStandardOne)
{
    struct Case {
        char const* name;
        NodeConnection custom;
        float customValue;
        NodeConnection standard;
        float standardValue;
        double expected;
        char const* link; // "" for none
    };
    // In the first case 0.5 gives 50 and the link is empty: the standard input's texture is
    // ignored entirely, not used to fill in the missing link.
    Case const cases[] = {
        // The custom input wins even over a standard input fed by a texture.
        {"custom authored, no source", record(false, "", true), 0.5f, record(true, "rgb"), 0.75f, 50.0, ""},
        {"custom fed by alpha", record(true, "a", true), 0.5f, record(false, ""), 0.75f, 50.0, "tex.outAlpha"},
        {"nothing authored", record(false, "", false), 1.0f, record(false, "", false), 1.0f, 100.0, ""},
        // A plain "quelt:opacity" attribute is authored but has no value.
        {"custom as plain attribute", record(false, "", true), 1.0f, record(true, "r"), 0.3f, 100.0, ""},
        {"standard from red", record(false, "", false), 1.0f, record(true, "r"), 1.0f, 100.0, "tex.outR"},
        {"standard value", record(false, "", false), 1.0f, record(false, "", true), 0.25f, 25.0, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Node material = scene.createNode(String("uber"), String("mat"), String());
        // A link from before must not survive a source without a node.
        material[String("opacity")] |= other.output(String("outAlpha"));
        tq::quelt_sdk::applyOpacity(material, c.customValue, c.custom, c.standardValue, c.standard);
        // The value is set even when a link sits on top of it: "custom fed by alpha" reads 50
        // while linked to tex.outAlpha.
        EXPECT_DOUBLE_EQ(material[String("opacity")].asReal(), c.expected);
        EXPECT_EQ(linkOf(material[String("opacity")]), c.link);
        // The next case creates a node of the same name, so this one is taken out first.
        scene.removeNode(material);
    }
}

} // namespace
} // namespace usd_shading_test
