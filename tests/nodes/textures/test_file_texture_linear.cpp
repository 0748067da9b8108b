// The file texture's linear copy: the image converted to linear colour once
// at Prep, looked up as the cache looks up its images, kept only while it
// serves, and filtered in linear values where it is read.

#include "tests/nodes/textures/image_texture_fixture.h"

#include "core/io/image_read_limits.h"
#include "core/io/linear_texels.h"
#include "quelt_sdk/model/image_cache.h"

#include <cmath>

namespace image_texture_test {
namespace {

using tq::imageio::LinearTexel;
using tq::imageio::LinearTexels;

double srgbToLinear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Leaves colours as they are, so that a copy holds the cached values.
struct Unchanged final : tq::imageio::Processor {
    void apply(float*) const override {}
};

class FileTextureLinear : public ImageTextures {
protected:
    // The copy a texture holds, or null.
    static LinearTexels const* copyOf(impl::Node* node) { return record(node).linear.get(); }

    // Connects `output` of the node to a fresh material input.
    void use(impl::Node* node, char const* output)
    {
        auto* user = dynamic_cast<impl::Node*>(
            scene->createNode(String("lambert"), String(("user" + std::to_string(users++)).c_str()), String()));
        ASSERT_NE(user, nullptr);
        ASSERT_TRUE(user->findInput(String("reflectance"))->connect(node->outputNamed(String(output))));
    }

    int users = 0;
};

// The copy's lookups give the cache's values over the same texels, at the
// edges (where rounding reaches the far side, rows clamp and columns wrap)
// and inside; a 5 x 3 image has no symmetry to hide a swapped axis.
TEST_F(FileTextureLinear, ItsLookupsAreTheCachesOverTheSameTexels)
{
    constexpr int kWidth = 5, kHeight = 3;
    std::vector<float> pixels;
    for (int i = 0; i < kWidth * kHeight; ++i)
        pixels.insert(pixels.end(), {float(i) / 15.0f, float(i * i % 7) / 7.0f, float(i % 3), 0.25f + 0.05f * i});
    ASSERT_TRUE(writeImage(path("five.exr"), kWidth, kHeight, 4, OIIO::TypeDesc::FLOAT, pixels));
    impl::Node* node = fileTexture("five.exr", {}, "five");
    void const* const cached = record(node).image.image;
    ASSERT_NE(cached, nullptr);

    std::unique_ptr<LinearTexel[]> texels = LinearTexels::room(kWidth, kHeight, 1 << 20);
    ASSERT_TRUE(texels);
    ASSERT_TRUE(impl_imageRgbaTexels(cached, kWidth, kHeight, texels[0].c));
    EXPECT_FALSE(impl_imageRgbaTexels(cached, kWidth + 1, kHeight, texels[0].c));
    std::unique_ptr<LinearTexels const> const copy =
        LinearTexels::convert(std::move(texels), kWidth, kHeight, Unchanged());
    ASSERT_TRUE(copy);

    float const coordinates[] = {0.0f, 1e-4f, 0.05f, 0.1f, 0.29f, 0.5f, 0.61f, 0.9f, 0.95f, 0.9999999f};
    for (float s : coordinates) {
        for (float t : coordinates) {
            SCOPED_TRACE(std::to_string(s) + ", " + std::to_string(t));
            float want[4], seen[4];
            impl_imageRgbaNearest(cached, s, t, want);
            copy->nearest(s, t, seen);
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(seen[c], want[c]) << "nearest " << c;
            impl_imageRgbaBilinear(cached, s, t, want);
            copy->bilinear(s, t, seen);
            for (int c = 0; c < 4; ++c)
                EXPECT_FLOAT_EQ(seen[c], want[c]) << "bilinear " << c;
            impl_imageRgbaBicubic(cached, s, t, want);
            copy->bicubic(s, t, seen);
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(seen[c], want[c], 1e-6f) << "bicubic " << c;
        }
    }
}

// Between a black and a white sRGB texel the light is half of white's: the
// linear values are filtered. The vector answers the encoded values
// filtered; the inverted colour inverts each texel before converting it,
// and so is half of white's too. Nearest lookups are the per-lookup
// conversion's bits.
TEST_F(FileTextureLinear, SrgbTexelsAreFilteredAsLinearColour)
{
    ASSERT_TRUE(writeImage(path("edge.png"), 2, 1, 3, OIIO::TypeDesc::UINT8, {0, 0, 0, 1, 1, 1}));
    impl::Node* bilinear = fileTexture("edge.png", {{"interpolation", "bilinear"}}, "bilinear");
    use(bilinear, "outColorInv");
    ASSERT_TRUE(bilinear->nodePrep());
    ASSERT_NE(copyOf(bilinear), nullptr);
    UvContext halfway(0.5f, 0.5f);
    EXPECT_FLOAT_EQ(float(colour(bilinear, "outColor", halfway.ctx).r()), 0.5f);
    EXPECT_FLOAT_EQ(float(real(bilinear, "outR", halfway.ctx)), 0.5f);
    EXPECT_FLOAT_EQ(float(vector(bilinear, "outVector", halfway.ctx).x()), 0.5f);
    EXPECT_NEAR(colour(bilinear, "outColorInv", halfway.ctx).r(), 0.5, 1e-6);
    // Read as data from a detected space, nothing converts.
    UvContext data(0.5f, 0.5f, 2);
    EXPECT_FLOAT_EQ(float(real(bilinear, "outR", data.ctx)), 0.5f);

    std::vector<float> ramp;
    for (int i = 0; i < 8; ++i)
        ramp.insert(ramp.end(), {float(i * 32) / 255.0f, float(255 - i * 30) / 255.0f, float(i * 17) / 255.0f});
    ASSERT_TRUE(writeImage(path("ramp.png"), 8, 1, 3, OIIO::TypeDesc::UINT8, ramp));
    impl::Node* nearest = fileTexture("ramp.png", {}, "nearest");
    ASSERT_NE(copyOf(nearest), nullptr);
    tq::imageio::Processor const& toLinear = *record(nearest).toLinear;
    for (int i = 0; i < 8; ++i) {
        UvContext at((float(i) + 0.5f) / 8.0f, 0.5f);
        Vec3d const stored = vector(nearest, "outVector", at.ctx);
        float converted[3] = {float(stored.x()), float(stored.y()), float(stored.z())};
        toLinear.apply(converted);
        Rgbad const seen = colour(nearest, "outColor", at.ctx);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(seen[c], double(converted[c])) << i << " " << c;
    }
}

// Without a copy (none fits the memory budget, the texture is inverted, or
// the image is held outside the cache) a filtered lookup converts each texel
// it weighs: the picture does not depend on how the texels are held.
TEST_F(FileTextureLinear, EveryPathFiltersLinearColour)
{
    // A black and a white column, eight rows: lookups halfway between them.
    std::vector<float> edge;
    for (int y = 0; y < 8; ++y)
        edge.insert(edge.end(), {0.f, 0.f, 0.f, 1.f, 1.f, 1.f});
    ASSERT_TRUE(writeImage(path("edge.png"), 2, 8, 3, OIIO::TypeDesc::UINT8, edge));
    // Five channels: more than the cache holds.
    std::vector<float> five;
    for (int y = 0; y < 8; ++y)
        five.insert(five.end(), {0.f, 0.f, 0.f, 1.f, 0.f, 1.f, 1.f, 1.f, 1.f, 0.f});
    ASSERT_TRUE(writeImage(path("five.tif"), 2, 8, 5, OIIO::TypeDesc::UINT8, five));
    UvContext halfway(0.5f, 0.5f);

    for (char const* interpolation : {"bilinear", "bicubic"}) {
        SCOPED_TRACE(interpolation);
        impl::Node* copied = fileTexture("edge.png", {{"interpolation", interpolation}}, "copied");
        ASSERT_NE(copyOf(copied), nullptr);
        double const withCopy = colour(copied, "outColor", halfway.ctx).r();
        EXPECT_NEAR(withCopy, 0.5, 1e-6);

        // No room for a copy.
        std::uint64_t const budget = tq::imageio::imageMemoryBudget();
        tq::imageio::setImageMemoryBudget(200);
        impl::Node* tight = fileTexture("edge.png", {{"interpolation", interpolation}}, "tight");
        tq::imageio::setImageMemoryBudget(budget);
        ASSERT_TRUE(record(tight).data.loaded);
        EXPECT_EQ(copyOf(tight), nullptr);
        EXPECT_NEAR(colour(tight, "outColor", halfway.ctx).r(), withCopy, 1e-6);

        // Inverted: white and black swapped texel by texel, still half.
        impl::Node* inverted = fileTexture("edge.png", {{"interpolation", interpolation}}, "inverted");
        inverted->findInput(String("invert"))->setBool(true);
        ASSERT_TRUE(inverted->nodePrep());
        EXPECT_NEAR(colour(inverted, "outColor", halfway.ctx).r(), withCopy, 1e-6);

        // Held outside the cache.
        impl::Node* held = fileTexture("five.tif", {{"interpolation", interpolation}}, "held");
        ASSERT_TRUE(record(held).direct != nullptr);
        EXPECT_NEAR(colour(held, "outColor", halfway.ctx).r(), withCopy, 1e-6);
    }
}

// The copy is there exactly while a colour output reads converted values of
// a cached image without inversion or variation, and follows the settings
// and connections from one Prep to the next.
TEST_F(FileTextureLinear, TheCopyIsKeptOnlyWhereItServes)
{
    ASSERT_TRUE(writeImage(path("tile.png"), 2, 2, 3, OIIO::TypeDesc::UINT8, std::vector<float>(12, 0.5f)));
    ASSERT_TRUE(writeImage(path("tile.exr"), 2, 2, 3, OIIO::TypeDesc::FLOAT, std::vector<float>(12, 0.5f)));
    struct Case {
        char const* what;
        char const* file;
        char const* input;
        char const* value;
        bool copy;
    };
    Case const cases[] = {
        {"an sRGB image read as colour", "tile.png", "interpolation", "bilinear", true},
        {"inverted", "tile.png", "invert", "true", false},
        {"taken as linear", "tile.png", "colorSpace", "linear", false},
        {"a linear image", "tile.exr", "interpolation", "bilinear", false},
    };
    int n = 0;
    for (Case const& c : cases) {
        impl::Node* node = make("fileTexture", ("n" + std::to_string(n++)).c_str());
        setFile(node, c.file);
        if (std::string(c.input) == "invert")
            node->findInput(String("invert"))->setBool(true);
        else
            node->findInput(String(c.input))->setString(String(c.value));
        need(node);
        ASSERT_TRUE(node->nodePrep());
        EXPECT_EQ(copyOf(node) != nullptr, c.copy) << c.what;
    }

    // Varied, then not: the copy goes and comes back.
    impl::Node* varied = fileTexture("tile.png", {}, "varied");
    ASSERT_NE(copyOf(varied), nullptr);
    varied->findInput(String("variation"))->setReal(0.5);
    ASSERT_TRUE(varied->nodePrep());
    EXPECT_EQ(copyOf(varied), nullptr);
    varied->findInput(String("variation"))->setReal(0.0);
    ASSERT_TRUE(varied->nodePrep());
    EXPECT_NE(copyOf(varied), nullptr);

    // Only the vector read: the encoded values serve; a colour connected
    // later makes the copy at the next Prep, which reads no file again.
    impl::Node* vectors = make("fileTexture", "vectors");
    setFile(vectors, "tile.png");
    use(vectors, "outVector");
    ASSERT_TRUE(vectors->nodePrep());
    EXPECT_TRUE(record(vectors).data.loaded);
    EXPECT_EQ(copyOf(vectors), nullptr);
    use(vectors, "outAverage");
    ASSERT_TRUE(vectors->nodePrep());
    EXPECT_NE(copyOf(vectors), nullptr);
    UvContext uv;
    EXPECT_NEAR(real(vectors, "outAverage", uv.ctx), srgbToLinear(double(128.0f / 255.0f)), 1e-3);
}

} // namespace
} // namespace image_texture_test

