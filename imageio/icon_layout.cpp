// The first icon of an ICO file stored as BMP data, looked at as the image
// library's ICO reader unpacks it. The reader sizes its image from the
// icon's entry, takes the depth from the BMP header and the palette's
// length from the entry, and then trusts all three: a palette index past
// the palette is read from whatever lies after it, and the transparency
// mask is spread eight pixels at a time whatever the icon's width, so the
// last row of an icon whose width is no multiple of 8 is written past the
// image's end. Only those are refused; a file the reader gives up on itself
// (too short, an unknown depth) is left to it.

#include "imageio/icon_layout.h"

#include "imageio/byte_fields.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace tq::imageio {

namespace {

// An ICO file is a 6-byte header (reserved 0, type 1 for icons, the number
// of icons) and a 16-byte entry per icon: width, height and colours in one
// byte each, then planes, depth, length and where the icon is stored.
constexpr std::size_t kHeadBytes = 6;
constexpr std::size_t kEntryBytes = 16;
constexpr std::size_t kTypeAt = 2;
constexpr std::size_t kCountAt = 4;
constexpr std::size_t kEntryWidthAt = 0;
constexpr std::size_t kEntryHeightAt = 1;
constexpr std::size_t kEntryColoursAt = 2;
constexpr std::size_t kEntryOffsetAt = 12;
constexpr std::int32_t kTypeIcon = 1;
// A BMP icon starts with the 40-byte information header, read whole, of
// which the reader uses the depth alone; the palette follows it directly,
// whatever length the header gives itself.
constexpr std::size_t kInfoBytes = 40;
constexpr std::size_t kInfoBitsAt = 14;
// The reader looks at the icon's first bytes for a PNG file before it
// reads the BMP header.
constexpr std::size_t kPngMarkBytes = 8;
constexpr std::size_t kPaletteEntryBytes = 4;
// An entry of no colours means a full palette at the indexed depths.
constexpr std::uint32_t kFullPalette = 256;
constexpr int kIndexedBelow = 16;
constexpr int kUnmaskedBits = 32;
// The mask is spread in bytes of 8 pixels; rows of colour and mask are both
// padded to 4 bytes.
constexpr std::uint32_t kMaskStep = 8;
constexpr std::uint64_t kRowAlignment = 4;

bool depthIsRead(int bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == kUnmaskedBits;
}

std::uint64_t paddedRow(std::uint64_t bits)
{
    std::uint64_t const bytes = (bits + 7) / 8;
    return (bytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

// The palette index of pixel x of an indexed row: the high bits of a byte
// first.
unsigned indexAt(std::vector<unsigned char> const& row, int bits, std::uint32_t x)
{
    switch (bits) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1u;
    case 4: return x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0Fu;
    default: return row[x];
    }
}

std::string refusal(std::string const& what, char const* consequence)
{
    return "The file reads as an ICO image whose first icon, stored as BMP data, " + what +
           ", which the image library's ICO reader, tried on any file no other reader opens, " + consequence + ".";
}

} // namespace

std::string icoDibRefusal(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char head[kHeadBytes + kEntryBytes] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head))
        return std::string();
    // The reader takes the three header fields as signed 16-bit values and
    // opens no icon when the count is not above 0.
    auto const count = std::int16_t(littleEndian16(head + kCountAt));
    if (littleEndian16(head) != 0 || std::int16_t(littleEndian16(head + kTypeAt)) != kTypeIcon || count <= 0)
        return std::string();
    unsigned char const* entry = head + kHeadBytes;
    std::uint64_t const at = littleEndian32(entry + kEntryOffsetAt);
    in.seekg(0, std::ios::end);
    std::uint64_t const fileBytes = std::uint64_t(std::max<std::streamoff>(in.tellg(), 0));
    if (at + kInfoBytes > fileBytes)
        return std::string();
    unsigned char info[kInfoBytes] = {};
    in.seekg(std::streamoff(at));
    if (!in.read(reinterpret_cast<char*>(info), sizeof info))
        return std::string();
    static_assert(kPngMarkBytes <= kInfoBytes);
    if (info[1] == 'P' && info[2] == 'N' && info[3] == 'G')
        return std::string();
    int const bits = std::int16_t(littleEndian16(info + kInfoBitsAt));
    if (!depthIsRead(bits))
        return std::string();
    // Sides of 0 stand for 256 elsewhere; this reader makes an empty image
    // of them and unpacks nothing.
    std::uint32_t const width = entry[kEntryWidthAt];
    std::uint32_t const height = entry[kEntryHeightAt];
    if (width == 0 || height == 0)
        return std::string();
    std::uint32_t const colours = entry[kEntryColoursAt];
    bool const indexed = bits < kIndexedBelow;
    std::uint32_t const paletteColours = colours == 0 && indexed ? kFullPalette : colours;

    std::uint64_t next = at + kInfoBytes;
    if (indexed)
        next += std::uint64_t(paletteColours) * kPaletteEntryBytes;
    // Rows are stored bottom up; the reader unpacks each as it reads it and
    // stops at the first it cannot read whole.
    std::uint64_t const colourRow = paddedRow(std::uint64_t(width) * std::uint64_t(bits));
    std::vector<unsigned char> row(static_cast<std::size_t>(colourRow));
    for (std::uint32_t stored = 0; stored < height; ++stored) {
        if (next + colourRow > fileBytes)
            return std::string();
        if (indexed) {
            in.seekg(std::streamoff(next));
            if (!in.read(reinterpret_cast<char*>(row.data()), std::streamsize(colourRow)))
                return std::string();
            for (std::uint32_t x = 0; x < width; ++x) {
                unsigned const index = indexAt(row, bits, x);
                if (index >= paletteColours)
                    return refusal(formatted("of %d bits a pixel from a palette of %u colour%s, takes colour %u at "
                                             "pixel %u of row %u",
                                             bits, paletteColours, paletteColours == 1 ? "" : "s", index, x,
                                             height - 1 - stored),
                                   "would read past its palette for");
            }
        }
        next += colourRow;
    }
    // The mask's first stored row is the image's last, whose bytes past its
    // width lie past the image.
    if (bits < kUnmaskedBits && width % kMaskStep != 0 && next + paddedRow(width) <= fileBytes)
        return refusal(formatted("is %u pixels wide, not a multiple of %u, with a transparency mask", width,
                                 kMaskStep),
                       "would write past its buffer on");
    return std::string();
}

} // namespace tq::imageio
