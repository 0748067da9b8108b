// Image files written from the film, read back through OpenImageIO.

#include "core/io/tq_staged_file.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"
#include "tests/engine/film_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <unistd.h>

using namespace film_test;
using tq::LogType;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::Scene;

namespace {

// GoogleTest builds a new fixture for each test, so every test starts with its own scene and its
// own empty directory. The empty-directory and single-entry checks further down rely on that.
class QsiSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // beauty node without checking it again.
        ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
        beauty = scene.createNode(String("beautyPass"), String("beauty"), String());
        other = scene.createNode(String("xform"), String("other"), String());
        ASSERT_FALSE(beauty.isNull());
    }

    // Gives the full path of a file in this test's directory, in the same form as the log messages
    // quote it.
    std::string path(std::string const& name) const { return (dir / name).string(); }

    // A film of 4 x 3 whose output image is a smooth ramp.
    void makeFilm(TestFilm& film, char const* alphaMode = "none")
    {
        // The alpha mode is fixed when the film is created, so a test that needs another mode
        // makes another film.
        ASSERT_TRUE(film.createCpu({4, 3}, alphaMode));
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t x = 0; x < 4; ++x)
                film.image1x1(x, y) = float3{0.25f * x, 0.5f * y, 0.5f};
        // With no samples counted, a pixel is treated as opaque; tests of alpha set their own
        // counts afterwards.
        fill(film.sampleCounts, 0u);
    }

    tq_test::TempDir tmp{"qsi-save"};
    // Must stay below tmp: members are initialised in order of declaration, and this one reads
    // tmp.
    std::filesystem::path dir = tmp.path();
    Scene scene;
    Node beauty;
    Node other;
};

struct ReadBack {
    OIIO::ImageSpec spec;
    std::vector<float> pixels;
    // Stays false when the file cannot be opened or its pixels cannot be read, so callers check it
    // before using the rest.
    bool ok = false;
};

// Reads the first subimage at full resolution as interleaved floats, whatever type the file
// stores. Integer formats come back scaled to 0..1, and channel c of pixel (x, y) is at (y * width
// + x) * nchannels + c.
ReadBack readBack(std::string const& file)
{
    ReadBack r;
    auto in = OIIO::ImageInput::open(file);
    if (!in)
        return r;
    r.spec = in->spec();
    // The first factor is widened so that the whole product is computed in size_t rather than int.
    r.pixels.resize(std::size_t(r.spec.width) * r.spec.height * r.spec.nchannels);
    r.ok = in->read_image(0, 0, 0, r.spec.nchannels, OIIO::TypeDesc::FLOAT, r.pixels.data());
    return r;
}

} // namespace

TEST_F(QsiSave, FormatsDepthsChannelsAndWarnings)
{
    struct Case {
        char const* name;
        // The depth asked for. A format that lacks it gets another one and a warning; the 12-bit
        // TIFF is the exception in this table, stored as float without a warning.
        unsigned long long bits;
        // The channel count follows the depth actually written, not the one asked for. A BMP asked
        // at 32 bits is forced to 8 and gets four channels, while an EXR asked at 8 is forced to
        // 16 and gets three. The film has no alpha mode here, so the fourth channel comes from the
        // 8-bit conversion.
        int channels;
        OIIO::TypeDesc::BASETYPE type; // UNKNOWN: the format stores its own type
        char const* warning;
    } const cases[] = {
        {"a.png", 8, 4, OIIO::TypeDesc::UINT8, nullptr},
        {"b.png", 16, 3, OIIO::TypeDesc::UINT16, nullptr},
        {"c.png", 32, 3, OIIO::TypeDesc::UINT16, "Forcing PNG output from 32 to 16 bit."},
        {"d.Png", 8, 4, OIIO::TypeDesc::UINT8, nullptr},
        {"e.jpg", 16, 3, OIIO::TypeDesc::UINT8, "Forcing JPG output from 16 to 8 bit."}, // no alpha in JPEG
        {"f.bmp", 32, 4, OIIO::TypeDesc::UINT8, "Forcing BMP output from 32 to 8 bit."},
        {"g.tga", 32, 3, OIIO::TypeDesc::UNKNOWN, "Forcing TGA output from 32 to 16 bit."},
        {"h.tif", 12, 3, OIIO::TypeDesc::FLOAT, nullptr},
        {"i.iff", 8, 4, OIIO::TypeDesc::UINT8, nullptr},
        {"j.dpx", 16, 3, OIIO::TypeDesc::UINT16, nullptr},
        {"k.exr", 8, 3, OIIO::TypeDesc::HALF, "Forcing EXR output from 8 to 16 bit."},
        {"l.exr", 32, 3, OIIO::TypeDesc::FLOAT, nullptr},
        {"m.hdr", 8, 3, OIIO::TypeDesc::FLOAT, "Forcing HDR output from 8 to 32 bit."},
        // The longer spellings are the same formats.
        {"n.jpeg", 16, 3, OIIO::TypeDesc::UINT8, "Forcing JPG output from 16 to 8 bit."},
        {"o.tiff", 16, 3, OIIO::TypeDesc::UINT16, nullptr},
    };
    TestFilm film;
    makeFilm(film);
    for (Case const& c : cases) {
        tq_test::LogCapture log;
        // A null image pointer means the film's own image1x1, and the empty string leaves the
        // colour space to be resolved by default.
        ASSERT_TRUE(film.saveImage(beauty, String(path(c.name).c_str()), c.bits, String(), nullptr)) << c.name;
        // The count is checked apart from the text, so a second, unexpected warning fails the case
        // as well.
        EXPECT_EQ(log.count(LogType::Warning), c.warning ? 1u : 0u) << c.name << "\n" << log.dump();
        if (c.warning) {
            EXPECT_TRUE(log.has(LogType::Warning, c.warning)) << c.name << "\n" << log.dump();
        }
        ReadBack const r = readBack(path(c.name));
        ASSERT_TRUE(r.ok) << c.name;
        EXPECT_EQ(r.spec.width, 4);
        EXPECT_EQ(r.spec.height, 3);
        EXPECT_EQ(r.spec.nchannels, c.channels) << c.name;
        if (c.type != OIIO::TypeDesc::UNKNOWN) {
            EXPECT_EQ(r.spec.format.basetype, c.type) << c.name;
        }
    }
}

TEST_F(QsiSave, MetadataAndResolvedColourSpace)
{
    TestFilm film;
    makeFilm(film);
    // Date and time joined by T, then the zone offset as a sign and four digits with no colon.
    std::regex const dateTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4})");
    {
        ASSERT_TRUE(film.saveImage(beauty, String(path("meta.exr").c_str()), 16, String(), nullptr));
        ReadBack const r = readBack(path("meta.exr"));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.spec.get_string_attribute("Software"), "Quelt");
        // Just the file name is stored, without its directory.
        EXPECT_EQ(r.spec.get_string_attribute("DocumentName"), "meta.exr");
        std::string const stamp(r.spec.get_string_attribute("DateTime"));
        EXPECT_TRUE(std::regex_match(stamp, dateTime)) << stamp;
        EXPECT_EQ(r.spec.get_string_attribute("compression"), "zip");
    }
    struct Case {
        char const* name;
        // An empty string and "auto" in any of the letter cases tried here leave the choice to the
        // file name, where sRGB or rec709 selects that space. A name with neither gives linear for
        // these 32-bit files. An explicit space is used as given: asked.tif contains no hint, so
        // its Rec709 can come just from this argument.
        char const* asked;
        // The canonical spelling as it appears in the log: rec709 in a file name is reported as
        // Rec709.
        char const* resolved;
    } const cases[] = {
        {"auto.tif", "auto", "linear"},       {"AUTO.tif", "AUTO", "linear"}, {"empty.tif", "", "linear"},
        {"shot_sRGB.tif", "", "sRGB"},        {"shot_rec709.tif", "Auto", "Rec709"},
        {"asked.tif", "Rec709", "Rec709"},
    };
    for (Case const& c : cases) {
        tq_test::LogCapture log;
        ASSERT_TRUE(film.saveImage(beauty, String(path(c.name).c_str()), 32, String(c.asked), nullptr)) << c.name;
        ReadBack const r = readBack(path(c.name));
        ASSERT_TRUE(r.ok) << c.name;
        // TIFF keeps only sRGB among the names; the log line says what was used.
        if (std::string(c.resolved) == "sRGB") {
            EXPECT_EQ(r.spec.get_string_attribute("oiio:ColorSpace"), c.resolved) << c.name;
        }
        EXPECT_EQ(r.spec.get_string_attribute("compression"), "lzw") << c.name;
        EXPECT_EQ(r.spec.get_string_attribute("DocumentName"), c.name);
        std::string const saved = "Saved TIF: " + path(c.name) + " [32-bit TIF, " + c.resolved + ", 4 x 3]";
        EXPECT_TRUE(log.has(LogType::Info, saved)) << log.dump();
    }
    // The sRGB default of the 8-bit formats encodes the values.
    ASSERT_TRUE(film.saveImage(beauty, String(path("ramp.png").c_str()), 16, String(), nullptr));
    ReadBack const png = readBack(path("ramp.png"));
    ASSERT_TRUE(png.ok);
    // Index 13 is row 1, column 0, green, with three channels since the file is 16-bit. The ramp
    // holds 0.5 * 1 = 0.5 there, and the sRGB curve gives 1.055 * 0.5^(1 / 2.4) - 0.055, about
    // 0.7354.
    EXPECT_NEAR(png.pixels[(1 * 4 + 0) * 3 + 1], 0.7354f, 2e-3f); // linear 0.5 in sRGB
}

TEST_F(QsiSave, EmbeddedAlphaIsCoverageWithPremultipliedColour)
{
    TestFilm film;
    // Capitalised on purpose of coverage: the cases below pass the same mode in lower case, and
    // both must embed alpha.
    makeFilm(film, "Embedded");
    fill(film.image1x1, float3{0.8f, 0.4f, 0.2f});
    fill(film.sampleCounts, 4u);
    // The film's alpha buffer counts samples that saw nothing, so the written alpha is 1 - alpha /
    // sampleCounts. With 1 of 4 that is 0.75, and the premultiplied green is 0.4 * 0.75 = 0.3.
    fill(film.alpha, 1.0f);     // a quarter of the samples saw nothing
    // A count of zero cannot be divided by; such a pixel is written with alpha 1 and its colour
    // unchanged.
    film.sampleCounts(0, 0) = 0; // no samples: opaque
    film.alpha(1, 0) = 4.0f;     // every sample saw nothing: transparent
    ASSERT_TRUE(film.saveImage(beauty, String(path("alpha.exr").c_str()), 32, String(), nullptr));
    ReadBack const r = readBack(path("alpha.exr"));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.spec.nchannels, 4);
    // Returns a pointer to the four channels of a pixel, valid as long as r is.
    auto pixel = [&](int x, int y) { return &r.pixels[std::size_t(y * 4 + x) * 4]; };
    EXPECT_FLOAT_EQ(pixel(0, 0)[3], 1.0f);
    EXPECT_FLOAT_EQ(pixel(0, 0)[0], 0.8f);
    EXPECT_FLOAT_EQ(pixel(1, 0)[3], 0.0f);
    EXPECT_FLOAT_EQ(pixel(1, 0)[0], 0.0f);
    EXPECT_FLOAT_EQ(pixel(2, 1)[3], 0.75f);
    EXPECT_FLOAT_EQ(pixel(2, 1)[1], 0.3f);

    struct Case {
        char const* name;
        char const* mode;
        // Alpha is embedded just for the beauty node: other.exr asks for it on another node and
        // still gets three channels.
        bool beautyPass;
        // The two cases without alpha use 32 bits, because an 8-bit file has a fourth channel
        // anyway and the count would show nothing.
        unsigned long long bits;
        int channels;
    } const cases[] = {{"sep.exr", "separate", true, 32, 3},
                       {"other.exr", "embedded", false, 32, 3},
                       {"alpha8.png", "embedded", true, 8, 4}};
    for (Case const& c : cases) {
        TestFilm f;
        makeFilm(f, c.mode);
        fill(f.sampleCounts, 2u);
        fill(f.alpha, 1.0f);
        ASSERT_TRUE(f.saveImage(c.beautyPass ? beauty : other, String(path(c.name).c_str()), c.bits, String(),
                                nullptr));
        ReadBack const b = readBack(path(c.name));
        ASSERT_TRUE(b.ok) << c.name;
        EXPECT_EQ(b.spec.nchannels, c.channels) << c.name;
        if (c.channels == 4) { // half covered
            // At 8 bits four channels alone do not prove that coverage was written, so the value
            // is checked: 1 - 1 / 2 = 0.5, within one 8-bit step.
            EXPECT_NEAR(b.pixels[3], 0.5f, 1.0f / 255.0f) << c.name;
        }
    }
}

TEST_F(QsiSave, AlphaIsLeftOutForImagesOfAnotherSize)
{
    TestFilm film;
    makeFilm(film, "embedded");
    Vector2d<float3, true> bigger;
    ASSERT_TRUE(bigger.create({6, 5}));
    fill(bigger, float3{0.5f, 0.5f, 0.5f});
    tq_test::LogCapture log;
    // The image is 6 x 5 while the film's alpha and sample counts are 4 x 3, so no coverage exists
    // for the extra pixels. The save still succeeds, with a warning and without the alpha channel.
    ASSERT_TRUE(film.saveImage(beauty, String(path("big.exr").c_str()), 32, String(), &bigger));
    EXPECT_TRUE(log.hasPrefix(LogType::Warning, "Writing ")) << log.dump();
    ReadBack const r = readBack(path("big.exr"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.spec.width, 6);
    EXPECT_EQ(r.spec.nchannels, 3);

    // At 8 bits the whole of a larger image is converted, not the film's part.
    ASSERT_TRUE(film.saveImage(beauty, String(path("big.png").c_str()), 8, String("linear"), &bigger));
    ReadBack const p = readBack(path("big.png"));
    ASSERT_TRUE(p.ok);
    // This is the red of the last pixel, (5, 4), which lies outside the film's 4 x 3. Asking for
    // linear keeps the value at 0.5; the sRGB default of PNG would have encoded it.
    EXPECT_NEAR(p.pixels[(4 * 6 + 5) * 4], 0.5f, 1.0f / 255.0f);
}

TEST_F(QsiSave, FailuresAreLoggedAndCreateNoFile)
{
    TestFilm film;
    makeFilm(film);
    Vector2d<float3, true> empty;
    struct Case {
        char const* what;
        std::string file;
        // Null selects the film's own image. The empty case passes an image that was never
        // created, which must be refused rather than replaced by the film's.
        Vector2d<float3, true> const* rgb;
        char const* colorSpace;
        std::string message;
    } const cases[] = {
        {"no path", "", nullptr, "", "Cannot write image, output path is empty."},
        {"empty image", path("x.png"), &empty, "", "Cannot write image, Rgb buffer is not valid."},
        {"root only", "/", nullptr, "", "Cannot write image, output dir is empty."},
        {"no extension", path("noext"), nullptr, "", "Cannot write image, output ext is empty."},
        {"unknown space", path("x.exr"), nullptr, "NoSuchSpace", "Failed to transform buffer for writing."},
        {"no writer", path("x.qqq"), nullptr, "", "OIIO failed to create output file: " + path("x.qqq")},
        {"cannot open", path("missing/x.png"), nullptr, "", "OIIO failed to open output file: "},
    };
    for (Case const& c : cases) {
        tq_test::LogCapture log;
        EXPECT_FALSE(film.saveImage(beauty, String(c.file.c_str()), 8, String(c.colorSpace), c.rgb)) << c.what;
        // Compared as a prefix, since the message for a file that cannot be opened ends with
        // further text that the table leaves out.
        EXPECT_TRUE(log.hasPrefix(LogType::Error, c.message)) << c.what << "\n" << log.dump();
        // Asks for a regular file because the root path of one case exists as a directory. The
        // empty path names nothing and is skipped.
        EXPECT_FALSE(c.file.empty() ? false : std::filesystem::is_regular_file(c.file)) << c.what;
    }
    // Looks at the directory as a whole, so a leftover under a name other than the requested one
    // is caught too.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// A disk with no room left: every write of the image fails.
long noRoom(int, void const*, std::size_t, std::int64_t)
{
    // The error text in the log is derived from errno, so it has to be set along with the -1 that
    // signals failure; ENOSPC becomes "No space left on device".
    errno = ENOSPC;
    return -1;
}

TEST_F(QsiSave, AFullDiskIsAFailureAndTheEarlierImageStays)
{
    TestFilm film;
    makeFilm(film);
    std::string const file = path("shot.png");
    ASSERT_TRUE(film.saveImage(beauty, String(file.c_str()), 8, String(), nullptr));
    // Reads the file in binary mode to its end; the empty braces are the end-of-stream iterator.
    auto const bytesOf = [](std::string const& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::string const before = bytesOf(file);

    tq_test::LogCapture log;
    // The replacement is global, so it surrounds a single save and is removed before the result is
    // checked. Left in place, it would make the writes of later tests fail.
    tq::setStagedWrite(&noRoom);
    bool const saved = film.saveImage(beauty, String(file.c_str()), 8, String(), nullptr);
    tq::setStagedWrite(nullptr);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(log.hasPrefix(LogType::Error, "OIIO failed to write output file: cannot write " + file +
                                                  ": No space left on device"))
        << log.dump();
    EXPECT_FALSE(log.hasPrefix(LogType::Info, "Saved PNG")) << log.dump();
    // The new image must not touch the target until it has been written completely, so a failed
    // save leaves the earlier bytes as they were.
    EXPECT_EQ(bytesOf(file), before);
    // One entry means that shot.png is alone in the directory and the failed attempt left no
    // partial file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

TEST_F(QsiSave, RepeatedWritesAreEachReported)
{
    TestFilm film;
    makeFilm(film);
    tq_test::LogCapture log;
    ASSERT_TRUE(film.saveImage(beauty, String(path("twice.png").c_str()), 8, String(), nullptr));
    ASSERT_TRUE(film.saveImage(beauty, String(path("twice.png").c_str()), 8, String(), nullptr));
    std::string const saved = "Saved PNG: " + path("twice.png") + " [8-bit PNG, sRGB, 4 x 3]";
    // Both saves produce exactly the same line, so a log that merged repeated messages would give
    // 1 here.
    EXPECT_EQ(log.count(LogType::Info, saved), 2u) << log.dump();
}
