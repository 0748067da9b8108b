// The pbr material's node data: binding at Init, the overrides a change of
// path refills, and every output Eval answers from the data, before and
// after a Prep.

#include "tests/nodes/smart/pbr_fixture.h"

#include "quelt_sdk/handles/quelt_scene_pbrtextureset.h"

namespace {

using namespace pbr_test;
using tq::LogType;
using tq::nodes::kPbrChannelCount;
using tq::nodes::Pbr;
using tq::nodes::pbrChannelName;
using tq_test::LogCapture;

// Types that look like a pbr material but miss or mistype a path input.
char const* const kLookalikes = R"({
    "pbrWithoutFile": { "inputs": { "dir": { "type": "string" }, "ext": { "type": "string" } } },
    "pbrWithRealDir": { "inputs": { "dir": { "type": "real" }, "file": { "type": "string" } } },
    "capitalDir": { "inputs": { "Dir": { "type": "string" }, "file": { "type": "string" }, "ext": { "type": "string" } } }
})";

using PbrData = PbrScene;

// No call to pbrInit appears here because the fixture's node arrives with its data already bound.
// No Prep has run either, which is why the texture set, the root id and the path are still empty.
TEST_F(PbrData, InitBindsEveryRecordAndOwnsNoSet)
{
    Pbr& d = data();
    for (auto* record : {&d.dir, &d.file, &d.ext}) {
        ASSERT_NE(record->input, nullptr) << record->name.buf();
        // Comparing the names as well catches a record that was bound to a neighbouring input.
        EXPECT_STREQ(record->input->name().buf(), record->name.buf());
        EXPECT_FALSE(record->isUvCoord);
    }
    tq::quelt_sdk::OutputInfo const* outputs[] = {&d.outNode, &d.outColor, &d.outDir,   &d.outFile,
                                                  &d.outExt,  &d.outPath,  &d.outSummary};
    for (auto const* record : outputs)
        EXPECT_EQ(record->output, p.output(record->name).get()) << record->name.buf();
    // The ends of the channel table are spelled out because the loop below looks outputs up by
    // each record's own name, so it would not notice a table in the wrong order.
    EXPECT_STREQ(d.channelPaths[0].name.buf(), "outOpacityPath");
    EXPECT_STREQ(d.channelPaths[kPbrChannelCount - 1].name.buf(), "outAoPath");
    for (auto const& record : d.channelPaths)
        EXPECT_EQ(record.output, p.output(record.name).get()) << record.name.buf();
    EXPECT_EQ(d.textureSet, nullptr);
    EXPECT_TRUE(d.rootNodeId.isEmpty());
    EXPECT_TRUE(d.pbrPath.canonical().isEmpty());
}

TEST_F(PbrData, ASecondInitKeepsTheDataAndBindsAgain)
{
    // The Prep gives the data a texture set, so that there is a pointer to compare after the
    // second Init.
    ASSERT_TRUE(p.nodePrep());
    Pbr* const before = &data();
    before->rootNodeId = String("kept");
    before->overrideStrings[3] = String("kept.png");
    tq::quelt_sdk::PbrTextureSet* const set = before->textureSet;
    // Clearing a binding by hand shows that Init binds again even when the slot already holds
    // data. Without this the last check would pass on the old pointer.
    before->dir.input = nullptr;

    void* slot = before;
    ASSERT_TRUE(pbrInit(p.get(), &slot));
    EXPECT_EQ(slot, before);
    EXPECT_STREQ(before->rootNodeId.buf(), "kept");
    EXPECT_STREQ(before->overrideStrings[3].buf(), "kept.png");
    EXPECT_EQ(before->textureSet, set);
    EXPECT_EQ(before->dir.input, p["dir"].get());
}

// The path records bind in the order dir, file, ext, and the outputs follow. The first failure
// ends the sequence and leaves the earlier bindings in place.
TEST_F(PbrData, InitStopsAtTheFirstRecordItCannotBind)
{
    ASSERT_TRUE(scene.parseDefs(String(kLookalikes)));
    {
        Node const lacking = make("pbrWithoutFile", "lacking");
        auto* rec = new Pbr();
        // The mark on ext, the record after the failing one, shows that Init left before it
        // touched that record.
        rec->ext.value = String("untouched");
        void* slot = rec;
        LogCapture log;
        EXPECT_FALSE(pbrInit(lacking.get(), &slot));
        EXPECT_TRUE(log.has(LogType::Error, "Input 'file' not found on node 'lacking'."));
        EXPECT_TRUE(log.has(LogType::Warning, "nodeInit() failed for file"));
        EXPECT_EQ(slot, rec);
        EXPECT_EQ(rec->dir.input, lacking["dir"].get());
        EXPECT_EQ(rec->file.input, nullptr);
        EXPECT_STREQ(rec->ext.value.buf(), "untouched");
        EXPECT_EQ(rec->outNode.output, nullptr);
        // A failed Init keeps the data in the slot, so it still has to go through pbrFree.
        EXPECT_TRUE(pbrFree(lacking.get(), &slot));
    }
    {
        Node const mistyped = make("pbrWithRealDir", "mistyped");
        // Starting from an empty slot shows that Init stores the new data before it binds
        // anything: the slot is filled although dir, the first record, already fails.
        void* slot = nullptr;
        LogCapture log;
        EXPECT_FALSE(pbrInit(mistyped.get(), &slot));
        ASSERT_NE(slot, nullptr) << "the data stays in the slot";
        EXPECT_TRUE(log.hasPrefix(LogType::Error, "Wrong type for '"));
        EXPECT_TRUE(log.contains("Real"));
        EXPECT_TRUE(log.has(LogType::Warning, "nodeInit() failed for dir"));
        EXPECT_EQ(static_cast<Pbr*>(slot)->file.input, nullptr);
        EXPECT_TRUE(pbrFree(mistyped.get(), &slot));
    }
    LogCapture log;
    void* slot = nullptr;
    // The null node is refused before any data is made, so here the slot stays null, unlike in the
    // two cases above.
    EXPECT_FALSE(pbrInit(nullptr, &slot));
    EXPECT_EQ(slot, nullptr);
    EXPECT_TRUE(log.has(LogType::Error, "Null node passed to initNodeInfo."));
}

// ---- Changed ---------------------------------------------------------------------------------

class PbrChanged : public PbrScene {
protected:
    // Returns the override texts in channel order, so the channel constants index the result and a
    // test can compare all channels at once.
    std::vector<std::string> overrides()
    {
        std::vector<std::string> values;
        for (unsigned c = 0; c < kPbrChannelCount; ++c)
            values.push_back(override(pbrChannelName(c)).asString().buf());
        return values;
    }

    // Puts one known text in every channel, which lets a test tell a rewritten override from an
    // untouched one.
    void fillOverrides(char const* text)
    {
        for (unsigned c = 0; c < kPbrChannelCount; ++c)
            override(pbrChannelName(c)).setString(text);
    }

    std::string at(unsigned channel) { return overrides()[channel]; }
};

TEST_F(PbrChanged, ANewPathWritesTheSetsFileNamesIntoTheOverrides)
{
    setPath(files({"wood_color.png", "wood_roughness.png", "wood_metallic.png", "wood_ao.png", "other.png"}));
    // Every channel starts out empty, so the comparison also proves that other.png landed nowhere
    // and that channels without a file hold no text.
    std::vector<std::string> expected(kPbrChannelCount);
    expected[tq::nodes::PbrColor] = "wood_color.png";
    expected[tq::nodes::PbrRoughness] = "wood_roughness.png";
    expected[tq::nodes::PbrMetallic] = "wood_metallic.png";
    expected[tq::nodes::PbrAo] = "wood_ao.png";
    EXPECT_EQ(overrides(), expected);
    // The path inputs are the user's: applying the set leaves them.
    EXPECT_STREQ(p["file"].asString().buf(), "wood_color");

    setPath(dir / "nowhere_color.png");
    // The wood names from the first path must be cleared too, not merely left unreplaced.
    EXPECT_EQ(overrides(), std::vector<std::string>(kPbrChannelCount)) << "nothing resolves: all empty";
}

TEST_F(PbrChanged, TheOverridesAreRewrittenAsOneUndoStep)
{
    setPath(files({"wood_color.png", "wood_roughness.png"}));
    fillOverrides("mine.png");
    // Undo is turned on and emptied after the setup, so the one step found later can come only
    // from the pbrChanged call.
    scene.enableUndo();
    scene.clearUndo();
    // The dir input is passed in although its text did not change. The refill depends on which
    // input is reported, not on a comparison with the old value.
    EXPECT_TRUE(pbrChanged(p["dir"].get()));
    EXPECT_EQ(at(tq::nodes::PbrColor), "wood_color.png");
    EXPECT_EQ(at(tq::nodes::PbrOpacity), "");
    ASSERT_TRUE(scene.canUndo());
    ASSERT_TRUE(scene.undo(1));
    // A single undo has to bring back every channel, and the empty undo list after it proves that
    // the rewrite did not leave one step per channel.
    EXPECT_EQ(overrides(), std::vector<std::string>(kPbrChannelCount, "mine.png"));
    EXPECT_FALSE(scene.canUndo());
}

TEST_F(PbrChanged, SwitchingTheExtensionToZipReadsTheArchive)
{
    archive("stone.zip", {"stone_color.png", "stone_roughness.png"});
    setPath(dir / "stone.png");
    EXPECT_EQ(at(tq::nodes::PbrColor), "") << "no stone.png on disk";
    // Changing ext alone is enough to refill the overrides: dir and file still say stone, and the
    // path now names the archive.
    p["ext"].setString(".zip");
    EXPECT_EQ(at(tq::nodes::PbrColor), "stone_color.png");
    EXPECT_EQ(at(tq::nodes::PbrRoughness), "stone_roughness.png");
}

TEST_F(PbrChanged, OtherInputsChangeNothing)
{
    setPath(files({"wood_color.png"}));
    fillOverrides("mine.png");
    for (char const* name : {"specularity", "projection", "normalFlipGreen"})
        EXPECT_TRUE(pbrChanged(p[String(name)].get())) << name;
    // An override reported as changed must not cause a refill, or the text a user types there
    // would be replaced at once by the set's file name.
    EXPECT_TRUE(pbrChanged(override("color").get()));
    p["specularity"].setReal(0.25);
    override("color").setString("yours.png");
    std::vector<std::string> expected(kPbrChannelCount, "mine.png");
    expected[tq::nodes::PbrColor] = "yours.png";
    EXPECT_EQ(overrides(), expected);
    EXPECT_FALSE(pbrChanged(nullptr));

    // Only the exact names are path inputs: a "Dir" leaves the node alone
    // (a "dir" would try to apply the set to this non-material and say so).
    ASSERT_TRUE(scene.parseDefs(String(kLookalikes)));
    Node capital = make("capitalDir", "capital");
    capital["file"].setString("wood_color");
    LogCapture log;
    EXPECT_TRUE(pbrChanged(capital["Dir"].get()));
    EXPECT_EQ(log.count(LogType::Error), 0u);
}

// The set decides the flag: a gl normal map clears it, while a dx map or no normal map at all sets
// it.
TEST_F(PbrChanged, TheNormalMapsConventionSetsFlipGreen)
{
    struct Case {
        char const* normal; // none when null
        bool flipGreen;
    };
    Case const cases[] = {{"brick_normal_gl_.png", false}, {"brick_normal_dx.png", true}, {nullptr, true}};
    int n = 0;
    for (Case const& c : cases) {
        // Each case gets its own folder, because a normal map left by the previous case would
        // otherwise join the set.
        std::string const set = "set" + std::to_string(n++);
        dir.dir(set);
        std::string const first = files({(set + "/brick_color.png").c_str()});
        if (c.normal)
            files({(set + "/" + c.normal).c_str()});
        // The flag starts at the opposite of the expected value, so every case proves a write. For
        // the gl map it goes from true to false.
        p["normalFlipGreen"].setBool(!c.flipGreen);
        // The path is set last because the set is read from disk when the path changes, so the
        // normal map must exist by then.
        setPath(first);
        EXPECT_EQ(p["normalFlipGreen"].asBool(), c.flipGreen) << (c.normal ? c.normal : "no map");
    }
}

// ---- Eval and Free ---------------------------------------------------------------------------

using PbrEval = PbrScene;

TEST_F(PbrEval, ColourAndTheSetsAnswersBeforeAndAfterPrep)
{
    // Nothing has been prepared yet, so there is no texture set to ask. The colour is grey all the
    // same and the strings come back empty.
    tq::math::Rgbad colour{};
    ASSERT_TRUE(eval("outColor", colour, p));
    EXPECT_EQ(colour, tq::math::Rgbad::grey);
    EXPECT_EQ(evalString("outNode"), "");
    EXPECT_EQ(evalString("outSummary"), "");
    EXPECT_EQ(evalString("outColorPath"), "");

    std::string const wood = files({"wood_color.png", "wood_normal.png"});
    setPath(wood);
    ASSERT_TRUE(p.nodePrep());
    tq::quelt_sdk::PbrTextureSet const* set = data().textureSet;
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(evalString("outColorPath"), set->color().buf());
    EXPECT_EQ(evalString("outNormalPath"), set->normal().buf());
    EXPECT_EQ(evalString("outSummary"), set->summary().buf());
    EXPECT_NE(evalString("outColorPath"), "");
    // The values are dropped here; the loop just runs every channel's output once, including those
    // the set has no file for.
    for (auto const& record : data().channelPaths)
        (void)evalString(record.name.buf());

    // A later Prep replaces the set; the answers follow it.
    dir.dir("b");
    setPath(files({"b/rock_color.png", "b/rock_roughness.png"}));
    ASSERT_TRUE(p.nodePrep());
    // The pointer is fetched again because the earlier one belongs to the set that this Prep
    // replaced.
    set = data().textureSet;
    EXPECT_EQ(evalString("outColorPath"), set->color().buf());
    EXPECT_EQ(evalString("outRoughnessPath"), set->roughness().buf());
    // The rock set has no normal map, so the path of the wood set must not linger.
    EXPECT_EQ(evalString("outNormalPath"), "");
    ASSERT_TRUE(eval("outColor", colour, p));
    EXPECT_EQ(colour, tq::math::Rgbad::grey);
}

TEST_F(PbrEval, PathPartsComeFromTheInputs)
{
    p["dir"].setString("textures");
    p["file"].setString("wood");
    ASSERT_TRUE(p.nodePrep());
    EXPECT_EQ(evalString("outDir"), "textures");
    EXPECT_EQ(evalString("outFile"), "wood");
    EXPECT_EQ(evalString("outExt"), ".png");
    EXPECT_EQ(evalString("outPath"), "textures/wood.png");

    // A connected part is read live, not from the Prep's snapshot.
    Node text = make("string", "text");
    text["value"].setString("oak");
    connect(p["file"], text, "outValue");
    ASSERT_TRUE(p.nodePrep());
    EXPECT_FALSE(data().file.constant);
    // The text changes after the last Prep and no other Prep follows, so an answer taken from the
    // snapshot would still say oak.
    text["value"].setString("pine");
    EXPECT_EQ(evalString("outFile"), "pine");
    EXPECT_EQ(evalString("outPath"), "textures/pine.png");
}

TEST_F(PbrEval, ForeignOutputsAndMissingArgumentsAnswerFalse)
{
    Node other = make("checker", "other");
    String value("untouched");
    tq::quelt_sdk::EvalCtx ctx;
    ctx.nodeData = p.get()->data();
    // The checker's output shares its name with one of the pbr material's, so the refusal shows
    // that outputs are matched by identity and not by name.
    ctx.output = other.output(String("outColor")).get();
    EXPECT_FALSE(pbrEval(&ctx, &value));
    EXPECT_STREQ(value.buf(), "untouched");
    ctx.output = p.output(String("outNode")).get();
    EXPECT_FALSE(pbrEval(&ctx, nullptr));
    EXPECT_FALSE(pbrEval(nullptr, &value));
    tq::quelt_sdk::EvalCtx noData;
    noData.output = ctx.output;
    EXPECT_FALSE(pbrEval(&noData, &value));
}

TEST_F(PbrEval, FreeTwiceIsHarmless)
{
    ASSERT_TRUE(p.nodePrep());
    // This data is separate from the node's own, so freeing it leaves what the fixture holds
    // alone.
    void* slot = new Pbr();
    static_cast<Pbr*>(slot)->init(true);
    EXPECT_TRUE(pbrFree(p.get(), &slot));
    EXPECT_EQ(slot, nullptr);
    // The first call set the slot to null, and that is what keeps the second from deleting the
    // same data again.
    EXPECT_TRUE(pbrFree(p.get(), &slot));
    EXPECT_EQ(slot, nullptr);
}

} // namespace
