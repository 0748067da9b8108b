// One shader input read as the network translation reads it: its own value,
// whether it is authored, and the node its source became.

#include "tests/usd/shading/shading_test_support.h"

#include "core/math/tq_math_color.h"
#include "core/math/tq_math_vec.h"

namespace usd_shading_test {
namespace {

// The probe is a coordinate reader, so the search of its material, which an
// interface connection starts, finds no node in it; the texture and the
// unsupported shader live outside the material for the same reason.
constexpr char kNetwork[] = R"(
def Material "Mat"
{
    color3f inputs:tint = (0.25, 0.5, 1)
    def Shader "Probe"
    {
        uniform token info:id = "UsdPrimvarReader_float2"
        color3f inputs:diffuseColor = (0.5, 0.25, 1)
        color3f inputs:diffuseColor.connect = </Lib/Tex.outputs:rgb>
        color3f inputs:emissiveColor.connect = </Mat.inputs:tint>
        float inputs:roughness = 0.25
        float inputs:roughness.connect = </Lib/Odd.outputs:level>
        float inputs:metallic.connect = </Lib/Odd.outputs:value>
        float quelt:opacity = 0.5
        color3f inputs:mismatch = (1, 1, 1)
        int inputs:count = 3
        token inputs:wrapS = "clamp"
        asset inputs:file = @missing.png@
    }
}
def Scope "Lib"
{
    def Shader "Tex"
    {
        uniform token info:id = "UsdUVTexture"
        float3 outputs:rgb
    }
    def Shader "Odd"
    {
        uniform token info:id = "ND_image_color3"
        float inputs:value = 0.625
        float outputs:level
        float outputs:value
    }
}
)";

// Opens the network above for each test, so that the paths under /Mat and /Lib can be read. In
// read() the last argument works both ways: it brings the default in and carries the resulting
// value out, while the returned record describes the source.
class ReadConnectionTest : public ShadingTest {
protected:
    void SetUp() override
    {
        ShadingTest::SetUp();
        open(kNetwork);
    }
};

// Checks only the record; the callers compare the value themselves. An empty source name with the
// type Invalid means that no connection was found. Whether the input is authored is a separate
// question, so it can be true without a source or a node.
void expectRecord(NodeConnection const& r, bool hasNode, char const* source, UsdShadeAttributeType type,
                  bool authored)
{
    EXPECT_EQ(static_cast<bool>(r.node), hasNode);
    EXPECT_STREQ(r.sourceName.buf(), source);
    EXPECT_EQ(r.sourceType, type);
    EXPECT_EQ(r.authored, authored);
}

TEST_F(ReadConnectionTest, ColourSourcesGiveANodeOrHandTheirValueOn)
{
    {
        SCOPED_TRACE("texture source: the input keeps its own value");
        // The starting numbers differ from the authored ones, so each channel shows that it was
        // written. The input has no alpha, and the 0.5 given here is replaced by 1.
        tq::math::Rgbad value{0.1, 0.1, 0.1, 0.5};
        NodeConnection const r = read("/Mat/Probe", "diffuseColor", value);
        expectRecord(r, true, "rgb", UsdShadeAttributeType::Output, true);
        // The source lies outside the material, yet its node is still named after the full path,
        // /Lib/Tex.
        EXPECT_EQ(r.node, node("__Lib_Tex"));
        EXPECT_EQ(r.node.type(), String("fileTexture"));
        EXPECT_DOUBLE_EQ(value[0], 0.5);
        EXPECT_DOUBLE_EQ(value[1], 0.25);
        EXPECT_DOUBLE_EQ(value[2], 1.0);
        EXPECT_DOUBLE_EQ(value[3], 1.0);
    }
    {
        SCOPED_TRACE("interface input of the material");
        tq::math::Rgbad value{0.0, 0.0, 0.0, 1.0};
        // A source on the material's interface is an input and not a shader output, so there is no
        // node. Its constant tint is handed on as the value; the probe has none of its own here.
        NodeConnection const r = read("/Mat/Probe", "emissiveColor", value);
        expectRecord(r, false, "tint", UsdShadeAttributeType::Input, true);
        EXPECT_DOUBLE_EQ(value[0], 0.25);
        EXPECT_DOUBLE_EQ(value[1], 0.5);
        EXPECT_DOUBLE_EQ(value[2], 1.0);
    }
}

TEST_F(ReadConnectionTest, UnsupportedSourcesHandOnOnlyASameNamedInput)
{
    // The source shader has an output called level but no input of that name, so the probe's own
    // 0.25 remains.
    float level = 0.0f;
    expectRecord(read("/Mat/Probe", "roughness", level), false, "level", UsdShadeAttributeType::Output, true);
    EXPECT_EQ(level, 0.25f);
    // Here the output is called value and the shader also has an input of that name. Its 0.625 is
    // taken, although the shader itself gives no node.
    float metallic = 0.0f;
    expectRecord(read("/Mat/Probe", "metallic", metallic), false, "value", UsdShadeAttributeType::Output, true);
    EXPECT_EQ(metallic, 0.625f);
}

TEST_F(ReadConnectionTest, PlainAttributesAndMissingInputsKeepTheDefault)
{
    // Authored as a plain attribute: counted as authored, but the value and
    // the connection are looked up as the shading input only.
    float opacity = 1.0f;
    expectRecord(read("/Mat/Probe", "quelt:opacity", opacity), false, "", UsdShadeAttributeType::Invalid, true);
    EXPECT_EQ(opacity, 1.0f);

    // A colour cannot be read into a float. The input still counts as authored, but the default of
    // 0.75 is left untouched instead of being converted.
    float mismatch = 0.75f;
    expectRecord(read("/Mat/Probe", "mismatch", mismatch), false, "", UsdShadeAttributeType::Invalid, true);
    EXPECT_EQ(mismatch, 0.75f);

    // Even an unauthored input sends its default through single precision: 0.1 comes back as
    // 0.10000000149011612. A comparison with the double 0.1 would fail.
    tq::math::Vec3d normal{0.1, 0.2, 0.3};
    expectRecord(read("/Mat/Probe", "normal", normal), false, "", UsdShadeAttributeType::Invalid, false);
    EXPECT_EQ(normal[0], 0.10000000149011612);
    EXPECT_EQ(normal[1], 0.20000000298023224);
    EXPECT_EQ(normal[2], 0.30000001192092896);

    // Colours take the same path through floats, and the alpha is set to 1 even when nothing was
    // read, so the 0 given here does not survive.
    tq::math::Rgbad colour{0.18, 0.18, 0.18, 0.0};
    expectRecord(read("/Mat/Probe", "specularColor", colour), false, "", UsdShadeAttributeType::Invalid, false);
    EXPECT_EQ(colour[0], 0.18000000715255737);
    EXPECT_EQ(colour[3], 1.0);
}

TEST_F(ReadConnectionTest, IntTokenAndAssetMembersReadTheirOwnTypes)
{
    // The type of the variable passed in decides how the attribute is read. Each kind is tried
    // with an input that is present, and int and token also with one that is absent and must keep
    // its default.
    int count = -1;
    EXPECT_TRUE(read("/Mat/Probe", "count", count).authored);
    EXPECT_EQ(count, 3);
    int absent = 7;
    read("/Mat/Probe", "absent", absent);
    EXPECT_EQ(absent, 7);

    TfToken wrap("useMetadata");
    read("/Mat/Probe", "wrapS", wrap);
    EXPECT_EQ(wrap, "clamp");
    TfToken unread("auto");
    read("/Mat/Probe", "sourceColorSpace", unread);
    EXPECT_EQ(unread, "auto");

    SdfAssetPath file;
    EXPECT_TRUE(read("/Mat/Probe", "file", file).authored);
    EXPECT_EQ(file.GetAssetPath(), "missing.png");
    // The authored path is kept as written, but with no such file the resolved path is empty. A
    // caller can tell a missing file from an unset one by comparing the two.
    EXPECT_EQ(file.GetResolvedPath(), "");
}

} // namespace
} // namespace usd_shading_test
