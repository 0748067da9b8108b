// "UsdUVTexture" shaders as file textures, normal maps and bump maps, with
// their colour space, green flip, border colour and coordinates.

#include "tests/usd/shading/shading_test_support.h"

#include "usd/shading_texture.h"

namespace usd_shading_test {
namespace {

// Translates UsdUVTexture shaders from small material texts and checks the nodes, values, links
// and log lines that result. Three fixtures, each with its own text, write stub image files and
// open the material, leaving the translation to the tests. A test either calls translate with a
// shader and the name of the consuming input, or calls read on a surface input, which also brings
// in scale and bias. Nodes are looked up by ids made from the shader path: /Mat/Clamp becomes
// __Mat_Clamp, and a uv node made just for it adds _xf.
constexpr char kTextures[] = R"(
def Material "Mat"
{
    def Shader "Plain"
    {
        uniform token info:id = "UsdUVTexture"
        asset inputs:file = @oak.png@
    }
    def Shader "DxNormal"
    {
        uniform token info:id = "UsdUVTexture"
        asset inputs:file = @rock_normal_dx.png@
    }
    def Shader "GlNormal"
    {
        uniform token info:id = "UsdUVTexture"
        asset inputs:file = @opengl/rock_dx.png@
    }
    def Shader "Raw"
    {
        uniform token info:id = "UsdUVTexture"
        token inputs:sourceColorSpace = "raw"
    }
    def Shader "RawCaps"
    {
        uniform token info:id = "UsdUVTexture"
        token inputs:sourceColorSpace = "RAW"
    }
    def Shader "Srgb"
    {
        uniform token info:id = "UsdUVTexture"
        token inputs:sourceColorSpace = "sRGB"
    }
    def Shader "Strict"
    {
        uniform token info:id = "UsdUVTexture"
        bool quelt:strictAlpha = 0
    }
    def Shader "StrictInput"
    {
        uniform token info:id = "UsdUVTexture"
        bool inputs:quelt:strictAlpha = 0
    }
    def Shader "Clamp"
    {
        uniform token info:id = "UsdUVTexture"
        token inputs:wrapS = "clamp"
        token inputs:wrapT = "clamp"
    }
    def Shader "Mirror"
    {
        uniform token info:id = "UsdUVTexture"
        token inputs:wrapS = "mirror"
        token inputs:wrapT = "mirror"
    }
    def Shader "MirrorRepeat"
    {
        uniform token info:id = "UsdUVTexture"
        token inputs:wrapS = "mirror"
        token inputs:wrapT = "repeat"
    }
    def Shader "IdentityClamp"
    {
        uniform token info:id = "UsdUVTexture"
        token inputs:wrapS = "clamp"
        token inputs:wrapT = "clamp"
        float2 inputs:st.connect = </Mat/Identity.outputs:result>
    }
    def Shader "Moved"
    {
        uniform token info:id = "UsdUVTexture"
        float2 inputs:st.connect = </Mat/Shift.outputs:result>
    }
    def Shader "Identity"
    {
        uniform token info:id = "UsdTransform2d"
        float2 inputs:in.connect = </Mat/St.outputs:result>
    }
    def Shader "Shift"
    {
        uniform token info:id = "UsdTransform2d"
        float2 inputs:translation = (0.5, 0)
    }
    def Shader "St"
    {
        uniform token info:id = "UsdPrimvarReader_float2"
    }
    def Shader "Border"
    {
        uniform token info:id = "UsdUVTexture"
        float4 inputs:fallback = (0.1, 0.2, 0.3, 0.4)
    }
    def Shader "BorderLinked"
    {
        uniform token info:id = "UsdUVTexture"
        float4 inputs:fallback = (0.5, 0.5, 0.5, 1)
        float4 inputs:fallback.connect = </Mat/Plain.outputs:r>
    }
    def Shader "Missing"
    {
        uniform token info:id = "UsdUVTexture"
        asset inputs:file = @gone.png@
    }
}
)";

class ShadingTextureTest : public ShadingTest {
protected:
    void SetUp() override
    {
        ShadingTest::SetUp();
        // The stubs are empty because the tests check paths, names and settings, not pixels.
        // gone.png is not among them, which is what makes the shader Missing warn.
        for (char const* file : {"oak.png", "rock_normal_dx.png", "opengl/rock_dx.png"})
            files.write(file, "");
        open(kTextures);
    }
};

TEST_F(ShadingTextureTest, TheConsumingInputChoosesTheNodeType)
{
    struct Case {
        char const* shader;
        char const* input;
        char const* type;
        double strength; // 0: left at the type's default
        char const* interpolation;
        int flipGreen; // -1: not a normal map
    };
    // The match on the input name is case-sensitive: "Normal" gives a plain file texture and
    // "normal" a normal map. DxNormal is translated through both in a row, so the type has to
    // follow the current input and not an earlier result. GlNormal ends in _dx, yet its opengl
    // folder keeps the green channel unflipped.
    Case const cases[] = {
        {"/Mat/Plain", "diffuseColor", "fileTexture", 0.0, "none", -1},
        {"/Mat/Plain", "", "fileTexture", 0.0, "none", -1},
        {"/Mat/DxNormal", "Normal", "fileTexture", 0.0, "none", -1},
        {"/Mat/DxNormal", "normal", "normalMap", 1.0, "bicubic", 1},
        {"/Mat/GlNormal", "normal", "normalMap", 1.0, "bicubic", 0},
        {"/Mat/Raw", "displacement", "bumpMap", 0.5, "bicubic", -1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.shader) + " via '" + c.input + "'");
        Node texture = translate(c.shader, c.input);
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture.type(), String(c.type));
        EXPECT_EQ(text(texture[String("interpolation")]), c.interpolation);
        // Zero marks a row whose type is not checked for a strength, so no row can use it to
        // expect a strength of zero.
        if (c.strength != 0.0) {
            EXPECT_DOUBLE_EQ(texture[String("strength")].asReal(), c.strength);
        }
        if (c.flipGreen >= 0) {
            EXPECT_EQ(texture[String("flipGreen")].asBool(), c.flipGreen == 1);
        }
    }
}

TEST_F(ShadingTextureTest, GreenFlipFollowsTheNamingOfThePath)
{
    struct Case {
        char const* path;
        bool flip;
    };
    // A path without a hint, even an empty one, flips. In these rows "gl" anywhere in the path
    // turns the flip off, also inside "glass", and a plain _dx does not bring it back. "normaldx"
    // in any case and a DirectX folder do win over "gl", as in /t/gl/rock_normaldx.png.
    Case const cases[] = {
        {"/t/rock_normal.png", true},      {"/t/rock_normal_GL.png", false}, {"/t/rock_normalGL.png", false},
        {"/t/rock_normal_dx.png", true},   {"/t/rock_NormalDX.png", true},   {"/t/opengl/rock_dx.png", false},
        {"/t/glass/rock_normal.png", false}, {"/t/DirectX/rock_gl.png", true}, {"/t/normalgl_dx.png", false},
        {"/t/gl/rock_normaldx.png", true}, {"", true},
    };
    for (Case const& c : cases)
        EXPECT_EQ(tq::quelt_sdk::normalMapFlipsGreen(String(c.path)), c.flip) << c.path;
}

TEST_F(ShadingTextureTest, ColourSpaceAndStrictAlpha)
{
    struct Case {
        char const* shader;
        char const* colorSpace;
        bool strictAlpha;
    };
    // The token "raw" is renamed to "linear", but the comparison is exact, so "RAW" passes through
    // as written. Without a token the node says "auto". Strict alpha is on unless
    // quelt:strictAlpha turns it off.
    Case const cases[] = {
        {"/Mat/Raw", "linear", true},         {"/Mat/RawCaps", "RAW", true}, {"/Mat/Plain", "auto", true},
        {"/Mat/Srgb", "sRGB", true},          {"/Mat/Strict", "auto", false},
        // Behind "inputs:" the switch is not looked for.
        {"/Mat/StrictInput", "auto", true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.shader);
        Node texture = translate(c.shader, "diffuseColor");
        EXPECT_EQ(text(texture[String("colorSpace")]), c.colorSpace);
        EXPECT_EQ(texture[String("strictAlpha")].asBool(), c.strictAlpha);
    }
}

TEST_F(ShadingTextureTest, WrapModesAndTransformsChooseTheUvNode)
{
    struct Case {
        char const* shader;
        char const* uvNode; // "" for none
        bool wrap[2];
        bool mirror[2];
    };
    // Clamp or mirror on both axes needs a uv node even without a transform, and mirror paired
    // with repeat gets none. The identity transform yields no node to carry the clamp, so
    // IdentityClamp gets an _xf node of its own. Moved has a real transform, and its texture links
    // straight to that transform's node.
    Case const cases[] = {
        {"/Mat/Clamp", "__Mat_Clamp_xf", {false, false}, {false, false}},
        {"/Mat/Mirror", "__Mat_Mirror_xf", {false, false}, {true, true}},
        {"/Mat/MirrorRepeat", "", {}, {}},
        {"/Mat/Plain", "", {}, {}},
        {"/Mat/IdentityClamp", "__Mat_IdentityClamp_xf", {false, false}, {false, false}},
        {"/Mat/Moved", "__Mat_Shift", {false, false}, {false, false}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.shader);
        Node texture = translate(c.shader, "diffuseColor");
        ASSERT_TRUE(texture);
        // An empty name means the texture must have no uv link; the wrap and mirror columns of
        // such a row are not read.
        if (!*c.uvNode) {
            EXPECT_EQ(linkOf(texture[String("uvCoord")]), "");
            continue;
        }
        EXPECT_EQ(linkOf(texture[String("uvCoord")]), std::string(c.uvNode) + ".outUV");
        Node uv = node(c.uvNode);
        ASSERT_TRUE(uv);
        EXPECT_EQ(uv.type(), String("texform"));
        EXPECT_EQ(uv[String("wrapU")].asBool(), c.wrap[0]);
        EXPECT_EQ(uv[String("wrapV")].asBool(), c.wrap[1]);
        EXPECT_EQ(uv[String("mirrorU")].asBool(), c.mirror[0]);
        EXPECT_EQ(uv[String("mirrorV")].asBool(), c.mirror[1]);
    }
    // An unlinked uv input does not prove that no node was made, so the two ids that must not
    // exist are looked up directly.
    EXPECT_FALSE(node("__Mat_MirrorRepeat_xf"));
    EXPECT_FALSE(node("__Mat_Identity"));
}

TEST_F(ShadingTextureTest, BorderColourTakesTheFallbackAndItsSource)
{
    Node border = translate("/Mat/Border", "diffuseColor");
    tq::math::Rgbad const colour = border[String("borderColor")].asRgba();
    // The fallback is authored in single precision and stored as double, so the expected value is
    // the widened float. 0.1f widens to about 0.1000000015, and an exact comparison with the
    // double 0.1 would fail.
    EXPECT_EQ(colour[0], static_cast<double>(0.1f));
    EXPECT_EQ(colour[1], static_cast<double>(0.2f));
    EXPECT_EQ(colour[2], static_cast<double>(0.3f));
    EXPECT_EQ(colour[3], static_cast<double>(0.4f));
    EXPECT_EQ(linkOf(border[String("borderColor")]), "");

    Node linked = translate("/Mat/BorderLinked", "diffuseColor");
    // The link names the channel that was connected, outputs:r as outR, and the authored colour
    // stays on the input beneath the link.
    EXPECT_EQ(linkOf(linked[String("borderColor")]), "__Mat_Plain.outR");
    EXPECT_DOUBLE_EQ(linked[String("borderColor")].asRgba()[0], 0.5);
}

TEST_F(ShadingTextureTest, FilesGiveThePathAndDisplayNameAndAMissingOneWarnsOnce)
{
    Node plain = translate("/Mat/Plain", "diffuseColor");
    EXPECT_EQ(plain.displayName(), String("Mat (oak.png)"));
    // The path is split into three attributes: the name without extension, the extension with its
    // dot, and the folder without a trailing slash, which is why one is added before comparing.
    EXPECT_EQ(text(plain[String("file")]), "oak");
    EXPECT_EQ(text(plain[String("ext")]), ".png");
    EXPECT_EQ(text(plain[String("dir")]) + "/", files.path(""));

    Node none = translate("/Mat/Raw", "diffuseColor");
    EXPECT_EQ(none.displayName(), String("Mat ()"));
    EXPECT_EQ(text(none[String("file")]), "");
    // A texture with no file input is not a missing file: it leaves the name empty without a
    // warning.
    EXPECT_EQ(warnings("was not found"), 0u);

    // Translating the same shader twice must log one warning in total, so the count is taken after
    // both rounds. The message quotes the path as authored, not a resolved one.
    for (int round = 0; round < 2; ++round) {
        Node missing = translate("/Mat/Missing", "diffuseColor");
        EXPECT_EQ(missing.displayName(), String("Mat ()"));
    }
    EXPECT_EQ(warnings("USD: Texture file 'gone.png' of /Mat/Missing was not found."), 1u) << log.all();
}

// Tinted changes the colour and leaves alpha alone, while Faded does the reverse, so each can show
// that the untouched part bypasses the extra nodes. Bumps carries the usual normal decoding, 2 *
// texel - 1, which maps 0.5 to 0.
constexpr char kScaledTextures[] = R"(
def Material "Mat"
{
    def Shader "Surface"
    {
        uniform token info:id = "UsdPreviewSurface"
        color3f inputs:diffuseColor.connect = </Mat/Tinted.outputs:rgb>
        float inputs:opacity.connect = </Mat/Tinted.outputs:a>
        float inputs:roughness.connect = </Mat/Faded.outputs:r>
        float inputs:metallic.connect = </Mat/Faded.outputs:a>
        normal3f inputs:normal.connect = </Mat/Bumps.outputs:rgb>
    }
    def Shader "Tinted"
    {
        uniform token info:id = "UsdUVTexture"
        asset inputs:file = @oak.png@
        float4 inputs:scale = (2, 0.5, 0.25, 1)
        float4 inputs:bias = (0, 0.1, 0, 0)
    }
    def Shader "Faded"
    {
        uniform token info:id = "UsdUVTexture"
        asset inputs:file = @oak.png@
        float4 inputs:scale = (1, 1, 1, 0.5)
        float4 inputs:bias = (0, 0, 0, 0.25)
    }
    def Shader "Bumps"
    {
        uniform token info:id = "UsdUVTexture"
        asset inputs:file = @rock_normal_gl.png@
        float4 inputs:scale = (2, 2, 2, 1)
        float4 inputs:bias = (-1, -1, -1, 0)
    }
}
)";

class ScaledTextureTest : public ShadingTest {
protected:
    void SetUp() override
    {
        ShadingTest::SetUp();
        for (char const* file : {"oak.png", "rock_normal_gl.png"})
            files.write(file, "");
        open(kScaledTextures, "scaled.usda");
    }
};

// A colour's scale and bias become a blend over the texture, bias on top,
// then the scale, then the texel; the alpha stays the texture's own.
TEST_F(ScaledTextureTest, AColourScaleAndBiasBlendOverTheTexture)
{
    tq::math::Vec3d colour{};
    NodeConnection const tinted = read("/Mat/Surface", "diffuseColor", colour);
    ASSERT_TRUE(tinted.node);
    EXPECT_EQ(tinted.node.type(), String("colorBlend"));
    Input const layers = tinted.node[String("colors")];
    // Layer 0 is the top, so evaluation runs from layer 2 upwards. A green texel of 0.4 is
    // multiplied by 0.5 to 0.2, and adding the bias of 0.1 gives 0.3; swapping the upper two
    // layers would give 0.25.
    ASSERT_EQ(layers.inputCount(), 3u);
    EXPECT_EQ(text(layers[0ull][String("blendMode")]), "add");
    // The layer's alpha is 1 although the authored bias has 0 there: the fourth component belongs
    // to the alpha and is not part of the colour blend.
    EXPECT_EQ(layers[0ull][String("color")].asRgba(), (tq::math::Rgbad{0.0, static_cast<double>(0.1f), 0.0, 1.0}));
    EXPECT_EQ(text(layers[1ull][String("blendMode")]), "multiply");
    EXPECT_EQ(layers[1ull][String("color")].asRgba(), (tq::math::Rgbad{2.0, 0.5, 0.25, 1.0}));
    EXPECT_EQ(text(layers[2ull][String("blendMode")]), "normal");
    EXPECT_EQ(linkOf(layers[2ull][String("color")]), "__Mat_Tinted.outColor");
    EXPECT_EQ(node("__Mat_Tinted").type(), String("fileTexture"));

    float opacity = 1.0f;
    NodeConnection const alpha = read("/Mat/Surface", "opacity", opacity);
    // Alpha has scale 1 and bias 0 here, so the connection leads past the blend to the texture
    // itself. The second argument asks for the inverted output, which the texture offers as
    // outAlphaInv.
    Output const alphaOut = alpha.output(String("outAlpha"), false);
    ASSERT_TRUE(alphaOut);
    EXPECT_EQ(std::string(alphaOut.node().id().buf()) + "." + alphaOut.name().buf(), "__Mat_Tinted.outAlpha");
    EXPECT_EQ(alpha.output(String("outAlpha"), true).name(), String("outAlphaInv"));
}

// An alpha's scale and bias become two scalar operations on the texture's
// alpha; a colour they leave alone keeps the texture as its node.
TEST_F(ScaledTextureTest, AnAlphaScaleAndBiasAreArithmeticOnTheAlpha)
{
    float roughness = 0.0f;
    NodeConnection const red = read("/Mat/Surface", "roughness", roughness);
    ASSERT_TRUE(red.node);
    EXPECT_EQ(red.node.type(), String("fileTexture"));
    // The caller asks for outAverage, but the surface input is connected to outputs:r, and that
    // channel takes precedence over the requested name.
    EXPECT_EQ(red.output(String("outAverage"), false).name(), String("outR"));

    float metallic = 0.0f;
    NodeConnection const alpha = read("/Mat/Surface", "metallic", metallic);
    Output const out = alpha.output(String("outAlpha"), false);
    ASSERT_TRUE(out);
    // The operations are walked backwards from the result: the addition comes last and takes the
    // product as its valueA. An alpha of 0.6 becomes 0.3 after the scale and 0.55 after the bias.
    Node const plus = out.node();
    EXPECT_EQ(plus.type(), String("scalarOp"));
    EXPECT_EQ(text(plus[String("operation")]), "add");
    EXPECT_DOUBLE_EQ(plus[String("valueB")].asReal(), 0.25);
    Node const times = plus[String("valueA")].output().node();
    ASSERT_TRUE(times);
    EXPECT_EQ(text(times[String("operation")]), "multiply");
    EXPECT_DOUBLE_EQ(times[String("valueB")].asReal(), 0.5);
    EXPECT_EQ(linkOf(times[String("valueA")]), "__Mat_Faded.outAlpha");
    // No scaled twin for the inverse: nothing asks for it of a scaled alpha.
    EXPECT_FALSE(alpha.output(String("outAlpha"), true));
}

// A normal map's scale and bias are the decoding it does itself.
TEST_F(ScaledTextureTest, ANormalMapKeepsItsOwnDecoding)
{
    tq::math::Vec3d normal{};
    NodeConnection const bumps = read("/Mat/Surface", "normal", normal);
    ASSERT_TRUE(bumps.node);
    EXPECT_EQ(bumps.node.type(), String("normalMap"));
    // The count covers the whole scene, so a blend that was created but left unlinked would fail
    // here as well.
    EXPECT_EQ(count("colorBlend"), 0u);
    EXPECT_FALSE(bumps.alpha);
}

// Named has no scale or bias and serves as the baseline. In the other shaders the signs disagree
// with what the file name alone would give, or reverse a channel the name says nothing about, so a
// result taken from the name shows up as a failure.
constexpr char kNormalEncodings[] = R"(
def Material "Mat"
{
    def Shader "Named"
    {
        uniform token info:id = "UsdUVTexture"
        asset inputs:file = @rock_normal_dx.png@
    }
    def Shader "Encoded"
    {
        uniform token info:id = "UsdUVTexture"
        asset inputs:file = @rock_normal_dx.png@
        float4 inputs:scale = (2, 2, 2, 1)
        float4 inputs:bias = (-1, -1, -1, 0)
    }
    def Shader "BiasOnly"
    {
        uniform token info:id = "UsdUVTexture"
        asset inputs:file = @rock_normal.png@
        float4 inputs:bias = (-1, -1, -1, 0)
    }
    def Shader "ReversedX"
    {
        uniform token info:id = "UsdUVTexture"
        asset inputs:file = @rock_normal.png@
        float4 inputs:scale = (-2, 2, 2, 1)
        float4 inputs:bias = (1, -1, -1, 0)
    }
    def Shader "ReversedY"
    {
        uniform token info:id = "UsdUVTexture"
        asset inputs:file = @rock_normal_gl.png@
        float4 inputs:scale = (2, -2, 2, 1)
        float4 inputs:bias = (-1, 1, -1, 0)
    }
}
)";

class NormalEncodingTest : public ShadingTest {
protected:
    void SetUp() override
    {
        ShadingTest::SetUp();
        for (char const* file : {"rock_normal.png", "rock_normal_dx.png", "rock_normal_gl.png"})
            files.write(file, "");
        open(kNormalEncodings, "normals.usda");
    }
};

// An authored scale and bias are the normal's decoding and say which way
// each channel runs, whatever the file's name; left alone, the name decides.
TEST_F(NormalEncodingTest, AScaleAndBiasSayWhichWayTheChannelsRun)
{
    struct Case {
        char const* shader;
        bool flipRed;
        bool flipGreen;
    };
    // Encoded and BiasOnly would both flip green by name, but an authored scale or bias overrides
    // that, and a bias alone is enough. ReversedX decodes red as -2 * texel + 1, so texel 0 gives
    // 1 and texel 1 gives -1, which is a flipped red. ReversedY does the same to green despite the
    // _gl in its name.
    Case const cases[] = {
        {"/Mat/Named", false, true},    {"/Mat/Encoded", false, false},  {"/Mat/BiasOnly", false, false},
        {"/Mat/ReversedX", true, false}, {"/Mat/ReversedY", false, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.shader);
        Node texture = translate(c.shader, "normal");
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture.type(), String("normalMap"));
        EXPECT_EQ(texture[String("flipRed")].asBool(), c.flipRed);
        EXPECT_EQ(texture[String("flipGreen")].asBool(), c.flipGreen);
    }
}

} // namespace
} // namespace usd_shading_test
