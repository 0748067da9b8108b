// PSD files the image library's PSD reader would read past the file's end
// without stopping, or past its own tables and buffers: refused with the
// reason, while sound files, and damaged ones the reader refuses itself,
// are passed. The files are made byte by byte here.

#include "imageio/psd_layout.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

void putBig(std::string& bytes, std::uint64_t value, int count)
{
    for (int i = count - 1; i >= 0; --i)
        bytes += char((value >> (8 * i)) & 0xFF);
}

std::string write(tq_test::TempDir const& dir, std::string const& name, std::string const& bytes)
{
    std::string const path = dir.file(name.c_str());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

struct Psd {
    int version = 1;
    int channels = 3;
    std::uint32_t width = 3, height = 2;
    int depth = 8;
    int mode = 3;
    int compression = 0;
    std::string resources;
    // The layer section's layer count, of as many empty layers; a negative
    // count marks transparency in the merged image.
    std::optional<std::int16_t> layerCount;
    // For run lengths: the length written for every row; 0 for each row's
    // own.
    std::uint32_t claimedRowBytes = 0;
};

// The value of channel `c`, row `y`, column `x` of the merged image as
// stored; 1-bit rows alternate set and clear bits.
unsigned char stored(int c, std::uint32_t y, std::uint32_t x)
{
    return (unsigned char)(40 * c + 16 * y + 3 * x + 1);
}

// The bytes of a row, and the same row as one literal run.
std::string rowOf(Psd const& p, int c, std::uint32_t y)
{
    std::uint32_t const bytes = (p.width * std::uint32_t(p.depth) + 7) / 8;
    std::string row;
    for (std::uint32_t x = 0; x < bytes; ++x)
        row += char(p.depth == 1 ? 0xAA : stored(c, y, x));
    return row;
}

std::string bytesOf(Psd const& p)
{
    bool const large = p.version == 2;
    std::string b = "8BPS";
    putBig(b, std::uint64_t(p.version), 2);
    b += std::string(6, '\0');
    putBig(b, std::uint64_t(p.channels), 2);
    putBig(b, p.height, 4);
    putBig(b, p.width, 4);
    putBig(b, std::uint64_t(p.depth), 2);
    putBig(b, std::uint64_t(p.mode), 2);
    putBig(b, 0, 4); // no colour mode data
    putBig(b, p.resources.size(), 4);
    b += p.resources;
    int const lengthBytes = large ? 8 : 4;
    if (p.layerCount) {
        // Each layer: no sides and no channels, the blend mark and mode,
        // opacity, clipping, flags and filler, then its extra data: no
        // mask, no blending ranges and an empty name padded to 4 bytes.
        std::string layers;
        putBig(layers, std::uint16_t(*p.layerCount), 2);
        for (int l = 0; l < std::abs(*p.layerCount); ++l) {
            layers += std::string(18, '\0') + "8BIMnorm" + std::string("\xFF\0\0\0", 4);
            putBig(layers, 12, 4);
            layers += std::string(12, '\0');
        }
        putBig(b, std::uint64_t(lengthBytes) + layers.size(), lengthBytes);
        putBig(b, layers.size(), lengthBytes);
        b += layers;
    } else {
        putBig(b, 0, lengthBytes);
    }
    putBig(b, std::uint64_t(p.compression), 2);
    std::string rows;
    for (int c = 0; c < p.channels; ++c) {
        for (std::uint32_t y = 0; y < p.height; ++y) {
            std::string const row = rowOf(p, c, y);
            if (p.compression == 1) {
                putBig(b, p.claimedRowBytes ? p.claimedRowBytes : row.size() + 1, large ? 4 : 2);
                rows += char(row.size() - 1);
            }
            rows += row;
        }
    }
    return b + rows;
}

// A resource block of number `id`, without a name, whose length field says
// `claimed` and which holds `data`.
std::string resource(std::uint32_t id, std::uint32_t claimed, std::string const& data)
{
    std::string b = "8BIM";
    putBig(b, id, 2);
    putBig(b, 0, 2);
    putBig(b, claimed, 4);
    return b + data;
}

// The file opened by the PSD reader alone: opened as any file, one the PSD
// reader refuses would be tried on every other reader.
std::unique_ptr<OIIO::ImageInput> openPsd(std::string const& path)
{
    auto in = OIIO::ImageInput::create("psd");
    OIIO::ImageSpec spec;
    if (in && !in->open(path, spec))
        in.reset();
    return in;
}

// A resolution of 72 a unit, in the units given horizontally and
// vertically.
std::string resolution(std::uint32_t unit, std::uint32_t verticalUnit)
{
    std::string data;
    for (std::uint32_t u : {unit, verticalUnit}) {
        putBig(data, 72u << 16, 4);
        putBig(data, u, 2);
        putBig(data, 1, 2);
    }
    return resource(1005, std::uint32_t(data.size()), data);
}

// Alpha channel names "A" and "B" inside their block, or the block claiming
// far more than the file holds after it.
std::string const kNames = std::string("\1A\1B");
std::string const kNamesInside = resource(1006, 4, kNames);
std::string const kNamesPastTheEnd = resource(1006, 4000, kNames);

TEST(PsdLayouts, SoundFilesArePassedAndRead)
{
    tq_test::TempDir dir("psd-layout");
    Psd raw;
    Psd runs;
    runs.compression = 1;
    Psd named = runs;
    named.resources = resolution(1, 1) + kNamesInside;
    Psd transparent;
    transparent.channels = 4;
    transparent.layerCount = -1;
    Psd wide16 = runs;
    wide16.version = 2;
    wide16.depth = 16;
    wide16.mode = 1;
    wide16.channels = 1;
    Psd bitmap;
    bitmap.mode = 0;
    bitmap.depth = 1;
    bitmap.channels = 1;
    bitmap.width = 16;
    Psd const cases[] = {raw, runs, named, transparent, wide16, bitmap};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Psd const& p = cases[i];
        SCOPED_TRACE(i);
        std::string const path = write(dir, "sound" + std::to_string(i) + ".psd", bytesOf(p));
        EXPECT_EQ(tq::imageio::psdRefusal(path), "");

        auto in = openPsd(path);
        ASSERT_TRUE(in);
        OIIO::ImageSpec const& spec = in->spec();
        ASSERT_EQ(spec.width, int(p.width));
        ASSERT_EQ(spec.height, int(p.height));
        std::vector<std::uint8_t> pixels(std::size_t(spec.width) * spec.height * spec.nchannels);
        ASSERT_TRUE(in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::UINT8, pixels.data()))
            << in->geterror();
        // Colour channels of 8-bit images without alpha come through as
        // stored (the reader takes the background out of the others);
        // bitmap pixels are black where their bit is set.
        if (p.depth == 8 && spec.alpha_channel < 0) {
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(pixels[std::size_t((1 * spec.width + 2) * spec.nchannels + c)], stored(c, 1, 2));
        } else if (p.depth == 1) {
            EXPECT_EQ(pixels[0], 0);
            EXPECT_EQ(pixels[std::size_t(spec.nchannels)], 255);
        }
    }
}

TEST(PsdLayouts, FilesTheReaderWouldFaultOnAreRefused)
{
    tq_test::TempDir dir("psd-layout");
    Psd namesPastTheEnd;
    namesPastTheEnd.resources = kNamesPastTheEnd;
    // The reader stops at a resolution it does not read, before the names.
    Psd namesAfterBadResolution = namesPastTheEnd;
    namesAfterBadResolution.resources = resolution(1, 2) + kNamesPastTheEnd;
    Psd transparencyStoredShort;
    transparencyStoredShort.layerCount = -1;
    Psd cmykStoredShort;
    cmykStoredShort.mode = 4;
    // Refused by the reader for its compression before pixels are read.
    Psd shortButZip = cmykStoredShort;
    shortButZip.compression = 2;
    Psd oneBitRgb;
    oneBitRgb.depth = 1;
    oneBitRgb.width = 200;
    Psd largeRowPastTheEnd;
    largeRowPastTheEnd.version = 2;
    largeRowPastTheEnd.compression = 1;
    largeRowPastTheEnd.claimedRowBytes = 0xF0000000;
    // A plain document's rows are short enough to read and find missing.
    // The XMP loader sets the block's room aside before it reads it.
    Psd xmpPastTheEnd;
    xmpPastTheEnd.resources = resource(1060, 0x20000000, "<x/>");
    Psd rowPastTheEnd = largeRowPastTheEnd;
    rowPastTheEnd.version = 1;
    rowPastTheEnd.claimedRowBytes = 0xFFFF;

    struct Case {
        Psd psd;
        char const* refusal; // a part of the reason; empty when passed
    };
    Case const cases[] = {
        {namesPastTheEnd, "alpha channel names claims 4000 bytes of names that run past the file's end"},
        {namesAfterBadResolution, ""},
        {transparencyStoredShort, "merged RGB image with transparency takes 4 channels where the file stores 3"},
        {cmykStoredShort, "merged CMYK image takes 4 channels where the file stores 3"},
        {shortButZip, ""},
        {oneBitRgb, "1-bit RGB channels"},
        {largeRowPastTheEnd, "claims 4026531840 compressed bytes for one row"},
        {rowPastTheEnd, ""},
        {xmpPastTheEnd, "image resource 1060 claims 536870912 bytes past the file's end"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        std::string const path = write(dir, "damaged" + std::to_string(i) + ".psd", bytesOf(cases[i].psd));
        std::string const refusal = tq::imageio::psdRefusal(path);
        if (*cases[i].refusal == '\0') {
            EXPECT_EQ(refusal, "");
            auto in = openPsd(path);
            EXPECT_TRUE(!in || !in->read_image(0, 0, 0, in->spec().nchannels, OIIO::TypeDesc::UINT8,
                                                std::vector<std::uint8_t>(std::size_t(in->spec().image_bytes())).data()));
        } else {
            EXPECT_NE(refusal.find(cases[i].refusal), std::string::npos) << refusal;
            EXPECT_EQ(refusal.rfind("The file reads as a ", 0), 0u) << refusal;
        }
    }
    // The reader sets the colour mode data's room aside first: the fuzzer's
    // 30-byte file claiming 4 GiB of it.
    std::string const claim = bytesOf(Psd()).substr(0, 26) + std::string("\xFF\xFF\0\0", 4);
    EXPECT_EQ(tq::imageio::psdRefusal(write(dir, "colour-data.psd", claim)),
              "The file reads as a PSD image whose colour mode data claims 4294901760 bytes, more than its file of 30 "
              "holds, which the image library's PSD reader would set aside before it finds them missing.");
}

TEST(PsdLayouts, OtherFilesArePassed)
{
    tq_test::TempDir dir("psd-layout");
    EXPECT_EQ(tq::imageio::psdRefusal(write(dir, "short.psd", "8BP")), "");
    EXPECT_EQ(tq::imageio::psdRefusal(write(dir, "png.psd", "\x89PNG\r\n\x1a\n")), "");
    EXPECT_EQ(tq::imageio::psdRefusal(dir.file("missing.psd")), "");
}

} // namespace
