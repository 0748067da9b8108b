// Files a file texture must not trust: a named pipe or a device where the
// image should be, a header declaring more pixels than the file or the
// memory budget allows, texels that are not finite numbers; and grey with
// alpha, whose alpha is the file's second channel.

#include "tests/nodes/textures/image_texture_fixture.h"
#include "tests/support/png_bytes.h"

#include "core/io/image_read_limits.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <limits>

namespace image_texture_test {
namespace {

namespace fs = std::filesystem;
using tq::LogType;

// The default border colour's grey: a texture without an image has no
// colour conversion, so it answers the value as it stands.
constexpr double kDefaultBorder = 0.2;

class DamagedTextures : public ImageTextures {
public:
    void TearDown() override { tq::imageio::setImageMemoryBudget(0); }

    void put(char const* name, std::string const& bytes)
    {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }

    // The texture holds no image of any kind and answers its border colour.
    static void holdsNothing(impl::Node* node)
    {
        FileTexture const& texture = record(node);
        EXPECT_FALSE(texture.data.loaded);
        EXPECT_EQ(texture.image.image, nullptr);
        EXPECT_EQ(texture.direct, nullptr);
        UvContext uv;
        // Black, or any colour but the border's, would be a texture that
        // answers something else than nothing.
        Rgbad const border = colour(node, "outColor", uv.ctx);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(border[std::size_t(c)], kDefaultBorder, 1e-9) << "channel " << c;
    }
};

// Neither is opened: a pipe would hold the render until a writer came, and
// /dev/zero would be read for ever. Each is refused at Prep by name.
TEST_F(DamagedTextures, APipeOrADeviceIsRefusedBeforeAnythingOpensIt)
{
    ASSERT_EQ(::mkfifo(path("pipe.png").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", path("zero.png"));
    struct Case {
        char const* file;
        char const* node;
        char const* what;
    };
    Case const cases[] = {{"pipe.png", "pipe", "a named pipe, not a regular file"},
                          {"zero.png", "zero", "a device, not a regular file"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.file);
        LogCapture log;
        impl::Node* node = fileTexture(c.file, {}, c.node);
        holdsNothing(node);
        EXPECT_TRUE(log.has(LogType::Error, std::string("Texture for ") + c.node + " is not read: " + path(c.file) +
                                                " is " + c.what + "."))
            << log.dump();
        EXPECT_FALSE(log.contains("OIIO")) << log.dump();
    }
}

// A PNG of 780 KB holding a true 16384 x 16384 RGB image of zeros (3 GiB as
// floats) is refused by the memory budget, from its header. One whose header
// claims that size over a few bytes of image data, made as large as the
// bomb by a text chunk, is refused by what deflate can hold, whatever the
// budget. Neither is read again directly.
TEST_F(DamagedTextures, ATextureBombIsRefusedFromItsHeader)
{
    constexpr std::uint32_t kSide = 16384;
    std::string const bomb = tq_test::pngFile(kSide, kSide, tq_test::kPngRgb,
                                              tq_test::zerosDeflated(tq_test::pngRowBytes(kSide, kSide, 3)));
    put("bomb.png", bomb);
    ASSERT_LT(bomb.size(), 800u * 1000u);
    std::string liar = tq_test::pngFile(kSide, kSide, tq_test::kPngRgb, tq_test::zerosDeflated(1000));
    constexpr std::size_t kEndChunk = 12;
    liar.insert(liar.size() - kEndChunk, tq_test::pngChunk("tEXt", "Comment" + std::string(1, '\0') +
                                                                       std::string(bomb.size(), 'x')));
    put("liar.png", liar);

    {
        LogCapture log;
        impl::Node* node = fileTexture("bomb.png");
        holdsNothing(node);
        EXPECT_TRUE(log.has(LogType::Error, "OIIO error: Image too large: 16384 x 16384 pixels of 3 channels take "
                                            "3.0 GiB as floats, more than the image memory budget of 2.0 GiB. [" +
                                                path("bomb.png") + "]"))
            << log.dump();
        EXPECT_TRUE(log.has(LogType::Error, "Texture for tex failed to load: " + path("bomb.png"))) << log.dump();
        EXPECT_FALSE(log.contains("OIIO file read failed")) << log.dump();
    }
    {
        tq::imageio::setImageMemoryBudget(std::numeric_limits<std::uint64_t>::max());
        LogCapture log;
        impl::Node* node = fileTexture("liar.png", {}, "liar");
        holdsNothing(node);
        EXPECT_TRUE(log.hasPrefix(LogType::Error, "OIIO error: The PNG file declares 16384 x 16384 pixels, 768.0 "
                                                  "MiB of pixel data, more than its "))
            << log.dump();
        EXPECT_TRUE(log.contains(path("liar.png"))) << log.dump();
    }
}

// The budget counts the image as the cache holds it: grey with alpha as
// four channels, twice the file's own.
TEST_F(DamagedTextures, TheBudgetCountsGreyWithAlphaAsHeld)
{
    constexpr std::uint32_t kSide = 64;
    put("ga.png", tq_test::pngFile(kSide, kSide, tq_test::kPngGreyAlpha,
                                   tq_test::zerosDeflated(tq_test::pngRowBytes(kSide, kSide, 2))));
    std::uint64_t const fileFloats = std::uint64_t(kSide) * kSide * 2 * sizeof(float);
    tq::imageio::setImageMemoryBudget(fileFloats * 2 - 1);
    LogCapture log;
    impl::Node* node = fileTexture("ga.png");
    holdsNothing(node);
    EXPECT_TRUE(log.contains("64 x 64 pixels of 4 channels take 64.0 KiB as floats")) << log.dump();

    tq::imageio::setImageMemoryBudget(fileFloats * 2);
    EXPECT_TRUE(record(fileTexture("ga.png", {}, "fits")).data.loaded);
}

// NaN and -Inf become 0 and +Inf the largest value of the stored type, with
// one warning naming the file: through the cache (three channels) and
// through the direct read (five).
TEST_F(DamagedTextures, NonFiniteTexelsAreMadeFiniteWithOneWarning)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    struct Case {
        char const* file;
        char const* node;
        int channels;
        OIIO::TypeDesc type;
        float largest;
        bool direct;
    };
    Case const cases[] = {{"half.exr", "half", 3, OIIO::TypeDesc::HALF, 65504.0f, false},
                          {"float.exr", "float", 3, OIIO::TypeDesc::FLOAT, std::numeric_limits<float>::max(), false},
                          {"five.exr", "five", 5, OIIO::TypeDesc::HALF, 65504.0f, true}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.file);
        // Two texels: (NaN, +Inf, -Inf, ...) and (0.5, ...), alpha 1 where there is one.
        std::vector<float> pixels(std::size_t(2 * c.channels), 0.5f);
        pixels[0] = nan;
        pixels[1] = inf;
        pixels[2] = -inf;
        if (c.channels > 3)
            pixels[3] = pixels[std::size_t(c.channels) + 3] = 1.0f;
        ASSERT_TRUE(writeImage(path(c.file), 2, 1, c.channels, c.type, pixels));
        LogCapture log;
        impl::Node* node = fileTexture(c.file, {{"colorSpace", "linear"}}, c.node);
        ASSERT_TRUE(record(node).data.loaded);
        EXPECT_EQ(record(node).direct != nullptr, c.direct);
        EXPECT_EQ(log.count(LogType::Warning), 1u) << log.dump();
        EXPECT_TRUE(log.has(LogType::Warning, "Image " + path(c.file) +
                                                  " holds 3 values that are not finite numbers: NaN and -Inf are "
                                                  "read as 0, +Inf as " +
                                                  (c.type == OIIO::TypeDesc::HALF ? "65504." : "3.40282e+38.")))
            << log.dump();
        UvContext uv(0.25f, 0.5f);
        Vec3d const texel = vector(node, "outVector", uv.ctx);
        EXPECT_EQ(texel.x(), 0.0);
        EXPECT_EQ(texel.y(), double(c.largest));
        EXPECT_EQ(texel.z(), 0.0);
    }
}

// The grey and alpha copy of a picture and its RGBA twin (both committed,
// 4 x 2 texels, dark opaque ones among them) answer the same colour and
// alpha at every texel.
TEST_F(DamagedTextures, GreyWithAlphaMatchesItsRgbaTwin)
{
    std::string const data = std::string(QUELT_TEST_DATA_DIR) + "/textures/";
    fs::copy_file(data + "grey_alpha.png", path("grey_alpha.png"));
    fs::copy_file(data + "grey_alpha_rgba.png", path("grey_alpha_rgba.png"));
    impl::Node* grey = fileTexture("grey_alpha.png", {}, "grey");
    impl::Node* rgba = fileTexture("grey_alpha_rgba.png", {}, "rgba");
    ASSERT_TRUE(record(grey).data.loaded);
    ASSERT_TRUE(record(rgba).data.loaded);
    EXPECT_EQ(record(grey).spec.channels, 2);
    EXPECT_TRUE(record(grey).data.hasAlpha);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
            UvContext uv((float(x) + 0.5f) / 4.0f, (float(y) + 0.5f) / 2.0f);
            Rgbad const a = colour(grey, "outColor", uv.ctx);
            Rgbad const b = colour(rgba, "outColor", uv.ctx);
            for (int c = 0; c < 4; ++c)
                EXPECT_DOUBLE_EQ(a[std::size_t(c)], b[std::size_t(c)]) << c;
            EXPECT_DOUBLE_EQ(real(grey, "outAlpha", uv.ctx), real(rgba, "outAlpha", uv.ctx));
        }
    }
    // The first texel is black and opaque: a reader taking its grey for
    // alpha made it see-through.
    UvContext first(0.125f, 0.25f);
    EXPECT_DOUBLE_EQ(real(grey, "outAlpha", first.ctx), 1.0);
}

} // namespace
} // namespace image_texture_test
