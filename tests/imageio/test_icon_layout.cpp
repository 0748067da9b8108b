// ICO files whose first icon is stored as BMP data: sound ones read through
// the image library with the pixels they hold; ones its ICO reader would
// write or read past its buffers on are refused with the reason, and ones
// it gives up on itself are left to it. The files are made byte by byte.

#include "imageio/icon_layout.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

void putLittle(std::string& bytes, std::uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes += char((value >> (8 * i)) & 0xFF);
}

struct Icon {
    std::uint8_t width = 0;
    std::uint8_t height = 0;
    std::uint8_t colours = 0; // the entry's palette length
    std::uint16_t bits = 0;
    std::vector<std::uint32_t> palette; // 0x00RRGGBB
    std::string rows;                   // colour rows then mask rows, bottom up, as stored
};

// One icon: the header, its entry, the 40-byte BMP header (height doubled
// for the mask, as icons store it), the palette and the rows.
std::string ico(Icon const& icon)
{
    std::string bytes;
    for (std::uint32_t v : {0u, 1u, 1u}) // reserved, an icon file, one icon
        putLittle(bytes, v, 2);
    bytes += char(icon.width);
    bytes += char(icon.height);
    bytes += char(icon.colours);
    bytes += '\0';
    putLittle(bytes, 1, 2);
    putLittle(bytes, icon.bits, 2);
    std::uint32_t const stored = std::uint32_t(40 + 4 * icon.palette.size() + icon.rows.size());
    putLittle(bytes, stored, 4);
    putLittle(bytes, 22, 4); // right after the entry
    putLittle(bytes, 40, 4);
    putLittle(bytes, icon.width, 4);
    putLittle(bytes, 2u * icon.height, 4);
    putLittle(bytes, 1, 2);
    putLittle(bytes, icon.bits, 2);
    bytes.append(24, '\0');
    for (std::uint32_t colour : icon.palette)
        putLittle(bytes, colour, 4); // blue, green, red, unused
    return bytes + icon.rows;
}

std::string row(std::initializer_list<int> values)
{
    std::string bytes;
    for (int v : values)
        bytes += char(v);
    return bytes;
}

// 8 x 2 pixels of 4 bits from a palette of 16: the top row colours 0 to 7,
// the bottom row 15 down to 8; the mask clears the first pixel of the top
// row and the last of the bottom one.
Icon indexedIcon()
{
    Icon icon;
    icon.width = 8;
    icon.height = 2;
    icon.colours = 16;
    icon.bits = 4;
    for (std::uint32_t i = 0; i < 16; ++i)
        icon.palette.push_back(i * 0x100000 + i * 0x0100 + (15 - i) * 0x10); // red 16 i, green i, blue 16 (15 - i)
    icon.rows = row({0xFE, 0xDC, 0xBA, 0x98}) + row({0x01, 0x23, 0x45, 0x67}) + // colours, bottom row first
                row({0x01, 0, 0, 0}) + row({0x80, 0, 0, 0});                  // mask
    return icon;
}

std::string write(tq_test::TempDir const& dir, char const* name, std::string const& bytes)
{
    std::string const path = dir.file(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

} // namespace

// Sound icons, indexed with a mask and 32-bit without one at a width no
// multiple of 8, pass and read as their bytes mean.
TEST(IcoDibLayout, SoundIconsPassAndReadAsStored)
{
    tq_test::TempDir dir;
    std::vector<unsigned char> indexed;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 8; ++x) {
            unsigned const colour = y == 0 ? unsigned(x) : unsigned(15 - x);
            bool const clear = (y == 0 && x == 0) || (y == 1 && x == 7);
            for (unsigned v : {colour * 0x10, colour, (15 - colour) * 0x10, clear ? 0u : 255u})
                indexed.push_back(static_cast<unsigned char>(v));
        }
    }
    Icon direct;
    direct.width = 6;
    direct.height = 1;
    direct.bits = 32;
    std::vector<unsigned char> directPixels;
    for (int x = 0; x < 6; ++x) {
        direct.rows += row({10 * x, 20 + x, 200 - x, 255 - 40 * x}); // blue, green, red, alpha
        for (int v : {200 - x, 20 + x, 10 * x, 255 - 40 * x})
            directPixels.push_back(static_cast<unsigned char>(v));
    }
    struct Sound {
        char const* name;
        Icon icon;
        std::vector<unsigned char> rgba;
    };
    for (Sound const& sound : {Sound{"indexed.ico", indexedIcon(), indexed}, Sound{"direct.ico", direct, directPixels}}) {
        SCOPED_TRACE(sound.name);
        std::string const path = write(dir, sound.name, ico(sound.icon));
        EXPECT_EQ(tq::imageio::icoDibRefusal(path), "");
        auto input = OIIO::ImageInput::open(path);
        ASSERT_NE(input, nullptr) << OIIO::geterror();
        ASSERT_EQ(input->spec().width, sound.icon.width);
        ASSERT_EQ(input->spec().nchannels, 4);
        std::vector<unsigned char> pixels(sound.rgba.size());
        ASSERT_TRUE(input->read_image(0, 0, 0, 4, OIIO::TypeDesc::UINT8, pixels.data())) << input->geterror();
        EXPECT_EQ(pixels, sound.rgba);
    }
}

// What the reader would write or read past its buffers on is refused; what
// it stops reading itself before that is left to it.
TEST(IcoDibLayout, IconsTheReaderWouldOverrunAreRefused)
{
    Icon narrow = indexedIcon();
    narrow.width = 6; // the same rows, whose mask the reader spreads over 8 pixels
    Icon cutBeforeMask = narrow;
    cutBeforeMask.rows.resize(8);
    Icon shortPalette = indexedIcon();
    shortPalette.colours = 12; // the bottom row's colours 12 to 15 come after it
    shortPalette.palette.resize(12);
    Icon shortPaletteCut = shortPalette; // a first row within the palette, then the file ends
    shortPaletteCut.rows = row({0x01, 0x23, 0x45, 0x67}) + row({0xFE, 0xDC});
    Icon unknownDepth = narrow;
    unknownDepth.bits = 16;
    std::string png = ico(narrow);
    png.replace(23, 3, "PNG"); // taken for a PNG file, checked elsewhere

    struct Case {
        char const* name;
        std::string bytes;
        char const* refusal; // a part of it; nullptr when the file passes
    };
    Case const cases[] = {
        {"narrow", ico(narrow), "is 6 pixels wide, not a multiple of 8, with a transparency mask"},
        {"short palette", ico(shortPalette), "from a palette of 12 colours, takes colour 15 at pixel 0 of row 1"},
        {"cut before its mask", ico(cutBeforeMask), nullptr},
        {"short palette, top row cut", ico(shortPaletteCut), nullptr},
        {"unknown depth", ico(unknownDepth), nullptr},
        {"png", png, nullptr},
    };
    tq_test::TempDir dir;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const why = tq::imageio::icoDibRefusal(write(dir, "icon.ico", c.bytes));
        if (c.refusal == nullptr) {
            EXPECT_EQ(why, "");
            continue;
        }
        EXPECT_EQ(why.rfind("The file reads as an ICO image whose first icon, stored as BMP data, ", 0), 0u) << why;
        EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
        EXPECT_NE(why.find("which the image library's ICO reader, tried on any file no other reader opens, would"),
                  std::string::npos)
            << why;
    }
}
