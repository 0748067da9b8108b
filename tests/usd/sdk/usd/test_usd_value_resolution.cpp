// Value resolution: the strongest opinion, samples against defaults, times
// through layer offsets, blocks and fallbacks, typed reads, asset paths,
// targets and connections, metadata, and the stage's decode budget.

#include "tests/usd/sdk/diagnostics_recorder.h"
#include "tests/usd/sdk/formats/usdc/crate_writer.h"
#include "tests/usd/sdk/usd/usd_stage_files.h"
#include "usd/sdk/gf/gf_quat.h"
#include "usd/sdk/gf/gf_vec.h"
#include "usd/sdk/usd/usd_attribute.h"
#include "usd/sdk/usd/usd_prim.h"
#include "usd/sdk/usd/usd_relationship.h"
#include "usd/sdk/usd/usd_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>

namespace tq::usd {
namespace {

// A stage whose root layer (stronger) sublayers weak.usda (with an
// optional offset); both hold the prim /P.
UsdStageRefPtr twoLayers(test::StageFiles& files, std::string const& strong, std::string const& weak,
                         std::string const& offset = {})
{
    // The weak layer is written before the strong one is opened, because the open reads it. It
    // holds the def, so the Xform type comes from here.
    files.write("weak.usda", "def Xform \"P\" {\n" + weak + "\n}\n");
    // A given offset goes in parentheses after the asset path, so "offset = 100" yields
    // @./weak.usda@ (offset = 100).
    std::string const sub = "@./weak.usda@" + (offset.empty() ? std::string() : " (" + offset + ")");
    // The strong layer only overs /P: it adds opinions without a type of its own.
    return files.open("strong.usda", "(\n    subLayers = [" + sub + "]\n)\nover \"P\" {\n" + strong + "\n}\n");
}

// The double value at a time, NaN when there is none.
double valueAt(UsdStageRefPtr const& stage, char const* name, UsdTimeCode time)
{
    // The result of Get is dropped on purpose: a failed read leaves its target alone, so the NaN
    // set here survives and means "no value".
    double v = std::numeric_limits<double>::quiet_NaN();
    stage->GetPrimAtPath(SdfPath("/P")).GetAttribute(TfToken(name)).Get(&v, time);
    return v;
}

// Layer strength is settled first and the kind of opinion second. A default in the strong layer
// beats samples in the weak one, while within one layer samples beat the default at numeric times.
TEST(UsdValueResolution, TwoLayerResolutionTable)
{
    test::DiagnosticsRecorder recorder;
    double const none = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        char const* what;
        char const* strong;
        char const* weak;
        char const* offset;
        double time; // NaN: the default time
        double expected;
    };
    // Sample times map to stage time as time * scale + offset. With offset 100 and scale 2,
    // samples at 0 and 10 land on 100 and 120, so time 110 is halfway and gives 1.5; with the
    // offset alone they land on 100 and 110, and 105 is halfway. Outside the samples the nearest
    // one holds.
    Case const cases[] = {
        {"earliest time gives the first sample", "", "double a.timeSamples = { 10: 1, 20: 3 }", "",
         std::numeric_limits<double>::lowest(), 1.0},
        {"between samples linear", "", "double a.timeSamples = { 10: 1, 20: 3 }", "", 15.0, 2.0},
        {"after the last sample the last", "", "double a.timeSamples = { 10: 1, 20: 3 }", "", 99.0, 3.0},
        {"default time ignores samples", "", "double a = 5\n double a.timeSamples = { 10: 1 }", "", none, 5.0},
        {"numeric time: samples beat the default", "", "double a = 5\n double a.timeSamples = { 10: 1 }", "", 10.0,
         1.0},
        {"only samples: no default value", "", "double a.timeSamples = { 10: 1 }", "", none, none},
        {"a stronger default beats weaker samples", "double a = 7", "double a.timeSamples = { 10: 1, 20: 3 }", "",
         15.0, 7.0},
        {"stronger samples beat a weaker default", "double a.timeSamples = { 0: 4 }", "double a = 5", "", 3.0, 4.0},
        {"a sublayer offset of 100 shifts samples", "", "double a.timeSamples = { 0: 1, 10: 2 }", "offset = 100",
         105.0, 1.5},
        {"offset: before the shifted first sample", "", "double a.timeSamples = { 0: 1, 10: 2 }", "offset = 100",
         50.0, 1.0},
        {"offset and scale", "", "double a.timeSamples = { 0: 1, 10: 2 }", "offset = 100; scale = 2", 110.0, 1.5},
        {"a block hides weaker values", "double a = None", "double a = 5", "", none, none},
        {"a blocked sample holds no value", "", "double a.timeSamples = { 0: 1, 10: None }", "", 12.0, none},
    };
    for (Case const& c : cases) {
        // Made anew for each case, since all cases write the same two file names.
        test::StageFiles files;
        UsdStageRefPtr const stage = twoLayers(files, c.strong, c.weak, c.offset);
        ASSERT_TRUE(stage) << c.what;
        UsdTimeCode const time = std::isnan(c.time) ? UsdTimeCode::Default() : UsdTimeCode(c.time);
        double const got = valueAt(stage, "a", time);
        // NaN compares unequal to everything, itself included, so "no value" needs its own check
        // and cannot go through EXPECT_NEAR.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << c.what << ": " << got;
        else
            EXPECT_NEAR(got, c.expected, 1e-12) << c.what;
    }
    // Covers the whole table: a read that finds no value, blocked or not, is an ordinary answer
    // and posts no error.
    EXPECT_EQ(recorder.errorCount(), 0u);
}

// The block in the strong layer hides "invisible" in the weak one, and the read then falls through
// to the fallback of the Xform schema. That makes HasValue true and HasAuthoredValue false at
// once.
TEST(UsdValueResolution, ABlockGivesTheSchemaFallbackWhichCountsAsAValue)
{
    test::StageFiles files;
    UsdStageRefPtr const stage = twoLayers(files, "token visibility = None\n double d = None",
                                           "token visibility = \"invisible\"\n double d = 2");
    ASSERT_TRUE(stage);
    UsdPrim const p = stage->GetPrimAtPath(SdfPath("/P"));
    TfToken vis;
    EXPECT_TRUE(p.GetAttribute(TfToken("visibility")).Get(&vis));
    EXPECT_EQ(vis, "inherited");
    EXPECT_TRUE(p.GetAttribute(TfToken("visibility")).HasValue());
    EXPECT_FALSE(p.GetAttribute(TfToken("visibility")).HasAuthoredValue());
    // Without a schema fallback, a block is no value.
    EXPECT_FALSE(p.GetAttribute(TfToken("d")).HasValue());
    // The block is itself an authored opinion, so IsAuthored holds although there is no value to
    // read.
    EXPECT_TRUE(p.GetAttribute(TfToken("d")).IsAuthored());
    // An unauthored built-in reads its fallback.
    TfToken purpose;
    EXPECT_TRUE(p.GetAttribute(TfToken("purpose")).Get(&purpose));
    EXPECT_EQ(purpose, "default");
    EXPECT_FALSE(p.GetAttribute(TfToken("purpose")).IsAuthored());
    EXPECT_EQ(p.GetAttribute(TfToken("purpose")).GetVariability(), SdfVariabilityUniform);
    EXPECT_EQ(p.GetAttribute(TfToken("purpose")).GetTypeName(), SdfValueTypeNames->Token);
}

// Get does not convert between precisions: half and double arrays do not fill a float array, and a
// float does not fill a double. Callers must ask for the exact type or check it first.
TEST(UsdValueResolution, ATypedGetOfAnotherTypeFailsAndLeavesTheTarget)
{
    test::StageFiles files;
    UsdStageRefPtr const stage = files.open("typed.usda", R"(
def Mesh "M" {
    texCoord2f[] primvars:st = [(0, 1), (2, 3)]
    texCoord2h[] primvars:sth = [(0, 1)]
    texCoord2d[] primvars:std = [(0, 1)]
    float f = 1.5
}
)");
    ASSERT_TRUE(stage);
    UsdPrim const m = stage->GetPrimAtPath(SdfPath("/M"));
    VtArray<GfVec2f> st;
    ASSERT_TRUE(m.GetAttribute(TfToken("primvars:st")).Get(&st));
    // Guards the index st[1] below.
    ASSERT_EQ(st.size(), 2u);
    EXPECT_EQ(st[1], GfVec2f(2.0f, 3.0f));
    EXPECT_EQ(m.GetAttribute(TfToken("primvars:st")).GetTypeName(), SdfValueTypeNames->TexCoord2fArray);
    // The role comes from the texCoord2f type name; the values themselves are held as plain
    // GfVec2f.
    EXPECT_EQ(m.GetAttribute(TfToken("primvars:st")).GetRoleName(), "TextureCoordinate");
    // A recognisable value, so a failed Get that cleared or partly filled its target would show.
    VtArray<GfVec2f> untouched{GfVec2f(9.0f, 9.0f)};
    EXPECT_FALSE(m.GetAttribute(TfToken("primvars:sth")).Get(&untouched));
    EXPECT_FALSE(m.GetAttribute(TfToken("primvars:std")).Get(&untouched));
    ASSERT_EQ(untouched.size(), 1u);
    EXPECT_EQ(untouched[0], GfVec2f(9.0f, 9.0f));
    double d = 4.0;
    EXPECT_FALSE(m.GetAttribute(TfToken("f")).Get(&d));
    EXPECT_EQ(d, 4.0);
    // A missing name gives an attribute object that is not valid, and calling Get on it simply
    // returns false.
    EXPECT_FALSE(m.GetAttribute(TfToken("missing")).Get(&d));
    EXPECT_FALSE(m.GetAttribute(TfToken("missing")).IsDefined());
    EXPECT_FALSE(m.GetAttribute(TfToken("missing")).IsValid());
    // Asking for a name as the wrong kind of property gives an invalid object; GetProperty takes
    // either kind.
    EXPECT_FALSE(m.GetRelationship(TfToken("f")).IsValid());
    EXPECT_TRUE(m.GetProperty(TfToken("f")).IsValid());
    EXPECT_TRUE(m.GetAttribute(TfToken("f")).GetPrim().IsValid());
}

// Floating-point scalars, vectors, quaternions and arrays of equal length are blended; other types
// hold the earlier sample until the next one is reached.
TEST(UsdValueResolution, SamplesInterpolateByTypeAndHoldOtherwise)
{
    test::StageFiles files;
    UsdStageRefPtr const stage = files.open("samples.usda", R"(
def Xform "P" {
    int i.timeSamples = { 0: 1, 10: 3 }
    float3 v.timeSamples = { 0: (0, 0, 0), 10: (10, 20, 30) }
    float[] arr.timeSamples = { 0: [0, 1], 10: [10, 11] }
    float[] ragged.timeSamples = { 0: [0], 10: [10, 11] }
    quatf q.timeSamples = { 0: (1, 0, 0, 0), 10: (0, 0, 0, 1) }
    token t.timeSamples = { 0: "a", 10: "b" }
}
)");
    ASSERT_TRUE(stage);
    UsdPrim const p = stage->GetPrimAtPath(SdfPath("/P"));
    int i = 0;
    ASSERT_TRUE(p.GetAttribute(TfToken("i")).Get(&i, UsdTimeCode(5.0)));
    // Blending would give 2 at the midpoint of 1 and 3; an int holds its earlier sample, 1.
    EXPECT_EQ(i, 1);
    GfVec3f v;
    ASSERT_TRUE(p.GetAttribute(TfToken("v")).Get(&v, UsdTimeCode(5.0)));
    EXPECT_NEAR(v[1], 10.0f, 1e-6f);
    VtArray<float> arr;
    ASSERT_TRUE(p.GetAttribute(TfToken("arr")).Get(&arr, UsdTimeCode(5.0)));
    // Arrays blend element by element: halfway between 1 and 11 is 6.
    EXPECT_NEAR(arr[1], 6.0f, 1e-6f);
    ASSERT_TRUE(p.GetAttribute(TfToken("ragged")).Get(&arr, UsdTimeCode(5.0)));
    // The two samples differ in length and cannot be paired up, so the earlier one is held. arr
    // had two elements from the read before, so a size of 1 also shows it was replaced.
    EXPECT_EQ(arr.size(), 1u);
    GfQuatf q;
    ASSERT_TRUE(p.GetAttribute(TfToken("q")).Get(&q, UsdTimeCode(5.0)));
    // Halfway along the arc from identity to a half turn about z.
    EXPECT_NEAR(q.GetReal(), std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(q.GetImaginary()[2], std::sqrt(0.5f), 1e-5f);
    TfToken t;
    // Time 9 is far closer to the second sample, which shows that a token holds the earlier one
    // and does not snap to the nearest.
    ASSERT_TRUE(p.GetAttribute(TfToken("t")).Get(&t, UsdTimeCode(9.0)));
    EXPECT_EQ(t, "a");
    std::vector<double> times;
    ASSERT_TRUE(p.GetAttribute(TfToken("i")).GetTimeSamples(&times));
    EXPECT_EQ(times, (std::vector<double>{0.0, 10.0}));
    EXPECT_TRUE(p.GetAttribute(TfToken("i")).ValueMightBeTimeVarying());
}

// The root layer and weak.usda are in different directories, so "./tex.png" finds the file only
// when it is taken relative to sub/, where it was authored.
TEST(UsdValueResolution, AssetPathsResolveAgainstTheLayerThatAuthoredThem)
{
    test::StageFiles files;
    // Only this file is created; none.png is not, so the second list entry has nothing to resolve
    // to.
    test::writeText(files.path("sub/tex.png"), "png");
    files.write("sub/weak.usda", "def Xform \"P\" { asset tex = @./tex.png@\n asset[] list = [@./tex.png@, @./none.png@] }\n");
    UsdStageRefPtr const stage = files.open("root.usda", "(\n    subLayers = [@./sub/weak.usda@]\n)\n");
    ASSERT_TRUE(stage);
    UsdPrim const p = stage->GetPrimAtPath(SdfPath("/P"));
    SdfAssetPath asset;
    ASSERT_TRUE(p.GetAttribute(TfToken("tex")).Get(&asset));
    EXPECT_EQ(asset.GetAssetPath(), "./tex.png");
    EXPECT_EQ(asset.GetResolvedPath(), files.path("sub/tex.png"));
    VtArray<SdfAssetPath> list;
    ASSERT_TRUE(p.GetAttribute(TfToken("list")).Get(&list));
    // An asset that cannot be found keeps its place in the array, so indexes still match what was
    // authored.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].GetResolvedPath(), files.path("sub/tex.png"));
    EXPECT_EQ(list[1].GetResolvedPath(), "");
}

// Lists of targets merge across layers by their edit operations, while metadata composes one field
// at a time.
TEST(UsdValueResolution, TargetsConnectionsAndMetadataComposeAcrossLayers)
{
    test::StageFiles files;
    UsdStageRefPtr const stage = twoLayers(
        files, "prepend rel r = </B>\n float[] primvars:c ( interpolation = \"vertex\" )",
        "rel r = [</A>, </B>]\n rel fwd = </P.r>\n float inputs:x.connect = </Mat/S.outputs:out>\n"
        " float[] primvars:c ( interpolation = \"constant\"\n elementSize = 2 )");
    ASSERT_TRUE(stage);
    UsdPrim const p = stage->GetPrimAtPath(SdfPath("/P"));
    SdfPathVector targets;
    ASSERT_TRUE(p.GetRelationship(TfToken("r")).GetTargets(&targets));
    // The weak layer lists A, B and the strong one prepends B. B moves to the front and is not
    // listed twice, giving B, A.
    EXPECT_EQ(targets, (SdfPathVector{SdfPath("/B"), SdfPath("/A")}));
    // fwd points at the relationship /P.r, not at a prim. Forwarding follows it and returns the
    // targets r ends at, in the composed order.
    ASSERT_TRUE(p.GetRelationship(TfToken("fwd")).GetForwardedTargets(&targets));
    EXPECT_EQ(targets, (SdfPathVector{SdfPath("/B"), SdfPath("/A")}));
    EXPECT_TRUE(p.HasRelationship(TfToken("r")));
    EXPECT_FALSE(p.HasAttribute(TfToken("r")));
    SdfPathVector sources;
    ASSERT_TRUE(p.GetAttribute(TfToken("inputs:x")).GetConnections(&sources));
    EXPECT_EQ(sources, (SdfPathVector{SdfPath("/Mat/S.outputs:out")}));
    UsdAttribute const c = p.GetAttribute(TfToken("primvars:c"));
    TfToken interpolation;
    // The strong layer sets interpolation only, so "vertex" wins there while elementSize still
    // comes through from the weak layer.
    ASSERT_TRUE(c.GetMetadata(TfToken("interpolation"), &interpolation));
    EXPECT_EQ(interpolation, "vertex");
    int elementSize = 0;
    ASSERT_TRUE(c.GetMetadata(TfToken("elementSize"), &elementSize));
    EXPECT_EQ(elementSize, 2);
    EXPECT_EQ(c.GetBaseName(), "c");
    EXPECT_EQ(c.GetNamespace(), "primvars");
}

// The budget is a limit per stage, given to Open in bytes. The big array needs 200000 * 4 = 800000
// bytes against a budget of 65536, so its read fails.
TEST(UsdValueResolution, PastTheDecodeBudgetAGetFailsWithOneError)
{
    test::StageFiles files;
    tq::usd::test::CrateWriter writer;
    writer.addPrim("/P", "Xform");
    writer.addAttribute("/P", "big", "float[]", std::vector<float>(200000, 1.0f));
    writer.addAttribute("/P", "small", "float", 2.0f);
    std::string const path = files.path("big.usdc");
    // The stream is a temporary, closed and flushed at the end of this statement, so the file is
    // complete before it is opened.
    std::ofstream(path, std::ios::binary) << writer.write();
    {
        // With the default budget the same file reads in full, so the later failure is due to the
        // budget and not to the data. The block closes this stage before the second one opens.
        UsdStageRefPtr const stage = UsdStage::Open(path);
        ASSERT_TRUE(stage);
        VtArray<float> big;
        EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/P")).GetAttribute(TfToken("big")).Get(&big));
        EXPECT_EQ(big.size(), 200000u);
    }
    // Created after the first stage is done, so it counts only what the limited one posts.
    test::DiagnosticsRecorder recorder;
    UsdStageRefPtr const stage = UsdStage::Open(path, UsdStage::LoadAll, 64 * 1024);
    ASSERT_TRUE(stage);
    UsdPrim const p = stage->GetPrimAtPath(SdfPath("/P"));
    VtArray<float> big;
    EXPECT_FALSE(p.GetAttribute(TfToken("big")).Get(&big));
    EXPECT_EQ(recorder.errorCount(), 1u);
    // A refused read does not spoil the stage: a small value that fits the budget can still be
    // read afterwards.
    float small = 0.0f;
    EXPECT_TRUE(p.GetAttribute(TfToken("small")).Get(&small));
    EXPECT_EQ(small, 2.0f);
}

} // namespace
} // namespace tq::usd
