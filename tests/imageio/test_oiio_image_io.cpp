// What the image module reports of a file's header and how it holds an
// image for sampling where the shared cache cannot: checked against files
// written here with the image library itself.

#include "core/io/image_io.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <utility>
#include <string>
#include <vector>

namespace {

using tq::imageio::FileSpec;
using tq::imageio::SampledImage;

struct Attribute {
    char const* name;
    OIIO::TypeDesc type;
    float value;
    char const* text = nullptr;
};

bool writeImage(std::string const& path, int width, int height, int channels, std::vector<float> const& pixels,
                std::vector<Attribute> const& attributes = {})
{
    auto out = OIIO::ImageOutput::create(path);
    if (!out)
        return false;
    OIIO::ImageSpec spec(width, height, channels, OIIO::TypeDesc::FLOAT);
    for (Attribute const& a : attributes) {
        if (a.type == OIIO::TypeString)
            spec.attribute(a.name, a.text);
        else if (a.type == OIIO::TypeInt)
            spec.attribute(a.name, int(a.value));
        else
            spec.attribute(a.name, a.value);
    }
    bool const ok = out->open(path, spec) && out->write_image(OIIO::TypeDesc::FLOAT, pixels.data());
    return out->close() && ok;
}

FileSpec headerOf(std::string const& path)
{
    std::string error;
    std::unique_ptr<tq::imageio::ImageReader> reader = tq::imageio::imageIo()->open(path, error);
    EXPECT_NE(reader, nullptr) << error;
    return reader ? reader->spec() : FileSpec();
}

TEST(ImageModule, HeaderCarriesAlphaOrientationAndGamma)
{
    ASSERT_NE(tq::imageio::imageIo(), nullptr);
    tq_test::TempDir dir;
    std::string const plain = dir.file("plain.tif");
    std::string const marked = dir.file("marked.tif");
    // A PNG keeps the gamma its colour space names.
    std::string const encoded = dir.file("encoded.png");
    ASSERT_TRUE(writeImage(plain, 2, 1, 3, std::vector<float>(6, 0.5f)));
    ASSERT_TRUE(writeImage(marked, 2, 1, 4, std::vector<float>(8, 0.5f), {{"Orientation", OIIO::TypeInt, 6}}));
    ASSERT_TRUE(writeImage(encoded, 2, 1, 3, std::vector<float>(6, 0.5f),
                           {{"oiio:ColorSpace", OIIO::TypeString, 0, "GammaCorrected1.8"}}));

    FileSpec const a = headerOf(plain);
    EXPECT_EQ(a.channels, 3);
    EXPECT_EQ(a.alphaChannel, -1);
    EXPECT_EQ(a.orientation, 1); // TIFF always stores one
    EXPECT_FALSE(a.gamma.has_value());

    FileSpec const b = headerOf(marked);
    EXPECT_EQ(b.channels, 4);
    EXPECT_EQ(b.alphaChannel, 3);
    EXPECT_EQ(b.orientation, 6);

    FileSpec const c = headerOf(encoded);
    ASSERT_TRUE(c.gamma.has_value());
    EXPECT_NEAR(*c.gamma, 1.8f, 1e-4f); // stored as a whole number over 100000
}

// Five channels keep their first four; the stored description keeps five.
// A header declaring more float pixels than the budget is refused before
// the pixels are read, and a file that is no image gives the library's
// reason.
TEST(ImageModule, SampledImagesKeepFourChannelsAndRespectTheBudget)
{
    tq::imageio::ImageIo* const io = tq::imageio::imageIo();
    ASSERT_NE(io, nullptr);
    tq_test::TempDir dir;
    std::string const five = dir.file("five.exr");
    ASSERT_TRUE(writeImage(five, 2, 1, 5, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f}));

    std::string error;
    std::unique_ptr<SampledImage> image = io->readSampled(five, 1u << 20, error);
    ASSERT_NE(image, nullptr) << error;
    EXPECT_EQ(image->spec().channels, 5);
    EXPECT_EQ(image->channels(), 4);
    float rgba[5] = {-1, -1, -1, -1, -1};
    image->sample(SampledImage::Filter::Nearest, 1.5f, 0.5f, rgba);
    EXPECT_FLOAT_EQ(rgba[0], 0.6f);
    EXPECT_FLOAT_EQ(rgba[3], 0.9f);
    EXPECT_EQ(rgba[4], -1.0f); // nothing past the kept channels is written
    // Outside the image the nearest pixel is black; the filters wrap.
    image->sample(SampledImage::Filter::Nearest, 2.5f, 0.5f, rgba);
    EXPECT_EQ(rgba[0], 0.0f);
    image->sample(SampledImage::Filter::Bilinear, 2.5f, 0.5f, rgba);
    EXPECT_FLOAT_EQ(rgba[0], 0.1f);

    error.clear();
    EXPECT_EQ(io->readSampled(five, 2 * 5 * sizeof(float) - 1, error), nullptr);
    EXPECT_EQ(error, "image too large: 2 x 1 pixels of 5 channels take 40 bytes as floats, more than 39 bytes");
    EXPECT_EQ(image->nonFiniteValues(), 0u);

    std::string const text = dir.file("not-an-image.exr");
    {
        std::ofstream(text) << "hello";
    }
    error.clear();
    EXPECT_EQ(io->readSampled(text, 1u << 20, error), nullptr);
    EXPECT_FALSE(error.empty());
}

// A sampled image counts its pixels from its data window's first one,
// wherever the file places that window (the public multi-part test files
// hold 20 channels in a window 654 pixels right and 245 down): every
// lookup gives the pixel of the file it names, not one of the display
// window's corner, which lay outside the data and read black.
TEST(ImageModule, SampledImagesCountFromTheirDataWindow)
{
    tq::imageio::ImageIo* const io = tq::imageio::imageIo();
    ASSERT_NE(io, nullptr);
    tq_test::TempDir dir;
    std::string const path = dir.file("window.exr");
    constexpr int kWidth = 3;
    constexpr int kHeight = 2;
    constexpr int kChannels = 5;
    std::vector<float> pixels(kWidth * kHeight * kChannels);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0.01f * float(i + 1);
    {
        auto out = OIIO::ImageOutput::create(path);
        ASSERT_NE(out, nullptr);
        OIIO::ImageSpec spec(kWidth, kHeight, kChannels, OIIO::TypeDesc::FLOAT);
        spec.x = 7;
        spec.y = 4;
        spec.full_x = 0;
        spec.full_y = 0;
        spec.full_width = 16;
        spec.full_height = 8;
        ASSERT_TRUE(out->open(path, spec));
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()));
        ASSERT_TRUE(out->close());
    }
    std::string error;
    std::unique_ptr<SampledImage> const image = io->readSampled(path, 1u << 20, error);
    ASSERT_NE(image, nullptr) << error;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
            float const* want = &pixels[std::size_t((y * kWidth + x) * kChannels)];
            float nearest[4] = {-1, -1, -1, -1};
            image->sample(SampledImage::Filter::Nearest, float(x) + 0.5f, float(y) + 0.5f, nearest);
            float bilinear[4] = {-1, -1, -1, -1};
            image->sample(SampledImage::Filter::Bilinear, float(x) + 0.5f, float(y) + 0.5f, bilinear);
            for (int c = 0; c < 4; ++c) {
                EXPECT_FLOAT_EQ(nearest[c], want[c]) << "channel " << c;
                EXPECT_FLOAT_EQ(bilinear[c], want[c]) << "channel " << c;
            }
        }
    }
}

// The module opens regular files only: the image library would wait on a
// named pipe for a writer and read /dev/zero for ever. Values that are not
// finite numbers are made finite at the read, and counted.
TEST(ImageModule, OnlyRegularFilesAndFiniteValues)
{
    tq::imageio::ImageIo* const io = tq::imageio::imageIo();
    ASSERT_NE(io, nullptr);
    tq_test::TempDir dir;
    std::string const pipe = dir.file("pipe.exr");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::string const zero = dir.file("zero.png");
    std::filesystem::create_symlink("/dev/zero", zero);
    for (auto [path, why] : {std::pair{pipe, "it is a named pipe, not a regular file"},
                             std::pair{zero, "it is a device, not a regular file"}}) {
        SCOPED_TRACE(path);
        std::string error;
        EXPECT_EQ(io->open(path, error), nullptr);
        EXPECT_EQ(error, why);
        error.clear();
        EXPECT_EQ(io->readSampled(path, 1u << 20, error), nullptr);
        EXPECT_EQ(error, why);
    }

    float const inf = std::numeric_limits<float>::infinity();
    std::string const holes = dir.file("holes.exr");
    ASSERT_TRUE(writeImage(holes, 1, 1, 5, {std::nanf(""), inf, -inf, 0.5f, inf}));
    std::string error;
    std::unique_ptr<SampledImage> const image = io->readSampled(holes, 1u << 20, error);
    ASSERT_NE(image, nullptr) << error;
    EXPECT_EQ(image->nonFiniteValues(), 4u);
    float rgba[4] = {-1, -1, -1, -1};
    image->sample(SampledImage::Filter::Nearest, 0.5f, 0.5f, rgba);
    EXPECT_EQ(rgba[0], 0.0f);
    EXPECT_EQ(rgba[1], std::numeric_limits<float>::max());
    EXPECT_EQ(rgba[2], 0.0f);
    EXPECT_EQ(rgba[3], 0.5f);
}

} // namespace

namespace {

// The floats the image library itself gives for the first channels of a file.
std::vector<float> libraryFloats(std::string const& path, int channels)
{
    auto in = OIIO::ImageInput::open(path);
    EXPECT_NE(in, nullptr) << path;
    if (!in)
        return {};
    OIIO::ImageSpec const& s = in->spec();
    std::vector<float> values(std::size_t(s.width) * std::size_t(s.height) * std::size_t(channels));
    EXPECT_TRUE(in->read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, values.data())) << path;
    return values;
}

} // namespace

// The library numbers rows by int and reads up to a row past the last: a
// window whose last row is the largest int is refused with why, where the
// row after it passed what an int holds.
TEST(ImageModule, AWindowEndingAtTheLastRowNumberIsRefused)
{
    tq_test::TempDir dir;
    // A DPX file keeps its window's origin as the header's offset.
    std::string const path = dir.file("far.dpx");
    {
        auto out = OIIO::ImageOutput::create(path);
        ASSERT_NE(out, nullptr);
        OIIO::ImageSpec spec(3, 2, 3, OIIO::TypeDesc::UINT16);
        spec.y = std::numeric_limits<int>::max() - 1;
        ASSERT_TRUE(out->open(path, spec));
        std::vector<float> const zero(3 * 2 * 3, 0.0f);
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, zero.data()));
        ASSERT_TRUE(out->close());
    }
    std::string error;
    std::unique_ptr<tq::imageio::ImageReader> reader = tq::imageio::imageIo()->open(path, error);
    ASSERT_NE(reader, nullptr) << error;
    std::vector<float> pixels(3 * 2 * 3);
    EXPECT_FALSE(reader->readFloat(3, pixels.data(), error));
    EXPECT_EQ(error, "The image's rows run from 2147483646 to 2147483647, past the last row number the image library "
                     "reads.");
}

// Integer and half files are read as a few rows of their own values at a
// time and converted here; the floats must be the library's own, to the
// bit, whatever the format, the channels asked for or the number of rows.
TEST(ImageModule, ConvertedReadsGiveTheLibrarysFloats)
{
    struct Case {
        char const* name;
        OIIO::TypeDesc format;
        int width, height, channels, asked;
        int top = 0; // the data window's first row
    };
    Case const cases[] = {
        {"rgb8.png", OIIO::TypeDesc::UINT8, 7, 5, 3, 3},
        {"rgba16.png", OIIO::TypeDesc::UINT16, 9, 4, 4, 4},
        {"grey8.png", OIIO::TypeDesc::UINT8, 3, 3, 1, 1},
        {"rgba8.tif", OIIO::TypeDesc::UINT8, 5, 6, 4, 3}, // alpha left out
        {"rgb16.tif", OIIO::TypeDesc::UINT16, 4, 4, 3, 1},
        {"rgba_half.exr", OIIO::TypeDesc::HALF, 6, 3, 4, 4},
        {"rgb.jpg", OIIO::TypeDesc::UINT8, 16, 8, 3, 3},
        {"rgb.tga", OIIO::TypeDesc::UINT8, 5, 7, 3, 3},
        // 2,048 16-bit RGBA pixels a row: several reads of rows, the last short.
        {"tall16.png", OIIO::TypeDesc::UINT16, 2048, 700, 4, 4},
        // A data window that starts above the first row by more rows than
        // one read takes (32 of these), and one that starts below it.
        {"overscan_half.exr", OIIO::TypeDesc::HALF, 16384, 50, 4, 4, -40},
        {"lower_half.exr", OIIO::TypeDesc::HALF, 16384, 40, 4, 4, 35},
    };
    tq_test::TempDir dir;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const path = dir.file(c.name);
        std::vector<float> written(std::size_t(c.width) * c.height * c.channels);
        for (std::size_t i = 0; i < written.size(); ++i)
            written[i] = float((i * 37) % 256) / 255.0f;
        {
            auto out = OIIO::ImageOutput::create(path);
            ASSERT_NE(out, nullptr);
            OIIO::ImageSpec spec(c.width, c.height, c.channels, c.format);
            spec.y = c.top;
            ASSERT_TRUE(out->open(path, spec));
            ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, written.data()));
            ASSERT_TRUE(out->close());
        }
        std::string error;
        std::unique_ptr<tq::imageio::ImageReader> reader = tq::imageio::imageIo()->open(path, error);
        ASSERT_NE(reader, nullptr) << error;
        std::vector<float> ours(std::size_t(c.width) * c.height * c.asked, -1.0f);
        ASSERT_TRUE(reader->readFloat(c.asked, ours.data(), error)) << error;
        std::vector<float> const theirs = libraryFloats(path, c.asked);
        ASSERT_EQ(ours.size(), theirs.size());
        EXPECT_EQ(std::memcmp(ours.data(), theirs.data(), ours.size() * sizeof(float)), 0);
    }
}

// A file whose own reader refuses it is tried by the library's camera-raw
// reader too, which sized a damaged DPX file's buffers at 1.3 GiB. Only a
// file named as a camera raw is read as one; the name alone decides, so the
// same bytes under a camera-raw name are still opened.
TEST(ImageModule, OnlyFilesNamedAsCameraRawAreReadAsOne)
{
    tq::imageio::ImageIo* const io = tq::imageio::imageIo();
    ASSERT_NE(io, nullptr);
    tq_test::TempDir dir;
    std::string const fixture = std::string(QUELT_TEST_DATA_DIR) + "/textures/damaged_raw.dpx";
    char const* const why = "it is not a camera-raw file by its name, and only such a file is read as camera raw";
    for (char const* name : {"damaged.dpx", "damaged.image", "damaged"}) {
        SCOPED_TRACE(name);
        std::string const path = dir.file(name);
        std::filesystem::copy_file(fixture, path);
        std::string error;
        EXPECT_EQ(io->open(path, error), nullptr);
        EXPECT_EQ(error, why);
        error.clear();
        EXPECT_EQ(io->readSampled(path, 1u << 30, error), nullptr);
        EXPECT_FALSE(error.empty());
    }
    std::string const named = dir.file("damaged.NEF");
    std::filesystem::copy_file(fixture, named);
    std::string error;
    EXPECT_NE(io->open(named, error), nullptr) << error;
}

namespace {

// An ICO file of one 32-bit icon stored as the given PNG file.
std::vector<char> icoHolding(std::vector<char> const& png)
{
    auto const le16 = [](std::vector<char>& out, unsigned v) {
        out.push_back(char(v & 0xFF));
        out.push_back(char(v >> 8));
    };
    std::vector<char> ico;
    for (unsigned v : {0u, 1u, 1u}) // reserved, icons, one of them
        le16(ico, v);
    ico.insert(ico.end(), {2, 2, 0, 0}); // 2 x 2, no palette
    le16(ico, 1);                        // planes
    le16(ico, 32);                       // bits a pixel
    for (std::size_t v : {png.size(), std::size_t(22)}) { // its bytes, where it starts
        le16(ico, unsigned(v & 0xFFFF));
        le16(ico, unsigned(v >> 16));
    }
    ico.insert(ico.end(), png.begin(), png.end());
    return ico;
}

} // namespace

// The library's ICO reader reads an icon stored as a PNG file through the
// PNG library and divides by the channels it found without checking that
// it found any: a damaged PNG header ended the process. Such a file is
// refused under any name; a sound icon reads as its PNG does.
TEST(ImageModule, AnIconWhosePngHeaderIsDamagedIsRefused)
{
    tq::imageio::ImageIo* const io = tq::imageio::imageIo();
    ASSERT_NE(io, nullptr);
    tq_test::TempDir dir;
    std::vector<float> const texels = {0, 0.2f, 0.4f, 1, 1, 0.8f, 0.6f, 1, 0.2f, 0.2f, 0.2f, 1, 1, 1, 1, 1};
    {
        std::string const png = dir.file("icon.png");
        auto out = OIIO::ImageOutput::create(png);
        ASSERT_NE(out, nullptr);
        OIIO::ImageSpec spec(2, 2, 4, OIIO::TypeDesc::UINT8);
        ASSERT_TRUE(out->open(png, spec));
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, texels.data()));
        ASSERT_TRUE(out->close());
    }
    std::ifstream in(dir.file("icon.png"), std::ios::binary);
    std::vector<char> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto const writeFile = [&](std::string const& name, std::vector<char> const& bytes) {
        std::string const path = dir.file(name);
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return path;
    };

    std::string const sound = writeFile("sound.ico", icoHolding(png));
    std::string error;
    std::unique_ptr<tq::imageio::ImageReader> reader = io->open(sound, error);
    ASSERT_NE(reader, nullptr) << error;
    ASSERT_EQ(reader->spec().width, 2);
    std::vector<float> read(16);
    ASSERT_TRUE(reader->readFloat(4, read.data(), error)) << error;
    for (std::size_t i = 0; i < read.size(); ++i)
        EXPECT_NEAR(read[i], texels[i], 0.5f / 255.0f) << i;

    // The IHDR chunk's checksum follows the signature, the chunk's length
    // and name, and its 13 bytes.
    constexpr std::size_t kIhdrChecksumAt = 8 + 4 + 4 + 13;
    std::vector<char> damagedPng = png;
    damagedPng[kIhdrChecksumAt] = char(damagedPng[kIhdrChecksumAt] ^ 0x55);
    std::vector<char> const damaged = icoHolding(damagedPng);
    for (char const* name : {"damaged.ico", "damaged.image"}) {
        SCOPED_TRACE(name);
        std::string const path = writeFile(name, damaged);
        error.clear();
        EXPECT_EQ(io->open(path, error), nullptr);
        EXPECT_EQ(error.rfind("The file reads as an ICO image whose first icon is a PNG file that does not open (", 0),
                  0u)
            << error;
        error.clear();
        EXPECT_EQ(io->readSampled(path, 1u << 20, error), nullptr);
        EXPECT_NE(error.find("ICO image"), std::string::npos) << error;
    }
    // Cut inside its header's chunk, the icon is refused before the PNG
    // reader sees it (that reader leaks the text it reports an early end in).
    std::vector<char> const cut = icoHolding(std::vector<char>(png.begin(), png.begin() + 20));
    std::string const path = writeFile("cut.ico", cut);
    error.clear();
    EXPECT_EQ(io->open(path, error), nullptr);
    EXPECT_EQ(error, "The file reads as an ICO image whose first icon is a PNG file cut short before its pixels, "
                     "which the image library's ICO reader, tried on any file no other reader opens, would end the "
                     "process on.");
}

// The library's TIFF reader converts the CMYK inks of scanlines to RGB and
// reads tiles without the conversion, four inks into room for three
// colours (the heap was corrupted). Tiles are read through their inks and
// converted as scanlines are: a tiled file gives its striped twin's floats
// to the bit, read whole and sampled.
TEST(ImageModule, CmykTilesReadAsTheirStripedTwin)
{
    tq::imageio::ImageIo* const io = tq::imageio::imageIo();
    ASSERT_NE(io, nullptr);
    tq_test::TempDir dir;
    constexpr int kSide = 40; // more than a tile, and not a whole number of them
    std::vector<float> colours(std::size_t(kSide) * kSide * 3);
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = float((i * 37) % 101) / 100.0f;
    for (char const* type : {"uint8", "uint16"}) {
        SCOPED_TRACE(type);
        std::string paths[2];
        for (int tiled = 0; tiled < 2; ++tiled) {
            paths[tiled] = dir.file(std::string(type) + (tiled ? "-tiles.tif" : "-strips.tif"));
            auto out = OIIO::ImageOutput::create(paths[tiled]);
            ASSERT_NE(out, nullptr);
            OIIO::ImageSpec spec(kSide, kSide, 3, OIIO::TypeDesc(type));
            spec.attribute("tiff:ColorSpace", "CMYK");
            spec.attribute("compression", "zip");
            if (tiled)
                spec.tile_width = spec.tile_height = 16;
            ASSERT_TRUE(out->open(paths[tiled], spec));
            ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, colours.data()));
            ASSERT_TRUE(out->close());
        }
        std::vector<float> read[2];
        std::vector<float> sampled[2];
        for (int tiled = 0; tiled < 2; ++tiled) {
            std::string error;
            std::unique_ptr<tq::imageio::ImageReader> reader = io->open(paths[tiled], error);
            ASSERT_NE(reader, nullptr) << error;
            ASSERT_EQ(reader->spec().channels, 3);
            EXPECT_EQ(reader->spec().colorSpace, "");
            read[tiled].resize(colours.size());
            ASSERT_TRUE(reader->readFloat(3, read[tiled].data(), error)) << error;
            std::unique_ptr<SampledImage> const image = io->readSampled(paths[tiled], 1u << 20, error);
            ASSERT_NE(image, nullptr) << error;
            for (int y = 0; y < kSide; ++y) {
                for (int x = 0; x < kSide; ++x) {
                    float rgba[4] = {-1, -1, -1, -1};
                    image->sample(SampledImage::Filter::Nearest, float(x) + 0.5f, float(y) + 0.5f, rgba);
                    sampled[tiled].insert(sampled[tiled].end(), rgba, rgba + 3);
                }
            }
        }
        EXPECT_EQ(read[1], read[0]);
        EXPECT_EQ(sampled[1], sampled[0]);
        EXPECT_EQ(sampled[0], read[0]);
        // The inks carry the colours: not a black or a grey image.
        EXPECT_NEAR(read[0][3 * 7 + 1], colours[3 * 7 + 1], 0.01f);
    }
}

// The PSD reader keeps its thumbnail in a buffer of the library's shared
// cache and clears it as it closes. Closed by that cache, which holds the
// lock of the file's share of its table, a PSD file with a thumbnail (a
// paint program's usual save) waited on itself for ever as its sampled
// image was released whenever its path fell in the thumbnail's share: one
// path in a few dozen. The image is read by the file's reader, without the
// cache, so every copy of the file below is read and released.
TEST(ImageModule, APsdWithAThumbnailIsReleased)
{
    tq::imageio::ImageIo* const io = tq::imageio::imageIo();
    ASSERT_NE(io, nullptr);
    std::string const fixture = std::string(QUELT_TEST_DATA_DIR) + "/textures/smart_object_layer.psd";
    std::string error;
    std::unique_ptr<tq::imageio::ImageReader> reader = io->open(fixture, error);
    ASSERT_NE(reader, nullptr) << error;
    FileSpec const spec = reader->spec();
    std::vector<float> pixels(std::size_t(spec.width) * std::size_t(spec.height) * std::size_t(spec.channels));
    ASSERT_TRUE(reader->readFloat(spec.channels, pixels.data(), error)) << error;
    int const x = spec.width / 2;
    int const y = spec.height / 3;
    float const* const expected = &pixels[(std::size_t(y) * std::size_t(spec.width) + std::size_t(x)) * spec.channels];

    tq_test::TempDir dir;
    constexpr int kCopies = 256;
    for (int copy = 0; copy < kCopies; ++copy) {
        std::string const path = dir.file("painted-" + std::to_string(copy) + ".psd");
        std::filesystem::copy_file(fixture, path);
        std::unique_ptr<SampledImage> image = io->readSampled(path, 1u << 20, error);
        ASSERT_NE(image, nullptr) << error;
        float rgba[4] = {-1, -1, -1, -1};
        image->sample(SampledImage::Filter::Nearest, float(x) + 0.5f, float(y) + 0.5f, rgba);
        for (int c = 0; c < std::min(spec.channels, 3); ++c)
            ASSERT_EQ(rgba[c], expected[c]) << path;
        image.reset(); // never returned for some of the paths
    }
}

namespace {

// An OpenEXR file of `rows` uncompressed rows (a chunk each) with an int
// attribute added to its header, every chunk's offset moved past it: the
// library writes no "tiff:" attribute into an OpenEXR file itself.
std::string withIntAttribute(std::string exr, std::string const& name, std::int32_t value, int rows)
{
    auto const le32 = [](std::string& out, std::uint32_t v) {
        for (int b = 0; b < 4; ++b)
            out.push_back(char((v >> (8 * b)) & 0xFF));
    };
    constexpr std::size_t kFirstAttribute = 8; // past the magic number and the version
    std::size_t at = kFirstAttribute;
    while (at < exr.size() && exr[at] != '\0') {
        at = exr.find('\0', at) + 1; // past the name
        at = exr.find('\0', at) + 1; // past the type
        std::uint32_t size = 0;
        for (int b = 0; b < 4; ++b)
            size |= std::uint32_t(static_cast<unsigned char>(exr[at + b])) << (8 * b);
        at += 4 + size;
    }
    std::string attribute = name + '\0' + "int" + '\0';
    le32(attribute, 4);
    le32(attribute, std::uint32_t(value));
    exr.insert(at, attribute);
    std::size_t const table = at + attribute.size() + 1; // past the header's closing 0
    for (int r = 0; r < rows; ++r) {
        std::uint64_t offset = 0;
        for (int b = 0; b < 8; ++b)
            offset |= std::uint64_t(static_cast<unsigned char>(exr[table + 8 * r + b])) << (8 * b);
        offset += attribute.size();
        for (int b = 0; b < 8; ++b)
            exr[table + 8 * r + b] = char((offset >> (8 * b)) & 0xFF);
    }
    return exr;
}

} // namespace

// The library reads scanlines by strips of the "tiff:RowsPerStrip" a
// header gives, whatever the format, and divides by it: a public OpenEXR
// file whose header gave 0 ended the process. Such a file is refused; the
// same file giving 7 reads.
TEST(ImageModule, AHeaderOfNoRowsAStripIsRefused)
{
    tq::imageio::ImageIo* const io = tq::imageio::imageIo();
    ASSERT_NE(io, nullptr);
    tq_test::TempDir dir;
    std::string const plain = dir.file("plain.exr");
    ASSERT_TRUE(writeImage(plain, 2, 2, 3, std::vector<float>(12, 0.25f),
                           {{"compression", OIIO::TypeString, 0, "none"}}));
    std::ifstream in(plain, std::ios::binary);
    std::string const bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    char const* const why =
        "The file's header gives 0 rows a strip (\"tiff:RowsPerStrip\"), which the image library divides by as it "
        "reads the image's rows.";
    for (int rows : {7, 0}) {
        SCOPED_TRACE(rows);
        std::string const path = dir.file("strips-" + std::to_string(rows) + ".exr");
        std::string const file = withIntAttribute(bytes, "tiff:RowsPerStrip", rows, 2);
        std::ofstream(path, std::ios::binary).write(file.data(), std::streamsize(file.size()));
        std::string error;
        std::unique_ptr<tq::imageio::ImageReader> reader = io->open(path, error);
        std::unique_ptr<SampledImage> const image = io->readSampled(path, 1u << 20, error);
        if (rows == 0) {
            EXPECT_EQ(reader, nullptr);
            EXPECT_EQ(image, nullptr);
            EXPECT_EQ(error, why);
            continue;
        }
        ASSERT_NE(reader, nullptr) << error;
        ASSERT_NE(image, nullptr) << error;
        std::vector<float> pixels(12);
        ASSERT_TRUE(reader->readFloat(3, pixels.data(), error)) << error;
        EXPECT_EQ(pixels[5], 0.25f);
    }
}
