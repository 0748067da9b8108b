// The file texture's Eval through the node model: orientation, filters,
// the border colour, alpha, inversion, conversion to linear colour under the
// context's flags, per-instance variation and the answers that need no
// sample.

#include "tests/nodes/textures/image_texture_fixture.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <limits>

namespace image_texture_test {
namespace {

using tq::math::Rgbad;

constexpr std::uint32_t kNonColorData = 2;
constexpr std::uint32_t kDisplacement = 4;

// IEC 61966-2-1, for the expectations.
double srgbToLinear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

class FileTextureEval : public ImageTextures {
protected:
    void SetUp() override
    {
        ImageTextures::SetUp();
        // 4 x 2 texels, each (column + 1, row + 1, 0).
        std::vector<float> grid;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                grid.insert(grid.end(), {float(x + 1), float(y + 1), 0.0f});
        ASSERT_TRUE(writeImage(path("grid.exr"), 4, 2, 3, OIIO::TypeDesc::FLOAT, grid));
        ASSERT_TRUE(writeImage(path("red.exr"), 1, 1, 4, OIIO::TypeDesc::FLOAT, {1.0f, 0.0f, 0.0f, 0.5f}));
        ASSERT_TRUE(writeImage(path("rgb.exr"), 1, 1, 3, OIIO::TypeDesc::FLOAT, {0.2f, 0.5f, 0.8f}));
        ASSERT_TRUE(writeImage(path("dim.exr"), 1, 1, 4, OIIO::TypeDesc::FLOAT, {0.1f, 0.1f, 0.1f, 0.25f}));
        ASSERT_TRUE(writeImage(path("bright.exr"), 1, 1, 3, OIIO::TypeDesc::FLOAT, {1.5f, 0.5f, 0.25f}));
        ASSERT_TRUE(writeImage(path("half.png"), 1, 1, 3, OIIO::TypeDesc::UINT8, {128.0f / 255.0f, 0.0f, 0.0f}));
        ASSERT_TRUE(writeImage(path("colour.exr"), 1, 1, 3, OIIO::TypeDesc::FLOAT, {0.8f, 0.3f, 0.2f}));
        ASSERT_TRUE(writeImage(path("grey.exr"), 1, 1, 3, OIIO::TypeDesc::FLOAT, {0.5f, 0.5f, 0.5f}));
    }
};

TEST_F(FileTextureEval, OrientationsLayTheImageOut)
{
    struct Case {
        char const* orientation;
        int column, row; // the texel seen at (u, v) = (0.3, 0.2)
    };
    Case const cases[] = {
        {"normal", 1, 0},    {"flipHorizontal", 2, 0}, {"rotate180", 2, 1},  {"flipVertical", 1, 1},
        {"transpose", 0, 0}, {"rotateRight", 0, 1},    {"transverse", 3, 1}, {"rotateLeft", 3, 0},
    };
    for (Case const& c : cases) {
        impl::Node* node = fileTexture("grid.exr", {{"orientation", c.orientation}}, c.orientation);
        UvContext uv(0.3f, 0.2f);
        Vec3d const texel = vector(node, "outVector", uv.ctx);
        EXPECT_EQ(texel.x(), c.column + 1) << c.orientation;
        EXPECT_EQ(texel.y(), c.row + 1) << c.orientation;
    }
    // Rotated right, (0.25, 0.1) is the point (0.1, 0.75) of the file.
    impl::Node* right = fileTexture("grid.exr", {{"orientation", "rotateRight"}}, "right");
    UvContext uv(0.25f, 0.1f);
    Vec3d const texel = vector(right, "outVector", uv.ctx);
    EXPECT_EQ(texel.x(), 1.0);
    EXPECT_EQ(texel.y(), 2.0);
}

TEST_F(FileTextureEval, FiltersAndTheEdgesOfACachedImage)
{
    impl::Node* bilinear = fileTexture("grid.exr", {{"interpolation", "bilinear"}}, "bilinear");
    impl::Node* bicubic = fileTexture("grid.exr", {{"interpolation", "bicubic"}}, "bicubic");
    UvContext between(0.5f, 0.25f); // between columns 1 and 2, on row 0's centre
    EXPECT_DOUBLE_EQ(vector(bilinear, "outVector", between.ctx).x(), 2.5);
    double const smooth = vector(bicubic, "outVector", between.ctx).x();
    EXPECT_GT(smooth, 2.0);
    EXPECT_LT(smooth, 3.0);

    impl::Node* nearest = fileTexture("grid.exr", {}, "nearest");
    nearest->findInput(String("borderColor"))->setRgba(Rgbad{{0.1, 0.2, 0.3, 0.0}});
    ASSERT_TRUE(nearest->nodePrep()); // unconnected inputs answer from Prep's snapshot
    struct Case {
        char const* what;
        double u, v;
        bool border;
    };
    double const nan = std::numeric_limits<double>::quiet_NaN();
    Case const cases[] = {
        {"the origin", 0.0, 0.0, false},
        {"just inside", 0.999, 0.999, false},
        {"u of 1", 1.0, 0.5, true},
        {"u rounding to 1", 0.99999999, 0.5, true},
        {"negative", -0.0001, 0.5, true},
        {"NaN", nan, 0.5, true},
    };
    EvalCtx stored; // no UV sets: the stored coordinate answers
    for (Case const& c : cases) {
        nearest->findInput(String("uvCoord"))->setVec2(Vec2d{c.u, c.v});
        Vec3d const seen = vector(nearest, "outVector", stored);
        EXPECT_EQ(seen.x() == 0.1 && seen.y() == 0.2, c.border) << c.what << ": " << seen.x() << " " << seen.y();
    }
}

TEST_F(FileTextureEval, AlphaLaysTheImageOverTheBorder)
{
    UvContext uv;
    // Linear (1, 0, 0, 0.5) over the default border (0.2, 0.2, 0.2, 0).
    Rgbad const over = colour(fileTexture("red.exr", {}, "red"), "outColor", uv.ctx);
    EXPECT_DOUBLE_EQ(over.r(), 0.6);
    EXPECT_DOUBLE_EQ(over.g(), 0.1);
    EXPECT_DOUBLE_EQ(over.b(), 0.1);
    EXPECT_DOUBLE_EQ(over.a(), 0.5);

    struct Case {
        char const* file;
        char const* strictAlpha;
        char const* invert;
        double alpha;      // outAlpha
        double colorAlpha; // outColor's alpha
    };
    Case const cases[] = {
        {"rgb.exr", "true", "false", 1.0, 1.0},
        {"rgb.exr", "false", "false", 0.5, 1.0},
        {"dim.exr", "false", "false", 0.1, 0.25},
        {"dim.exr", "true", "false", 0.25, 0.25},
        // Inverted without an alpha channel: alpha too, unless it is strict.
        {"rgb.exr", "false", "true", 0.5, 0.0},
        {"rgb.exr", "true", "true", 1.0, 1.0},
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " strict " + c.strictAlpha + " invert " + c.invert);
        impl::Node* node = make("fileTexture", ("n" + std::to_string(n++)).c_str());
        setFile(node, c.file);
        node->findInput(String("strictAlpha"))->setBool(std::string(c.strictAlpha) == "true");
        node->findInput(String("invert"))->setBool(std::string(c.invert) == "true");
        need(node);
        ASSERT_TRUE(node->nodePrep());
        EXPECT_NEAR(real(node, "outAlpha", uv.ctx), c.alpha, 1e-7);
        EXPECT_NEAR(real(node, "outAlphaInv", uv.ctx), 1.0 - c.alpha, 1e-7);
        EXPECT_NEAR(colour(node, "outColor", uv.ctx).a(), c.colorAlpha, 1e-7);
    }

    // Colours are clamped, vectors are not.
    impl::Node* bright = fileTexture("bright.exr", {}, "bright");
    EXPECT_EQ(colour(bright, "outColor", uv.ctx).r(), 1.0);
    EXPECT_EQ(vector(bright, "outVector", uv.ctx).x(), 1.5);
}

// With alphaOverBorder off a texel keeps the colour its file stores under
// any alpha, in the file's encoding or as linear data alike: the reader
// hands it over multiplied by the alpha, in 8-bit steps, and the division
// undoes that to within a step. The alpha output is untouched.
TEST_F(FileTextureEval, WithoutTheBorderATexelKeepsItsStoredColour)
{
    // (220, 40, 30) at alpha 77 on the left half and 179 on the right, as a
    // USD stage's texture; written by another tool, with straight alpha.
    std::filesystem::copy_file(std::string(QUELT_TEST_DATA_DIR) + "/usd/shading/red_alpha.png",
                               path("straight.png"));
    struct Case {
        char const* colorSpace;
        double (*decode)(double);
    };
    Case const cases[] = {{"auto", srgbToLinear}, {"linear", [](double c) { return c; }}};
    int n = 0;
    for (Case const& c : cases) {
        impl::Node* node = make("fileTexture", ("kept" + std::to_string(n++)).c_str());
        setFile(node, "straight.png");
        node->findInput(String("colorSpace"))->setString(String(c.colorSpace));
        node->findInput(String("alphaOverBorder"))->setBool(false);
        need(node);
        ASSERT_TRUE(node->nodePrep());
        for (auto const& [u, alpha] : {std::pair{0.0625f, 77.0}, std::pair{0.5625f, 179.0}}) {
            SCOPED_TRACE(std::string(c.colorSpace) + " alpha " + std::to_string(alpha));
            UvContext at(u, 0.25f);
            Rgbad const kept = colour(node, "outColor", at.ctx);
            EXPECT_NEAR(kept.r(), c.decode(220.0 / 255.0), 0.02);
            EXPECT_NEAR(kept.g(), c.decode(40.0 / 255.0), 0.02);
            EXPECT_NEAR(kept.b(), c.decode(30.0 / 255.0), 0.02);
            EXPECT_NEAR(real(node, "outAlpha", at.ctx), alpha / 255.0, 1e-6);
        }
    }
}

// Grey and alpha come out of the cache as RGBA: the alpha a lookup reads is
// its fourth value, not its second, which holds the grey again. A cut-out
// of grey and alpha lays its grey over the border by its alpha.
TEST_F(FileTextureEval, AGreyAndAlphaImageTakesItsAlphaFromItsSecondChannel)
{
    // The image library stores grey over alpha and reads it back times
    // alpha: about 0.3 of grey, 0.6 of alpha.
    ASSERT_TRUE(writeImage(path("cutout.png"), 1, 1, 2, OIIO::TypeDesc::UINT8, {0.3f, 0.6f}));
    impl::Node* node = fileTexture("cutout.png", {{"colorSpace", "linear"}}, "cutout");
    ASSERT_TRUE(record(node).data.hasAlpha);
    ASSERT_NE(record(node).image.image, nullptr);
    UvContext uv;
    double const alpha = double(153.0f / 255.0f);
    double const grey = vector(node, "outVector", uv.ctx).x();
    EXPECT_NEAR(grey, 0.3, 0.01);
    EXPECT_NEAR(real(node, "outAlpha", uv.ctx), alpha, 1e-7);
    Rgbad const over = colour(node, "outColor", uv.ctx);
    EXPECT_NEAR(over.r(), grey * alpha + 0.2 * (1.0 - alpha), 1e-6);
    EXPECT_NEAR(over.a(), alpha, 1e-7);
}

TEST_F(FileTextureEval, WithoutAnImageTheBorderAnswersInSceneColour)
{
    ASSERT_NE(scene->settings(true), nullptr);
    scene->settings(false)->findInput(String("colorSpace"))->setString(String("sRGB"));
    double const grey = srgbToLinear(0.2);
    double const inverted = srgbToLinear(0.8);
    struct Case {
        char const* what;
        bool invert;
        char const* output;
        Rgbad expected;
    };
    Case const cases[] = {
        {"the border", false, "outColor", {{grey, grey, grey, 0.0}}},
        {"inverted", true, "outColor", {{inverted, inverted, inverted, 1.0}}},
        {"inverted twice", true, "outColorInv", {{1.0 - inverted, 1.0 - inverted, 1.0 - inverted, 0.0}}},
    };
    int n = 0;
    for (Case const& c : cases) {
        impl::Node* node = make("fileTexture", ("n" + std::to_string(n++)).c_str());
        setFile(node, "missing.png");
        node->findInput(String("invert"))->setBool(c.invert);
        need(node);
        ASSERT_TRUE(node->nodePrep());
        UvContext uv;
        Rgbad const seen = colour(node, c.output, uv.ctx);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(seen[i], c.expected[i], 1e-5) << c.what << " " << i;
    }
    EXPECT_NEAR(grey, 0.0331, 1e-4);
}

TEST_F(FileTextureEval, ConversionFollowsTheChosenSpaceAndTheContextFlags)
{
    double const stored = double(128.0f / 255.0f);
    double const linear = srgbToLinear(stored);
    struct Case {
        char const* colorSpace;
        std::uint32_t flags;
        bool converts;
    };
    Case const cases[] = {
        {"Auto", 0, true},
        {"Auto", kNonColorData, false},
        {"sRGB", kNonColorData, true},
        {"Auto", kDisplacement, false},
        {"sRGB", kDisplacement, false},
        {"sRGB", kDisplacement | kNonColorData, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.colorSpace) + " flags " + std::to_string(c.flags));
        impl::Node* node =
            fileTexture("half.png", {{"colorSpace", c.colorSpace}}, (std::string("n") + c.colorSpace + std::to_string(c.flags)).c_str());
        UvContext uv(0.5f, 0.5f, c.flags);
        EXPECT_NEAR(real(node, "outR", uv.ctx), c.converts ? linear : stored, 2e-6);
        EXPECT_NEAR(vector(node, "outVector", uv.ctx).x(), stored, 1e-7);
    }
}

TEST_F(FileTextureEval, VariationRepeatsPerInstance)
{
    impl::Node* coloured = fileTexture("colour.exr", {{"colorSpace", "linear"}}, "coloured");
    impl::Node* grey = fileTexture("grey.exr", {{"colorSpace", "linear"}}, "grey");
    for (impl::Node* node : {coloured, grey}) {
        node->findInput(String("variation"))->setReal(1.0);
        ASSERT_TRUE(node->nodePrep());
    }
    UvContext first(0.5f, 0.5f, 0, 1), second(0.5f, 0.5f, 0, 2), again(0.5f, 0.5f, 0, 1);
    Rgbad const a = colour(coloured, "outColor", first.ctx);
    Rgbad const b = colour(coloured, "outColor", second.ctx);
    Rgbad const c = colour(coloured, "outColor", again.ctx);
    EXPECT_NE(a.r(), b.r());
    EXPECT_EQ(a.r(), c.r());
    EXPECT_EQ(a.g(), c.g());
    EXPECT_NE(a.r(), 0.8);
    // Alpha never varies.
    EXPECT_EQ(real(coloured, "outAlpha", first.ctx), 1.0);
    for (UvContext* uv : {&first, &second}) {
        Rgbad const g = colour(grey, "outColor", uv->ctx);
        EXPECT_EQ(g.r(), g.g());
        EXPECT_EQ(g.g(), g.b());
        EXPECT_GT(g.r(), 0.5); // towards white for a positive amount
    }
}

TEST_F(FileTextureEval, AnswersThatNeedNoSample)
{
    std::vector<float> const wide(std::size_t(1920) * 1080, 0.5f);
    ASSERT_TRUE(writeImage(path("wide.png"), 1920, 1080, 1, OIIO::TypeDesc::UINT8, wide));
    impl::Node* unread = make("fileTexture", "unread");
    impl::Node* grid = fileTexture("grid.exr", {}, "grid");
    impl::Node* widescreen = fileTexture("wide.png", {}, "wide");
    impl::Node* missing = fileTexture("missing.png", {}, "missing");
    UvContext uv;
    struct Case {
        impl::Node* node;
        double width, height, aspect;
    };
    Case const cases[] = {
        {unread, 0, 0, 1.0},
        {grid, 4, 2, 2.0},
        {widescreen, 1920, 1080, 1.7777777910232544},
    };
    for (Case const& c : cases) {
        Vec2d res{-1, -1};
        ASSERT_TRUE(c.node->outputNamed(String("outRes"))->evalVec2(res, &uv.ctx));
        EXPECT_EQ(res.x(), c.width);
        EXPECT_EQ(res.y(), c.height);
        EXPECT_EQ(real(c.node, "outAspect", uv.ctx), c.aspect);
    }
    // The paths answer with an image and without one.
    for (impl::Node* node : {grid, missing}) {
        String text;
        ASSERT_TRUE(node->outputNamed(String("outFile"))->evalString(text, &uv.ctx));
        EXPECT_EQ(std::string(text.buf()), node == grid ? "grid" : "missing");
        ASSERT_TRUE(node->outputNamed(String("outPath"))->evalString(text, &uv.ctx));
        EXPECT_EQ(std::string(text.buf()), path(node == grid ? "grid.exr" : "missing.png"));
    }
    // An output of another node is none of this one's.
    EvalCtx ctx = uv.ctx;
    ctx.output = missing->outputNamed(String("outColor"));
    ctx.nodeData = grid->data();
    double out[4];
    EXPECT_FALSE(fileTextureEval(&ctx, out));
    EXPECT_FALSE(fileTextureEval(nullptr, out));
}

} // namespace
} // namespace image_texture_test
