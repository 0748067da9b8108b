// The "rgbXform" node: neutral settings pass the colour bit for bit, each
// adjustment on its own, inversion with the alpha outputs, the range, the
// matrix rebuilt per Eval for connected adjustments, and the round trip
// through the colour space of an sRGB file texture.

#include "nodes/colour/colour_operators.h"

#include "core/io/image_io.h"
#include "tests/nodes/colour/colour_nodes_fixture.h"
#include "tests/nodes/textures/image_texture_fixture.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

using namespace colour_test;

class RgbXform : public ColourNodes {
protected:
    struct Setting {
        char const* input;
        double value;
    };

    // An RGB Xform of the colour with the settings, prepared.
    impl::Node* xform(Rgbad const& map, std::vector<Setting> const& settings = {}, char const* name = "x")
    {
        impl::Node* node = make("rgbXform", name);
        in(node, "map")->setRgba(map);
        for (Setting const& s : settings)
            in(node, s.input)->setReal(s.value);
        EXPECT_TRUE(node->nodePrep());
        return node;
    }
};

bool bitEqual(Rgbad const& a, Rgbad const& b)
{
    for (int i = 0; i < 4; ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0)
            return false;
    }
    return true;
}

TEST_F(RgbXform, NeutralSettingsClampTheColourBitForBit)
{
    Rgbad const map{0.1234567890123, 1.25, -0.5, 0.7};
    Rgbad const clamped{0.1234567890123, 1.0, 0.0, 0.7};
    // A hue this small is none at all.
    for (double hue : {0.0, 1e-13, -9e-13}) {
        SCOPED_TRACE(hue);
        impl::Node* node = xform(map, {{"hue", hue}});
        EXPECT_TRUE(bitEqual(rgba(node), clamped));
        Vec3d const v = vec3(node, "outVector");
        EXPECT_TRUE(bitEqual(Rgbad{v.x(), v.y(), v.z(), 0.7}, clamped));
        scene->removeNode(node);
    }
}

// Each adjustment alone, with the range opened so that the vector shows the
// adjusted colour before any clamp.
TEST_F(RgbXform, EachAdjustmentOnItsOwn)
{
    struct Case {
        char const* what;
        Setting setting;
        Rgbad map;
        Vec3d vector;
    };
    double const third = 1.0 / 3.0;
    Case const cases[] = {
        {"saturation -1 gives the grey", {"saturation", -1.0}, Rgbad{1, 0, 0, 1}, Vec3d{0.2125, 0.2125, 0.2125}},
        {"saturation 1 doubles the distance from it", {"saturation", 1.0}, Rgbad{0.5, 0.5, 0.5, 1}, Vec3d{0.5, 0.5, 0.5}},
        {"brightness 0.5 adds its cube", {"brightness", 0.5}, Rgbad{0.25, 0.5, 0.75, 1}, Vec3d{0.375, 0.625, 0.875}},
        {"brightness -1 subtracts 1", {"brightness", -1.0}, Rgbad{0.25, 0.5, 0.75, 1}, Vec3d{-0.75, -0.5, -0.25}},
        {"contrast 1 doubles the distance from 0.5", {"contrast", 1.0}, Rgbad{0.75, 0.25, 0.5, 1}, Vec3d{1, 0, 0.5}},
        {"contrast -1 flattens to 0.5", {"contrast", -1.0}, Rgbad{0.75, 0.25, 0.9, 1}, Vec3d{0.5, 0.5, 0.5}},
        {"hue 1 is half a turn about grey", {"hue", 1.0}, Rgbad{1, 0, 0, 1}, Vec3d{-third, 2 * third, 2 * third}},
        {"hue 2/3 turns red into green", {"hue", 2.0 / 3.0}, Rgbad{1, 0, 0, 1}, Vec3d{0, 1, 0}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        impl::Node* node = xform(c.map, {c.setting, {"min", -1e11}, {"max", 1e11}});
        Vec3d const v = vec3(node, "outVector");
        Vec3d const inv = vec3(node, "outVectorInv");
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(v[i], c.vector[i], 1e-12) << i;
            EXPECT_NEAR(inv[i], 1.0 - c.vector[i], 1e-12) << i;
            EXPECT_NEAR(rgba(node)[i], std::clamp(c.vector[i], 0.0, 1.0), 1e-12) << i;
        }
        // The same adjustment connected is rebuilt at every Eval, alike.
        impl::Node* source = number(c.setting.value, "source");
        ASSERT_TRUE(in(node, c.setting.input)->connect(out(source, "outValue")));
        ASSERT_TRUE(node->nodePrep());
        Vec3d const live = vec3(node, "outVector");
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(live[i], c.vector[i], 1e-12) << i;
        scene->removeNode(node);
        scene->removeNode(source);
    }
}

TEST_F(RgbXform, DefaultRangeClampsTheHueTurn)
{
    impl::Node* node = xform(Rgbad{1, 0, 0, 1}, {{"hue", 1.0}});
    Vec3d const v = vec3(node, "outVector");
    EXPECT_NEAR(v.x(), 0.0, 1e-15);
    EXPECT_NEAR(v.y(), 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(v.z(), 2.0 / 3.0, 1e-12);
}

TEST_F(RgbXform, InvertTurnsTheAlphaButNotTheAlphaOutputs)
{
    impl::Node* node = make("rgbXform");
    in(node, "map")->setRgba(Rgbad{0.2, 0.4, 0.6, 1.0});
    in(node, "invert")->setBool(true);
    ASSERT_TRUE(node->nodePrep());
    EXPECT_TRUE(sameColour(rgba(node), Rgbad{0.8, 0.6, 0.4, 0.0}, 1e-15));
    EXPECT_DOUBLE_EQ(real(node, "outAlpha"), 1.0);
    EXPECT_DOUBLE_EQ(real(node, "outAlphaInv"), 0.0);
}

TEST_F(RgbXform, RangeRaisesToTheMinimumThenLowersToTheMaximum)
{
    impl::Node* node = xform(Rgbad{0.0, 0.25, 1.0, 0.5}, {{"min", 0.3}, {"max", 0.2}});
    EXPECT_TRUE(sameColour(rgba(node), Rgbad{0.2, 0.2, 0.2, 0.5}));
    impl::Node* open = xform(Rgbad{-2.0, 0.25, 3.0, 1.5}, {{"min", -1e11}, {"max", 1e11}}, "open");
    Vec3d const v = vec3(open, "outVector");
    EXPECT_EQ(v.x(), -2.0);
    EXPECT_EQ(v.z(), 3.0);
    EXPECT_TRUE(sameColour(rgba(open), Rgbad{0.0, 0.25, 1.0, 1.0}));
    // Alpha is answered as it arrives.
    EXPECT_EQ(real(open, "outAlpha"), 1.5);
}

// Fed by an image stored in sRGB, the controls act on the encoded values and
// the colour comes back linear: neutral settings give the texture's colour.
TEST_F(RgbXform, WorksInTheColourSpaceOfAnSrgbFileTexture)
{
    tq_test::TempDir dir("rgbxform");
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(image_texture_test::writeImage(dir.file("swatch.png"), 1, 1, 3, OIIO::TypeDesc::UINT8,
                                               {0.2f, 0.5f, 0.8f}));
    impl::Node* texture = make("fileTexture", "swatch");
    in(texture, "dir")->setString(String(dir.path().c_str()));
    in(texture, "file")->setString(String("swatch"));
    in(texture, "ext")->setString(String(".png"));
    impl::Node* neutral = make("rgbXform", "neutral");
    ASSERT_TRUE(in(neutral, "map")->connect(out(texture, "outColor")));
    impl::Node* brighter = make("rgbXform", "brighter");
    ASSERT_TRUE(in(brighter, "map")->connect(out(texture, "outColor")));
    in(brighter, "brightness")->setReal(0.5);
    impl::Node* grey = make("rgbXform", "grey");
    ASSERT_TRUE(in(grey, "map")->connect(out(texture, "outColor")));
    in(grey, "saturation")->setReal(-1.0);
    ASSERT_TRUE(texture->nodePrep());
    ASSERT_EQ(text(texture, "outColorSpace"), "sRGB");
    ASSERT_TRUE(neutral->nodePrep());
    ASSERT_TRUE(brighter->nodePrep());
    ASSERT_TRUE(grey->nodePrep());

    image_texture_test::UvContext uv;
    Rgbad const linear = rgba(texture, "outColor", &uv.ctx);
    ASSERT_NEAR(linear.g(), 0.2158605, 1e-6); // 128/255 decoded: the pixel, not the border

    // The node's conversions are exactly those of the two processors, one
    // pixel each way, with the adjustment between them.
    tq::imageio::ImageIo* const io = tq::imageio::imageIo();
    ASSERT_NE(io, nullptr);
    auto const fromLinear = io->processor(tq::imageio::Config::Default, "linear", "sRGB");
    auto const toLinear = io->processor(tq::imageio::Config::Default, "sRGB", "linear");
    ASSERT_TRUE(fromLinear && toLinear);
    auto convert = [](tq::imageio::Processor const& p, float r, float g, float b) {
        float pixel[3] = {r, g, b};
        p.apply(pixel);
        return std::vector<float>{pixel[0], pixel[1], pixel[2]};
    };
    std::vector<float> const encoded = convert(*fromLinear, float(linear.r()), float(linear.g()), float(linear.b()));
    std::vector<float> const back = convert(*toLinear, encoded[0], encoded[1], encoded[2]);
    std::vector<float> const brightBack =
        convert(*toLinear, float(encoded[0] + 0.125), float(encoded[1] + 0.125), float(encoded[2] + 0.125));

    Rgbad const roundTrip = rgba(neutral, "outColor", &uv.ctx);
    Rgbad const brightened = rgba(brighter, "outColor", &uv.ctx);
    Vec3d const encodedVector = vec3(brighter, "outVector", &uv.ctx);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(roundTrip[i], double(back[i])) << i;
        // The processors' packed path is a close approximation of the
        // curves, so the trip there and back is near the colour, not on it.
        EXPECT_NEAR(roundTrip[i], linear[i], 2e-5 * linear[i]) << i;
        EXPECT_EQ(brightened[i], double(brightBack[i])) << i;
        // The vector stays encoded.
        EXPECT_EQ(encodedVector[i], double(encoded[i]) + 0.125) << i;
    }
    EXPECT_EQ(roundTrip.a(), linear.a());
    // Encoded colours take their grey with the weights of encoded pictures.
    double const luma = 0.3086 * encoded[0] + 0.6094 * encoded[1] + 0.0820 * encoded[2];
    for (double channel : vec3(grey, "outVector", &uv.ctx).c)
        EXPECT_NEAR(channel, luma, 1e-12);
}

TEST_F(RgbXform, EvalRefusesWithoutContextOrOut)
{
    impl::Node* node = xform(Rgbad{0.5, 0.5, 0.5, 1});
    EXPECT_FALSE(rgbXformEval(nullptr, nullptr));
    for (char const* output : {"outAlpha", "outAlphaInv", "outVector", "outVectorInv", "outColor"}) {
        EvalCtx ctx = asking(out(node, output), node);
        EXPECT_FALSE(rgbXformEval(&ctx, nullptr)) << output;
    }
}

} // namespace
