// The text value nodes: the path types' parts and their join, the string and
// directory nodes' live and snapshot reads, and what Eval refuses.

#include "nodes/values/text_nodes.h"

#include "tests/nodes/values/core_nodes_fixture.h"

#include <optional>

namespace {

using namespace core_nodes_test;

using TextNodes = CoreNodes;

// Each case sets the inputs, runs Prep and reads the four outputs. outDir and outFile must give
// back the input texts unchanged, so the struct has expected texts for outExt and outPath alone.
TEST_F(TextNodes, PathTypesOfferTheirPartsAndTheJoinedPath)
{
    struct Case {
        char const* type;
        char const* dir;
        char const* file;
        std::optional<char const*> ext; // unset: the type's default
        char const* outExt;
        char const* outPath;
    };
    // The join puts a slash between directory and file when the directory is neither empty nor
    // already ends in one: "textures" and "wood" give "textures/wood", "../maps/" gets no second
    // slash, and an empty directory gives "render.png" without a leading slash.
    Case const cases[] = {
        {"inputPath", "textures", "wood", ".png", ".png", "textures/wood.png"},
        // "*" is passed on; files are matched where the path is used.
        {"inputImagePath", "textures", "wood", "*", "*", "textures/wood*"},
        {"outputImagePath", "", "render", std::nullopt, ".png", "render.png"},
        {"inputImagePath", "", "render", std::nullopt, ".png", "render.png"},
        {"outputPath", "", "scene", std::nullopt, ".qsa", "scene.qsa"},
        // No point of its own: the extension is appended as it is.
        {"inputPath", "/maps", "wood", "png", "png", "/maps/woodpng"},
        // Texts pass untrimmed and unresolved.
        {"inputPath", "../maps/", "old wood ", ".exr", ".exr", "../maps/old wood .exr"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.dir + " " + c.file);
        impl::Node* node = make(c.type);
        in(node, "dir")->setString(String(c.dir));
        in(node, "file")->setString(String(c.file));
        // An unset ext must leave the input alone. Setting an empty text instead would be a value
        // of its own and would not show the default that the type brings.
        if (c.ext)
            in(node, "ext")->setString(String(*c.ext));
        ASSERT_TRUE(node->nodePrep());
        EXPECT_EQ(text(node, "outDir"), c.dir);
        EXPECT_EQ(text(node, "outFile"), c.file);
        EXPECT_EQ(text(node, "outExt"), c.outExt);
        EXPECT_EQ(text(node, "outPath"), c.outPath);
        // Several cases use the same type, so each node leaves the scene before the next case
        // makes its own.
        scene->removeNode(node);
    }
}

// Answers the context's instance hash as text, and nothing without one.
bool hashTextEval(EvalCtx* ctx, void* out)
{
    // Hash 0 counts as having no instance, which lets the test below switch the source between
    // answering and refusing by changing ctx.hash alone.
    if (!ctx || ctx->hash == 0)
        return false;
    *static_cast<String*>(out) = String::format(static_cast<unsigned long long>(ctx->hash));
    return true;
}

// For both types a stored text reaches the output through Prep, while a connected source is asked
// at each evaluation with the caller's context. The steps build on each other: the "second" stored
// in the first half is what the last check falls back on.
TEST_F(TextNodes, AConnectedTextIsReadLiveAndAnUnconnectedOneFromItsSnapshot)
{
    struct Case {
        char const* type;
        char const* input;
        char const* output;
    };
    Case const cases[] = {{"string", "value", "outValue"}, {"dir", "dir", "outDir"}};
    // The definition names no procedures, so the test hangs its own Eval on the node further down.
    ASSERT_TRUE(scene->parseDefs(String(R"({ "contextSource": { "outputs": { "out": { "type": "string" } } } })")));
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        impl::Node* node = make(c.type);
        in(node, c.input)->setString(String("first"));
        ASSERT_TRUE(node->nodePrep());
        // This change comes after Prep, so the output must still say "first" until the next Prep
        // takes the new text.
        in(node, c.input)->setString(String("second"));
        EXPECT_EQ(text(node, c.output), "first");
        ASSERT_TRUE(node->nodePrep());
        EXPECT_EQ(text(node, c.output), "second");

        impl::Node* source = make("contextSource", "s");
        source->m_nodeEvalProc = &hashTextEval;
        ASSERT_TRUE(in(node, c.input)->connect(out(source, "out")));
        ASSERT_TRUE(node->nodePrep());
        EvalCtx ctx;
        // The two hashes are evaluated without a Prep between them. An answer of "42" for the
        // second would mean that the connected text had been stored.
        ctx.hash = 42;
        EXPECT_EQ(text(node, c.output, &ctx), "42");
        ctx.hash = 7;
        EXPECT_EQ(text(node, c.output, &ctx), "7");
        // The source answers nothing without an instance: the snapshot stands in.
        ctx.hash = 0;
        EXPECT_EQ(text(node, c.output, &ctx), "second");
        scene->removeNode(source);
        scene->removeNode(node);
    }
}

TEST_F(TextNodes, EvalAnswersOnlyItsOwnOutputsAndNeedsSomewhereToWrite)
{
    impl::Node* path = make("inputPath", "p");
    impl::Node* string = make("string", "s");
    impl::Node* dir = make("dir", "d");
    // Prep comes first so that the accepted call in each case can succeed. Otherwise the refusals
    // below would prove nothing.
    for (impl::Node* node : {path, string, dir})
        ASSERT_TRUE(node->nodePrep());

    struct Case {
        char const* what;
        tq::quelt_sdk::interfaces::NodeEvalProc eval;
        impl::Node* node;
        char const* output;
    };
    Case const cases[] = {
        {"path", &pathEval, path, "outDir"},          {"path", &pathEval, path, "outFile"},
        {"path", &pathEval, path, "outExt"},          {"path", &pathEval, path, "outPath"},
        {"string", &stringEval, string, "outValue"}, {"dir", &dirEval, dir, "outDir"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + c.output);
        String value("untouched");
        // The context pairs the output being asked for with the node whose data is used. The
        // refusals below each spoil one part: the destination, the context, the data or the
        // output.
        EvalCtx own = asking(out(c.node, c.output), c.node);
        EXPECT_TRUE(c.eval(&own, &value));
        EXPECT_FALSE(c.eval(&own, nullptr));
        EXPECT_FALSE(c.eval(nullptr, &value));
        EvalCtx noData = asking(out(c.node, c.output), nullptr);
        EXPECT_FALSE(c.eval(&noData, &value));
        // Another node's output of the same name is not this node's.
        impl::Node* twin = make(c.node->type().buf(), "twin");
        EvalCtx foreign = asking(out(twin, c.output), c.node);
        // The accepted call above has written to value, so it is reset before checking that the
        // refused call leaves it alone.
        value = String("untouched");
        EXPECT_FALSE(c.eval(&foreign, &value));
        EXPECT_EQ(str(value), "untouched");
        scene->removeNode(twin);
    }
}

} // namespace
