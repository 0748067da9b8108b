// Shader inputs read as plain values: what an authored input gives, and
// which inputs leave the caller's fallback standing.

#include "core/math/tq_math_color.h"
#include "core/math/tq_math_vec.h"
#include "tests/usd/sdk/usd/usd_stage_files.h"
#include "usd/shader_reads.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

namespace tq::quelt_sdk {
namespace {

using namespace tq::usd;
using Rgba = math::RgbaT<double>;
using V2 = math::VecT<2, double>;
using V3 = math::VecT<3, double>;
using V4 = math::VecT<4, double>;

// The numbers authored here, such as 0.125 and -2.5, are exact in single precision, so the tests
// can compare with ==. The time samples are listed with 2 before 1, so that taking the first one
// written is not mistaken for taking the earliest.
constexpr char kShader[] = R"(
def Shader "S"
{
    float2 inputs:st = (0.5, -2.5)
    float3 inputs:v3 = (0.5, -1, 2)
    float4 inputs:v4 = (1.5, -2, 0.25, 3)
    int inputs:count = 1
    token inputs:wrap = ""
    asset inputs:file = @textures/wood.png@
    color3f inputs:tint = (0.25, 0.5, 0.75)
    float inputs:rough = 0.125
    float inputs:animated.timeSamples = { 2: 0.75, 1: 0.25 }
    float inputs:declared
    float3 inputs:linked.connect = </Other.outputs:rgb>
    string inputs:wrongType = "text"
    float plain = 3
}
def Shader "Other"
{
    float3 outputs:rgb
}
)";

// Opens the shader anew for each test. Members are destroyed in reverse order, so the connectable
// goes before the stage reference and that before the files.
class ShaderInputValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        stage = files.open("shader.usda", kShader);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // stage and the connectable without checking them again.
        ASSERT_TRUE(stage);
        api = UsdShadeConnectableAPI(stage->GetPrimAtPath(SdfPath("/S")));
        ASSERT_TRUE(api);
    }

    usd::test::StageFiles files;
    UsdStageRefPtr stage;
    UsdShadeConnectableAPI api;
    UsdTimeCode const time = UsdTimeCode::EarliestTime();
};

// Compares exactly, with no tolerance, so a change of precision shows. The expected list sets how
// many components are looked at, which lets one helper serve vectors of two, three and four and
// colours.
template <class V>
void expectComponents(V const& v, std::initializer_list<double> expected, char const* what)
{
    std::size_t i = 0;
    for (double e : expected) {
        EXPECT_EQ(v[i], e) << what << " component " << i;
        ++i;
    }
}

TEST_F(ShaderInputValues, AuthoredInputsComeBackExactly)
{
    // Fallbacks that differ from every authored value, so a returned fallback shows.
    expectComponents(readConnectedValue(api, time, String("st"), V2{9, 9}), {0.5, -2.5}, "st");
    expectComponents(readConnectedValue(api, time, String("v3"), V3{9, 9, 9}), {0.5, -1, 2}, "v3");
    expectComponents(readConnectedValue(api, time, String("v4"), V4{9, 9, 9, 9}), {1.5, -2, 0.25, 3}, "v4");
    // The authored colour has three components. The fourth comes back as 1, not as the 0.5 in the
    // fallback's alpha.
    expectComponents(readConnectedValue(api, time, String("tint"), Rgba{9, 9, 9, 0.5}), {0.25, 0.5, 0.75, 1.0},
                     "tint");
    // The fallback's type says what is read: an int here, a float on the next line, then a token.
    EXPECT_EQ(readConnectedValue(api, time, String("count"), 7), 1);
    EXPECT_EQ(readConnectedValue(api, time, String("rough"), 9.0f), 0.125f);
    // An authored empty token counts as a value, so "repeat" must not replace it.
    EXPECT_TRUE(readConnectedValue(api, time, String("wrap"), TfToken("repeat")).IsEmpty());
    // Here the name comes before the time, the reverse of readConnectedValue.
    GfVec3f const tint = readShadeInput(api, String("tint"), time, GfVec3f(9.0f));
    EXPECT_EQ(tint, GfVec3f(0.25f, 0.5f, 0.75f));

    // The asset path comes back as the layer resolves it, both strings together.
    SdfAssetPath authored;
    // A direct read of the attribute supplies the expected resolved path, which the test does not
    // spell out.
    ASSERT_TRUE(api.GetInput(TfToken("file")).GetAttr().Get(&authored, time));
    SdfAssetPath const read = readConnectedValue(api, time, String("file"), SdfAssetPath("x", "y"));
    EXPECT_EQ(read.GetAssetPath(), "textures/wood.png");
    EXPECT_EQ(read.GetAssetPath(), authored.GetAssetPath());
    EXPECT_EQ(read.GetResolvedPath(), authored.GetResolvedPath());

    // Time samples resolve at the time handed in: the earliest gives the first sample.
    EXPECT_EQ(readConnectedValue(api, time, String("animated"), 9.0f), 0.25f);
    // A second time shows that the argument is really used: sample 2 holds 0.75, sample 1 held
    // 0.25.
    EXPECT_EQ(readConnectedValue(api, UsdTimeCode(2.0), String("animated"), 9.0f), 0.75f);
}

// The names fail for different reasons: no such attribute, declared without a value, connected but
// without a value of its own, or holding a string. Each name is asked for as several types, and
// the fallback must come back for all of them.
TEST_F(ShaderInputValues, UnreadableInputsGiveTheFallback)
{
    // "plain" exists but is not an input; "inputs:rough" asks for "inputs:inputs:rough".
    float const nanWithPayload = std::bit_cast<float>(std::uint32_t{0x7fc01234});
    // The two strings differ, so losing the resolved path or filling it from the asset path would
    // show.
    SdfAssetPath const asset("tex.png", "/elsewhere/tex.png");
    for (char const* name : {"missing", "declared", "linked", "wrongType", "plain", "inputs:rough", ""}) {
        SCOPED_TRACE(name);
        String const n(name);
        // Bits are compared because a NaN never equals itself, and the low bits 0x1234 show that
        // this very NaN came back.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(readConnectedValue(api, time, n, nanWithPayload)), 0x7fc01234u);
        // -0.0f == 0.0f holds, so only the sign bit, 0x80000000, can tell whether the zero kept
        // its sign.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(readConnectedValue(api, time, n, -0.0f)), 0x80000000u);
        EXPECT_EQ(readConnectedValue(api, time, n, std::numeric_limits<int>::min()), std::numeric_limits<int>::min());
        EXPECT_EQ(readConnectedValue(api, time, n, TfToken("clamp")), TfToken("clamp"));
        SdfAssetPath const assetBack = readConnectedValue(api, time, n, asset);
        EXPECT_EQ(assetBack.GetAssetPath(), "tex.png");
        EXPECT_EQ(assetBack.GetResolvedPath(), "/elsewhere/tex.png");
        // 3e38 lies just below the largest float, about 3.4e38, so it must stay finite.
        GfVec3f const v = readShadeInput(api, n, time, GfVec3f(0.1f, -0.0f, 3e38f));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(v[0]), std::bit_cast<std::uint32_t>(0.1f));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(v[1]), 0x80000000u);
        EXPECT_EQ(v[2], 3e38f);

        // Double fallbacks come back through single precision; alpha is always 1.
        expectComponents(readConnectedValue(api, time, n, Rgba{0.1, 0.2, 0.3, 0.5}),
                         {0.10000000149011612, 0.20000000298023224, 0.30000001192092896, 1.0}, "colour");
        expectComponents(readConnectedValue(api, time, n, V3{0.1, 0.2, 0.3}),
                         {0.10000000149011612, 0.20000000298023224, 0.30000001192092896}, "vec3");
        expectComponents(readConnectedValue(api, time, n, V2{0.1, 0.2}), {0.10000000149011612, 0.20000000298023224},
                         "vec2");
        // These components are exact in single precision, so the round trip leaves them unchanged,
        // unlike the 0.1 above.
        expectComponents(readConnectedValue(api, time, n, V4{0, 1, 0.5, -2}), {0, 1, 0.5, -2}, "vec4");
        expectComponents(readConnectedValue(api, time, n, V3{0, 0, 1}), {0, 0, 1}, "exact vec3");
    }
}

TEST(ShaderInputValuesNoPrim, AnInvalidConnectableGivesTheFallback)
{
    UsdShadeConnectableAPI none;
    UsdTimeCode const time = UsdTimeCode::EarliestTime();
    EXPECT_EQ(readConnectedValue(none, time, String("x"), 0.5f), 0.5f);
    // Alpha goes in as 0 and comes out as 1: the rule for colours holds even when there is no prim
    // to read.
    expectComponents(readConnectedValue(none, time, String("x"), Rgba{0, 0.5, 1, 0}), {0, 0.5, 1, 1}, "colour");
}

} // namespace
} // namespace tq::quelt_sdk
