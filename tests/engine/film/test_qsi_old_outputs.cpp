// The legacy film's 8-bit image and its image files, read back through
// OpenImageIO.

#include "engine/film/qsi_dithering.h"
#include "engine/film/qsi_old.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace tq::quelt {
namespace {

template <class T>
bool sameBytes(Vector2d<T, true> const& a, Vector2d<T, true> const& b)
{
    return a.width == b.width && a.height == b.height &&
           std::memcmp(a.data, b.data, std::size_t(a.width) * a.height * sizeof(T)) == 0;
}

// Returns void so that ASSERT_TRUE can be used. The target may already hold an image, as tests
// take a new copy into the same variable.
template <class T>
void copyInto(Vector2d<T, true>& to, Vector2d<T, true> const& from)
{
    ASSERT_TRUE(to.create(uint2{from.width, from.height}));
    std::memcpy(static_cast<void*>(to.data), from.data, std::size_t(from.width) * from.height * sizeof(T));
}

// A 1x1 film of 37 x 29 whose output image is a smooth ramp with
// fractions that the dithering has to carry.
class QsiOldOutputs : public ::testing::Test {
protected:
    // All values stay within 0 and 1: red reaches 0.013 * 36 = 0.468 and green 0.021 * 28 = 0.588.
    // One column is 3.3 steps of 8 bits, so most pixels leave a remainder.
    void SetUp() override
    {
        ASSERT_TRUE(film.create1x1_T({37, 29}));
        auto& rgb = film.buffers.image1x1;
        for (std::uint32_t y = 0; y < rgb.height; ++y)
            for (std::uint32_t x = 0; x < rgb.width; ++x)
                rgb(x, y) = float3{0.013f * float(x), 0.021f * float(y), 0.3337f};
    }

    std::string path(std::string const& name) const { return (std::filesystem::path(tmp.path()) / name).string(); }

    QsiOld film;
    tq_test::TempDir tmp{"qsi-old-write"};
};

TEST(QsiDithering, PrimingResidualKeepsTheLowByteAndAddSpreadsTheWeights)
{
    // 1.5 * 255 = 382.5, whose whole part 382 has the low byte 126; the residual is taken against
    // 126 / 255, not against a clamped 255. For 0.5 the byte is 127. Infinity gives zero, which
    // keeps it out of the errors carried on.
    EXPECT_EQ(QsiDithering::primingResidual(1.5f), float(1.5 - 126.0 / 255.0));
    EXPECT_EQ(QsiDithering::primingResidual(0.5f), float(0.5 - 127.0 / 255.0));
    EXPECT_EQ(QsiDithering::primingResidual(std::numeric_limits<float>::infinity()), 0.0f);

    QsiDithering d;
    ASSERT_TRUE(d.create(8));
    // Eight columns plus two spare entries at each end, so that the spread of up to two columns to
    // either side needs no edge checks.
    EXPECT_EQ(d.rowLength, 12u);
    // The weights sum to 48, so an error of 48 leaves exactly the weight in each entry, and green
    // with 96 twice that. Column 4 of row 0 is entry 6 and gets 7.
    d.add(Rgb{48.0f, 96.0f, 0.0f}, 3);
    // Entries of column x sit at x + 2; rows follow each other.
    struct Expect {
        std::uint32_t row, column;
        float weight;
    } const spread[] = {{0, 4, 7}, {0, 5, 5}, {1, 1, 3}, {1, 2, 5}, {1, 3, 7}, {1, 4, 5}, {1, 5, 3},
                        {2, 1, 1}, {2, 2, 3}, {2, 3, 5}, {2, 4, 3}, {2, 5, 1}};
    float total = 0.0f;
    for (Expect const& e : spread) {
        Rgb const got = d.errors[e.row * d.rowLength + e.column + 2];
        EXPECT_FLOAT_EQ(got.r, e.weight) << e.row << "," << e.column;
        EXPECT_FLOAT_EQ(got.g, 2.0f * e.weight) << e.row << "," << e.column;
        EXPECT_EQ(got.b, 0.0f);
    }
    // Summing all entries, not just the listed ones, shows that nothing was lost or put elsewhere.
    for (Rgb const& e : d.errors)
        total += e.r;
    EXPECT_FLOAT_EQ(total, 48.0f);
}

TEST_F(QsiOldOutputs, BothEntryPointsAgreeAndBandsThatCannotStartChangeNothing)
{
    Vector2d<float3, true> source;
    copyInto(source, film.buffers.image1x1);
    // Values above 1 and below 0 in one pixel, so that both entry points must treat out-of-range
    // input alike.
    source(3, 4) = float3{1.5f, -0.2f, 0.999f};
    ASSERT_TRUE(film.generateOutputImageRgba8(String("sRGB"), &source, false));
    Vector2d<Rgba8, true> first;
    copyInto(first, film.buffers.imageRgba8);
    EXPECT_EQ(film.buffers.imageOutput.data, nullptr); // only during a conversion

    // Cleared so that a call that reports success without writing cannot pass on the bytes of the
    // first conversion.
    std::memset(static_cast<void*>(film.buffers.imageRgba8.data), 0, 37 * 29 * sizeof(Rgba8));
    ASSERT_TRUE(film.generateImageOutputs(String("sRGB"), &source, false));
    EXPECT_TRUE(sameBytes(film.buffers.imageRgba8, first));

    film.processors = 4;
    ASSERT_TRUE(film.generateImageOutputs(String("sRGB"), &source, false));
    // A new reference for four bands: the test does not claim that the number of bands leaves the
    // dithered bytes unchanged, only that a failed start does.
    copyInto(first, film.buffers.imageRgba8);
    film.failBandThreadStartAt = 2;
    std::memset(static_cast<void*>(film.buffers.imageRgba8.data), 0, 37 * 29 * sizeof(Rgba8));
    ASSERT_TRUE(film.generateImageOutputs(String("sRGB"), &source, false));
    EXPECT_TRUE(sameBytes(film.buffers.imageRgba8, first));
    for (std::uint32_t i = 0; i < 37 * 29; ++i)
        ASSERT_EQ(film.buffers.imageRgba8.data[i].a, 255) << i;

    // The display transform switched off means linear output.
    ASSERT_TRUE(film.generateOutputImageRgba8(String("linear"), nullptr, false));
    copyInto(first, film.buffers.imageRgba8);
    ASSERT_TRUE(film.generateOutputImageRgba8(String("sRGB"), nullptr, true));
    EXPECT_TRUE(sameBytes(film.buffers.imageRgba8, first));
}

TEST_F(QsiOldOutputs, ASourceOfAnotherSizeIsRefused)
{
    Vector2d<float3, true> wrong;
    ASSERT_TRUE(wrong.create({36, 29}));
    // The contents are set because the 32-bit write at the end does read this image.
    std::memset(static_cast<void*>(wrong.data), 0, 36 * 29 * sizeof(float3));
    Vector2d<Rgba8, true> before;
    copyInto(before, film.buffers.imageRgba8);
    tq_test::LogCapture log;
    EXPECT_FALSE(film.generateOutputImageRgba8(String("sRGB"), &wrong, false));
    // The switch is on here, and the size is still checked.
    EXPECT_FALSE(film.generateImageOutputs(String("sRGB"), &wrong, true));
    EXPECT_TRUE(sameBytes(film.buffers.imageRgba8, before));
    EXPECT_TRUE(log.has(LogType::Error, "Cannot generate the 8-bit image: the source image is not of the film's size."));

    std::string const file = path("wrong.png");
    // Depth 8 goes through the film's 8-bit image and so meets the same size check. The write must
    // stop before a file is created.
    EXPECT_FALSE(film.writeImage(String(file.c_str()), 8, String(), &wrong));
    EXPECT_TRUE(log.has(LogType::Error, "Cannot write image, Rgb buffer is not valid."));
    EXPECT_FALSE(std::filesystem::exists(file));
    // At a float depth the film's 8-bit image is not involved.
    EXPECT_TRUE(film.writeImage(String(path("wrong.exr").c_str()), 32, String(), &wrong));
}

TEST_F(QsiOldOutputs, DefaultColourSpacesDepthsAndChannels)
{
    // The default follows the depth and not the format: the two EXR files differ, linear at 32
    // bits and sRGB at 16. Only the 8-bit file has four channels, as it comes from the RGBA image.
    struct Case {
        char const* name;
        unsigned long long bits;
        char const* colourSpace;
        int channels;
    } const cases[] = {
        {"a.tif", 16, "sRGB", 3},   {"b.tif", 32, "linear", 3}, {"c.png", 8, "sRGB", 4},
        {"d.exr", 32, "linear", 3}, {"e.exr", 16, "sRGB", 3},   {"f.hdr", 32, "linear", 3},
    };
    for (Case const& c : cases) {
        std::string const file = path(c.name);
        tq_test::LogCapture log;
        ASSERT_TRUE(film.writeImage(String(file.c_str()), c.bits, String(), nullptr)) << c.name;
        auto in = OIIO::ImageInput::open(file);
        ASSERT_TRUE(in) << c.name;
        EXPECT_EQ(in->spec().nchannels, c.channels) << c.name;
        // Not every format keeps the name; the success line says what was used.
        std::string ext(c.name + 2);
        for (char& ch : ext)
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_TRUE(log.contains("-bit " + ext + ", " + c.colourSpace + ", 37 x 29]")) << c.name;
    }
    // TIFF keeps the sRGB name in the file.
    EXPECT_EQ(OIIO::ImageInput::open(path("a.tif"))->spec().get_string_attribute("oiio:ColorSpace"), "sRGB");
}

TEST_F(QsiOldOutputs, DepthEightWritesTheRegeneratedImage)
{
    Vector2d<float3, true> source;
    copyInto(source, film.buffers.image1x1);
    source(0, 0) = float3{1.0f, 0.0f, 0.5f};
    // Marks the old image, so a file written from it without a new conversion would not start with
    // 255.
    std::memset(static_cast<void*>(film.buffers.imageRgba8.data), 3, 37 * 29 * sizeof(Rgba8));
    std::string const file = path("eight.png");
    ASSERT_TRUE(film.writeImage(String(file.c_str()), 8, String("sRGB"), &source));
    auto in = OIIO::ImageInput::open(file);
    ASSERT_TRUE(in);
    std::vector<std::uint8_t> bytes(37 * 29 * 4);
    ASSERT_TRUE(in->read_image(0, 0, 0, 4, OIIO::TypeDesc::UINT8, bytes.data()));
    // Compares all four channels of every pixel; PNG is lossless, so the file must return the
    // film's bytes exactly.
    EXPECT_EQ(std::memcmp(bytes.data(), film.buffers.imageRgba8.data, bytes.size()), 0);
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[3], 255);

    // The same as the film's own conversion of that source.
    Vector2d<Rgba8, true> written;
    // Kept aside because the next call writes to the same imageRgba8.
    copyInto(written, film.buffers.imageRgba8);
    ASSERT_TRUE(film.generateOutputImageRgba8(String("sRGB"), &source, false));
    EXPECT_TRUE(sameBytes(film.buffers.imageRgba8, written));
}

TEST_F(QsiOldOutputs, AFailedConversionWritesNothingAndKeepsTheImage)
{
    std::memset(static_cast<void*>(film.buffers.imageRgba8.data), 9, 37 * 29 * sizeof(Rgba8));
    std::string const file = path("bad.png");
    tq_test::LogCapture log;
    // The source size is fine here and only the colour space is unknown, which gives a different
    // message from the one for a wrong size. The marker 9 shows that the old image was not
    // touched.
    EXPECT_FALSE(film.writeImage(String(file.c_str()), 8, String("no such colour space"), nullptr));
    EXPECT_TRUE(log.has(LogType::Error, "Failed to transform buffer for writing."));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(film.buffers.imageRgba8(5, 5).g, 9);
}

} // namespace
} // namespace tq::quelt
