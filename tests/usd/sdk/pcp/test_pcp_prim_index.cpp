// Prim indexes: the strength of arcs, list edits of arcs across layers,
// layers behind arcs that cannot be opened, cycles and limits, payloads
// loaded and unloaded, and the map functions that carry paths between
// namespaces.

#include "tests/usd/sdk/diagnostics_recorder.h"
#include "tests/usd/sdk/usd/usd_stage_files.h"
#include "usd/sdk/pcp/pcp_map_function.h"
#include "usd/sdk/pcp/pcp_prim_index.h"
#include "usd/sdk/usd/usd_attribute.h"
#include "usd/sdk/usd/usd_prim.h"
#include "usd/sdk/usd/usd_stage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tq::usd {
namespace {

// Layers r1 .. r4 each define /R with "int v" = its number.
void writeArcTargets(test::StageFiles& files)
{
    // A target's value of v equals its layer number, so the number a test reads back names the
    // layer that won. Numbers start at 1, which leaves 0 free to mean that no opinion was found.
    for (int n = 1; n <= 4; ++n)
        files.write("r" + std::to_string(n) + ".usda",
                    "def Scope \"R\" { int v = " + std::to_string(n) + "\n int only" + std::to_string(n) + " = 1 }\n");
}

// Reads attribute v of one prim as an int. The caller must have checked the stage first, since it
// is dereferenced here.
int valueOf(UsdStageRefPtr const& stage, char const* prim = "/P")
{
    // Starts at 0 so that a prim without any v reads as 0, a value none of the arc targets writes.
    int v = 0;
    stage->GetPrimAtPath(SdfPath(prim)).GetAttribute(TfToken("v")).Get(&v);
    return v;
}

// Each row composes /P from one or two layers and compares the v that wins. The recorder outlives
// the loop, so a warning or error from any row fails the last check.
TEST(PcpPrimIndex, StrengthTable)
{
    test::DiagnosticsRecorder recorder;
    struct Case {
        char const* what;
        char const* weak;   // a sublayer of the root, empty when none
        char const* strong; // the root layer
        int expected;
    };
    // In the prepend row the weaker layer lists r2 and the root prepends r3. The combined list is
    // r3, r2, and v reads 3. With append it is r2, r3, and v reads 2.
    Case const cases[] = {
        {"local beats a reference", "", "def \"P\" ( references = @./r1.usda@</R> ) { int v = 9 }", 9},
        {"a reference beats a payload", "", "def \"P\" ( references = @./r1.usda@</R>\n payload = @./r2.usda@</R> ) {}", 1},
        {"the first reference beats the second", "", "def \"P\" ( references = [@./r2.usda@</R>, @./r3.usda@</R>] ) {}", 2},
        {"prepend in the stronger layer comes first", "def \"P\" ( references = [@./r2.usda@</R>] ) {}",
         "over \"P\" ( prepend references = @./r3.usda@</R> ) {}", 3},
        {"append in the stronger layer comes last", "def \"P\" ( references = [@./r2.usda@</R>] ) {}",
         "over \"P\" ( append references = @./r3.usda@</R> ) {}", 2},
        {"delete in the stronger layer removes", "def \"P\" ( references = [@./r2.usda@</R>, @./r3.usda@</R>] ) {}",
         "over \"P\" ( delete references = @./r2.usda@</R> ) {}", 3},
        {"an explicit list replaces the weaker", "def \"P\" ( references = [@./r2.usda@</R>] ) {}",
         "over \"P\" ( references = [@./r4.usda@</R>] ) {}", 4},
        {"a stronger layer's local opinion beats the weaker layer's arc", "def \"P\" ( references = @./r2.usda@</R> ) {}",
         "over \"P\" { int v = 7 }", 7},
    };
    for (Case const& c : cases) {
        test::StageFiles files;
        writeArcTargets(files);
        std::string root = c.strong;
        // A row with weak text gets a second layer. The root names it in subLayers, which makes it
        // weaker than the root's own opinions, and this metadata block has to stand before the
        // first prim of the layer.
        if (*c.weak) {
            files.write("weak.usda", c.weak);
            root = "(\n    subLayers = [@./weak.usda@]\n)\n" + root;
        }
        UsdStageRefPtr const stage = files.open("root.usda", root + "\n");
        // A stage that fails to open ends the whole test here, because valueOf would dereference
        // null.
        ASSERT_TRUE(stage) << c.what;
        EXPECT_EQ(valueOf(stage), c.expected) << c.what;
    }
    EXPECT_TRUE(recorder.entries().empty());
}

// One of two references names a layer that was not written. The expected outcome is a single
// warning naming the asset and the prim, while the second reference still supplies v = 1 and the
// sibling /Q still exists.
TEST(PcpPrimIndex, AMissingReferenceWarnsOnceAndTheRestComposes)
{
    test::DiagnosticsRecorder recorder;
    test::StageFiles files;
    writeArcTargets(files);
    UsdStageRefPtr const stage = files.open("root.usda", R"(
def "P" ( references = [@./gone.usda@</R>, @./r1.usda@</R>] ) {}
def "Q" {}
)");
    ASSERT_TRUE(stage);
    std::vector<std::string> const entries = recorder.entries();
    // The size is asserted before entry 0 is read, so an empty recording fails cleanly instead of
    // indexing past the end.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], "W:Could not open asset @./gone.usda@ for reference on prim /P");
    EXPECT_EQ(valueOf(stage), 1);
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/Q")));
}

// Three loops of different shape sit in one stage: /A goes through b.usda back to /A, /Self refers
// to itself, and /Parent/Child refers to its own ancestor, which would contain Child again without
// end.
TEST(PcpPrimIndex, ACycleIsReportedAndOpenReturns)
{
    test::DiagnosticsRecorder recorder;
    test::StageFiles files;
    files.write("b.usda", "def \"B\" ( references = @./a.usda@</A> ) { int b = 1 }\n");
    UsdStageRefPtr const stage = files.open("a.usda", R"(
def "A" ( references = @./b.usda@</B> ) { int a = 1 }
def "Self" ( references = </Self> ) {}
def "Parent" { def "Child" ( references = </Parent> ) {} }
)");
    ASSERT_TRUE(stage);
    std::size_t cycles = 0;
    // rfind with position 0 matches only at the start of the entry, so this counts the errors
    // whose text begins with the cycle message. Other entries are ignored.
    for (std::string const& e : recorder.entries())
        cycles += e.rfind("E:Cycle in composition at ", 0) == 0;
    EXPECT_EQ(cycles, 3u);
    int b = 0;
    // Only the arc that closes the loop is dropped. The reference from /A to /B still delivers b.
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/A")).GetAttribute(TfToken("b")).Get(&b));
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/Parent/Child")));
}

TEST(PcpPrimIndex, AnInheritCycleIsReportedOnceAndTheRestComposes)
{
    test::DiagnosticsRecorder recorder;
    test::StageFiles files;
    // The three reports come from /A by way of B, from /B by way of A, and from /User, which
    // enters the same loop through its inherit of /A. /Plain has no arc and adds none.
    UsdStageRefPtr const stage = files.open("root.usda", R"(
class "A" ( inherits = </B> ) { int a = 1 }
class "B" ( inherits = </A> ) { int b = 1 }
def "User" ( inherits = </A> ) {}
def "Plain" { int p = 1 }
)");
    ASSERT_TRUE(stage);
    std::size_t cycles = 0;
    for (std::string const& e : recorder.entries())
        cycles += e.rfind("E:Cycle in composition at ", 0) == 0;
    // Each prim that closes the loop says so once.
    EXPECT_EQ(cycles, 3u) << ::testing::PrintToString(recorder.entries());
    // One variable serves all the reads because only the success of Get is checked, not the
    // number.
    int v = 0;
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/User")).GetAttribute(TfToken("a")).Get(&v));
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/User")).GetAttribute(TfToken("b")).Get(&v));
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/Plain")).GetAttribute(TfToken("p")).Get(&v));
}

// The asset selects "plain" for itself, and the referencing prims either keep that or state a
// stronger selection. The references give no prim path, so they rely on the asset's defaultPrim.
TEST(PcpPrimIndex, VariantSelectionsComeFromTheStrongestOpinion)
{
    test::StageFiles files;
    files.write("asset.usda", R"((
    defaultPrim = "Asset"
)
def "Asset" ( variants = { string look = "plain" } prepend variantSets = "look" ) {
    variantSet "look" = {
        "plain" { int v = 1 }
        "fancy" { int v = 2 }
    }
}
)");
    UsdStageRefPtr const stage = files.open("root.usda", R"(
def "Default" ( references = @./asset.usda@ ) {}
def "Chosen" ( references = @./asset.usda@ variants = { string look = "fancy" } ) {}
def "Unknown" ( references = @./asset.usda@ variants = { string look = "missing" } ) {}
)");
    ASSERT_TRUE(stage);
    EXPECT_EQ(valueOf(stage, "/Default"), 1);
    EXPECT_EQ(valueOf(stage, "/Chosen"), 2);
    // The stronger selection "missing" names no variant of the set. It still hides the asset's
    // "plain", so neither variant contributes and v reads as 0.
    EXPECT_EQ(valueOf(stage, "/Unknown"), 0);
    PcpPrimIndex const* index = stage->GetPrimAtPath(SdfPath("/Chosen")).GetPrimIndex();
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->GetSelectionAppliedForVariantSet("look"), "fancy");
    // Asking about a variant set the prim does not have yields an empty string.
    EXPECT_EQ(index->GetSelectionAppliedForVariantSet("other"), "");
}

// The chain is finite and all its files exist, so the one error expected comes from its depth
// alone. The checks fix the limit only loosely: level 10 must still compose, and level 80 must
// not.
TEST(PcpPrimIndex, ArcsNestedPastTheLimitAreSkipped)
{
    test::DiagnosticsRecorder recorder;
    test::StageFiles files;
    // A chain of layers, each referencing the next: 80 deep.
    constexpr int kChain = 80;
    for (int n = 0; n < kChain; ++n)
        files.write("c" + std::to_string(n) + ".usda",
                    "def \"C\" ( references = @./c" + std::to_string(n + 1) + ".usda@</C> ) { int at" + std::to_string(n)
                        + " = 1 }\n");
    // The last layer has no reference and ends the chain. Its attribute "end" would be visible on
    // /C only if all 80 arcs had been followed.
    files.write("c" + std::to_string(kChain) + ".usda", "def \"C\" { int end = 1 }\n");
    UsdStageRefPtr const stage = UsdStage::Open(files.path("c0.usda"));
    ASSERT_TRUE(stage);
    EXPECT_EQ(recorder.errorCount(), 1u);
    UsdPrim const c = stage->GetPrimAtPath(SdfPath("/C"));
    EXPECT_TRUE(c.GetAttribute(TfToken("at10")).HasValue());
    EXPECT_FALSE(c.GetAttribute(TfToken("end")).HasValue());
}

// Two prims share one payload layer, which shows that unloading acts on the prim and not on the
// layer: /P loses its children while /Q keeps both.
TEST(PcpPrimIndex, UnloadThenLoadOfAPayloadPrimTakesItsChildrenAndBringsThemBack)
{
    test::StageFiles files;
    files.write("heavy.usda", "def Scope \"H\" { def Scope \"Child\" {} def Scope \"Other\" {} }\n");
    UsdStageRefPtr const stage = files.open("root.usda", R"(
def Xform "P" ( payload = @./heavy.usda@</H> ) {}
def Xform "Q" ( payload = @./heavy.usda@</H> ) {}
)");
    ASSERT_TRUE(stage);
    // The prim is looked up again by path on each call, so the count reflects the stage as it is
    // after the latest load or unload.
    auto const childCount = [&](char const* path) { return stage->GetPrimAtPath(SdfPath(path)).GetAllChildren().size(); };
    EXPECT_EQ(childCount("/P"), 2u);
    // The type written on /P itself beats the Scope that the payload's prim brings.
    EXPECT_EQ(stage->GetPrimAtPath(SdfPath("/P")).GetTypeName(), "Xform");
    stage->Unload(SdfPath("/P"));
    EXPECT_EQ(childCount("/P"), 0u);
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/P/Child")));
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/P")).IsLoaded());
    EXPECT_EQ(childCount("/Q"), 2u);
    stage->Load(SdfPath("/P"));
    EXPECT_EQ(childCount("/P"), 2u);
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/P/Child")).IsLoaded());

    // A second stage on the same root file starts with payloads left out. HasPayload must still be
    // true there, since it tells that the arc exists and not that it is loaded.
    UsdStageRefPtr const none = UsdStage::Open(files.path("root.usda"), UsdStage::LoadNone);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->GetPrimAtPath(SdfPath("/P")).HasPayload());
    EXPECT_FALSE(none->GetPrimAtPath(SdfPath("/P")).IsLoaded());
    EXPECT_FALSE(none->GetPrimAtPath(SdfPath("/P/Child")));
    // Load without a path covers the whole stage, so /Q gains its child although it is not named.
    none->Load();
    EXPECT_TRUE(none->GetPrimAtPath(SdfPath("/Q/Child")));
}

TEST(PcpMapFunction, MapsByTheLongestPrefixAndComposes)
{
    PcpMapFunction const ref = PcpMapFunction::Create({{SdfPath("/R"), SdfPath("/World/A")}}, SdfLayerOffset(100));
    // Only the leading /R is exchanged; the rest of the path, including the property part, is
    // carried over unchanged.
    EXPECT_EQ(ref.MapSourceToTarget(SdfPath("/R/Mat.outputs:surface")), SdfPath("/World/A/Mat.outputs:surface"));
    // A path outside the mapped source prefix has no image, and the result is the empty path.
    EXPECT_TRUE(ref.MapSourceToTarget(SdfPath("/Elsewhere")).IsEmpty());
    EXPECT_EQ(ref.MapTargetToSource(SdfPath("/World/A/B")), SdfPath("/R/B"));
    PcpMapFunction const nested = PcpMapFunction::Create({{SdfPath("/L2"), SdfPath("/R/Inner")}}, SdfLayerOffset(5));
    // Compose applies its argument first: /L2/X becomes /R/Inner/X through nested, then
    // /World/A/Inner/X through ref.
    PcpMapFunction const both = ref.Compose(nested);
    EXPECT_EQ(both.MapSourceToTarget(SdfPath("/L2/X")), SdfPath("/World/A/Inner/X"));
    EXPECT_DOUBLE_EQ(both.GetTimeOffset() * 0.0, 105.0);
    EXPECT_TRUE(PcpMapFunction::Identity().IsIdentity());
    EXPECT_EQ(PcpMapFunction::Identity().MapSourceToTarget(SdfPath("/A.b")), SdfPath("/A.b"));
    // A default-constructed function maps nothing, unlike Identity, which returns each path as it
    // came.
    EXPECT_TRUE(PcpMapFunction().MapSourceToTarget(SdfPath("/A")).IsEmpty());
    EXPECT_EQ(ref.GetInverse().MapSourceToTarget(SdfPath("/World/A/C")), SdfPath("/R/C"));
}

} // namespace
} // namespace tq::usd
