// The file texture's Prep: what it decides from the file it reads (colour
// space, orientation, filter, alpha), when it reads the file again, and how
// it reports files it cannot or will not read.

#include "tests/nodes/textures/image_texture_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cfenv>
#include <filesystem>
#include <fstream>

namespace image_texture_test {
namespace {

namespace fs = std::filesystem;
using tq::LogType;

constexpr std::uint32_t kNoRead = 99; // a cache result no read gives

std::vector<float> grey(int width, int height, int channels, float value)
{
    return std::vector<float>(std::size_t(width) * height * channels, value);
}

class FileTexturePrep : public ImageTextures {
public:
    void SetUp() override
    {
        ImageTextures::SetUp();
        ASSERT_TRUE(writeImage(path("photo.jpg"), 2, 2, 3, OIIO::TypeDesc::UINT8, grey(2, 2, 3, 0.5f)));
        ASSERT_TRUE(writeImage(path("albedo.JPEG"), 2, 2, 3, OIIO::TypeDesc::UINT8, grey(2, 2, 3, 0.5f)));
        ASSERT_TRUE(writeImage(path("image.png"), 2, 2, 3, OIIO::TypeDesc::UINT8, grey(2, 2, 3, 0.5f)));
        ASSERT_TRUE(writeImage(path("data.exr"), 2, 2, 4, OIIO::TypeDesc::FLOAT, grey(2, 2, 4, 0.5f)));
    }

    // Prepares again and tells whether the file was read through the cache.
    bool readsAgain(impl::Node* node)
    {
        record(node).readResult = kNoRead;
        EXPECT_TRUE(node->nodePrep());
        return record(node).readResult != kNoRead;
    }
};

TEST_F(FileTexturePrep, ColourSpaceDecisions)
{
    struct Case {
        char const* file;
        char const* colorSpace;
        char const* used;
        bool converts;
        bool warns;
    };
    Case const cases[] = {
        {"photo.jpg", "Auto", "sRGB", true, false},
        {"data.exr", "Auto", "linear", false, false},
        {"albedo.JPEG", "Auto", "sRGB", true, false},
        {"image.png", "NoSuchSpace", "sRGB", true, true},
        {"data.exr", "NoSuchSpace", "linear", false, true},
        {"image.png", "linear", "linear", false, false},
        {"data.exr", "sRGB", "sRGB", true, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " as " + c.colorSpace);
        LogCapture log;
        std::string const name = "n" + std::to_string(&c - cases);
        impl::Node* node = fileTexture(c.file, {{"colorSpace", c.colorSpace}}, name.c_str());
        FileTexture const& texture = record(node);
        EXPECT_TRUE(texture.data.loaded);
        EXPECT_EQ(std::string(texture.data.usedColorSpace.buf()), c.used);
        EXPECT_EQ(bool(texture.toLinear), c.converts);
        EXPECT_EQ(bool(texture.fromLinear), c.converts);
        EXPECT_EQ(log.has(LogType::Warning, name + " uses non-existent color space '" + c.colorSpace + "'."),
                  c.warns)
            << log.dump();
        UvContext uv;
        String used;
        ASSERT_TRUE(node->outputNamed(String("outColorSpace"))->evalString(used, &uv.ctx));
        EXPECT_EQ(std::string(used.buf()), c.used);
    }
}

TEST_F(FileTexturePrep, OrientationAndFilterDecisions)
{
    for (int stored : {0, 6, 9})
        ASSERT_TRUE(writeImage(path(("exif" + std::to_string(stored) + ".exr").c_str()), 2, 2, 3,
                               OIIO::TypeDesc::FLOAT, grey(2, 2, 3, 0.5f), {{"Orientation", stored}}));
    // A photograph's own EXIF block.
    ASSERT_TRUE(writeImage(path("turned.jpg"), 2, 2, 3, OIIO::TypeDesc::UINT8, grey(2, 2, 3, 0.5f),
                           {{"Orientation", 6}}));
    struct Case {
        char const* file;
        char const* orientation;
        char const* interpolation;
        std::int32_t exif;
        std::int32_t filter;
        bool invalid;
    };
    Case const cases[] = {
        {"image.png", " rotateLeft ", "none", 8, 0, false},
        {"image.png", "ROTATELEFT", "Bilinear", 8, 1, false},
        {"image.png", "flipHorizontal", "bicubic", 2, 2, false},
        {"image.png", "sideways", "linear", 1, 0, false},
        {"image.png", "normal", "none", 1, 0, false},
        {"exif6.exr", "useExif", "none", 6, 0, false},
        {"turned.jpg", "useExif", "none", 6, 0, false},
        {"exif0.exr", "useExif", "none", 1, 0, false},
        {"data.exr", "useExif", "none", 1, 0, false},
        {"exif9.exr", "useExif", "none", 1, 0, true},
        {"exif6.exr", "normal", "none", 1, 0, false},
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.orientation + " " + c.interpolation);
        LogCapture log;
        impl::Node* node = fileTexture(c.file, {{"orientation", c.orientation}, {"interpolation", c.interpolation}},
                                       ("n" + std::to_string(n++)).c_str());
        EXPECT_EQ(record(node).data.exifOrientation, c.exif);
        EXPECT_EQ(record(node).data.filter, c.filter);
        EXPECT_EQ(log.has(LogType::Error, "Invalid EXIF Orientation: 9"), c.invalid) << log.dump();
    }
}

TEST_F(FileTexturePrep, AlphaComesFromTheChannels)
{
    ASSERT_TRUE(writeImage(path("rgb.exr"), 2, 2, 3, OIIO::TypeDesc::FLOAT, grey(2, 2, 3, 0.5f)));
    impl::Node* rgba = fileTexture("data.exr", {}, "rgba");
    impl::Node* rgb = fileTexture("rgb.exr", {}, "rgb");
    EXPECT_TRUE(record(rgba).data.hasAlpha);
    EXPECT_EQ(record(rgba).data.alphaChannel, 3);
    EXPECT_FALSE(record(rgb).data.hasAlpha);
    EXPECT_EQ(record(rgb).data.alphaChannel, -1);
    EXPECT_EQ(record(rgb).data.gamma, 2.2);
}

TEST_F(FileTexturePrep, TheFileIsReadAgainOnlyWhenItOrASettingChanged)
{
    ASSERT_TRUE(writeImage(path("Image.png"), 2, 2, 3, OIIO::TypeDesc::UINT8, grey(2, 2, 3, 0.5f)));
    using Step = void (*)(FileTexturePrep&, impl::Node*);
    struct Case {
        char const* what;
        char const* file;
        Step before; // applied before the first Prep
        Step change; // between the first and the second
        bool reads;
    };
    auto const nothing = [](FileTexturePrep&, impl::Node*) {};
    Case const cases[] = {
        {"nothing changed", "image.png", nothing, nothing, false},
        {"only the border colour", "image.png", nothing,
         [](FileTexturePrep&, impl::Node* n) { n->findInput(String("borderColor"))->setRgba(Rgbad{{1, 0, 0, 1}}); },
         false},
        {"the same missing file", "missing.png", nothing, nothing, false},
        {"a non-zero variation's value", "image.png",
         [](FileTexturePrep&, impl::Node* n) { n->findInput(String("variation"))->setReal(0.5); },
         [](FileTexturePrep&, impl::Node* n) { n->findInput(String("variation"))->setReal(0.7); }, false},
        {"variation from zero to non-zero", "image.png", nothing,
         [](FileTexturePrep&, impl::Node* n) { n->findInput(String("variation"))->setReal(0.5); }, true},
        {"touched by whole seconds", "image.png", nothing,
         [](FileTexturePrep& t, impl::Node*) {
             struct stat st{};
             ASSERT_EQ(::stat(t.path("image.png").c_str(), &st), 0);
             struct timespec const later[2] = {{st.st_mtime + 2, 0}, {st.st_mtime + 2, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, t.path("image.png").c_str(), later, 0), 0);
         },
         true},
        {"a path in other letter case", "image.png", nothing,
         [](FileTexturePrep&, impl::Node* n) { n->findInput(String("file"))->setString(String("Image")); }, true},
        {"a directory replaced by a file", "thing.png",
         [](FileTexturePrep& t, impl::Node*) { fs::create_directory(t.path("thing.png")); },
         [](FileTexturePrep& t, impl::Node*) {
             fs::remove(t.path("thing.png"));
             fs::copy_file(t.path("image.png"), t.path("thing.png"));
         },
         true},
        {"the colour space", "image.png", nothing,
         [](FileTexturePrep&, impl::Node* n) { n->findInput(String("colorSpace"))->setString(String("linear")); },
         true},
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        impl::Node* node = make("fileTexture", ("n" + std::to_string(n++)).c_str());
        setFile(node, c.file);
        need(node);
        c.before(*this, node);
        ASSERT_TRUE(node->nodePrep());
        c.change(*this, node);
        EXPECT_EQ(readsAgain(node), c.reads);
    }
}

TEST_F(FileTexturePrep, TxFilesAreRefusedAtEveryPrep)
{
    ASSERT_TRUE(writeImage(path("tiled.tx"), 2, 2, 3, OIIO::TypeDesc::UINT8, grey(2, 2, 3, 0.5f)));
    impl::Node* node = make("fileTexture");
    setFile(node, "tiled.tx");
    need(node);
    for (int prep = 0; prep < 2; ++prep) {
        LogCapture log;
        record(node).readResult = kNoRead;
        ASSERT_TRUE(node->nodePrep());
        EXPECT_TRUE(log.has(LogType::Error, "OpenImageIO is crashing with .tx files, so I have disabled their use for now."))
            << log.dump();
        EXPECT_FALSE(record(node).data.loaded);
        EXPECT_EQ(record(node).readResult, kNoRead);
    }
}

// A file found neither where it is named nor beside the scene resolves to
// no path at all: nothing is read, and the scene's own check of its input
// paths reports it, not the texture.
TEST_F(FileTexturePrep, AMissingFileResolvesToNothing)
{
    LogCapture log;
    impl::Node* node = fileTexture("missing.png");
    EXPECT_FALSE(record(node).data.loaded);
    EXPECT_TRUE(record(node).data.path.isEmpty());
    EXPECT_FALSE(log.contains("tex")) << log.dump();
    EXPECT_FALSE(log.contains("missing")) << log.dump();
}

// The cache says why it cannot read the file; the direct read, which is
// only for layouts the cache does not hold, is not tried.
TEST_F(FileTexturePrep, AnUndecodableFileIsReportedByTheCache)
{
    std::ofstream(path("broken.png")) << "not an image at all";
    LogCapture log;
    impl::Node* node = fileTexture("broken.png");
    EXPECT_FALSE(record(node).data.loaded);
    std::string const canonical = fs::canonical(path("broken.png")).string();
    EXPECT_TRUE(log.hasPrefix(LogType::Error, "OIIO error: ")) << log.dump();
    EXPECT_TRUE(log.has(LogType::Error, "Texture for tex failed to load: " + canonical)) << log.dump();
    EXPECT_FALSE(log.contains("OIIO file read failed")) << log.dump();
}

// A header declaring more float pixels than its file can hold is refused
// before anything is allocated, and a file the cache refused is not read
// again directly: the direct read would pass the checks the cache makes.
TEST_F(FileTexturePrep, AFileTheCacheRefusesIsNotReadDirectly)
{
    std::ofstream(path("huge.ppm"), std::ios::binary) << "P6\n40000 40000\n255\n" << std::string(12, '\0');
    LogCapture log;
    impl::Node* node = fileTexture("huge.ppm");
    EXPECT_FALSE(record(node).data.loaded);
    EXPECT_EQ(record(node).direct, nullptr);
    EXPECT_TRUE(log.has(LogType::Error, "OIIO error: Image too large: 40000 x 40000 pixels of 3 channels are 4800000000 "
                                        "values, more than the 4294967295 a float image can index. [" +
                                            fs::canonical(path("huge.ppm")).string() + "]"))
        << log.dump();
    EXPECT_FALSE(log.contains("OIIO file read failed")) << log.dump();
}

// Two channels are grey and alpha: the cache holds them as RGBA, the grey
// in all three colours, and nothing the image libraries raise reaches the
// caller's flags.
TEST_F(FileTexturePrep, ATwoChannelImageIsGreyAndAlpha)
{
    ASSERT_TRUE(writeImage(path("two.tif"), 2, 1, 2, OIIO::TypeDesc::FLOAT, {0.25f, 0.75f, 0.5f, 1.0f}));
    int const watched = FE_ALL_EXCEPT & ~FE_INEXACT;
    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(FE_DIVBYZERO);
    impl::Node* node = fileTexture("two.tif");
    UvContext uv(0.25f, 0.5f);
    Vec3d const texel = vector(node, "outVector", uv.ctx);
    EXPECT_EQ(std::fetestexcept(watched), FE_DIVBYZERO);
    std::feclearexcept(FE_ALL_EXCEPT);

    FileTexture const& texture = record(node);
    EXPECT_TRUE(texture.data.loaded);
    EXPECT_NE(texture.image.image, nullptr);
    EXPECT_EQ(texture.direct, nullptr);
    EXPECT_EQ(texel.x(), 0.25);
    EXPECT_EQ(texel.y(), 0.25);
    EXPECT_EQ(texel.z(), 0.25);
}

// Five channels the cache does not hold either: read directly, they keep
// the first four, alpha the fourth as the file names it, and nothing is
// logged, since the image is used.
TEST_F(FileTexturePrep, AFiveChannelImageKeepsItsFirstFour)
{
    ASSERT_TRUE(writeImage(path("five.exr"), 1, 1, 5, OIIO::TypeDesc::FLOAT, {0.1f, 0.2f, 0.3f, 0.75f, 0.9f}));
    LogCapture log;
    impl::Node* node = fileTexture("five.exr");
    FileTexture const& texture = record(node);
    ASSERT_TRUE(texture.data.loaded);
    EXPECT_EQ(texture.image.image, nullptr);
    EXPECT_EQ(texture.spec.channels, 5);
    ASSERT_NE(texture.direct, nullptr);
    EXPECT_EQ(texture.direct->channels(), 4);
    EXPECT_TRUE(texture.data.hasAlpha);
    EXPECT_EQ(texture.data.alphaChannel, 3);
    UvContext uv;
    Vec3d const colour = vector(node, "outVector", uv.ctx);
    EXPECT_FLOAT_EQ(float(colour.x()), 0.1f);
    EXPECT_FLOAT_EQ(float(colour.y()), 0.2f);
    EXPECT_FLOAT_EQ(float(colour.z()), 0.3f);
    EXPECT_FLOAT_EQ(float(real(node, "outAlpha", uv.ctx)), 0.75f);
    EXPECT_EQ(log.count(LogType::Error), 0u) << log.dump();
}

// Alpha is only a channel the file names so. Channels after the colour
// that it does not name so hold other data (depth, the views of a
// multi-view file, whose fourth channel is the left view's red, whose
// second is the right view's grey): that channel cut the image out and
// answered as its alpha.
TEST_F(FileTexturePrep, AChannelNotNamedAlphaIsNone)
{
    struct Case {
        char const* file;
        std::vector<std::string> names;
        int alpha; // the channel named A; -1 for none
    };
    Case const cases[] = {
        {"depth.exr", {"R", "G", "B", "Z"}, -1},
        {"views.exr", {"R", "G", "B", "left.R", "left.G", "left.B"}, -1},
        {"grey_views.exr", {"Y", "right.Y"}, -1},
        {"alpha.exr", {"R", "G", "B", "A", "Z"}, 3},
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.file);
        int const channels = int(c.names.size());
        std::vector<float> pixel = {0.1f, 0.2f, 0.3f, 0.25f, 0.5f, 0.6f};
        pixel.resize(std::size_t(channels));
        {
            auto out = OIIO::ImageOutput::create(path(c.file));
            ASSERT_NE(out, nullptr);
            OIIO::ImageSpec spec(1, 1, channels, OIIO::TypeDesc::FLOAT);
            spec.channelnames = c.names;
            spec.alpha_channel = c.alpha;
            ASSERT_TRUE(out->open(path(c.file), spec));
            ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixel.data()));
            ASSERT_TRUE(out->close());
        }
        impl::Node* node = fileTexture(c.file, {{"colorSpace", "linear"}}, ("n" + std::to_string(n++)).c_str());
        FileTexture const& texture = record(node);
        ASSERT_TRUE(texture.data.loaded);
        EXPECT_EQ(texture.data.hasAlpha, c.alpha >= 0);
        EXPECT_EQ(texture.data.alphaChannel, c.alpha);
        UvContext uv;
        Rgbad const seen = colour(node, "outColor", uv.ctx);
        // Linear (0.1, 0.2, 0.3), or grey 0.1, at its alpha over the
        // default border (0.2, 0.2, 0.2).
        double const a = c.alpha >= 0 ? 0.25 : 1.0;
        double const want[3] = {0.1, channels == 2 ? 0.1 : 0.2, channels == 2 ? 0.1 : 0.3};
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(seen[std::size_t(k)], want[k] * a + 0.2 * (1.0 - a), 1e-6) << "channel " << k;
        EXPECT_NEAR(seen.a(), a, 1e-6);
        EXPECT_NEAR(real(node, "outAlpha", uv.ctx), a, 1e-6);
    }
}

} // namespace
} // namespace image_texture_test
