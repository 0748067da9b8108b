// The bitmap texture: a host's in-memory image, looked up texel by texel,
// with the border colour outside the unit square and without a buffer.

#include "tests/nodes/textures/image_texture_fixture.h"

#include "core/containers/tq_bufref.h"

#include <cstdint>

namespace image_texture_test {
namespace {

using tq::BufRef;
using tq::DataType;

// Fixture for a node whose pixels come from the test's own vectors. A test makes the node, hands
// it buffers, calls nodePrep() once, and then reads outputs at as many coordinates as it likes:
// the `at` helpers change only the stored "uvCoord", which has to be picked up at evaluation
// without another Prep.
class BitmapTextureEval : public ImageTextures {
protected:
    // Left unprepared, so that the caller can still set buffers and the border colour before
    // nodePrep().
    impl::Node* bitmap(std::uint64_t xRes, std::uint64_t yRes, char const* name = "bitmap")
    {
        impl::Node* node = make("bitmapTexture", name);
        node->findInput(String("xRes"))->setUInt(xRes);
        node->findInput(String("yRes"))->setUInt(yRes);
        return node;
    }

    // `count` is in texels, not in elements of the vector: 4 for the 16 bytes of kLdr, 2 for six
    // bytes of RGB. It is passed separately so that a test can describe a buffer smaller than the
    // resolution.
    template <class T>
    static void setBuffer(impl::Node* node, char const* input, DataType type, std::vector<T> const& texels,
                          std::uint64_t count)
    {
        BufRef buffer;
        // Points into the vector's own storage, with no copy made here, so callers keep the vector
        // alive for as long as they evaluate the node.
        buffer.ptr = const_cast<T*>(texels.data());
        buffer.type = type;
        buffer.count = count;
        // A failed ASSERT returns from this helper only; the calling test carries on with its next
        // statement.
        ASSERT_TRUE(node->findInput(String(input))->setBuffer(buffer)) << input;
    }

    // The output at the stored coordinate (the context has no UV sets).
    static Rgbad at(impl::Node* node, char const* output, double u, double v)
    {
        node->findInput(String("uvCoord"))->setVec2(Vec2d{u, v});
        EvalCtx ctx;
        return colour(node, output, ctx);
    }
    static Vec3d vectorAt(impl::Node* node, double u, double v)
    {
        node->findInput(String("uvCoord"))->setVec2(Vec2d{u, v});
        EvalCtx ctx;
        return vector(node, "outVector", ctx);
    }
    static double realAt(impl::Node* node, char const* output, double u, double v)
    {
        node->findInput(String("uvCoord"))->setVec2(Vec2d{u, v});
        EvalCtx ctx;
        return real(node, output, ctx);
    }
};

// 2 x 2 bytes, row after row: the second texel of the first row is
// (255, 128, 0, 255).
std::vector<std::uint8_t> const kLdr = {10, 20, 30, 255, 255, 128, 0, 255, 40, 50, 60, 255, 70, 80, 90, 128};

TEST_F(BitmapTextureEval, TexelsAreLookedUpByCoordinate)
{
    impl::Node* node = bitmap(2, 2);
    setBuffer(node, "ldrRgba", DataType::Rgba8, kLdr, 4);
    ASSERT_TRUE(node->nodePrep());
    // A float on purpose: the expected products are rounded in single precision and only then
    // widened, which lets the comparisons below be exact.
    float const byte = 0.003921569f;
    struct Case {
        char const* what;
        double u, v;
        Vec3d texel;
    };
    // The column is u times the width and the row v times the height, both floored: (0.75, 0.25)
    // gives column 1 of row 0, texel 1. At u = 1 the product is 2, one past the end, and the last
    // column is expected instead. The border was never set, so its default must read as black.
    Case const cases[] = {
        {"second texel", 0.75, 0.25, {1.0, double(128 * byte), 0.0}},
        {"u = 0 is inside", 0.0, 0.0, {double(10 * byte), double(20 * byte), double(30 * byte)}},
        {"u = 1 is inside, in the last column", 1.0, 0.25, {1.0, double(128 * byte), 0.0}},
        {"v = 1, the last row", 0.25, 1.0, {double(40 * byte), double(50 * byte), double(60 * byte)}},
        {"u = -0.0001 takes the border", -0.0001, 0.25, {0.0, 0.0, 0.0}},
        {"v = 1.0001 takes the border", 0.25, 1.0001, {0.0, 0.0, 0.0}},
    };
    for (Case const& c : cases) {
        Vec3d const seen = vectorAt(node, c.u, c.v);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(seen[i], c.texel[i]) << c.what << " " << i;
    }
    // Justifies the plain 1.0 written in the table for a byte of 255: the float product rounds to
    // exactly 1.
    EXPECT_EQ(double(255 * byte), 1.0);
}

TEST_F(BitmapTextureEval, FloatTexelsWinOverBytes)
{
    impl::Node* node = bitmap(1, 1);
    std::vector<float> const hdr = {0.5f, 2.0f, 0.25f};
    setBuffer(node, "hdrRgb", DataType::Vec3f, hdr, 1);
    // Both buffers are set, so the result shows which one is preferred; the first byte texel would
    // give about 0.04 in red.
    setBuffer(node, "ldrRgba", DataType::Rgba8, kLdr, 4);
    ASSERT_TRUE(node->nodePrep());
    Rgbad const seen = at(node, "outColor", 0.5, 0.5);
    EXPECT_EQ(seen.r(), 0.5);
    EXPECT_EQ(seen.g(), 2.0); // used as stored, not clamped
    // The colour is opaque for a three-channel texel, whereas outAlpha below comes to 2.75 / 3,
    // about 0.917.
    EXPECT_EQ(seen.a(), 1.0);
    // Three channels: the alpha is the mean.
    EXPECT_EQ(realAt(node, "outAlpha", 0.5, 0.5), realAt(node, "outAverage", 0.5, 0.5));
}

TEST_F(BitmapTextureEval, ATexelLiesOverTheBorderByItsAlpha)
{
    impl::Node* node = bitmap(1, 1);
    std::vector<float> const hdr = {1.0f, 0.0f, 0.0f, 0.5f};
    setBuffer(node, "hdrRgba", DataType::Vec4f, hdr, 1);
    // Opaque blue under a half-transparent red: red is 1 * 0.5 + 0 * 0.5 = 0.5 and blue 0 * 0.5 +
    // 1 * 0.5 = 0.5.
    node->findInput(String("borderColor"))->setRgba(Rgbad{{0.0, 0.0, 1.0, 1.0}});
    ASSERT_TRUE(node->nodePrep());
    struct Case {
        char const* output;
        double expected;
    };
    // The minimum, maximum and average are those of the blended (0.5, 0, 0.5). The maximum tells
    // it apart from the texel itself, which would give 1.
    Case const reals[] = {{"outAlpha", 0.5},  {"outAlphaInv", 0.5}, {"outAverage", 1.0 / 3.0},
                          {"outMin", 0.0},    {"outMax", 0.5},      {"outAverageInv", 1.0 - 1.0 / 3.0}};
    for (Case const& c : reals)
        EXPECT_DOUBLE_EQ(realAt(node, c.output, 0.5, 0.5), c.expected) << c.output;
    Rgbad const over = at(node, "outColor", 0.5, 0.5);
    EXPECT_EQ(over.r(), 0.5);
    EXPECT_EQ(over.b(), 0.5);
    // The texel's own alpha, not the 1.0 that blending over an opaque border would add up to.
    EXPECT_EQ(over.a(), 0.5);
    Rgbad const inverted = at(node, "outColorInv", 0.5, 0.5);
    EXPECT_EQ(inverted.r(), 0.5);
    EXPECT_EQ(inverted.g(), 1.0);
    // outVector skips the border and gives the stored (1, 0, 0).
    Vec3d const own = vectorAt(node, 0.5, 0.5);
    EXPECT_EQ(own.x(), 1.0);
    EXPECT_EQ(own.z(), 0.0);
}

TEST_F(BitmapTextureEval, WithoutABufferTheBorderAnswers)
{
    impl::Node* node = bitmap(4, 3);
    node->findInput(String("borderColor"))->setRgba(Rgbad{{0.2, 0.4, 0.6, 0.5}});
    ASSERT_TRUE(node->nodePrep());
    Rgbad const border = at(node, "outColor", 0.5, 0.5);
    EXPECT_EQ(border.g(), 0.4);
    EXPECT_EQ(border.a(), 0.5); // the colour keeps its alpha
    // An unconnected border is no coverage.
    EXPECT_EQ(realAt(node, "outAlpha", 0.5, 0.5), 0.0);
    EXPECT_EQ(realAt(node, "outAlphaInv", 0.5, 0.5), 1.0);
    // The scalar outputs other than alpha are still taken from the border's colour: (0.2 + 0.4 +
    // 0.6) / 3 = 0.4, and 0.6 as the maximum.
    EXPECT_DOUBLE_EQ(realAt(node, "outAverage", 0.5, 0.5), 0.4);
    EXPECT_EQ(realAt(node, "outMax", 0.5, 0.5), 0.6);
    // The size answers without a buffer; a single channel never does.
    EvalCtx ctx;
    Vec2d res;
    ASSERT_TRUE(node->outputNamed(String("outRes"))->evalVec2(res, &ctx));
    EXPECT_EQ(res.x(), 4.0);
    EXPECT_EQ(res.y(), 3.0);
    double red = -1;
    EXPECT_FALSE(node->outputNamed(String("outR"))->evalReal(red, &ctx));
}

// A buffer shorter than xRes · yRes texels: the texel past its end is the
// last whole one it holds, never a read beyond it (the sanitizer build
// checks).
TEST_F(BitmapTextureEval, AShortBufferIsNeverReadPastItsEnd)
{
    impl::Node* node = bitmap(4, 4);
    std::vector<std::uint8_t> const two = {1, 2, 3, 4, 5, 6}; // two RGB texels
    setBuffer(node, "ldrRgb", DataType::Rgb8, two, 2);
    ASSERT_TRUE(node->nodePrep());
    float const byte = 0.003921569f;
    // On the 4 x 4 grid these ask for texels 15, 15 and 2, while the buffer ends at texel 1, whose
    // bytes are 4, 5, 6.
    for (auto [u, v] : {std::pair{0.9, 0.9}, std::pair{1.0, 1.0}, std::pair{0.6, 0.0}}) {
        Vec3d const seen = vectorAt(node, u, v);
        EXPECT_EQ(seen.x(), double(4 * byte)) << u << " " << v;
        EXPECT_EQ(seen.z(), double(6 * byte)) << u << " " << v;
    }
    // Texels 1 and 0 do exist, so these two show that the limit leaves lookups inside the buffer
    // alone.
    EXPECT_EQ(vectorAt(node, 0.3, 0.0).x(), double(4 * byte));
    EXPECT_EQ(vectorAt(node, 0.2, 0.0).x(), double(1 * byte));
}

} // namespace
} // namespace image_texture_test
