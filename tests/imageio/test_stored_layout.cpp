// BMP, TGA, PNG and SGI files whose pixels the image library in use reads
// otherwise than the file means, or past its buffers: refused with the
// reason where it would misread them or fault, read as the file means
// where the module can see to it.
// The files are made byte by byte here, as the public test suites of
// those formats lay them out.

#include "core/io/image_io.h"
#include "imageio/stored_layout.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using tq::imageio::FileSpec;
using tq::imageio::ImageReader;

void putLittle(std::string& bytes, std::size_t at, std::uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[at + std::size_t(i)] = char((value >> (8 * i)) & 0xFF);
}

std::string write(tq_test::TempDir const& dir, char const* name, std::string const& bytes)
{
    std::string const path = dir.file(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::unique_ptr<ImageReader> openFile(std::string const& path, std::string& error)
{
    return tq::imageio::imageIo()->open(path, error);
}

// A BMP of `width` x `height` pixels of `bits` each: the file header, an
// information header of `infoBytes` (sides, depth and compression set, the
// rest 0), `masks` written from byte 54 on (inside the longer headers,
// after the 40-byte one), then `pixels` as stored.
std::string bmp(std::uint32_t infoBytes, std::uint32_t bits, std::uint32_t compression, std::int32_t width,
                std::int32_t height, std::vector<std::uint32_t> const& masks, std::string const& pixels)
{
    constexpr std::size_t kFileHeader = 14;
    std::size_t const masksEnd = kFileHeader + 40 + 4 * masks.size();
    std::size_t const offset = std::max(kFileHeader + infoBytes, infoBytes == 40 ? masksEnd : 0);
    std::string bytes(offset, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    putLittle(bytes, 2, std::uint32_t(offset + pixels.size()), 4);
    putLittle(bytes, 10, std::uint32_t(offset), 4);
    putLittle(bytes, 14, infoBytes, 4);
    putLittle(bytes, 18, std::uint32_t(width), 4);
    putLittle(bytes, 22, std::uint32_t(height), 4);
    putLittle(bytes, 26, 1, 2);
    putLittle(bytes, 28, bits, 2);
    putLittle(bytes, 30, compression, 4);
    for (std::size_t i = 0; i < masks.size(); ++i)
        putLittle(bytes, 54 + 4 * i, masks[i], 4);
    return bytes + pixels;
}

// Two 32-bit pixels stored blue, green, red, then a fourth byte: red and
// blue, each with 0x80 in the fourth byte.
std::string const kTwoPixels32{char(0x10), char(0x20), char(0xF0), char(0x80),
                               char(0xE0), char(0x30), char(0x40), char(0x80)};
constexpr std::uint32_t kRed = 0x00FF0000, kGreen = 0x0000FF00, kBlue = 0x000000FF, kAlpha = 0xFF000000;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kAlphaBitFields = 6;

// The fourth byte of a 32-bit BMP is alpha only where the header declares
// an alpha mask; the library takes it for alpha whatever the header says,
// so the public suite's plain 32-bit files (that byte 0) read as nothing
// but their border. Alpha the library hands over straight, unlike its
// other readers; it comes multiplied into the colour as theirs does. It reads the pixels as bytes of blue, green, red and
// alpha whatever masks the file declares, so any others are refused, as
// are headers it does not parse (their sides it took from memory it never
// set), compressions it would read as plain pixels and run lengths stored
// from the top down, which it reads upside down.
TEST(StoredLayouts, Bmp)
{
    ASSERT_NE(tq::imageio::imageIo(), nullptr);
    tq_test::TempDir const dir;
    struct Case {
        char const* what;
        std::string bytes;
        int channels;        // 0: refused
        char const* refusal; // part of the reason
    };
    std::string const rle(8, '\0');
    Case const cases[] = {
        {"plain 32 bits", bmp(40, 32, 0, 2, 1, {}, kTwoPixels32), 3, ""},
        {"bit fields of bytes, no alpha mask", bmp(40, 32, kBitFields, 2, 1, {kRed, kGreen, kBlue}, kTwoPixels32), 3,
         ""},
        {"the 52-byte header's three masks", bmp(52, 32, kBitFields, 2, 1, {kRed, kGreen, kBlue}, kTwoPixels32), 3,
         ""},
        {"a version 5 header's alpha mask", bmp(124, 32, kBitFields, 2, 1, {kRed, kGreen, kBlue, kAlpha}, kTwoPixels32),
         4, ""},
        {"alpha bit fields", bmp(40, 32, kAlphaBitFields, 2, 1, {kRed, kGreen, kBlue, kAlpha}, kTwoPixels32), 4, ""},
        {"red in the top byte", bmp(124, 32, kBitFields, 2, 1, {0xFF000000, 0x00FF0000, 0x0000FF00, 0}, kTwoPixels32),
         0, "masks FF000000, 00FF0000, 0000FF00 and 00000000"},
        {"alpha in the third byte", bmp(124, 32, kBitFields, 2, 1, {0xFF000000, kGreen, kBlue, 0x00FF0000}, kTwoPixels32),
         0, "reads them as bytes of blue, green, red and alpha"},
        {"16 bits without a blue mask", bmp(40, 16, kBitFields, 2, 1, {0xFF00, 0x00FF, 0}, std::string(4, '\x11')), 0,
         "16-bit pixels hold red, green and blue under the masks FF00, 00FF and 0000"},
        {"OS/2's 64-byte header", bmp(64, 24, 0, 2, 1, {}, std::string(8, '\x22')), 0,
         "information header is 64 bytes long"},
        {"24 bits of run lengths", bmp(40, 24, 4, 2, 1, {}, std::string(8, '\x33')), 0,
         "24 bits each under compression 4"},
        {"run lengths from the top down", bmp(40, 8, 1, 2, -1, {0, 0}, rle), 0, "upside down"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        std::unique_ptr<ImageReader> const reader = openFile(write(dir, "layout.bmp", c.bytes), error);
        if (c.channels == 0) {
            EXPECT_EQ(reader, nullptr);
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            continue;
        }
        ASSERT_NE(reader, nullptr) << error;
        FileSpec const& spec = reader->spec();
        ASSERT_EQ(spec.channels, c.channels);
        EXPECT_EQ(spec.alphaChannel, c.channels == 4 ? 3 : -1);
        float values[2 * 4] = {};
        ASSERT_TRUE(reader->readFloat(c.channels, values, error)) << error;
        // Alpha, where it is one, comes multiplied into the colour, as from
        // every other format.
        float const alpha = c.channels == 4 ? 128.0f / 255.0f : 1.0f;
        float const want[2][4] = {{0xF0, 0x20, 0x10, 0x80}, {0x40, 0x30, 0xE0, 0x80}};
        for (int p = 0; p < 2; ++p) {
            for (int k = 0; k < c.channels; ++k)
                EXPECT_FLOAT_EQ(values[p * c.channels + k], want[p][k] / 255.0f * (k < 3 ? alpha : 1.0f))
                    << "pixel " << p << " channel " << k;
        }
    }
}

// An 8-bit run-length BMP of 4 x 2 pixels whose palette is `palette`
// (0xRRGGBB each), then `codes`.
std::string bmpRle8(std::vector<std::uint32_t> const& palette, std::string const& codes)
{
    std::string bytes = bmp(40, 8, 1, 4, 2, palette, codes);
    putLittle(bytes, 46, std::uint32_t(palette.size()), 4);
    return bytes;
}

// The library reads an 8-bit BMP whose palette is all gray as one channel,
// but expands run lengths to three a pixel whatever it reads, past the end
// of each row it is handed; a public file of that layout corrupted the
// process's memory. Such files are refused where the library would open
// them; its own error is left where its decoding fails first, and a
// palette of gray that is not run-length coded is read as one channel.
TEST(StoredLayouts, BmpRunLengthsOfAGrayPaletteAreRefused)
{
    ASSERT_NE(tq::imageio::imageIo(), nullptr);
    tq_test::TempDir const dir;
    // Row 0 (the bottom) all index 1, row 1 all index 0, then the end.
    std::string const codes{'\x04', '\x01', '\0', '\0', '\x04', '\0', '\0', '\x01'};
    std::string const endAfterLastRow{'\x04', '\x01', '\0', '\0', '\x04', '\0', '\0', '\0', '\0', '\x01'};
    std::string const written = dir.file("gray.bmp");
    {
        auto out = OIIO::ImageOutput::create(written);
        ASSERT_NE(out, nullptr);
        ASSERT_TRUE(out->open(written, OIIO::ImageSpec(4, 2, 1, OIIO::TypeDesc::UINT8)));
        std::vector<unsigned char> const gray = {0, 0, 0, 0, 200, 200, 200, 200};
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, gray.data()));
        ASSERT_TRUE(out->close());
    }
    std::ifstream in(written, std::ios::binary);
    std::string const writtenBytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    struct Case {
        char const* what;
        std::string bytes;
        char const* refusal; // part of the reason; empty: the library's
        int channels;        // of what it reads; 0: it refuses the file
    };
    Case const cases[] = {
        {"run lengths of grays", bmpRle8({0x000000, 0xC8C8C8}, codes), "palette of gray alone (2 entries)", 0},
        {"run lengths of colours", bmpRle8({0x000000, 0x00C800}, codes), "", 3},
        {"run lengths of grays the library does not decode", bmpRle8({0x000000, 0xC8C8C8}, endAfterLastRow), "",
         0},
        {"grays not run-length coded", writtenBytes, "", 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const path = write(dir, "rle.bmp", c.bytes);
        std::string const refusal = tq::imageio::bmpLayout(path).refusal;
        std::string error;
        std::unique_ptr<ImageReader> const reader = openFile(path, error);
        if (*c.refusal) {
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
            EXPECT_EQ(error, refusal);
        } else {
            EXPECT_EQ(refusal, "");
        }
        if (c.channels == 0) {
            EXPECT_EQ(reader, nullptr);
            continue;
        }
        ASSERT_NE(reader, nullptr) << error;
        ASSERT_EQ(reader->spec().channels, c.channels);
        std::vector<float> values(std::size_t(4 * 2 * c.channels));
        ASSERT_TRUE(reader->readFloat(c.channels, values.data(), error)) << error;
        // The top row holds index 0 (black), the bottom one index 1.
        float const lit = 200.0f / 255.0f;
        EXPECT_EQ(values[0], 0.0f);
        EXPECT_NEAR(values[std::size_t(4 * c.channels + (c.channels - 1) / 2)], lit, 1e-6f);
    }
}

// A TGA of two 32-bit pixels (stored as kTwoPixels32) whose descriptor
// gives `attributeBits`; with `attributesType` >= 0 a version 2 file whose
// extension area says what those bits hold.
std::string tga32(unsigned attributeBits, int attributesType)
{
    std::string bytes(18, '\0');
    bytes[2] = 2;                           // true colour
    putLittle(bytes, 12, 2, 2);             // width
    putLittle(bytes, 14, 1, 2);             // height
    bytes[16] = 32;                         // bits per pixel
    bytes[17] = char(0x20 | attributeBits); // the first row on top
    bytes += kTwoPixels32;
    if (attributesType < 0)
        return bytes;
    std::size_t const extension = bytes.size();
    std::string area(495, '\0');
    putLittle(area, 0, 495, 2);
    area[494] = char(attributesType);
    std::string footer(8, '\0');
    putLittle(footer, 0, std::uint32_t(extension), 4);
    return bytes + area + footer + std::string("TRUEVISION-XFILE.") + '\0';
}

// The library takes the fourth byte of every 32-bit TGA pixel for alpha,
// whatever the file says it holds, and multiplies the colour by it: the
// public conformance files of 32 bits whose extension area marks those
// bits as data to keep (and holds 0 there) read black and transparent.
// Where neither the descriptor nor the extension area makes it alpha, the
// byte is left out and the colour is the file's.
TEST(StoredLayouts, Tga)
{
    ASSERT_NE(tq::imageio::imageIo(), nullptr);
    tq_test::TempDir const dir;
    struct Case {
        char const* what;
        std::string bytes;
        int channels;
    };
    Case const cases[] = {
        {"no attribute bits", tga32(0, -1), 3},
        {"eight attribute bits", tga32(8, -1), 4},
        {"bits marked as no alpha", tga32(8, 0), 3},
        {"bits marked as data to ignore", tga32(8, 1), 3},
        {"bits marked as data to keep", tga32(8, 2), 3},
        {"bits marked as alpha", tga32(8, 3), 4},
        {"the extension area's word over the descriptor's", tga32(0, 3), 4},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        std::unique_ptr<ImageReader> const reader = openFile(write(dir, "layout.tga", c.bytes), error);
        ASSERT_NE(reader, nullptr) << error;
        ASSERT_EQ(reader->spec().channels, c.channels);
        EXPECT_EQ(reader->spec().alphaChannel, c.channels == 4 ? 3 : -1);
        float values[2 * 4] = {};
        ASSERT_TRUE(reader->readFloat(c.channels, values, error)) << error;
        // Alpha, where it is one, comes multiplied into the colour.
        float const alpha = c.channels == 4 ? 128.0f / 255.0f : 1.0f;
        float const want[2][3] = {{0xF0, 0x20, 0x10}, {0x40, 0x30, 0xE0}};
        for (int p = 0; p < 2; ++p) {
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(values[p * c.channels + k], want[p][k] / 255.0f * alpha, 1.0f / 255.0f)
                    << "pixel " << p << " channel " << k;
            if (c.channels == 4) {
                EXPECT_FLOAT_EQ(values[p * 4 + 3], alpha);
            }
        }
    }
}

// A colour-mapped TGA of 4 x 1 pixels, raw or run-length coded (`rle`
// the coded indices then), with a palette of three 24-bit entries (red,
// green, blue) said to begin at `first`.
std::string tgaMapped(std::string const& indices, bool rle, unsigned first = 0)
{
    std::string bytes(18, '\0');
    bytes[1] = 1;                  // a palette
    bytes[2] = char(rle ? 9 : 1);  // colour-mapped
    putLittle(bytes, 3, first, 2); // the index of its first entry
    putLittle(bytes, 5, 3, 2);     // its entries
    bytes[7] = 24;                 // bits an entry
    putLittle(bytes, 12, 4, 2);    // width
    putLittle(bytes, 14, 1, 2);    // height
    bytes[16] = 8;                 // bits an index
    bytes[17] = 0x20;              // the first row on top
    bytes += std::string{'\0', '\0', char(0xFF), '\0', char(0xFF), '\0', char(0xFF), '\0', '\0'}; // stored BGR
    return bytes + indices;
}

// The library's TGA reader looks each index up at the palette's first
// entry plus the index, without a bound: an index past the palette, or a
// palette said to begin past its first entry (which it adds where it should
// take away), read past its memory and gave a different image each time.
// Such files are refused; the others read their palette's colours.
TEST(StoredLayouts, TgaIndicesPastThePaletteAreRefused)
{
    tq_test::TempDir const dir;
    struct Case {
        char const* what;
        std::string bytes;
        char const* refusal; // part of the reason; empty: read
    };
    Case const cases[] = {
        {"raw indices", tgaMapped({0, 1, 2, 0}, false), ""},
        {"a raw packet and a run", tgaMapped({0x01, 0, 1, char(0x81), 2}, true), ""},
        {"a run past the last pixel", tgaMapped({char(0xFF), 0}, true), ""},
        {"a raw index past the palette", tgaMapped({0, 1, 3, 0}, false), "pixel 2 names palette entry 3 of the 3"},
        {"an index past the palette in a raw packet", tgaMapped({0x03, 0, 1, 2, char(0xFE)}, true),
         "pixel 0 names palette entry 254 of the 3"},
        {"a run of an index past the palette", tgaMapped({0x00, 2, char(0x82), 7}, true),
         "pixel 1 names palette entry 7 of the 3"},
        {"a palette that begins at 1", tgaMapped({1, 2, 3, 1}, false, 1), "palette begins at index 1"},
    };
    float const colours[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const path = write(dir, "mapped.tga", c.bytes);
        std::string error;
        std::unique_ptr<ImageReader> const reader = openFile(path, error);
        if (*c.refusal) {
            EXPECT_EQ(reader, nullptr);
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            EXPECT_EQ(error, tq::imageio::tgaLayout(path).refusal);
            continue;
        }
        ASSERT_NE(reader, nullptr) << error;
        ASSERT_EQ(reader->spec().channels, 3);
        float values[4 * 3] = {};
        ASSERT_TRUE(reader->readFloat(3, values, error)) << error;
        // Red and green first, or all red for the one long run.
        bool const allRed = std::string(c.what) == "a run past the last pixel";
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(values[k], colours[0][k]);
            EXPECT_EQ(values[3 + k], colours[allRed ? 0 : 1][k]);
        }
    }
}

// An uncompressed DDS of 2 x 1 pixels: the 128-byte header with the pixel
// format's flags, bits per pixel and masks, then `pixels`.
std::string dds(std::uint32_t flags, std::uint32_t bits, std::vector<std::uint32_t> const& masks,
                std::string const& pixels)
{
    std::string bytes(128, '\0');
    bytes.replace(0, 4, "DDS ");
    putLittle(bytes, 4, 124, 4);            // the header's size
    putLittle(bytes, 8, 0x100F, 4);         // caps, height, width, pitch and pixel format given
    putLittle(bytes, 12, 1, 4);             // height
    putLittle(bytes, 16, 2, 4);             // width
    putLittle(bytes, 20, 2 * bits / 8, 4);  // bytes a row
    putLittle(bytes, 76, 32, 4);            // the pixel format's size
    putLittle(bytes, 80, flags, 4);
    putLittle(bytes, 88, bits, 4);
    for (std::size_t i = 0; i < masks.size(); ++i)
        putLittle(bytes, 92 + 4 * i, masks[i], 4);
    putLittle(bytes, 108, 0x1000, 4);       // a texture
    return bytes + pixels;
}

constexpr std::uint32_t kDdsRgb = 0x40, kDdsAlpha = 0x1, kDdsLuminance = 0x20000;

// The library's DDS reader hands colour over as stored, where its others
// multiply it by alpha: divided by alpha again, it came out twice as
// bright at alpha one half. It is multiplied here.
TEST(StoredLayouts, DdsAlphaIsMultipliedIntoTheColour)
{
    ASSERT_NE(tq::imageio::imageIo(), nullptr);
    tq_test::TempDir const dir;
    std::string error;
    std::string const stored = dds(kDdsRgb | kDdsAlpha, 32, {kRed, kGreen, kBlue, kAlpha}, kTwoPixels32);
    std::unique_ptr<ImageReader> const reader = openFile(write(dir, "straight.dds", stored), error);
    ASSERT_NE(reader, nullptr) << error;
    ASSERT_EQ(reader->spec().channels, 4);
    ASSERT_EQ(reader->spec().alphaChannel, 3);
    float values[2 * 4] = {};
    ASSERT_TRUE(reader->readFloat(4, values, error)) << error;
    float const alpha = 128.0f / 255.0f;
    float const want[2][3] = {{0xF0, 0x20, 0x10}, {0x40, 0x30, 0xE0}};
    for (int p = 0; p < 2; ++p) {
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(values[p * 4 + k], want[p][k] / 255.0f * alpha) << "pixel " << p << " channel " << k;
        EXPECT_FLOAT_EQ(values[p * 4 + 3], alpha);
    }
}

// An uncompressed DDS channel without bits (a mask of 0) is widened to 8
// bits by steps of its own width, 0: the library's read of the file never
// ended. Such files are refused before it opens them.
TEST(StoredLayouts, DdsChannelsWithoutBitsAreRefused)
{
    ASSERT_NE(tq::imageio::imageIo(), nullptr);
    tq_test::TempDir const dir;
    struct Case {
        char const* what;
        std::string bytes;
        char const* refusal; // empty: it opens
    };
    std::string const pixels24(6, '\x40');
    std::string const pixels16(4, '\x40');
    Case const cases[] = {
        {"24-bit colour without masks", dds(kDdsRgb, 24, {0, 0, 0, 0}, pixels24), "channel 0 no bits"},
        {"no blue", dds(kDdsRgb, 24, {kRed, kGreen, 0, 0}, pixels24), "channel 2 no bits"},
        {"alpha without a mask", dds(kDdsRgb | kDdsAlpha, 32, {kRed, kGreen, kBlue, 0}, kTwoPixels32),
         "channel 3 no bits"},
        {"luminance and alpha, no alpha mask", dds(kDdsLuminance | kDdsAlpha, 16, {0xFF, 0, 0, 0}, pixels16),
         "channel 1 no bits"},
        {"luminance and alpha", dds(kDdsLuminance | kDdsAlpha, 16, {0xFF, 0, 0, 0xFF00}, pixels16), ""},
        {"24-bit colour", dds(kDdsRgb, 24, {kRed, kGreen, kBlue, 0}, pixels24), ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        std::unique_ptr<ImageReader> const reader = openFile(write(dir, "masks.dds", c.bytes), error);
        if (*c.refusal) {
            EXPECT_EQ(reader, nullptr);
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            continue;
        }
        ASSERT_NE(reader, nullptr) << error;
        std::vector<float> values(std::size_t(2 * reader->spec().channels));
        EXPECT_TRUE(reader->readFloat(reader->spec().channels, values.data(), error)) << error;
    }
}

// A DDS of `width` x `height` pixels compressed as `code` (DXT2 or DXT4),
// with the pixel format's `flags` beside the compression's, then `blocks`.
std::string ddsCompressed(char const* code, std::uint32_t flags, std::uint32_t width, std::uint32_t height,
                          std::string const& blocks)
{
    std::string bytes = dds(0x4 | flags, 0, {}, blocks);
    putLittle(bytes, 12, height, 4);
    putLittle(bytes, 16, width, 4);
    putLittle(bytes, 20, 0, 4);
    bytes.replace(84, 4, code);
    return bytes;
}

// The colour half of a block: at both ends red of 8 in 31 (66 in 255),
// every pixel the first.
std::string const kRedBlockColour{'\0', '\x40', '\0', '\x40', '\0', '\0', '\0', '\0'};

// A DXT4 block whose alpha ends are `first` and `second` and whose 16
// pixels all take level `level` between them.
std::string dxt4Block(unsigned first, unsigned second, unsigned level)
{
    std::string block{char(first), char(second)};
    std::uint64_t indices = 0;
    for (int p = 0; p < 16; ++p)
        indices |= std::uint64_t(level) << (3 * p);
    for (int b = 0; b < 6; ++b)
        block += char((indices >> (8 * b)) & 0xFF);
    return block + kRedBlockColour;
}

// The library divides the colour of DXT2 and DXT4 pixels by their alpha as
// it reads them, and a pixel of alpha 0 ended the process; a normal map of
// either it reads into three channels and divides as if four, past its
// buffer. Alpha is found as the library decodes it, levels between DXT4's
// ends rounded as it rounds them, and only the image's own pixels count,
// not those that fill its last blocks.
TEST(StoredLayouts, DdsPixelsDividedByAlphaZeroAreRefused)
{
    ASSERT_NE(tq::imageio::imageIo(), nullptr);
    tq_test::TempDir const dir;
    struct Case {
        char const* what;
        std::string bytes;
        char const* refusal; // part of the reason; empty: it reads
    };
    std::string const halfAlpha(8, char(0x88));
    Case const cases[] = {
        {"DXT4 of alpha 0", ddsCompressed("DXT4", 0, 4, 4, dxt4Block(0, 0, 0)), "DXT4 pixel 0, 0 has alpha 0"},
        {"DXT4 between 1 and 0, rounded to 0", ddsCompressed("DXT4", 0, 4, 4, dxt4Block(1, 0, 7)),
         "DXT4 pixel 0, 0 has alpha 0"},
        {"DXT4 at its level of 0", ddsCompressed("DXT4", 0, 4, 4, dxt4Block(9, 200, 6)),
         "DXT4 pixel 0, 0 has alpha 0"},
        {"DXT2 with one pixel of alpha 0",
         ddsCompressed("DXT2", 0, 4, 4, halfAlpha.substr(0, 5) + '\x08' + halfAlpha.substr(0, 2) + kRedBlockColour),
         "DXT2 pixel 3, 2 has alpha 0"},
        {"a DXT4 normal map", ddsCompressed("DXT4", 0x80000000u, 4, 4, dxt4Block(128, 128, 0)),
         "DXT4 pixels are marked as a normal map"},
        {"DXT4 of alpha 136", ddsCompressed("DXT4", 0, 4, 4, dxt4Block(136, 136, 0)), ""},
        {"DXT2 of alpha 0 past the image's sides",
         ddsCompressed("DXT2", 0, 3, 3, std::string("\x88\x08\x88\x08\x88\x08\0\0", 8) + kRedBlockColour), ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const path = write(dir, "premultiplied.dds", c.bytes);
        std::string error;
        std::unique_ptr<ImageReader> const reader = openFile(path, error);
        if (*c.refusal) {
            EXPECT_EQ(reader, nullptr);
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            EXPECT_EQ(error, tq::imageio::ddsLayout(path).refusal);
            continue;
        }
        ASSERT_NE(reader, nullptr) << error;
        ASSERT_EQ(reader->spec().channels, 4);
        std::vector<float> values(std::size_t(4 * reader->spec().width * reader->spec().height));
        ASSERT_TRUE(reader->readFloat(4, values.data(), error)) << error;
        // Red as stored under alpha 136 (0x88 for DXT2): the library's
        // division undone by the module's multiplication.
        EXPECT_NEAR(values[0], 66.0f / 255.0f, 1.0f / 255.0f);
        EXPECT_FLOAT_EQ(values[3], 136.0f / 255.0f);
    }
}

// An RLA header of one row two pixels wide: 3 colour channels of 8 bits
// of `colourType`, `matte` matte channels of `matteType` and `matteBits`,
// the revision given; then the row's offset, and nothing more.
std::string rla(int colourType, int matte, int matteType, int revision = 0xFFFE, int matteBits = 8)
{
    std::string bytes(740 + 4, '\0');
    auto const put16 = [&bytes](std::size_t at, int value) {
        bytes[at] = char((value >> 8) & 0xFF);
        bytes[at + 1] = char(value & 0xFF);
    };
    put16(10, 1); // the active window's right side
    put16(18, colourType);
    put16(20, 3);
    put16(22, matte);
    put16(26, revision);
    put16(658, 8);
    put16(660, matteType);
    put16(662, matteBits);
    bytes[743] = char(0xE8); // the one row at byte 744
    // Each channel of the row: its length, then a run of its two pixels.
    std::string const channel = {'\0', '\2', '\1', char(0x80)};
    for (int c = 0; c < 3 + matte; ++c)
        bytes += channel;
    return bytes;
}

// The library's RLA reader takes channel types 0 to 4 but has none for 3,
// and fails an assertion on a class of channels of that type, ending the
// process; it also takes matte channels of 0 bits, which it never finishes
// reading. RLA has no mark, and the library tries that reader on any file
// the reader its name chooses cannot open, so the name does not matter.
TEST(StoredLayouts, RlaChannelsTheReaderCannotReadAreRefused)
{
    ASSERT_NE(tq::imageio::imageIo(), nullptr);
    tq_test::TempDir const dir;
    struct Case {
        char const* name;
        std::string bytes;
        char const* refusal; // empty: not refused here
    };
    Case const cases[] = {
        {"colour.rla", rla(3, 0, 0), "colour channels are of type 3"},
        {"colour.dpx", rla(3, 0, 0), "colour channels are of type 3"},
        {"matte.png", rla(0, 1, 3), "matte channels are of type 3"},
        // A matte class of 0 bits is widened by steps of 0 bits as it is
        // read, for ever; a float one is not widened.
        {"matte_bits.tga", rla(0, 1, 0, 0xFFFE, 0), "matte channels have 0 bits"},
        {"float_matte_bits.rla", rla(0, 1, 4, 0xFFFE, 0), ""},
        // The matte type is not looked up without matte channels, a header
        // of another revision is refused by the reader itself, and the
        // types it has open.
        {"no_matte.rla", rla(0, 0, 3), ""},
        {"revision.rla", rla(3, 0, 0, 5), ""},
        {"bytes.rla", rla(0, 1, 0), ""},
        {"floats.rla", rla(4, 0, 0), ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const path = write(dir, c.name, c.bytes);
        std::string error;
        std::unique_ptr<ImageReader> const reader = openFile(path, error);
        std::string sampledError;
        std::unique_ptr<tq::imageio::SampledImage> const sampled =
            tq::imageio::imageIo()->readSampled(path, std::uint64_t(1) << 20, sampledError);
        if (*c.refusal) {
            EXPECT_EQ(reader, nullptr);
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            EXPECT_EQ(sampled, nullptr);
            EXPECT_EQ(sampledError, error);
            continue;
        }
        EXPECT_EQ(error.find("type 3"), std::string::npos) << error;
        EXPECT_EQ(sampledError.find("type 3"), std::string::npos) << sampledError;
        // What opens reads to its end, whether its pixels read or not.
        if (reader) {
            std::vector<float> values(std::size_t(2 * reader->spec().channels));
            reader->readFloat(reader->spec().channels, values.data(), error);
        }
    }
}

// The library multiplies the colour of a PNG that declares a gamma by that
// power of alpha, not alpha itself (254 read 64 at alpha 104 under a gamma
// of 1.52), which no division by alpha undoes: such files are read
// straight and multiplied by alpha here, like every other, whether the
// alpha channel is read with the colour or not. PNGs without a gamma are
// the library's as ever.
TEST(StoredLayouts, PngOfAGammaIsMultipliedByItsAlpha)
{
    ASSERT_NE(tq::imageio::imageIo(), nullptr);
    tq_test::TempDir const dir;
    std::vector<float> const straight = {1.0f, 0.5f, 0.25f, 104.0f / 255.0f, 0.75f, 1.0f, 0.0f, 1.0f};
    for (char const* space : {"Gamma1.52", "Gamma2.2", "sRGB"}) {
        SCOPED_TRACE(space);
        std::string const path = dir.file("gamma.png");
        {
            auto out = OIIO::ImageOutput::create(path);
            ASSERT_NE(out, nullptr);
            OIIO::ImageSpec spec(2, 1, 4, OIIO::TypeDesc::UINT16);
            spec.attribute("oiio:ColorSpace", space);
            spec.attribute("oiio:UnassociatedAlpha", 1); // the values are written as they are
            ASSERT_TRUE(out->open(path, spec));
            ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, straight.data()));
            ASSERT_TRUE(out->close());
        }
        for (int channels : {4, 3}) {
            std::string error;
            std::unique_ptr<ImageReader> const reader = openFile(path, error);
            ASSERT_NE(reader, nullptr) << error;
            ASSERT_EQ(reader->spec().channels, 4);
            float values[2 * 4] = {};
            ASSERT_TRUE(reader->readFloat(channels, values, error)) << error;
            for (int p = 0; p < 2; ++p) {
                for (int k = 0; k < channels; ++k) {
                    float const alpha = straight[std::size_t(p * 4 + 3)];
                    float const want = straight[std::size_t(p * 4 + k)] * (k == 3 ? 1.0f : alpha);
                    EXPECT_NEAR(values[p * channels + k], want, 2.0f / 65535.0f)
                        << channels << " channels read, pixel " << p << " channel " << k;
                }
            }
        }
    }
}

void putBig(std::string& bytes, std::size_t at, std::uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[at + std::size_t(i)] = char((value >> (8 * (count - 1 - i))) & 0xFF);
}

// One big-endian unit of an SGI run of `bpc` bytes.
std::string sgiUnit(int bpc, std::uint32_t value)
{
    std::string unit(std::size_t(bpc), '\0');
    putBig(unit, 0, value, bpc);
    return unit;
}

// An RLE SGI file, `width` pixels by `ysize` rows by `zsize` channels as its
// header gives them under `dimension`: the header, the tables of where each
// row starts and how long it is, then `runs` (each row's codes, channel 0's
// rows first) one after another.
std::string sgi(int bpc, int dimension, int width, int ysize, int zsize, std::vector<std::string> const& runs)
{
    std::size_t const entries = std::size_t(ysize) * std::size_t(zsize);
    std::string bytes(512 + 8 * entries, '\0');
    putBig(bytes, 0, 0x01DA, 2);
    bytes[2] = 1; // RLE
    bytes[3] = char(bpc);
    putBig(bytes, 4, std::uint32_t(dimension), 2);
    putBig(bytes, 6, std::uint32_t(width), 2);
    putBig(bytes, 8, std::uint32_t(ysize), 2);
    putBig(bytes, 10, std::uint32_t(zsize), 2);
    for (std::size_t r = 0; r < runs.size() && r < entries; ++r) {
        putBig(bytes, 512 + 4 * r, std::uint32_t(bytes.size()), 4);
        putBig(bytes, 512 + 4 * (entries + r), std::uint32_t(runs[r].size()), 4);
        bytes += runs[r];
    }
    return bytes;
}

// The stored value of pixel x of row y of channel c in sgiRuns' image: the
// first of each row apart, the other two alike. 16-bit values differ in
// both bytes, so a reader that swapped them would show it.
std::uint32_t sgiValue(int bpc, int x, int y, int c)
{
    std::uint32_t const v = std::uint32_t(1 + 16 * c + 4 * y + (x > 0 ? 1 : 0));
    return bpc == 1 ? v : v << 8 | 0x07;
}

// The six rows of a 3 x 2 image of 3 channels: each a copy of one value,
// then a run of two alike, then the end.
std::vector<std::string> sgiRuns(int bpc)
{
    std::vector<std::string> runs;
    for (int c = 0; c < 3; ++c) {
        for (int y = 0; y < 2; ++y)
            runs.push_back(sgiUnit(bpc, 0x81) + sgiUnit(bpc, sgiValue(bpc, 0, y, c)) + sgiUnit(bpc, 0x02) +
                           sgiUnit(bpc, sgiValue(bpc, 1, y, c)) + sgiUnit(bpc, 0));
    }
    return runs;
}

// The library's own SGI reader reads the run lengths it is given, 8 and
// 16 bits a channel, rows stored from the bottom up.
TEST(StoredLayouts, SgiRunLengthsOfTheImageArePassed)
{
    tq_test::TempDir const dir;
    for (int bpc : {1, 2}) {
        SCOPED_TRACE(bpc);
        std::string const path = write(dir, "sound.sgi", sgi(bpc, 3, 3, 2, 3, sgiRuns(bpc)));
        EXPECT_EQ(tq::imageio::sgiLayout(path).refusal, "");
        std::unique_ptr<OIIO::ImageInput> const in = OIIO::ImageInput::open(path);
        ASSERT_NE(in, nullptr) << OIIO::geterror();
        EXPECT_STREQ(in->format_name(), "sgi");
        OIIO::ImageSpec const& spec = in->spec();
        ASSERT_EQ(spec.width, 3);
        ASSERT_EQ(spec.height, 2);
        ASSERT_EQ(spec.nchannels, 3);
        EXPECT_EQ(spec.format, bpc == 1 ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::UINT16);
        std::vector<std::uint16_t> values(3 * 2 * 3);
        ASSERT_TRUE(in->read_image(0, 0, 0, 3, OIIO::TypeDesc::UINT16, values.data())) << in->geterror();
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                for (int c = 0; c < 3; ++c) {
                    std::uint32_t const stored = sgiValue(bpc, x, 1 - y, c);
                    EXPECT_EQ(values[std::size_t((y * 3 + x) * 3 + c)], bpc == 1 ? stored * 257 : stored)
                        << "pixel " << x << ", " << y << " channel " << c;
                }
            }
        }
    }
}

// The library's SGI reader, which it falls back to for any file that starts
// with the mark, checks nothing of the run lengths but by assertions, which
// end the process where they are built in: runs past a row's width or its
// bytes, tables too small for the rows it looks up and a row's length it
// sets aside before it finds the file too short are refused, as is a size
// of a channel it does not read. What it refuses or reads to an error of
// its own is left to it, and it is run on those files here.
TEST(StoredLayouts, SgiRowsTheReaderWouldFaultOnAreRefused)
{
    tq_test::TempDir const dir;
    auto const damaged = [](int bpc, std::size_t row, std::string const& codes) {
        std::vector<std::string> runs = sgiRuns(bpc);
        runs[row] = codes;
        return sgi(bpc, 3, 3, 2, 3, runs);
    };
    auto const edited = [](std::string bytes, std::size_t at, std::uint32_t value, int count) {
        putBig(bytes, at, value, count);
        return bytes;
    };
    std::string const sound = sgi(1, 3, 3, 2, 3, sgiRuns(1));
    std::string const odd16 = sgiUnit(2, 0x83) + sgiUnit(2, 1) + sgiUnit(2, 2) + sgiUnit(2, 3) + std::string(1, '\0');
    std::string const copy16 =
        sgiUnit(2, 0x84) + sgiUnit(2, 1) + sgiUnit(2, 2) + sgiUnit(2, 3) + sgiUnit(2, 4) + sgiUnit(2, 0);
    constexpr std::size_t kLengths = 512 + 4 * 6;
    struct Case {
        char const* what;
        std::string bytes;
        char const* refusal; // part of the reason; empty: left to the reader
        bool readerReads;    // left to the reader: it reads the file without an error
    };
    Case const cases[] = {
        {"a run past the width", damaged(1, 3, {'\x04', '\x09', '\x00'}),
         "RLE row 1 of channel 1 runs past its 3 pixels,", false},
        {"a 16-bit copy past the width", damaged(2, 5, copy16), "RLE row 1 of channel 2 runs past its 3 pixels,",
         false},
        {"a copy past the row's bytes", damaged(1, 0, {'\x83', '\x01', '\x02'}),
         "RLE row 0 of channel 0 runs past its 3 bytes,", false},
        {"a run without its value", damaged(1, 2, {'\x81', '\x05', '\x02'}),
         "RLE row 0 of channel 1 runs past its 3 bytes,", false},
        {"a 16-bit row of an odd length", damaged(2, 1, odd16), "RLE row 1 of channel 0 runs past its 9 bytes,",
         false},
        {"a row past the file's end", edited(sound, kLengths + 4 * 4, 1000, 4),
         "RLE row 0 of channel 2, 1000 bytes at 580, runs past the file's end at 590,", false},
        {"one channel of no table", sgi(1, 2, 3, 2, 0, {}), "tables hold 0 rows, too few for row 0 of channel 0",
         false},
        {"one row of no table", sgi(1, 1, 3, 0, 3, {}), "tables hold 0 rows, too few for row 0 of channel 0", false},
        {"3 bytes a channel", sgi(3, 3, 3, 2, 3, sgiRuns(1)), "SGI image of 3 bytes a channel", false},
        // The reader sets its tables aside before it reads them.
        {"tables past the file's end", sgi(1, 3, 3, 2, 3, sgiRuns(1)).substr(0, 520),
         "RLE tables of 6 rows take 48 bytes, more than its file of 520 holds", false},
        // Left to the reader: rows it reports itself, and files of 3 bytes a
        // channel that it refuses, or reads nothing of, before that matters.
        {"a row of too few values", damaged(1, 0, {'\x02', '\x07', '\x00'}), "", false},
        {"bytes past the row's end", damaged(1, 4, sgiRuns(1)[4] + '\x01'), "", false},
        {"a dimension of 4", edited(sgi(3, 3, 3, 2, 3, sgiRuns(1)), 4, 4, 2), "", false},
        {"a colour map", edited(sgi(3, 3, 3, 2, 3, sgiRuns(1)), 104, 3, 4), "", false},
        {"no pixels", sgi(3, 3, 3, 2, 0, {}), "", false},
        // One row is all the reader reads of a file of dimension 1.
        {"one row read of six", edited(damaged(1, 1, {'\x7F', '\x01', '\x00'}), 4, 1, 2), "", true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const path = write(dir, "damaged.sgi", c.bytes);
        std::string const refusal = tq::imageio::sgiLayout(path).refusal;
        if (*c.refusal) {
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
            EXPECT_EQ(refusal.rfind("The file reads as an SGI image ", 0), 0u) << refusal;
            continue;
        }
        EXPECT_EQ(refusal, "");
        std::unique_ptr<OIIO::ImageInput> const in = OIIO::ImageInput::open(path);
        bool reads = false;
        if (in) {
            std::vector<std::uint16_t> values(std::size_t(std::max<OIIO::imagesize_t>(in->spec().image_pixels(), 1)) *
                                              std::size_t(std::max(in->spec().nchannels, 1)));
            reads = in->read_image(0, 0, 0, in->spec().nchannels, OIIO::TypeDesc::UINT16, values.data()) &&
                    !in->has_error();
        }
        EXPECT_EQ(reads, c.readerReads) << (in ? in->geterror() : OIIO::geterror());
    }
}

// A Cineon file of 2 x 1 pixels whose channels are of `depths` bits, its
// header's words in big- or little-endian order, then `pixels`;
// `elements` the number of channels the header gives, when not theirs.
std::string cineon(std::vector<int> const& depths, bool bigEndian, std::string const& pixels, int elements = -1)
{
    std::string bytes(2048, '\0');
    auto const put32 = [&bytes, bigEndian](std::size_t at, std::uint32_t value) {
        bigEndian ? putBig(bytes, at, value, 4) : putLittle(bytes, at, value, 4);
    };
    put32(0, 0x802A5FD7);
    put32(4, 2048); // where the pixels start
    bytes[193] = char(elements < 0 ? int(depths.size()) : elements);
    for (std::size_t i = 0; i < depths.size(); ++i) {
        bytes[196 + 28 * i + 2] = char(depths[i]);
        put32(196 + 28 * i + 4, 2); // pixels a line
        put32(196 + 28 * i + 8, 1); // lines
    }
    return bytes + pixels;
}

// The library sizes a Cineon image by its deepest channel but reads every
// row by the first channel's depth, and on a depth it has no reading for it
// failed an assertion, which ended the process: such files are refused,
// whatever their name, as the library falls back to that reader for any
// file with the mark. What it reads, or refuses itself, is left to it.
TEST(StoredLayouts, CineonDepthsTheReaderCannotReadAreRefused)
{
    tq_test::TempDir const dir;
    struct Case {
        char const* what;
        std::string bytes;
        char const* refusal;          // part of the reason; empty: left to the library
        std::vector<unsigned> values; // what the library reads; empty: it refuses the file
    };
    Case const cases[] = {
        {"26 bits", cineon({26}, false, std::string(8, '\0')), "first channel is of 26 bits", {}},
        {"26 bits, big-endian", cineon({26}, true, std::string(8, '\0')), "first channel is of 26 bits", {}},
        {"0 bits before 8", cineon({0, 8}, false, std::string(4, '\0')), "first channel is of 0 bits", {}},
        {"8 bits", cineon({8}, false, "\x40\xC0"), "", {0x40, 0xC0}},
        {"three channels of 8 bits, big-endian", cineon({8, 8, 8}, true, "\x10\x20\x30\x40\x50\x60"), "",
         {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}},
        {"40 bits", cineon({40}, false, std::string(16, '\0')), "", {}},
        {"nine channels", cineon({8}, false, std::string(16, '\0'), 9), "", {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const path = write(dir, "film.png", c.bytes);
        std::string const refusal = tq::imageio::cineonLayout(path).refusal;
        if (*c.refusal) {
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
            continue;
        }
        EXPECT_EQ(refusal, "");
        std::unique_ptr<OIIO::ImageInput> const in = OIIO::ImageInput::open(path);
        if (c.values.empty()) {
            EXPECT_EQ(in, nullptr);
            continue;
        }
        ASSERT_NE(in, nullptr) << OIIO::geterror();
        EXPECT_STREQ(in->format_name(), "cineon");
        std::vector<unsigned char> values(c.values.size());
        ASSERT_TRUE(in->read_image(0, 0, 0, in->spec().nchannels, OIIO::TypeDesc::UINT8, values.data()))
            << in->geterror();
        EXPECT_EQ(std::vector<unsigned>(values.begin(), values.end()), c.values);
    }
}

} // namespace

namespace {

// The library sets a run-length BMP's whole image aside as it opens the
// file: a 58-byte file declaring 1,308,648,820 pixels asked for that many
// bytes. Declared sizes are held to the bound of every read, 2,048 values a
// byte of file past 16,777,216 values; a wide image within it still opens.
TEST(StoredLayouts, RunLengthBmpsDeclaringMoreThanTheirFileCanHoldAreRefused)
{
    tq_test::TempDir const dir;
    std::string const endOfImage{'\0', '\1'};
    std::string palette; // colours, not grays: those are refused for another reason
    for (int i = 0; i < 256; ++i)
        palette += std::string{char(i), char(255 - i), char(7), '\0'};
    struct Case {
        std::int32_t width;
        std::int32_t height;
        bool refused;
    };
    Case const cases[] = {{1308648820, 1, true}, {4096, 4096, true}, {4096, 64, false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.width);
        std::string const path =
            write(dir, "wide.bmp", bmp(40, 8, 1, c.width, c.height, {}, palette + endOfImage));
        std::string const refusal = tq::imageio::bmpLayout(path).refusal;
        if (c.refused)
            EXPECT_NE(refusal.find("more than the 2048 values a byte of file can give"), std::string::npos) << refusal;
        else
            EXPECT_EQ(refusal, "");
    }
}

} // namespace
