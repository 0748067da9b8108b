// The material reader's outcomes: which prims it refuses, the cache under
// the material's key, the order of its sources (embedded text, then the
// preview surface), the display name, and what a material without a
// preview surface gets.

#include "importer_usd_test_support.h"

#include "tests/support/log_capture.h"
#include "usd/importer_usd_util.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using tq::LogType;
using tq::String;
using tq::quelt_sdk::ImporterUsd;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::primDisplayName;
using tq::usd::SdfPath;
using tq::usd::UsdPrim;
using tq::usd::UsdStage;
using usd_import_test::ImporterUsdTest;

// Raw text spliced into the material prims below. The materials author no surface output, so the
// shader is reached through its place as their child named "Surface".
char const surface[] = R"(def Shader "Surface" {
        uniform token info:id = "UsdPreviewSurface"
        color3f inputs:diffuseColor = (0.8, 0.1, 0.1)
    })";
// A surface that is a node graph: its network's node is that of its first
// child that gives one, here a texture.
char const graphSurface[] = R"(def NodeGraph "Surface" {
        uniform token info:id = "UsdPreviewSurface"
        def Shader "Tex" {
            uniform token info:id = "UsdUVTexture"
            asset inputs:file = @red.png@
            float3 outputs:rgb
        }
    })";

// Builds the stage text from short markers, so that a material's body reads as SURFACE or GRAPH.
// The prims differ in one respect each, such as specifier, active state, payload, embedded text or
// kind of surface, which lets a test blame a result on that difference.
std::string materialsStage()
{
    // In a raw string the \n inside the quelt_qsa values stays a backslash and an n. The USD text
    // parser turns it into a line break, which is why the expected warnings contain a real one.
    std::string body = R"(
def Scope "Looks" {
    def Material "Red" { SURFACE }
    def Material "Off" ( active = false ) { SURFACE }
    class Material "Abstract" { SURFACE }
    over Material "Over" { SURFACE }
    def Material "Unloaded" ( payload = @./payload.usda@</P> ) {}
    def Shader "Shader1" { uniform token info:id = "UsdPreviewSurface" }
    def Material "TextAndSurface" {
        string quelt_qsa = "lambert fromText;\n"
        SURFACE
    }
    def Material "BadText" {
        string quelt_qsa = "thinLens lens1;\n"
        GRAPH
    }
    def Material "Graph" { GRAPH }
    def Material "NoSurface" {
        def Shader "Tex" { uniform token info:id = "UsdUVTexture" }
    }
    def Material "NoSurfaceBadText" { string quelt_qsa = "thinLens lens2;\n" }
    def Material "AMaterialWithAVeryLongNameIndeed" { GRAPH }
}
)";
    // The search restarts from the beginning after each replacement, so it ends only because the
    // inserted text never contains the upper-case marker. The match is case-sensitive, which keeps
    // names such as "NoSurface" and "TextAndSurface" intact. The 7 is the length of the marker and
    // must change with it.
    for (std::size_t at; (at = body.find("SURFACE")) != std::string::npos;)
        body.replace(at, 7, surface);
    // The same rule holds here: graphSurface must not contain "GRAPH", and the prim called "Graph"
    // is left alone because of its case.
    for (std::size_t at; (at = body.find("GRAPH")) != std::string::npos;)
        body.replace(at, 5, graphSurface);
    return body;
}

// Gives each test a fresh importer over the materials stage, with an empty material map and the
// node definitions already loaded.
class ReadMaterial : public ImporterUsdTest {
protected:
    void SetUp() override
    {
        ImporterUsdTest::SetUp();
        // The payload really exists and holds a usable material, so the refusal of "Unloaded"
        // comes from its load state and not from a broken reference.
        files.write("payload.usda", std::string("def Material \"P\" { ") + surface + " }\n");
        // LoadNone leaves payloads out. With the default load set "Unloaded" would be composed
        // with its surface and would no longer be a refused prim.
        s = files.open("materials.usda", materialsStage(), UsdStage::LoadNone);
        ASSERT_TRUE(s);
        imp = importer();
        // The root id is the prefix of the map's keys: /Looks/Red is kept as "root/Looks/Red".
        // entry() builds the same string, so the two must change together.
        imp->rootId = String("root");
        ASSERT_TRUE(imp->defsScene.loadDefs(String("load-core-nodes-only")));
        // Cloned after the definitions are loaded, so that the scene for embedded text knows the
        // node types the texts use.
        imp->qsaScene = imp->defsScene.clone();
    }
    // An unknown name gives an invalid prim rather than a failure, which the refusal test uses for
    // "Missing".
    UsdPrim prim(char const* name) const { return s->GetPrimAtPath(SdfPath("/Looks").AppendChild(tq::usd::TfToken(name))); }
    // Null means that no key exists. A key holding an empty node gives a non-null entry, so
    // callers can tell "never stored" from "stored as nothing".
    tq::ds::HashMap<String, Node>::Node const* entry(char const* name) const
    {
        return imp->materials.findNode(String((std::string("root/Looks/") + name).c_str()));
    }
    // Compared before and after a call, so a test needn't know what the scene held at the start.
    std::size_t nodeCount() const { return scene.nodes(String(), false).size(); }

    // Holds the stage open for the whole test, because a UsdPrim is only a handle and expires with
    // its stage.
    tq::usd::UsdStageRefPtr s;
    std::unique_ptr<ImporterUsd> imp;
};

TEST_F(ReadMaterial, RefusedPrimsGiveNothingAndSayNothing)
{
    std::size_t const before = nodeCount();
    tq_test::LogCapture log;
    // In order: inactive, a class, an over without a def, a payload not loaded, a prim of another
    // type, and no prim at that path.
    for (char const* name : {"Off", "Abstract", "Over", "Unloaded", "Shader1", "Missing"}) {
        // Starts as true so that the check below proves the call wrote false.
        bool found = true;
        EXPECT_FALSE(imp->readMaterial(&found, prim(name))) << name;
        EXPECT_FALSE(found) << name;
        EXPECT_FALSE(entry(name)) << name;
    }
    // A default-constructed prim is refused like the others, and the flag pointer may be null.
    EXPECT_FALSE(imp->readMaterial(nullptr, UsdPrim()));
    EXPECT_EQ(nodeCount(), before);
    EXPECT_EQ(log.count(), 0u) << log.dump();
}

TEST_F(ReadMaterial, ANetworkIsTranslatedOnceAndStored)
{
    bool found = false;
    Node const graph = imp->readMaterial(&found, prim("Graph"));
    EXPECT_TRUE(found);
    ASSERT_TRUE(graph);
    EXPECT_EQ(scene.findNode(graph.id()), graph);
    // Asserted before the entry is dereferenced on the next line; a missing key would otherwise
    // crash the test program.
    ASSERT_TRUE(entry("Graph"));
    EXPECT_EQ(entry("Graph")->value, graph);
    // The stored node is the answer, whatever the network gives.
    found = false;
    Node const red = imp->readMaterial(&found, prim("Red"));
    EXPECT_TRUE(found);
    ASSERT_TRUE(entry("Red"));
    EXPECT_EQ(entry("Red")->value, red);

    // The second request: the same node, nothing made, nothing said; the
    // same without a flag.
    std::size_t const before = nodeCount();
    // Opened after the first translations, so whatever those logged doesn't count against the
    // repeated requests.
    tq_test::LogCapture log;
    found = false;
    EXPECT_EQ(imp->readMaterial(&found, prim("Graph")), graph);
    EXPECT_TRUE(found);
    EXPECT_EQ(imp->readMaterial(nullptr, prim("Graph")), graph);
    EXPECT_EQ(imp->readMaterial(nullptr, prim("Red")), red);
    EXPECT_EQ(nodeCount(), before);
    EXPECT_EQ(log.count(), 0u) << log.dump();
}

// Uses the plain fixture because the importer here is built over its own scene handle. The rule
// checked is that a surface whose translation yields no node is still remembered, so the attempt
// isn't repeated.
TEST_F(ImporterUsdTest, ANetworkThatGivesNoNodeIsStoredEmpty)
{
    // An empty scene handle makes no node at all.
    tq::quelt_sdk::Scene bare(static_cast<tq::quelt_sdk::interfaces::IScene*>(nullptr));
    Node bareRoot;
    auto const st = stage(std::string("def Material \"Red\" { ") + surface + " }\n");
    ASSERT_TRUE(st);
    ImporterUsd imp(String("/nowhere/scene.usda"), bare, bareRoot, nullptr, false);
    imp.rootId = String("root");
    UsdPrim const red = st->GetPrimAtPath(SdfPath("/Red"));
    bool found = false;
    EXPECT_FALSE(imp.readMaterial(&found, red));
    EXPECT_TRUE(found);
    // The entry exists and its value is empty. Testing the value alone couldn't tell this from a
    // material that was never asked for.
    auto const* stored = imp.materials.findNode(String("root/Red"));
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->value);
    // Answered from the map: no second translation, nothing said.
    tq_test::LogCapture log;
    found = false;
    EXPECT_FALSE(imp.readMaterial(&found, red));
    EXPECT_TRUE(found);
    EXPECT_EQ(log.count(), 0u) << log.dump();
}

TEST_F(ReadMaterial, TheDisplayNameIsTheMaterialPrims)
{
    // Whatever the surface is called, and cut as material names are.
    Node const red = imp->readMaterial(nullptr, prim("Red"));
    ASSERT_TRUE(red);
    EXPECT_TRUE(red.isTypeOf(String("material"))) << red.type().buf();
    EXPECT_STREQ(red.displayName().buf(), "Red");
    Node const graph = imp->readMaterial(nullptr, prim("Graph"));
    ASSERT_TRUE(graph);
    EXPECT_STREQ(graph.displayName().buf(), "Graph");
    Node const longer = imp->readMaterial(nullptr, prim("AMaterialWithAVeryLongNameIndeed"));
    ASSERT_TRUE(longer);
    // The name has 32 characters. The first 15 and the last 15 are kept, and the "er" between them
    // becomes "...".
    EXPECT_STREQ(longer.displayName().buf(), "AMaterialWithAV...yLongNameIndeed");
}

TEST_F(ReadMaterial, EmbeddedTextComesBeforeThePreviewSurface)
{
    // Text with a material: that material, and no surface translated.
    std::size_t const before = nodeCount();
    bool found = false;
    Node const fromText = imp->readMaterial(&found, prim("TextAndSurface"));
    EXPECT_TRUE(found);
    ASSERT_TRUE(fromText);
    // The node keeps the id written in the text, so it's the parsed node itself and not a renamed
    // copy.
    EXPECT_STREQ(fromText.id().buf(), "fromText");
    EXPECT_EQ(entry("TextAndSurface")->value, fromText);
    // One lambert and nothing more: translating the surface as well would raise the count further.
    EXPECT_EQ(nodeCount(), before + 1);

    // Text without one: warned about, then the surface as if there were no text.
    tq_test::LogCapture log;
    Node const fromSurface = imp->readMaterial(&found, prim("BadText"));
    EXPECT_TRUE(found);
    ASSERT_TRUE(fromSurface);
    EXPECT_FALSE(fromSurface.isTypeOf(String("thinLens")));
    EXPECT_EQ(entry("BadText")->value, fromSurface);
    // The warning quotes the text whole, including its closing line break.
    EXPECT_EQ(log.count(LogType::Warning, "USD: Failed to find material in QSA text: thinLens lens1;\n"), 1u)
        << log.dump();
}

// A usable material prim with no surface sets the flag but returns nothing and leaves no key. This
// differs both from a refused prim, whose flag is false, and from a surface that translates to
// nothing, which is stored.
TEST_F(ReadMaterial, WithoutAPreviewSurfaceNothingIsStoredAndTheNextRequestTriesAgain)
{
    std::size_t const before = nodeCount();
    for (char const* name : {"NoSurface", "NoSurfaceBadText"}) {
        bool found = false;
        EXPECT_FALSE(imp->readMaterial(&found, prim(name))) << name;
        EXPECT_TRUE(found);
        EXPECT_FALSE(entry(name));
    }
    EXPECT_EQ(nodeCount(), before + 1); // the lens of the text
    // Not stored, so the text is read again, with its warning.
    tq_test::LogCapture log;
    EXPECT_FALSE(imp->readMaterial(nullptr, prim("NoSurfaceBadText")));
    EXPECT_EQ(log.count(LogType::Warning), 1u) << log.dump();
}

// With the report switched on, the same prim that gave nothing above gets a plain coloured
// material, and that one is stored, so later requests return the same node.
TEST_F(ReadMaterial, AReportedMissingMaterialGetsAStandOutFallback)
{
    imp->reportMissingMaterials = true;
    bool found = false;
    Node const fallback = imp->readMaterial(&found, prim("NoSurface"));
    EXPECT_TRUE(found);
    ASSERT_TRUE(fallback);
    EXPECT_STREQ(fallback.type().buf(), "quickMaterial");
    tq::math::RgbaT<double> const color = fallback[String("color")].asRgba();
    EXPECT_EQ(color, imp->missingMaterialColor);
    EXPECT_STREQ(fallback.displayName().buf(), "NoSurface");
    ASSERT_TRUE(entry("NoSurface"));
    EXPECT_EQ(entry("NoSurface")->value, fallback);
    EXPECT_EQ(imp->readMaterial(nullptr, prim("NoSurface")), fallback);
}

// The debug switch is read once per process: the line runs in a child.
TEST(ReadMaterialDeathTest, ANonMaterialIsNamedWhenDebugging)
{
    // The threadsafe style runs the test program anew for the child, so a debug switch already
    // read by an earlier test in this process can't hide the variable set below.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code tells the failures apart: 2 for definitions that didn't load, 3 for a stage
    // that didn't open, 1 for a wrong outcome. The message must carry the prim's name without its
    // path. The inactive "Off" adds no second line, so the log still counts one at the end.
    EXPECT_EXIT(
        {
            ::setenv("TQ_USD_DEBUG", "1", 1);
            tq::quelt_sdk::Scene scene;
            if (!scene.loadDefs(String("load-core-nodes-only")))
                std::exit(2);
            tq::usd::test::StageFiles files;
            auto const st = files.open("debug.usda", R"(
def Scope "Looks" {
    def Shader "Shader1" { uniform token info:id = "UsdPreviewSurface" }
    def Material "Off" ( active = false ) {}
}
)");
            if (!st)
                std::exit(3);
            Node root;
            ImporterUsd imp(String("/nowhere/debug.usda"), scene, root, nullptr, false);
            tq_test::LogCapture log;
            bool found = true;
            Node const none = imp.readMaterial(&found, st->GetPrimAtPath(SdfPath("/Looks/Shader1")));
            bool const named = log.count() == 1 && log.contains("Skipping possible material: Shader1")
                               && !log.contains("/Looks");
            imp.readMaterial(nullptr, st->GetPrimAtPath(SdfPath("/Looks/Off")));
            std::exit(!none && !found && named && log.count() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
