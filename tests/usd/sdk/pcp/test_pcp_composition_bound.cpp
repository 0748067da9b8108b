// The bound on what a stage composes: prim index nodes and sites counted as
// indexes are composed, a stage past the bound refused with an error saying
// so, a stage at it opened whole, instanced prototypes counted once, the
// count given back when prims are composed anew, and a load that would pass
// the bound undone.

#include "tests/usd/sdk/diagnostics_recorder.h"
#include "tests/usd/sdk/usd/usd_stage_files.h"
#include "usd/sdk/pcp/pcp_cache.h"
#include "usd/sdk/sdf/sdf_decode_budget.h"
#include "usd/sdk/usd/usd_prim.h"
#include "usd/sdk/usd/usd_stage.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace tq::usd {
namespace {

// Each level's prim references the one before it twice, so the composed
// prims double at every level while the text grows by a line.
std::string doublingLayer(int levels, std::string const& leaf = "int v = 1")
{
    std::string text = "def \"L0\" { " + leaf + " }\n";
    for (int n = 1; n <= levels; ++n) {
        std::string const before = "</L" + std::to_string(n - 1) + ">";
        text += "def \"L" + std::to_string(n) + "\" {\n    def \"a\" ( references = " + before
            + " ) {}\n    def \"b\" ( references = " + before + " ) {}\n}\n";
    }
    return text;
}

// The prim reached by taking "a" then "b" alternately from the last level
// down to the first: it exists only if every level composed.
SdfPath deepestOf(int levels)
{
    SdfPath path = SdfPath("/L" + std::to_string(levels));
    for (int n = 0; n < levels; ++n)
        path = path.AppendChild(TfToken(n % 2 ? "b" : "a"));
    return path;
}

UsdStageRefPtr openWithin(test::StageFiles& files, char const* name, std::size_t bound,
                          UsdStage::InitialLoadSet load = UsdStage::LoadAll)
{
    return UsdStage::Open(files.path(name), load, kSdfDefaultDecodeBudget, bound);
}

std::size_t composedEntries(test::StageFiles& files, char const* name)
{
    UsdStageRefPtr const stage = UsdStage::Open(files.path(name));
    return stage ? stage->GetPcpCache().GetComposedNodesAndSites() : 0;
}

// root.usda: /P and /Q, each the payload of a doubling layer of so many
// levels, its last level at /P/x and /Q/x.
void writeTwoPayloads(test::StageFiles& files, int levels)
{
    std::string const last = "</L" + std::to_string(levels) + ">";
    files.write("heavy.usda", "(\n    defaultPrim = \"H\"\n)\n" + doublingLayer(levels)
                                  + "def \"H\" { def \"x\" ( references = " + last + " ) {} }\n");
    files.write("root.usda", "def \"P\" ( payload = @./heavy.usda@ ) {}\ndef \"Q\" ( payload = @./heavy.usda@ ) {}\n");
}

bool startsWith(std::string const& text, std::string const& start)
{
    return text.rfind(start, 0) == 0;
}

TEST(PcpCompositionBound, ADoublingLayerOpensAtItsCountAndIsRefusedOneBelow)
{
    for (int const levels : {3, 8}) {
        SCOPED_TRACE(levels);
        test::StageFiles files;
        files.write("doubling.usda", doublingLayer(levels));
        std::size_t const count = composedEntries(files, "doubling.usda");
        ASSERT_GT(count, std::size_t(1) << levels);

        test::DiagnosticsRecorder recorder;
        UsdStageRefPtr const whole = openWithin(files, "doubling.usda", count);
        ASSERT_TRUE(whole);
        EXPECT_TRUE(recorder.entries().empty());
        EXPECT_EQ(whole->GetPcpCache().GetComposedNodesAndSites(), count);
        int v = 0;
        EXPECT_TRUE(whole->GetPrimAtPath(deepestOf(levels)).GetAttribute(TfToken("v")).Get(&v));
        EXPECT_EQ(v, 1);

        EXPECT_FALSE(openWithin(files, "doubling.usda", count - 1));
        std::vector<std::string> const entries = recorder.entries();
        ASSERT_EQ(entries.size(), 1u);
        std::string const expected = "E:The stage composes more than " + std::to_string(count - 1)
            + " prim index nodes and sites through its arcs (the bound is passed at /L";
        EXPECT_TRUE(startsWith(entries[0], expected)) << entries[0];
        EXPECT_TRUE(entries[0].ends_with("); it is not opened")) << entries[0];
    }
}

// Far past the bound the stage stops composing where it passed it: twenty
// levels would compose some 45 million nodes, which the bound never reaches.
TEST(PcpCompositionBound, ADeepDoublingLayerIsRefusedAtTheBound)
{
    test::DiagnosticsRecorder recorder;
    test::StageFiles files;
    files.write("doubling.usda", doublingLayer(20));
    EXPECT_FALSE(openWithin(files, "doubling.usda", 10000));
    ASSERT_EQ(recorder.errorCount(), 1u);
    EXPECT_NE(recorder.entries()[0].find("more than 10000 prim index nodes and sites"), std::string::npos);
}

// A layer stack whose layers all hold opinions on the referenced prim
// multiplies its sites, not its nodes: those count too.
TEST(PcpCompositionBound, SitesOfManySublayersCount)
{
    constexpr int kSublayers = 40;
    test::StageFiles files;
    std::string subLayers;
    for (int i = 0; i < kSublayers; ++i) {
        std::string const name = "s" + std::to_string(i) + ".usda";
        files.write(name, "over \"L0\" { int s" + std::to_string(i) + " = 1 }\n");
        subLayers += (i ? ", @./" : "@./") + name + "@";
    }
    files.write("plain.usda", doublingLayer(6));
    files.write("stacked.usda", "(\n    subLayers = [" + subLayers + "]\n)\n" + doublingLayer(6));
    std::size_t const plain = composedEntries(files, "plain.usda");
    ASSERT_GT(plain, 0u);

    test::DiagnosticsRecorder recorder;
    EXPECT_TRUE(openWithin(files, "plain.usda", 2 * plain));
    EXPECT_FALSE(openWithin(files, "stacked.usda", 2 * plain));
    EXPECT_EQ(recorder.errorCount(), 1u);
}

// Instances share one prototype, composed once: a bound that the same prims
// composed each on their own pass holds the instanced stage.
TEST(PcpCompositionBound, AnInstancedPrototypeCountsOnce)
{
    constexpr int kInstances = 50;
    test::StageFiles files;
    files.write("model.usda", "(\n    defaultPrim = \"M\"\n)\n"
                              "def Xform \"M\" {\n"
                              "    def Scope \"Parts\" { def Mesh \"A\" {} def Mesh \"B\" {} def Mesh \"C\" {} }\n"
                              "    def Scope \"Looks\" { def Material \"Wood\" {} def Material \"Metal\" {} }\n}\n");
    auto const layer = [&](bool instanceable) {
        std::string text;
        for (int i = 0; i < kInstances; ++i)
            text += "def Xform \"I" + std::to_string(i) + "\" ( instanceable = " + (instanceable ? "true" : "false")
                + "\n    references = @./model.usda@ ) {}\n";
        return text;
    };
    files.write("instanced.usda", layer(true));
    files.write("copied.usda", layer(false));
    std::size_t const instanced = composedEntries(files, "instanced.usda");
    std::size_t const copied = composedEntries(files, "copied.usda");
    ASSERT_GT(instanced, 0u);
    ASSERT_LT(instanced * 4, copied);

    test::DiagnosticsRecorder recorder;
    UsdStageRefPtr const stage = openWithin(files, "instanced.usda", instanced);
    ASSERT_TRUE(stage);
    EXPECT_EQ(stage->GetPrototypes().size(), 1u);
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/I49/Looks/Metal")));
    EXPECT_FALSE(openWithin(files, "copied.usda", instanced));
    EXPECT_EQ(recorder.errorCount(), 1u);
}

// Prims composed anew give their count back first: unloading and loading
// everything again ends where the opening did, however often.
TEST(PcpCompositionBound, ComposingAnewGivesTheCountBack)
{
    test::StageFiles files;
    writeTwoPayloads(files, 4);
    std::size_t const count = composedEntries(files, "root.usda");
    test::DiagnosticsRecorder recorder;
    UsdStageRefPtr const stage = openWithin(files, "root.usda", count);
    ASSERT_TRUE(stage);
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(stage->Unload());
        EXPECT_LT(stage->GetPcpCache().GetComposedNodesAndSites(), count / 4);
        EXPECT_TRUE(stage->Load());
        EXPECT_EQ(stage->GetPcpCache().GetComposedNodesAndSites(), count);
    }
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/Q/x/a/b/a/b")));
    EXPECT_TRUE(recorder.entries().empty());
}

// Loading payloads that would take the stage past its bound is undone: the
// stage stays as it was, and a smaller load still succeeds.
TEST(PcpCompositionBound, ALoadPastTheBoundIsUndone)
{
    test::StageFiles files;
    writeTwoPayloads(files, 5);
    std::size_t const loaded = composedEntries(files, "root.usda");
    test::DiagnosticsRecorder recorder;
    // Room for one of the two payloads, not for both.
    UsdStageRefPtr const stage = openWithin(files, "root.usda", loaded * 3 / 4, UsdStage::LoadNone);
    ASSERT_TRUE(stage);
    std::size_t const unloaded = stage->GetPcpCache().GetComposedNodesAndSites();
    EXPECT_FALSE(stage->Load());
    std::vector<std::string> const entries = recorder.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].ends_with("; the change of the payloads loaded at / is undone")) << entries[0];
    EXPECT_EQ(stage->GetPcpCache().GetComposedNodesAndSites(), unloaded);
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/P")).IsLoaded());
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/P/x")));

    EXPECT_TRUE(stage->Load(SdfPath("/P")));
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/P/x/a/b/a/b/a")));
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/Q/x")));
    EXPECT_EQ(recorder.errorCount(), 1u);
}

// A set dressed with a thousand references to ten models, each with a
// variant set, a payload and looks, some of them instanced: what real sets
// compose opens at the default bound, with room to spare.
TEST(PcpCompositionBound, ASetOfManyReferencedModelsOpens)
{
    constexpr int kModels = 10;
    constexpr int kProps = 1000;
    test::StageFiles files;
    for (int m = 0; m < kModels; ++m) {
        std::string const name = "model" + std::to_string(m);
        files.write(name + "_geom.usda", "(\n    defaultPrim = \"Geom\"\n)\n"
                                         "def Xform \"Geom\" { def Mesh \"Body\" {} def Mesh \"Lid\" {} "
                                         "def Xform \"Handle\" { def Mesh \"Grip\" {} } }\n");
        files.write(name + ".usda", "(\n    defaultPrim = \"Model\"\n)\n"
                                    "def Xform \"Model\" (\n    kind = \"component\"\n"
                                    "    variants = { string modelingVariant = \"Short\" }\n"
                                    "    prepend variantSets = \"modelingVariant\"\n"
                                    "    payload = @./"
                                        + name
                                        + "_geom.usda@\n) {\n"
                                          "    variantSet \"modelingVariant\" = {\n"
                                          "        \"Short\" { def Mesh \"Cap\" {} }\n"
                                          "        \"Tall\" { def Mesh \"Cap\" {} def Mesh \"Neck\" {} }\n"
                                          "    }\n"
                                          "    def Scope \"Looks\" {\n"
                                          "        def Material \"Paint\" { def Shader \"Surface\" {} }\n"
                                          "    }\n}\n");
    }
    std::string set = "(\n    defaultPrim = \"Set\"\n)\ndef Xform \"Set\" ( kind = \"assembly\" ) {\n";
    for (int p = 0; p < kProps; ++p) {
        set += "    def \"Prop" + std::to_string(p) + "\" (\n        prepend references = @./model"
            + std::to_string(p % kModels) + ".usda@\n";
        if (p % 3 == 0)
            set += "        variants = { string modelingVariant = \"Tall\" }\n";
        if (p % 5 == 0)
            set += "        instanceable = true\n";
        set += "    ) { double3 xformOp:translate = (" + std::to_string(p) + ", 0, 0) }\n";
    }
    files.write("set.usda", set + "}\n");

    test::DiagnosticsRecorder recorder;
    UsdStageRefPtr const stage = UsdStage::Open(files.path("set.usda"));
    ASSERT_TRUE(stage);
    EXPECT_TRUE(recorder.entries().empty());
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/Set/Prop999/Handle/Grip")));
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/Set/Prop3/Neck")));
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/Set/Prop5")).IsInstance());
    EXPECT_LT(stage->GetPcpCache().GetComposedNodesAndSites() * 100, kPcpMaxStageNodesAndSites);
}

} // namespace
} // namespace tq::usd
