// Image files opened for reading: the declared sizes the readers refuse
// before they allocate, and files whose headers declare a million pixels a
// side, refused from the header by every reader of image files.

#include "engine/geometry/height_map.h"
#include "engine/images/image_file_input.h"
#include "engine/images/image_file_system.h"
#include "core/io/image_read_limits.h"
#include "tests/support/log_capture.h"
#include "tests/support/png_bytes.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>
#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tq::String;
using tq::quelt::ImageFileInput;
using tq::quelt::imageSizeProblem;

TEST(ImageSizeLimits, DeclaredLayoutsAgainstTheLimits)
{
    struct Case {
        char const* what;
        long long width, height, depth;
        int channels;
        long long tileWidth, tileHeight;
        std::uint64_t fileBytes;
        char const* refusal; // part of the reason, or null when read
    };
    constexpr std::uint64_t kHuge = 1ull << 40;
    Case const cases[] = {
        {"small", 5, 3, 1, 3, 0, 0, 100, nullptr},
        {"empty", 0, 0, 1, 4, 0, 0, 10, nullptr},
        {"longest side", 65536, 1, 1, 1, 0, 0, 65536, nullptr},
        {"a side too long", 65537, 1, 1, 1, 0, 0, kHuge, "at most 65536 a side"},
        {"a million a side", 1000000, 1000000, 1, 3, 0, 0, kHuge, "at most 65536 a side"},
        {"negative", -1, 3, 1, 3, 0, 0, 100, "negative"},
        {"no channel", 5, 3, 1, 0, 0, 0, 100, "0 channels"},
        {"volume", 5, 3, 2, 3, 0, 0, 100, "Volume"},
        {"tile too long", 64, 64, 1, 3, 70000, 64, kHuge, "at most 65536 a side"},
        {"tile beyond the file", 8, 8, 1, 4, 4096, 4096, 4096, "values"},
        {"more than the file holds", 4096, 4096, 1, 4, 0, 0, 100, "values"},
        {"what the file can hold", 4096, 4096, 1, 4, 0, 0, 65536, nullptr},
        {"a 1-bit palette image of a few bytes", 2048, 2048, 1, 3, 0, 0, 120, nullptr},
        {"just past what is always read", 4097, 4096, 1, 1, 0, 0, 100, "values"},
        {"beyond 32-bit values", 65536, 65536, 1, 4, 0, 0, kHuge, "values"},
    };
    for (Case const& c : cases) {
        String const problem =
            imageSizeProblem(c.width, c.height, c.depth, c.channels, c.tileWidth, c.tileHeight, c.fileBytes);
        if (!c.refusal)
            EXPECT_TRUE(problem.isEmpty()) << c.what << ": " << problem.buf();
        else
            EXPECT_NE(std::string(problem.buf()).find(c.refusal), std::string::npos) << c.what << ": " << problem.buf();
    }
}

class HugeHeaders : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("quelt-image-input-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string put(char const* name, std::string const& bytes)
    {
        std::string const path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // The bytes of a 4 x 2 image of 8-bit channels as the image library
    // writes it under `name` (its extension chooses the format); empty when
    // it cannot.
    std::string written8Bit(char const* name, int channels)
    {
        std::string const path = (dir / name).string();
        auto out = OIIO::ImageOutput::create(path);
        OIIO::ImageSpec const spec(4, 2, channels, OIIO::TypeDesc::UINT8);
        if (!out || !out->open(path, spec))
            return std::string();
        std::vector<unsigned char> const pixels(std::size_t(4 * 2 * channels), 200);
        bool const wrote = out->write_image(OIIO::TypeDesc::UINT8, pixels.data());
        out->close();
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return wrote ? bytes : std::string();
    }

    // A valid 4 x 2 PNG whose header then claims the given size, its
    // checksum made right so that the size is the only thing wrong.
    std::string png(std::uint32_t width, std::uint32_t height)
    {
        std::string const seed = (dir / "seed.png").string();
        auto out = OIIO::ImageOutput::create(seed);
        OIIO::ImageSpec const spec(4, 2, 3, OIIO::TypeDesc::UINT8);
        EXPECT_TRUE(out && out->open(seed, spec));
        std::vector<unsigned char> const pixels(4 * 2 * 3, 128);
        EXPECT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, pixels.data()));
        out->close();
        std::ifstream in(seed, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // IHDR: length at 8, type at 12, width and height (big-endian) at 16
        // and 20, its CRC over type and data at 29.
        for (auto [at, side] : {std::pair{16, width}, std::pair{20, height}}) {
            for (int b = 0; b < 4; ++b)
                bytes[at + b] = char((side >> (24 - 8 * b)) & 0xFF);
        }
        std::uint32_t const crc =
            std::uint32_t(crc32(0, reinterpret_cast<unsigned char const*>(bytes.data()) + 12, 17));
        for (int b = 0; b < 4; ++b)
            bytes[29 + b] = char((crc >> (24 - 8 * b)) & 0xFF);
        return bytes;
    }

    fs::path dir;
};

TEST_F(HugeHeaders, AMillionPixelsASideIsRefusedFromTheHeader)
{
    constexpr std::uint32_t kMillion = 1000000;
    std::string const million = std::to_string(kMillion);
    std::vector<std::string> const files = {
        put("huge.png", png(kMillion, kMillion)),
        put("huge.hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + million + " +X " + million + "\n" +
                            std::string(16, '\0')),
        put("huge.ppm", "P6\n" + million + " " + million + "\n255\n" + std::string(12, '\0')),
    };
    for (std::string const& path : files) {
        SCOPED_TRACE(path);
        ImageFileInput input;
        EXPECT_FALSE(input.open(String(path.c_str())));
        EXPECT_NE(std::string(input.error().buf()).find("at most 65536 a side"), std::string::npos)
            << input.error().buf();

        tq_test::LogCapture log;
        tq::quelt::ImageSmart image;
        tq::imageio::FileSpec spec;
        tq::quelt::ImageFileSystem::EnumResult result = tq::quelt::ImageFileSystem::Loaded;
        EXPECT_FALSE(tq::quelt::GlobalImageFileSystem.read(image, spec, result, String(path.c_str()), true));
        EXPECT_EQ(result, tq::quelt::ImageFileSystem::CannotRead);
        EXPECT_EQ(image.image, nullptr);
        EXPECT_TRUE(log.has(tq::LogType::Error, "OIIO error: Image too large: 1000000 x 1000000 pixels (at most "
                                                "65536 a side). [" +
                                                    fs::canonical(path).string() + "]"))
            << log.dump();

        tq::quelt::HeightMap map;
        EXPECT_FALSE(map.loadImage(String(path.c_str()), 0.f, 1.f, false));
        EXPECT_EQ(map.width(), 0u);
    }

    // The same PNG with its true size reads.
    std::string const fine = put("fine.png", png(4, 2));
    ImageFileInput input;
    ASSERT_TRUE(input.open(String(fine.c_str()))) << input.error().buf();
    std::vector<float> values(4 * 2 * 3, -1.f);
    EXPECT_TRUE(input.readFloats(3, values.data())) << input.error().buf();
}

// A PNG file whose chunks run past its end is refused at open, wherever it
// is cut, before the PNG library finds the short read (which it reports in a
// way that leaks); the whole file, with or without bytes after its end
// chunk, still reads.
class PngFiles : public HugeHeaders {};

TEST_F(PngFiles, OneEndingInsideAChunkIsRefusedAtOpen)
{
    std::string const whole = png(4, 2);
    constexpr std::size_t kEndChunk = 12; // the IEND chunk: length, type, checksum
    struct Cut {
        char const* where;
        std::size_t length;
    };
    Cut const cuts[] = {{"after the signature", 8},     {"inside the header chunk", 20},
                        {"after the header chunk", 33}, {"inside the image data", whole.size() - kEndChunk - 6},
                        {"before the end chunk", whole.size() - kEndChunk}, {"inside the end chunk", whole.size() - 1}};
    for (Cut const& cut : cuts) {
        SCOPED_TRACE(cut.where);
        std::string const path = put("cut.png", whole.substr(0, cut.length));
        ImageFileInput input;
        EXPECT_FALSE(input.open(String(path.c_str())));
        EXPECT_STREQ(input.error().buf(), "The PNG file ends inside a chunk.");
    }
    for (std::string const& bytes : {whole, whole + "trailing bytes"}) {
        std::string const path = put("whole.png", bytes);
        ImageFileInput input;
        ASSERT_TRUE(input.open(String(path.c_str()))) << input.error().buf();
        std::vector<float> values(4 * 2 * 3, -1.f);
        EXPECT_TRUE(input.readFloats(3, values.data())) << input.error().buf();
        EXPECT_FLOAT_EQ(values[0], 128.f / 255.f);
    }
}

// An OpenEXR file whose header declares an attribute larger than the file is
// refused at open, before the library allocates what the size says; one that
// holds what it declares opens.
class ExrFiles : public HugeHeaders {
protected:
    std::string exr()
    {
        std::string const seed = (dir / "seed.exr").string();
        auto out = OIIO::ImageOutput::create(seed);
        OIIO::ImageSpec const spec(4, 2, 3, OIIO::TypeDesc::HALF);
        EXPECT_TRUE(out && out->open(seed, spec));
        std::vector<float> const pixels(4 * 2 * 3, 0.25f);
        EXPECT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()));
        out->close();
        std::ifstream in(seed, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The file with one more attribute of a type no reader knows first in
    // its header (after the magic number and the version), declaring `size`
    // bytes of which it holds `held`.
    static std::string withAttribute(std::string const& file, std::uint32_t size, std::size_t held)
    {
        return withAttribute(file, "note", "mystery", size, std::string(held, 'x'));
    }
    // The file with the attribute `name` of `type` first in its header,
    // declaring `size` bytes and holding `value`.
    static std::string withAttribute(std::string const& file, char const* name, char const* type,
                                     std::uint32_t size, std::string const& value)
    {
        std::string attribute = std::string(name) + '\0' + type + '\0' + le32(size) + value;
        constexpr std::size_t kMagicAndVersion = 8;
        return file.substr(0, kMagicAndVersion) + attribute + file.substr(kMagicAndVersion);
    }
    static std::string le32(std::uint32_t v)
    {
        std::string bytes;
        for (int b = 0; b < 4; ++b)
            bytes.push_back(char((v >> (8 * b)) & 0xFF));
        return bytes;
    }
};

TEST_F(ExrFiles, AnAttributeLargerThanTheFileIsRefusedAtOpen)
{
    std::string const file = exr();
    for (std::uint32_t size : {0x7FFFFFF0u, std::uint32_t(file.size() + 100)}) {
        SCOPED_TRACE(size);
        std::string const path = put("liar.exr", withAttribute(file, size, 16));
        ImageFileInput input;
        EXPECT_FALSE(input.open(String(path.c_str())));
        EXPECT_STREQ(input.error().buf(), "The OpenEXR header declares an attribute larger than the file.");
    }
    // The attribute moves the pixels' places away from those the file lists,
    // so only its header is read.
    ImageFileInput honest;
    EXPECT_TRUE(honest.open(String(put("honest.exr", withAttribute(file, 16, 16)).c_str()))) << honest.error().buf();

    ImageFileInput input;
    ASSERT_TRUE(input.open(String(put("plain.exr", file).c_str()))) << input.error().buf();
    std::vector<float> values(4 * 2 * 3, -1.f);
    EXPECT_TRUE(input.readFloats(3, values.data())) << input.error().buf();
    EXPECT_FLOAT_EQ(values[0], 0.25f);
}

// The library sizes its line and tile buffers by the sides the header
// declares as it opens the file (a 158-byte file declaring 268 million
// pixels a row asked for 1.6 GB): sides beyond the limit of every image
// are refused from the header, in a scan-line and in a tiled file. The
// files end with their headers, so the library, which would want the
// offsets that follow, never gives the refusal.
TEST_F(ExrFiles, SidesBeyondTheLimitAreRefusedFromTheHeader)
{
    // The file up to the end of its header: attributes of a name, a type,
    // a size and a value, up to an empty name.
    auto const header = [](std::string const& file) {
        constexpr std::size_t kMagicAndVersion = 8;
        std::size_t at = kMagicAndVersion;
        while (at < file.size() && file[at] != '\0') {
            at = file.find('\0', file.find('\0', at) + 1) + 1;
            std::uint32_t size = 0;
            for (int b = 0; b < 4; ++b)
                size |= std::uint32_t(static_cast<unsigned char>(file[at + b])) << (8 * b);
            at += 4 + size;
        }
        return file.substr(0, at + 1);
    };
    // The file with the value of its attribute `name` of `type` replaced.
    auto const withValue = [](std::string file, std::string const& name, std::string const& type,
                              std::string const& value) {
        std::string const key = name + '\0' + type + '\0';
        std::size_t const at = file.find(key);
        EXPECT_NE(at, std::string::npos) << name;
        if (at != std::string::npos)
            file.replace(at + key.size() + 4, value.size(), value);
        return file;
    };
    auto const box = [](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
        return le32(std::uint32_t(x0)) + le32(std::uint32_t(y0)) + le32(std::uint32_t(x1)) + le32(std::uint32_t(y1));
    };
    std::string const tiled = (dir / "tiled.exr").string();
    {
        auto out = OIIO::ImageOutput::create(tiled);
        OIIO::ImageSpec spec(4, 2, 3, OIIO::TypeDesc::HALF);
        spec.tile_width = 2;
        spec.tile_height = 2;
        ASSERT_TRUE(out && out->open(tiled, spec));
        std::vector<float> const pixels(4 * 2 * 3, 0.5f);
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()));
        out->close();
    }
    std::ifstream in(tiled, std::ios::binary);
    std::string const tiles((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string const lines = exr();
    struct Case {
        char const* what;
        std::string file;
    };
    Case const cases[] = {
        {"268 million pixels a row", withValue(lines, "dataWindow", "box2i", box(0, 0, 268435456, 0))},
        {"a window from far left to far right",
         withValue(lines, "dataWindow", "box2i", box(-2000000000, 0, 2000000000, 1))},
        {"100,000 rows", withValue(lines, "dataWindow", "box2i", box(0, 0, 3, 99999))},
        {"tiles of 100,000 pixels a side", withValue(tiles, "tiles", "tiledesc", le32(100000) + le32(100000))},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ImageFileInput input;
        EXPECT_FALSE(input.open(String(put("sides.exr", header(c.file)).c_str())));
        EXPECT_NE(std::string(input.error().buf()).find("at most 65536 a side"), std::string::npos)
            << input.error().buf();
    }
    for (std::string const& file : {lines, tiles}) {
        ImageFileInput input;
        EXPECT_TRUE(input.open(String(put("fine.exr", file).c_str()))) << input.error().buf();
    }
}

// The library reads a value by its type, not by the size declared for it:
// where the two part, it would read the rest of the value as the next
// attribute and allocate whatever size stands there (a channel list whose
// first name is empty asked for 963 MB). Such headers are refused; the same
// types holding what they declare open, and so does a file the library wrote
// with attributes of many types.
TEST_F(ExrFiles, ValuesThatDoNotFillTheirSizeAreRefused)
{
    std::string const file = exr();
    std::string const channel = std::string("R") + '\0' + std::string(16, '\0');
    struct Case {
        char const* type;
        std::uint32_t size;
        std::string value;
        bool opens;
    };
    Case const cases[] = {
        {"chlist", 19, std::string(1, '\0') + std::string(18, 'x'), false},
        {"chlist", 19, channel + '\0', true},
        {"chlist", 12, channel + '\0', false}, // the channel runs past the size
        {"int", 8, std::string(8, '\1'), false},
        {"int", 4, std::string(4, '\1'), true},
        {"v2f", 4, std::string(4, '\0'), false},
        {"preview", 12, le32(1000) + le32(1000) + std::string(4, 'p'), false},
        {"preview", 12, le32(1) + le32(1) + std::string(4, 'p'), true},
        {"stringvector", 8, le32(100) + "abcd", false},
        {"stringvector", 11, le32(3) + "abc" + le32(0), true},
        {"floatvector", 6, std::string(6, '\0'), false},
        {"floatvector", 8, std::string(8, '\0'), true},
        {"string", 5, "hello", true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " of " + std::to_string(c.size));
        ImageFileInput input;
        bool const opened =
            input.open(String(put("typed.exr", withAttribute(file, "extra", c.type, c.size, c.value)).c_str()));
        EXPECT_EQ(opened, c.opens) << input.error().buf();
        if (!c.opens) {
            EXPECT_NE(std::string(input.error().buf()).find("does not fill the size it declares"), std::string::npos)
                << input.error().buf();
        }
    }

    std::string const rich = (dir / "rich.exr").string();
    auto out = OIIO::ImageOutput::create(rich);
    OIIO::ImageSpec spec(4, 2, 3, OIIO::TypeDesc::HALF);
    spec.attribute("note", "a text");
    spec.attribute("count", 7);
    spec.attribute("weight", 0.5f);
    float const matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    spec.attribute("worldToCamera", OIIO::TypeMatrix, matrix);
    float const chromaticities[8] = {0.64f, 0.33f, 0.3f, 0.6f, 0.15f, 0.06f, 0.3127f, 0.329f};
    spec.attribute("chromaticities", OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, 8), chromaticities);
    char const* names[2] = {"one", "two"};
    spec.attribute("names", OIIO::TypeDesc(OIIO::TypeDesc::STRING, 2), names);
    unsigned int const timecode[2] = {0x01020304u, 0};
    spec.attribute("smpte:TimeCode", OIIO::TypeTimeCode, timecode);
    spec.tile_width = 2;
    spec.tile_height = 2;
    ASSERT_TRUE(out && out->open(rich, spec));
    std::vector<float> const pixels(4 * 2 * 3, 0.5f);
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()));
    out->close();
    ImageFileInput input;
    EXPECT_TRUE(input.open(String(rich.c_str()))) << input.error().buf();
}

// No IFF file reaches the OpenImageIO reader of them, which writes past its
// buffers on a damaged one: refused by its content, under any name. Writing
// IFF images stays as it is.
TEST_F(HugeHeaders, IffFilesAreRefusedUnderAnyName)
{
    std::string const bytes = written8Bit("written.iff", 4);
    ASSERT_EQ(bytes.substr(0, 4), "FOR4");

    for (char const* name : {"texture.iff", "texture.png", "texture"}) {
        SCOPED_TRACE(name);
        ImageFileInput input;
        EXPECT_FALSE(input.open(String(put(name, bytes).c_str())));
        EXPECT_NE(std::string(input.error().buf()).find("IFF images are not read"), std::string::npos)
            << input.error().buf();
    }
}

// A DPX header states the size of its user data, which the library reads
// whole into a buffer of that size as it opens the file: a two-kilobyte
// header said 1,751,318,643 bytes. A size the file cannot hold is refused
// before the library sees it, under any name; the file as written reads.
// The WebP reader allocates four bytes a pixel by the sides a stream
// declares when it opens the file: a 21-byte lossless stream declaring
// 13,000 x 13,000 pixels asked for 686 MB. Every form the reader takes (a
// bare lossless stream or key frame, each in a container, the extended
// header's canvas) is held to the limits before it opens; a small picture
// the library itself wrote opens as before.
TEST_F(HugeHeaders, WebpSidesPastWhatTheFileCanHoldAreRefused)
{
    auto const lossless = [](std::uint32_t width, std::uint32_t height) {
        std::uint32_t const bits = (width - 1) | (height - 1) << 14;
        return std::string{char(0x2F), char(bits & 0xFF), char(bits >> 8 & 0xFF), char(bits >> 16 & 0xFF),
                           char(bits >> 24 & 0xFF)} +
               std::string(16, 'B');
    };
    auto const keyFrame = [](std::uint16_t width, std::uint16_t height) {
        return std::string{0, 0, 0, char(0x9D), 0x01, 0x2A, char(width & 0xFF), char(width >> 8),
                           char(height & 0xFF), char(height >> 8)} +
               std::string(16, 'B');
    };
    auto const riff = [](char const* chunk, std::string const& data) {
        return std::string("RIFF") + std::string{char(data.size() + 12), 0, 0, 0} + "WEBP" + chunk +
               std::string{char(data.size()), 0, 0, 0} + data;
    };
    std::string const canvas = std::string{0x10, 0, 0, 0} + std::string{char(0xFF), char(0xFF), 0} +
                               std::string{char(0xFF), char(0xFF), 0} + std::string(8, 'B');
    std::pair<char const*, std::string> const cases[] = {
        {"a lossless stream", lossless(13000, 13000)},
        {"a key frame", keyFrame(16000, 16000)},
        {"a lossless chunk", riff("VP8L", lossless(16384, 16384))},
        {"a key frame chunk", riff("VP8 ", keyFrame(16383, 16383))},
        {"an extended header", riff("VP8X", canvas)},
    };
    for (auto const& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        ImageFileInput input;
        EXPECT_FALSE(input.open(String(put("huge.webp", bytes).c_str())));
        EXPECT_NE(std::string(input.error().buf()).find("pixels"), std::string::npos) << input.error().buf();
    }

    std::string const small = (dir / "small.webp").string();
    auto out = OIIO::ImageOutput::create(small);
    if (!out)
        GTEST_SKIP() << "the image library writes no WebP";
    unsigned char pixels[4 * 4 * 3] = {};
    for (std::size_t i = 0; i < sizeof pixels; ++i)
        pixels[i] = static_cast<unsigned char>(i * 5);
    ASSERT_TRUE(out->open(small, OIIO::ImageSpec(4, 4, 3, OIIO::TypeDesc::UINT8)));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, pixels));
    ASSERT_TRUE(out->close());
    ImageFileInput input;
    ASSERT_TRUE(input.open(String(small.c_str()))) << input.error().buf();
    EXPECT_EQ(input.spec().width, 4);
    EXPECT_EQ(input.spec().height, 4);
}

TEST_F(HugeHeaders, DpxUserDataLargerThanTheFileIsRefused)
{
    std::string bytes = written8Bit("written.dpx", 3);
    ASSERT_GT(bytes.size(), 36u);
    bool const big = bytes.substr(0, 4) == "SDPX";
    ASSERT_TRUE(big || bytes.substr(0, 4) == "XPDS") << bytes.substr(0, 4);
    {
        ImageFileInput input;
        EXPECT_TRUE(input.open(String(put("as-written.dpx", bytes).c_str()))) << input.error().buf();
    }
    constexpr std::uint32_t kClaimed = 1751318643u;
    for (int i = 0; i < 4; ++i)
        bytes[32 + i] = static_cast<char>((kClaimed >> (8 * (big ? 3 - i : i))) & 0xFF);
    for (char const* name : {"claims.dpx", "claims.png"}) {
        SCOPED_TRACE(name);
        ImageFileInput input;
        EXPECT_FALSE(input.open(String(put(name, bytes).c_str())));
        EXPECT_NE(std::string(input.error().buf()).find("The DPX header declares 1751318643 bytes of user data"),
                  std::string::npos)
            << input.error().buf();
    }
}

// A colour-mapped TGA of 24-bit entries (entry i stored as blue 10 + i,
// green 20 + i, red 30 + i) whose map starts at `first`, with the pixel
// data given as it is stored: indices, or run-length packets for `rle`.
std::string mappedTga(std::uint16_t first, std::uint16_t entries, bool rle, std::uint16_t width,
                      std::string const& data)
{
    std::string bytes(18, '\0');
    bytes[1] = 1;               // a colour map
    bytes[2] = rle ? 9 : 1;     // colour-mapped, run-length or not
    bytes[3] = char(first & 0xFF);
    bytes[4] = char(first >> 8);
    bytes[5] = char(entries & 0xFF);
    bytes[6] = char(entries >> 8);
    bytes[7] = 24;              // bits per entry
    bytes[12] = char(width);
    bytes[14] = 1;              // one row
    bytes[16] = 8;              // bits per index
    bytes[17] = 0x20;           // the first row on top
    for (int i = 0; i < entries; ++i)
        bytes += std::string{char(10 + i), char(20 + i), char(30 + i)};
    return bytes + data;
}

// The TGA reader in use looks an index up from the first entry stored, as
// if the map began at entry 0, and reads past the map for an index beyond
// it: the public conformance file whose map starts at entry 39 read
// different colours at every read, some of them bytes of text. Such files
// are refused at open, whatever their pixels are packed as; maps that
// start at 0 and hold every index read their colours.
TEST_F(HugeHeaders, TgaColourMapsTheLibraryWouldMisreadAreRefused)
{
    struct Case {
        char const* what;
        std::string bytes;
        char const* refusal; // empty: the file opens and reads entries 0, 1, 1, 2
    };
    std::string const indices{0, 1, 1, 2};
    std::string const packets{0, 0, char(0x81), 1, 0, 2}; // 0; 1 twice; 2
    Case const cases[] = {
        {"stored indices", mappedTga(0, 3, false, 4, indices), ""},
        {"run-length packets", mappedTga(0, 3, true, 4, packets), ""},
        {"a map from entry 2", mappedTga(2, 3, false, 4, std::string{2, 3, 3, 4}),
         "colour map starts at entry 2"},
        {"a stored index past the map", mappedTga(0, 3, false, 4, std::string{0, 1, char(200), 2}),
         "names colour-map entry 200 of a map of 3 entries"},
        {"a repeated index past the map", mappedTga(0, 3, true, 4, std::string{0, 0, char(0x82), 7}),
         "names colour-map entry 7 of a map of 3 entries"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ImageFileInput input;
        bool const opened = input.open(String(put("mapped.tga", c.bytes).c_str()));
        if (*c.refusal) {
            EXPECT_FALSE(opened);
            EXPECT_NE(std::string(input.error().buf()).find(c.refusal), std::string::npos) << input.error().buf();
            continue;
        }
        ASSERT_TRUE(opened) << input.error().buf();
        ASSERT_EQ(input.spec().channels, 3);
        float rgb[4 * 3] = {};
        ASSERT_TRUE(input.readFloats(3, rgb)) << input.error().buf();
        int const entry[4] = {0, 1, 1, 2};
        for (int x = 0; x < 4; ++x) {
            EXPECT_FLOAT_EQ(rgb[3 * x], float(30 + entry[x]) / 255.0f) << x;
            EXPECT_FLOAT_EQ(rgb[3 * x + 1], float(20 + entry[x]) / 255.0f) << x;
            EXPECT_FLOAT_EQ(rgb[3 * x + 2], float(10 + entry[x]) / 255.0f) << x;
        }
    }
}

// Only a regular file is opened: a named pipe would hold the reader until a
// writer came, and /dev/zero never ends. Each reader of image files refuses
// them at once, saying what the path is.
TEST_F(HugeHeaders, APipeOrADeviceIsNeverOpened)
{
    std::string const pipe = (dir / "pipe.png").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::string const zero = (dir / "zero.exr").string();
    fs::create_symlink("/dev/zero", zero);
    struct Case {
        std::string path;
        char const* what;
    };
    Case const cases[] = {{pipe, "a named pipe, not a regular file"}, {zero, "a device, not a regular file"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        std::string const refusal = std::string("The image file is ") + c.what + ".";
        ImageFileInput input;
        EXPECT_FALSE(input.open(String(c.path.c_str())));
        EXPECT_EQ(std::string(input.error().buf()), refusal);

        tq_test::LogCapture log;
        tq::quelt::ImageSmart image;
        tq::imageio::FileSpec spec;
        tq::quelt::ImageFileSystem::EnumResult result = tq::quelt::ImageFileSystem::Loaded;
        EXPECT_FALSE(tq::quelt::GlobalImageFileSystem.read(image, spec, result, String(c.path.c_str()), true));
        EXPECT_EQ(result, tq::quelt::ImageFileSystem::CannotOpen);
        EXPECT_EQ(image.image, nullptr);
        EXPECT_TRUE(log.has(tq::LogType::Error, "OIIO error: " + refusal + " [" + c.path + "]")) << log.dump();

        tq::quelt::HeightMap map;
        EXPECT_FALSE(map.loadImage(String(c.path.c_str()), 0.f, 1.f, false));

        std::string error;
        tq::imageio::ImageIo* const io = tq::imageio::imageIo();
        ASSERT_NE(io, nullptr);
        EXPECT_EQ(io->open(c.path, error), nullptr);
        EXPECT_EQ(error, std::string("it is ") + c.what);
    }
}

class ImageBudget : public HugeHeaders {
protected:
    void TearDown() override
    {
        tq::imageio::setImageMemoryBudget(0);
        HugeHeaders::TearDown();
    }
};

// A PNG can hold no more pixel data than deflate packs into its image
// chunks (1032 bytes of one at best): an all-black image packed as tightly
// as deflate can opens and decodes, and the same header over less data is
// refused at open, whatever else makes the file large. The memory budget
// then bounds what an honest file may ask for.
TEST_F(ImageBudget, APngHoldsWhatDeflateCanPackAndTheBudgetAllows)
{
    constexpr std::uint32_t kSide = 2048;
    std::string const packed = tq_test::zerosDeflated(tq_test::pngRowBytes(kSide, kSide, 1));
    std::string const tight = put("tight.png", tq_test::pngFile(kSide, kSide, tq_test::kPngGrey, packed));
    {
        ImageFileInput input;
        ASSERT_TRUE(input.open(String(tight.c_str()))) << input.error().buf();
        std::vector<float> values(std::size_t(kSide) * kSide, -1.f);
        ASSERT_TRUE(input.readFloats(1, values.data())) << input.error().buf();
        // Black within half a step of the file's 8 bits, whatever the decoder rounds.
        constexpr float kHalfStep = 0.5f / 255.f;
        EXPECT_EQ(std::count_if(values.begin(), values.end(), [](float v) { return std::fabs(v) < kHalfStep; }),
                  std::ptrdiff_t(values.size()));
    }
    std::string short_ = tq_test::pngFile(kSide, kSide, tq_test::kPngGrey, packed.substr(0, packed.size() / 2));
    // A large text chunk makes the file as large as the honest one's budget.
    short_.insert(short_.size() - 12, tq_test::pngChunk("tEXt", std::string("Comment") + '\0' +
                                                                    std::string(packed.size() * 64, 'x')));
    {
        ImageFileInput input;
        EXPECT_FALSE(input.open(String(put("short.png", short_).c_str())));
        EXPECT_NE(std::string(input.error().buf()).find("The PNG file declares 2048 x 2048 pixels, 4.0 MiB of "
                                                        "pixel data, more than its "),
                  std::string::npos)
            << input.error().buf();
    }

    std::uint64_t const floats = std::uint64_t(kSide) * kSide * sizeof(float);
    tq::imageio::setImageMemoryBudget(floats - 1);
    EXPECT_EQ(tq::imageio::imageMemoryBudget(), floats - 1);
    {
        ImageFileInput input;
        EXPECT_FALSE(input.open(String(tight.c_str())));
        EXPECT_STREQ(input.error().buf(), "Image too large: 2048 x 2048 pixels of 1 channel take 16.0 MiB as "
                                          "floats, more than the image memory budget of 16.0 MiB.");
        tq::quelt::HeightMap map;
        EXPECT_FALSE(map.loadImage(String(tight.c_str()), 0.f, 1.f, false));
    }
    tq::imageio::setImageMemoryBudget(floats);
    ImageFileInput input;
    EXPECT_TRUE(input.open(String(tight.c_str()))) << input.error().buf();
    tq::imageio::setImageMemoryBudget(0);
    EXPECT_EQ(tq::imageio::imageMemoryBudget(), tq::imageio::kDefaultImageMemoryBudget);
}

// Flat masks pack far past any ratio a generic bound would allow, and a PNG
// is held to its own: an 8192 x 8192 mask of 1-bit pixels in some 8 KB and
// one of a one-colour palette in some 65 KB open (256 and 768 MiB as
// floats, within the budget), where a bound of 2,048 values a file byte
// refused them.
TEST_F(HugeHeaders, FlatOneBitAndPalettePngsOpen)
{
    constexpr std::uint32_t kSide = 8192;
    constexpr char kPalette = 3;
    constexpr std::size_t kAfterHeader = 8 + 12 + 13; // signature, IHDR chunk
    std::uint64_t const oneBitRows = std::uint64_t(kSide) * (1 + kSide / 8);
    std::string const mask =
        tq_test::pngFile(kSide, kSide, tq_test::kPngGrey, tq_test::zerosDeflated(oneBitRows), 1);
    std::string palette =
        tq_test::pngFile(kSide, kSide, kPalette, tq_test::zerosDeflated(tq_test::pngRowBytes(kSide, kSide, 1)));
    palette.insert(kAfterHeader, tq_test::pngChunk("PLTE", std::string("\x80\x40\x20", 3)));
    struct Case {
        char const* file;
        std::string const& bytes;
        int channels;
    };
    for (Case const& c : {Case{"mask.png", mask, 1}, Case{"palette.png", palette, 3}}) {
        SCOPED_TRACE(c.file);
        // Past what the generic bound lets a file of this size give.
        ASSERT_GT(std::uint64_t(kSide) * kSide * c.channels,
                  tq::quelt::kMaxImageExpansion / sizeof(float) * c.bytes.size());
        ImageFileInput input;
        ASSERT_TRUE(input.open(String(put(c.file, c.bytes).c_str()))) << input.error().buf();
        EXPECT_EQ(input.spec().width, int(kSide));
        EXPECT_EQ(input.spec().channels, c.channels);
    }
}

// NaN and -Inf read as 0 and +Inf as the largest value the file's type
// holds, with one warning naming the file, for every reader of the input.
TEST_F(HugeHeaders, NonFiniteValuesAreMadeFinite)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    std::string const path = (dir / "holes.exr").string();
    auto out = OIIO::ImageOutput::create(path);
    OIIO::ImageSpec const spec(2, 1, 3, OIIO::TypeDesc::HALF);
    ASSERT_TRUE(out && out->open(path, spec));
    float const pixels[6] = {nan, inf, -inf, 0.5f, -nan, 0.25f};
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels));
    out->close();

    tq_test::LogCapture log;
    ImageFileInput input;
    ASSERT_TRUE(input.open(String(path.c_str()))) << input.error().buf();
    float values[6] = {};
    ASSERT_TRUE(input.readFloats(3, values));
    EXPECT_EQ(input.nonFiniteValues(), 4u);
    float const expected[6] = {0.f, 65504.f, 0.f, 0.5f, 0.f, 0.25f};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(values[i], expected[i]) << i;
    EXPECT_EQ(log.count(tq::LogType::Warning), 1u) << log.dump();
    EXPECT_TRUE(log.has(tq::LogType::Warning, "Image " + path +
                                                  " holds 4 values that are not finite numbers: NaN and -Inf are "
                                                  "read as 0, +Inf as 65504."))
        << log.dump();

    tq::quelt::HeightMap map;
    ASSERT_TRUE(map.loadImage(String(path.c_str()), 0.f, 1.f, false));
    EXPECT_TRUE(std::isfinite(map.getValue(0, 0)));
    EXPECT_TRUE(std::isfinite(map.getValue(1, 0)));
}

} // namespace
