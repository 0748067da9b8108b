// The start of a pbr Prep: the entry checks and the path snapshot, the
// inputs taken once, each channel's override source and string, and when
// the texture set is resolved.

#include "nodes/smart/pbr_prep.h"
#include "tests/nodes/smart/pbr_fixture.h"

#include "quelt_sdk/handles/quelt_scene_pbrtextureset.h"

namespace {

using namespace pbr_test;
using tq::LogType;
using tq::nodes::kPbrChannelCount;
using tq::nodes::Pbr;
using tq_test::LogCapture;
namespace nodes = tq::nodes;

using PbrEntry = PbrScene;

// Each refusal logs one message, and the count of two shows that a null argument ends the call
// before a later step can add another.
TEST_F(PbrEntry, NullArgumentsAndUnboundRecordsFail)
{
    {
        LogCapture log;
        EXPECT_FALSE(pbrPrep(nullptr, &data()));
        EXPECT_TRUE(log.has(LogType::Error, "Null node passed to getNodeInfo."));
        EXPECT_FALSE(pbrPrep(p.get(), nullptr));
        EXPECT_TRUE(log.has(LogType::Error, "Null data passed to getNodeInfo."));
        EXPECT_EQ(log.count(), 2u);
    }
    // A record Init could not bind fails every Prep, and the data keeps
    // what it held.
    Pbr rec;
    // Only dir is bound, so the path snapshot gets past it and fails at file. That shows the
    // records are taken in order.
    rec.dir.input = p["dir"].get();
    rec.rootNodeId = String("kept");
    LogCapture log;
    EXPECT_FALSE(pbrPrep(p.get(), &rec));
    EXPECT_TRUE(log.has(LogType::Error, "Cannot prep 'file' due to null input."));
    EXPECT_TRUE(log.has(LogType::Warning, "nodePrep() failed for file"));
    // The failure comes before the data is reset and before a texture set is made, so results from
    // an earlier Prep would survive it.
    EXPECT_STREQ(rec.rootNodeId.buf(), "kept");
    EXPECT_EQ(rec.textureSet, nullptr);
}

TEST_F(PbrEntry, AConnectedPathPartIsNotConstantAndKeepsItsStoredValue)
{
    p["dir"].setString("stored");
    ASSERT_TRUE(p.nodePrep());
    EXPECT_TRUE(data().dir.constant);
    EXPECT_STREQ(data().dir.value.buf(), "stored");

    Node text = make("string", "text");
    text["value"].setString("elsewhere");
    connect(p["dir"], text, "outValue");
    ASSERT_TRUE(p.nodePrep());
    // The flag tells Eval whether the snapshot may be used. The connection delivers "elsewhere"
    // while the snapshot still holds "stored", so a reader must check the flag before it trusts
    // the value.
    EXPECT_FALSE(data().dir.constant);
    EXPECT_STREQ(data().dir.value.buf(), "stored");
    EXPECT_TRUE(data().file.constant);
}

TEST_F(PbrEntry, ValueInputsAreReadThroughTheirConnections)
{
    Node amount = make("number", "amount");
    amount["value"].setReal(0.25);
    connect(p["specularity"], amount, "outValue");
    p["interpolation"].setString("bicubic");
    p["normalStrength"].setReal(0.75);
    p["normalFlipRed"].setBool(true);
    p["normalFlipGreen"].setBool(false);
    nodes::PbrInputs const in = nodes::readPbrInputs(p.get());
    // The expected number is read from the connected output rather than written as 0.25, so the
    // test asks just that both readings agree.
    EXPECT_DOUBLE_EQ(in.specularity, amount.output(String("outValue")).asReal());
    EXPECT_STREQ(in.interpolation.buf(), "bicubic");
    EXPECT_DOUBLE_EQ(in.normalStrength, 0.75);
    EXPECT_TRUE(in.normalFlipRed);
    EXPECT_FALSE(in.normalFlipGreen);
    EXPECT_STREQ(in.id.buf(), "p");
    // Opacity is kept as the input itself and not as a number, so that a later step can pass its
    // connection on to the root.
    EXPECT_EQ(in.opacity.get(), p["opacity"].get());
    EXPECT_TRUE(in.path.canonical().isEmpty()) << "no file named";
}

// ---- Override sources and resolution ----------------------------------------------------------

class PbrOverrides : public PbrScene {
protected:
    nodes::PbrOverrideSources resolve()
    {
        // The reset comes first so that strings left by the previous case cannot pass for results
        // of this one.
        data().init(true);
        return nodes::resolvePbrChannels(nodes::readPbrInputs(p.get()), data());
    }
};

TEST_F(PbrOverrides, TexturesOnTheOverridesGiveTheChannelsOutput)
{
    struct Case {
        unsigned channel;
        char const* type;
        char const* source; // the expected output's path, "" for none
    };
    // The channel picks the output: alpha for opacity, the inverted average for glossiness, the
    // colour for colour, the normal for bump. A file texture has no normal, so it cannot serve
    // bump, and an inputImagePath node is not taken as a texture at all. Both fall back to the
    // override's text.
    Case const cases[] = {
        {nodes::PbrOpacity, "fileTexture", "t0.outAlpha"},
        {nodes::PbrGlossiness, "fileTexture", "t1.outAverageInv"},
        {nodes::PbrColor, "fileTexture", "t2.outColor"},
        {nodes::PbrBump, "bumpMap", "t3.outNormal"},
        {nodes::PbrBump, "fileTexture", ""},
        {nodes::PbrRoughness, "inputImagePath", ""},
    };
    int n = 0;
    for (Case const& c : cases) {
        std::string const id = "t" + std::to_string(n++);
        Node tex = make(c.type, id.c_str());
        tex["dir"].setString("maps");
        // The texture gets a path of its own so that its outPath has text to give, which the check
        // for a non-empty string below relies on.
        tex["file"].setString(id.c_str());
        Input child = override(nodes::pbrChannelName(c.channel));
        child.setString("fallback.png");
        connect(child, tex, "outPath");
        LogCapture log;
        nodes::PbrOverrideSources const sources = resolve();
        EXPECT_STREQ(sources[c.channel].path().buf(), c.source) << id;
        // With a source the kept string is that output's path, such as "t0.outAlpha", and not a
        // file name.
        std::string const kept = data().overrideStrings[c.channel].buf();
        if (*c.source) {
            EXPECT_EQ(kept, c.source) << id;
        } else {
            // No source: the override's own text, through its connection.
            EXPECT_EQ(kept, child.asString(true, nullptr).buf()) << id;
            EXPECT_FALSE(kept.empty()) << id;
        }
        if (std::string(c.type) == "fileTexture" && c.channel == nodes::PbrBump) {
            EXPECT_TRUE(log.has(LogType::Error, "Output 'outNormal' not found in 'fileTexture' node '" + id + "'."));
        }
        for (unsigned other = 0; other < kPbrChannelCount; ++other) {
            if (other != c.channel) {
                EXPECT_TRUE(sources[other].isNull()) << id << " channel " << other;
            }
        }
        // The connection is removed because the next case expects every other channel to have no
        // source.
        child.disconnect();
    }
}

TEST_F(PbrOverrides, TheSetIsResolvedWheneverThereIsAPathOrAnOverride)
{
    // Nothing to resolve: the data stays as the reset left it.
    ASSERT_TRUE(p.nodePrep());
    EXPECT_TRUE(data().pbrPath.canonical().isEmpty());
    // The set exists even when nothing resolves, so it is asked for its count instead of being
    // compared with null.
    EXPECT_EQ(data().textureSet->numResolvedPaths(), 0u);
    for (String const& s : data().overrideStrings)
        EXPECT_TRUE(s.isEmpty());

    // A path on disk resolves at every Prep, the same path included.
    std::string const wood = files({"wood_color.png", "wood_roughness.png"});
    setPath(wood);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(p.nodePrep());
        EXPECT_STREQ(data().pbrPath.canonical().buf(), wood.c_str());
        EXPECT_EQ(data().textureSet->numResolvedPaths(), 2u) << "Prep " << i;
        EXPECT_STREQ(data().overrideStrings[nodes::PbrColor].buf(), "wood_color.png");
    }

    // An override alone, even of emission, which builds nothing, resolves.
    setPath(dir / "gone_color.png");
    // All channels are emptied after the path is set, because a new path refills them. That leaves
    // emission as the one reason to resolve.
    for (unsigned c = 0; c < kPbrChannelCount; ++c)
        override(nodes::pbrChannelName(c)).setString("");
    override("emission").setString("glow.png");
    ASSERT_TRUE(p.nodePrep());
    EXPECT_STREQ(data().overrideStrings[nodes::PbrEmission].buf(), "glow.png");
    EXPECT_TRUE(data().pbrPath.canonical().isEmpty());
}

TEST_F(PbrOverrides, AnOverrideNamesTheChannelsFile)
{
    std::string const wood = files({"wood_color.png", "wood_roughness.png", "painted.png"});
    setPath(wood);
    // The override is written after the path for the same reason: the refill would put
    // wood_color.png back.
    override("color").setString("painted.png");
    ASSERT_TRUE(p.nodePrep());
    // The name painted.png holds no channel keyword, so only the override can have led to it, and
    // it is looked up in the set's folder.
    EXPECT_STREQ(data().textureSet->color().buf(), (dir / "painted.png").c_str());
}

} // namespace
