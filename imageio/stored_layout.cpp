// The header fields of BMP, DDS, TGA, RLA and Cineon files, the alpha of
// premultiplied DDS pixels, and the header, tables and run lengths of SGI
// files, that the image library in use reads past: where it would misread
// the pixels they describe, never finish reading them, write or read past
// its buffers or end the process, the file is refused with the reason;
// where it would take a padding byte for alpha, the layout says how many
// channels hold the image. Of an ICO file, where its first icon lies when
// that icon is a PNG file, which is checked by the image library's own PNG
// reader.

#include "imageio/stored_layout.h"

#include "imageio/byte_fields.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace tq::imageio {

namespace {

// ---- BMP

// A BMP file is a 14-byte file header ("BM", sizes, the pixels' offset)
// and an information header whose first four bytes give its own length.
// Its fields, counted from the file's start: the bits per pixel at 28, the
// compression at 30, and, for bit-field pixels, the red, green, blue and
// alpha masks from 54 on (inside the longer headers, just after the
// 40-byte one).
constexpr std::size_t kBmpHeadBytes = 70;
constexpr std::size_t kBmpInfoSizeAt = 14;
constexpr std::size_t kBmpWidthAt = 18;
constexpr std::size_t kBmpHeightAt = 22;
constexpr std::size_t kBmpBitsAt = 28;
constexpr std::size_t kBmpCompressionAt = 30;
constexpr std::size_t kBmpMasksAt = 54;
constexpr std::size_t kBmpPaletteSizeAt = 46;
constexpr std::size_t kBmpFileHeaderBytes = 14;
constexpr std::int32_t kBmpMostPalette8 = 256;
constexpr std::size_t kBmpPaletteEntryBytes = 4; // blue, green, red, unused
// The information headers the library reads: OS/2's first one, Windows'
// three and the two unnamed ones of 52 and 56 bytes (the 40-byte one with
// three or four masks inside). Of any other length it fills in no field,
// taking the image's sides from memory it never set.
constexpr std::uint32_t kBmpOs2Header = 12;
constexpr std::uint32_t kBmpInfoHeader = 40;
constexpr std::uint32_t kBmpThreeMaskHeader = 52;
constexpr std::uint32_t kBmpFourMaskHeader = 56;
constexpr std::uint32_t kBmpReadHeaders[] = {kBmpOs2Header, kBmpInfoHeader, kBmpThreeMaskHeader,
                                             kBmpFourMaskHeader, 108, 124};
constexpr std::uint32_t kBmpUncompressed = 0;
constexpr std::uint32_t kBmpRle8 = 1;
constexpr std::uint32_t kBmpRle4 = 2;
constexpr std::uint32_t kBmpBitFields = 3;
constexpr std::uint32_t kBmpAlphaBitFields = 6;

struct BmpMasks {
    std::uint32_t red, green, blue, alpha;

    bool sameColours(BmpMasks const& o) const { return red == o.red && green == o.green && blue == o.blue; }
};

// The layouts the library knows without masks: five bits each for 16-bit
// pixels, bytes of blue, green, red and (at 32 bits) alpha otherwise.
constexpr BmpMasks kBmp16Masks = {0x7C00, 0x03E0, 0x001F, 0};
constexpr BmpMasks kBmp32Masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};

BmpMasks masksAt(unsigned char const* head)
{
    return {littleEndian32(head + kBmpMasksAt), littleEndian32(head + kBmpMasksAt + 4),
            littleEndian32(head + kBmpMasksAt + 8), littleEndian32(head + kBmpMasksAt + 12)};
}

bool bmpHeaderIsRead(std::uint32_t size)
{
    for (std::uint32_t known : kBmpReadHeaders) {
        if (size == known)
            return true;
    }
    return false;
}

// The compressions the library decodes at each depth: run lengths only at
// the depth they are made for, bit fields only for 16 and 32 bits. It
// takes the bytes of any other as pixels.
bool bmpCompressionIsRead(std::uint32_t compression, std::uint32_t bits)
{
    switch (compression) {
    case kBmpUncompressed: return true;
    case kBmpRle8: return bits == 8;
    case kBmpRle4: return bits == 4;
    case kBmpBitFields:
    case kBmpAlphaBitFields: return bits == 16 || bits == 32;
    default: return false;
    }
}

// 16-bit pixels: the library takes its masks from the header where a
// 40-byte one is followed by three (bit fields) or a longer one holds
// them, else, or when any of them is 0, five bits each. Colours come out
// wrong wherever those are not the masks the file means.
std::string bmp16Problem(unsigned char const* head, std::uint32_t size, std::uint32_t compression)
{
    bool const fileHasMasks = compression == kBmpBitFields || compression == kBmpAlphaBitFields;
    BmpMasks const meant = fileHasMasks ? masksAt(head) : kBmp16Masks;
    bool const libraryReadsMasks = (size == kBmpInfoHeader && compression == kBmpBitFields) || size > kBmpInfoHeader;
    BmpMasks used = libraryReadsMasks ? masksAt(head) : kBmp16Masks;
    if (used.red == 0 || used.green == 0 || used.blue == 0)
        used = kBmp16Masks;
    if (used.sameColours(meant))
        return std::string();
    return formatted("The BMP file's 16-bit pixels hold red, green and blue under the masks %04X, %04X and %04X, "
                     "which the image library in use would read as %04X, %04X and %04X.",
                     meant.red, meant.green, meant.blue, used.red, used.green, used.blue);
}

// 32-bit pixels: the library reads bytes of blue, green, red and alpha
// whatever masks the file declares. Alpha is the fourth byte only where the
// header declares it so (a mask of its own, in the headers that hold one or
// after the 40-byte header of alpha bit fields); otherwise that byte is
// padding, 0 in many files, which taken for alpha would leave nothing of
// the image.
StoredLayout bmp32Layout(unsigned char const* head, std::uint32_t size, std::uint32_t compression)
{
    bool const colourMasks = compression == kBmpBitFields || compression == kBmpAlphaBitFields;
    bool const alphaMask = size >= kBmpFourMaskHeader || compression == kBmpAlphaBitFields;
    BmpMasks const file = masksAt(head);
    BmpMasks const meant = {colourMasks ? file.red : kBmp32Masks.red, colourMasks ? file.green : kBmp32Masks.green,
                            colourMasks ? file.blue : kBmp32Masks.blue, alphaMask ? file.alpha : 0};
    StoredLayout layout;
    if (!meant.sameColours(kBmp32Masks) || (meant.alpha != 0 && meant.alpha != kBmp32Masks.alpha)) {
        layout.refusal = formatted("The BMP file's 32-bit pixels hold red, green, blue and alpha under the masks "
                                   "%08X, %08X, %08X and %08X; the image library in use reads them as bytes of blue, "
                                   "green, red and alpha whatever the masks say.",
                                   meant.red, meant.green, meant.blue, meant.alpha);
        return layout;
    }
    if (meant.alpha == 0)
        layout.imageChannels = 3;
    return layout;
}

// Whether the library's run-length decoding, which it does as it opens a
// file, reaches the end-of-image code: from where `in` stands (after the
// palette, wherever the header says the pixels are), every code read in
// whole and none after the last row. Else the file is refused by the
// library, its pixels never read.
bool bmpRle8Opens(std::ifstream& in, std::uint64_t height)
{
    constexpr unsigned char kEndOfRow = 0, kEndOfImage = 1, kMove = 2;
    std::uint64_t y = 0;
    unsigned char code[2];
    unsigned char skipped[256];
    while (in.read(reinterpret_cast<char*>(code), sizeof code)) {
        if (y >= height)
            return false;
        if (code[0] != 0)
            continue; // a run of one index
        if (code[1] == kEndOfImage)
            return true;
        if (code[1] == kEndOfRow) {
            ++y;
        } else if (code[1] == kMove) {
            if (!in.read(reinterpret_cast<char*>(skipped), 2))
                return false;
            y += skipped[1];
        } else if (!in.read(reinterpret_cast<char*>(skipped), (code[1] + 1) / 2 * 2)) {
            return false; // indices padded to whole words
        }
    }
    return false;
}

} // namespace

StoredLayout bmpLayout(std::string const& path)
{
    StoredLayout layout;
    std::ifstream in(path, std::ios::binary);
    unsigned char head[kBmpHeadBytes] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    std::size_t const got = std::size_t(in.gcount());
    if (got < kBmpInfoSizeAt + 4 || head[0] != 'B' || head[1] != 'M')
        return layout;
    std::uint32_t const size = littleEndian32(head + kBmpInfoSizeAt);
    if (!bmpHeaderIsRead(size)) {
        layout.refusal = formatted("The BMP file's information header is %u bytes long, a layout the image library "
                                   "in use does not read: it would take the image's sides from memory it never set.",
                                   size);
        return layout;
    }
    // OS/2's header has no compression and no masks; a file too short for
    // the fields is left for the library to refuse. Masks past a short
    // file's end read as 0.
    if (size == kBmpOs2Header || got < kBmpCompressionAt + 4)
        return layout;
    std::uint32_t const bits = littleEndian16(head + kBmpBitsAt);
    std::uint32_t const compression = littleEndian32(head + kBmpCompressionAt);
    if (!bmpCompressionIsRead(compression, bits)) {
        layout.refusal = formatted("The BMP file's pixels are %u bits each under compression %u, which the image "
                                   "library in use would read as uncompressed pixels.",
                                   bits, compression);
        return layout;
    }
    // Run lengths are stored from the bottom row up; the library reads them
    // so whatever the header's sign says.
    auto const height = std::int32_t(littleEndian32(head + kBmpHeightAt));
    if ((compression == kBmpRle8 || compression == kBmpRle4) && height < 0) {
        layout.refusal = "The BMP file stores run-length compressed pixels from the top row down, which the image "
                         "library in use would read upside down.";
        return layout;
    }
    // The library expands run lengths to three values a pixel of an image
    // it sets aside whole as it opens the file, before any size check can
    // see it: a 58-byte file declaring 1,308,648,820 pixels asked for that
    // many bytes. The bound is the one every image read is held to, past
    // 16,777,216 values: 2,048 values a byte of file.
    if (compression == kBmpRle8 || compression == kBmpRle4) {
        constexpr std::uint64_t kValuesFreely = std::uint64_t(1) << 24;
        constexpr std::uint64_t kValuesPerFileByte = 2048;
        constexpr std::uint64_t kExpandedChannels = 3;
        auto const width = std::int32_t(littleEndian32(head + kBmpWidthAt));
        std::uint64_t const values =
            std::uint64_t(std::abs(std::int64_t(width))) * std::uint64_t(height) * kExpandedChannels;
        in.clear();
        in.seekg(0, std::ios::end);
        std::uint64_t const fileBytes = std::uint64_t(std::max<std::streamoff>(in.tellg(), 0));
        if (values > kValuesFreely && values > kValuesPerFileByte * fileBytes) {
            layout.refusal = formatted("The BMP file's run lengths declare %d x %d pixels, %llu values from a file of "
                                       "%llu bytes, more than the 2048 values a byte of file can give; the image "
                                       "library in use would set them all aside as it opens the file.",
                                       width, height, static_cast<unsigned long long>(values),
                                       static_cast<unsigned long long>(fileBytes));
            return layout;
        }
    }
    // An 8-bit palette of grays only the library reads as one channel, but
    // it expands run lengths to three a pixel whatever it reads them as,
    // writing past the end of every row it is given. The palette follows
    // the information header; one it refuses or cannot read is its own
    // error.
    if (compression == kBmpRle8) {
        auto const entries = std::int32_t(littleEndian32(head + kBmpPaletteSizeAt));
        if (entries < 0 || entries > kBmpMostPalette8)
            return layout;
        std::vector<unsigned char> palette(std::size_t(entries == 0 ? kBmpMostPalette8 : entries) *
                                           kBmpPaletteEntryBytes);
        in.clear();
        in.seekg(std::streamoff(kBmpFileHeaderBytes + size));
        if (!in.read(reinterpret_cast<char*>(palette.data()), std::streamsize(palette.size())))
            return layout;
        bool gray = true;
        for (std::size_t at = 0; at < palette.size() && gray; at += kBmpPaletteEntryBytes)
            gray = palette[at] == palette[at + 1] && palette[at + 1] == palette[at + 2];
        if (gray && bmpRle8Opens(in, std::uint64_t(height)))
            layout.refusal = formatted("The BMP file's run-length compressed pixels name a palette of gray alone "
                                       "(%zu %s), which the image library in use would read as one channel a "
                                       "pixel while writing three, past the end of each row.",
                                       palette.size() / kBmpPaletteEntryBytes,
                                       palette.size() == kBmpPaletteEntryBytes ? "entry" : "entries");
        return layout;
    }
    if (bits == 16)
        layout.refusal = bmp16Problem(head, size, compression);
    else if (bits == 32)
        layout = bmp32Layout(head, size, compression);
    return layout;
}

// ---- DDS

// A DDS file is "DDS " and a 124-byte header; at 80 in the file its pixel
// format's flags, then a compression code and, for uncompressed pixels,
// the bits per pixel and the red, green, blue and alpha masks from 92 on.
// Among the header's own fields: which of them are set at 8, the sides at
// 12 and 16, the number of mipmaps at 28 and, at 112, whether the file is
// a cube map and which of its faces it holds.
constexpr std::size_t kDdsHeadBytes = 128;
constexpr char kDdsMagic[] = "DDS ";
constexpr std::size_t kDdsFieldsAt = 8;
constexpr std::size_t kDdsHeightAt = 12;
constexpr std::size_t kDdsWidthAt = 16;
constexpr std::size_t kDdsMipmapsAt = 28;
constexpr std::size_t kDdsFlagsAt = 80;
constexpr std::size_t kDdsCodeAt = 84;
constexpr std::size_t kDdsMasksAt = 92;
constexpr std::size_t kDdsCubeAt = 112;
constexpr std::uint32_t kDdsAlpha = 0x1;        // alpha beside the colour
constexpr std::uint32_t kDdsAlphaOnly = 0x2;    // nothing but alpha
constexpr std::uint32_t kDdsCompressed = 0x4;   // a compression code names the layout
constexpr std::uint32_t kDdsLuminance = 0x20000;
constexpr std::uint32_t kDdsNormalMap = 0x80000000u;
constexpr std::uint32_t kDdsMipmapsGiven = 0x20000;
constexpr std::uint32_t kDdsCubeMap = 0x200;
constexpr std::uint32_t kDdsFirstFace = 0x400;
constexpr int kDdsFaces = 6;
constexpr int kDdsAlphaMask = 3;
// The two compressions whose colour is stored multiplied by alpha: DXT2
// keeps 4 bits of alpha a pixel, DXT4 indices into 8 levels between two
// ends, as DXT3 and DXT5 do. Each block is 16 bytes of 4 x 4 pixels, its
// alpha first.
constexpr std::uint32_t kDdsDxt2 = 0x32545844; // "DXT2"
constexpr std::uint32_t kDdsDxt4 = 0x34545844; // "DXT4"
constexpr std::uint32_t kDdsBlockSide = 4;
constexpr std::size_t kDdsBlockBytes = 16;

std::uint64_t ddsBlocksBytes(std::uint64_t width, std::uint64_t height)
{
    return ((width + kDdsBlockSide - 1) / kDdsBlockSide) * ((height + kDdsBlockSide - 1) / kDdsBlockSide) *
           kDdsBlockBytes;
}

// The alpha of each of a block's 16 pixels, rows first, as the library
// decodes it: DXT4's levels between the ends rounded as it rounds them,
// and 0 and 255 as the last two where the first end is not the greater.
void ddsBlockAlpha(std::uint32_t code, unsigned char const* block, unsigned char* alpha)
{
    if (code == kDdsDxt2) {
        for (int p = 0; p < 16; ++p)
            alpha[p] = (unsigned char)(((block[p / 2] >> (4 * (p % 2))) & 0x0F) * 17);
        return;
    }
    unsigned levels[8] = {block[0], block[1]};
    if (levels[0] > levels[1]) {
        for (unsigned i = 1; i < 7; ++i)
            levels[i + 1] = ((7 - i) * levels[0] + i * levels[1] + 1) / 7;
    } else {
        for (unsigned i = 1; i < 5; ++i)
            levels[i + 1] = ((5 - i) * levels[0] + i * levels[1] + 1) / 5;
        levels[6] = 0;
        levels[7] = 255;
    }
    std::uint64_t indices = 0;
    for (int b = 0; b < 6; ++b)
        indices |= std::uint64_t(block[2 + b]) << (8 * b);
    for (int p = 0; p < 16; ++p, indices >>= 3)
        alpha[p] = (unsigned char)levels[indices & 0x07];
}

// DXT2 and DXT4 pixels the library divides by their alpha as it reads
// them, to undo the multiplication, and a pixel of alpha 0 divides by 0,
// which ends the process. It reads only the first level of each face, and
// only where all of that level's blocks are in the file; for a face that
// is not, it gives 0s without dividing. Of a normal map it makes three
// channels a pixel and still divides four a pixel, past the end of its
// buffer. Why such a file is not read; empty when it may be.
std::string ddsPremultipliedProblem(std::ifstream& in, unsigned char const* head)
{
    std::uint32_t const code = littleEndian32(head + kDdsCodeAt);
    char const* const name = code == kDdsDxt2 ? "DXT2" : "DXT4";
    if ((littleEndian32(head + kDdsFlagsAt) & kDdsNormalMap) != 0)
        return formatted("The DDS file's %s pixels are marked as a normal map, which the image library in use would "
                         "read into three channels a pixel and then divide by alpha as if it had four, reading and "
                         "writing past its buffer.",
                         name);
    std::uint32_t const width = littleEndian32(head + kDdsWidthAt);
    std::uint32_t const height = littleEndian32(head + kDdsHeightAt);
    if (width == 0 || height == 0)
        return std::string(); // refused by the library
    // The library finds a face past all levels of the faces before it,
    // whether it holds them or not, by 32-bit sums.
    std::uint32_t const cube = littleEndian32(head + kDdsCubeAt);
    bool const isCube = (cube & kDdsCubeMap) != 0;
    std::uint32_t const mipmaps =
        (littleEndian32(head + kDdsFieldsAt) & kDdsMipmapsGiven) != 0 ? littleEndian32(head + kDdsMipmapsAt) : 1;
    if (mipmaps == 0)
        return std::string(); // refused by the library
    std::uint32_t faceBytes = 0;
    std::uint32_t w = width, h = height;
    for (std::uint32_t level = 0; level < mipmaps; ++level) {
        if (w == 1 && h == 1) {
            faceBytes += (mipmaps - level) * std::uint32_t(kDdsBlockBytes);
            break;
        }
        faceBytes += std::uint32_t(ddsBlocksBytes(w, h));
        w = std::max<std::uint32_t>(w / 2, 1);
        h = std::max<std::uint32_t>(h / 2, 1);
    }
    in.clear();
    in.seekg(0, std::ios::end);
    std::uint64_t const fileBytes = std::uint64_t(std::max<std::streamoff>(in.tellg(), 0));
    std::uint64_t const levelBytes = ddsBlocksBytes(width, height);
    for (int face = 0; face < (isCube ? kDdsFaces : 1); ++face) {
        if (isCube && (cube & (kDdsFirstFace << face)) == 0)
            continue;
        std::string const where = isCube ? formatted(" of cube face %d", face) : std::string();
        std::uint32_t const at = std::uint32_t(kDdsHeadBytes) + std::uint32_t(face) * faceBytes;
        if (at + levelBytes > fileBytes)
            continue;
        in.clear();
        in.seekg(std::streamoff(at));
        std::uint32_t const across = (width + kDdsBlockSide - 1) / kDdsBlockSide;
        std::uint64_t const blocks = levelBytes / kDdsBlockBytes;
        for (std::uint64_t b = 0; b < blocks; ++b) {
            unsigned char block[kDdsBlockBytes];
            unsigned char alpha[16];
            if (!in.read(reinterpret_cast<char*>(block), sizeof block))
                return std::string();
            ddsBlockAlpha(code, block, alpha);
            std::uint64_t const left = (b % across) * kDdsBlockSide;
            std::uint64_t const top = (b / across) * kDdsBlockSide;
            for (unsigned p = 0; p < 16; ++p) {
                std::uint64_t const x = left + p % kDdsBlockSide, y = top + p / kDdsBlockSide;
                if (alpha[p] == 0 && x < width && y < height)
                    return formatted("The DDS file's %s pixel %llu, %llu%s has alpha 0, which the image library in "
                                     "use would divide its colour by, ending the process.",
                                     name, static_cast<unsigned long long>(x), static_cast<unsigned long long>(y),
                                     where.c_str());
            }
        }
    }
    return std::string();
}

StoredLayout ddsLayout(std::string const& path)
{
    StoredLayout layout;
    std::ifstream in(path, std::ios::binary);
    unsigned char head[kDdsHeadBytes] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head) ||
        !std::equal(head, head + 4, reinterpret_cast<unsigned char const*>(kDdsMagic)))
        return layout;
    std::uint32_t const flags = littleEndian32(head + kDdsFlagsAt);
    if ((flags & kDdsCompressed) != 0) {
        std::uint32_t const code = littleEndian32(head + kDdsCodeAt);
        if (code == kDdsDxt2 || code == kDdsDxt4)
            layout.refusal = ddsPremultipliedProblem(in, head);
        return layout;
    }
    // The masks of the channels the library makes of uncompressed pixels:
    // red, green and blue, or luminance, or alpha alone, then alpha where
    // the flags give it beside them (the next mask slot for luminance).
    std::uint32_t masks[4];
    for (int i = 0; i < 4; ++i)
        masks[i] = littleEndian32(head + kDdsMasksAt + 4 * std::size_t(i));
    int used[4] = {0, 1, 2, -1};
    int count = 3;
    if ((flags & kDdsLuminance) != 0) {
        used[1] = kDdsAlphaMask;
        count = 1;
    } else if ((flags & kDdsAlphaOnly) != 0) {
        used[0] = kDdsAlphaMask;
        count = 1;
    }
    if ((flags & kDdsAlpha) != 0) {
        used[count] = count == 3 ? kDdsAlphaMask : used[count];
        ++count;
    }
    // A channel of no bits widens to 8 by steps of its own width, 0: the
    // library's read of it never ends.
    for (int c = 0; c < count; ++c) {
        if (masks[used[c]] == 0) {
            layout.refusal = formatted("The DDS file's uncompressed pixels give channel %d no bits (its mask is 0), "
                                       "which the image library in use would never finish reading.",
                                       c);
            return layout;
        }
    }
    return layout;
}

// ---- TGA

// A TGA file opens with an 18-byte header: among its fields the image type
// at 2, the bits per pixel at 16 and, at 17, a descriptor whose low four
// bits count the attribute (alpha) bits of each pixel. A version 2 file
// ends in a 26-byte footer, the offset of its extension area first and the
// signature last; byte 494 of that area says what the attribute bits hold.
constexpr std::size_t kTgaHeaderBytes = 18;
constexpr std::size_t kTgaTypeAt = 2;
constexpr std::size_t kTgaBitsAt = 16;
constexpr std::size_t kTgaDescriptorAt = 17;
constexpr unsigned kTgaAttributeBits = 0x0F;
constexpr unsigned char kTgaTrueColour = 2;
constexpr unsigned char kTgaTrueColourRle = 10;
constexpr std::size_t kTgaFooterBytes = 26;
constexpr char kTgaSignature[] = "TRUEVISION-XFILE.";
constexpr std::size_t kTgaSignatureAt = 8; // in the footer, with its NUL after it
constexpr std::size_t kTgaExtensionBytes = 495;
constexpr std::size_t kTgaAttributesTypeAt = 494;
// Attribute types 0 to 2 say the bits hold no alpha (none, data to ignore,
// data to keep); 3 is alpha, 4 alpha the colour is multiplied by.
constexpr unsigned char kTgaFirstAlphaType = 3;

// The extension area's attributes type, or -1 when the file has none.
int tgaAttributesType(std::ifstream& in, std::uint64_t fileBytes)
{
    if (fileBytes < kTgaHeaderBytes + kTgaFooterBytes)
        return -1;
    unsigned char footer[kTgaFooterBytes] = {};
    in.clear();
    if (!in.seekg(std::streamoff(fileBytes - kTgaFooterBytes)) ||
        !in.read(reinterpret_cast<char*>(footer), sizeof footer))
        return -1;
    for (std::size_t i = 0; i < sizeof kTgaSignature; ++i) {
        if (footer[kTgaSignatureAt + i] != static_cast<unsigned char>(kTgaSignature[i]))
            return -1;
    }
    std::uint64_t const extension = littleEndian32(footer);
    if (extension < kTgaHeaderBytes || extension + kTgaExtensionBytes > fileBytes - kTgaFooterBytes)
        return -1;
    unsigned char type = 0;
    if (!in.seekg(std::streamoff(extension + kTgaAttributesTypeAt)) || !in.read(reinterpret_cast<char*>(&type), 1))
        return -1;
    return type;
}

// ---- TGA palette indices

namespace {

// A colour-mapped TGA file (types 1 and 9) keeps, after its header, its
// identifier and its palette, one index of bits / 8 bytes a pixel: raw, or
// in packets of a byte whose high bit marks a run and whose low seven bits
// count one less than its pixels, then one index for a run and that many
// for a raw packet. The header's first palette entry is the index its first
// stored colour stands for; the library's reader adds it to every index
// instead, and looks the sum up in the palette without checking it.
constexpr std::size_t kTgaIdLengthAt = 0;
constexpr std::size_t kTgaPaletteTypeAt = 1;
constexpr std::size_t kTgaPaletteFirstAt = 3;
constexpr std::size_t kTgaPaletteLengthAt = 5;
constexpr std::size_t kTgaPaletteBitsAt = 7;
constexpr std::size_t kTgaWidthAt = 12;
constexpr std::size_t kTgaHeightAt = 14;
constexpr unsigned char kTgaColourMapped = 1;
constexpr unsigned char kTgaColourMappedRle = 9;
constexpr unsigned kTgaRunFlag = 0x80;
constexpr unsigned kTgaPacketCount = 0x7F;
constexpr std::size_t kTgaReadAhead = std::size_t(1) << 16;

// Bytes of a file read in blocks, as the index scan below takes them a few
// at a time.
class BlockReader {
public:
    BlockReader(std::ifstream& file, std::uint64_t from) : in(file) { in.clear(); in.seekg(std::streamoff(from)); }
    // False at the end of the file.
    bool read(unsigned char* out, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            if (next == held) {
                in.read(reinterpret_cast<char*>(block), sizeof block);
                held = std::size_t(in.gcount());
                next = 0;
                if (held == 0)
                    return false;
            }
            out[i] = block[next++];
        }
        return true;
    }

private:
    std::ifstream& in;
    unsigned char block[kTgaReadAhead];
    std::size_t held = 0;
    std::size_t next = 0;
};

// Why a colour-mapped file is not read (empty when it may be, or is not
// colour-mapped): a palette said to begin past its first entry, which the
// reader looks up the wrong way, or an index past the palette's entries.
std::string tgaPaletteProblem(std::ifstream& in, unsigned char const* head)
{
    unsigned char const type = head[kTgaTypeAt];
    if ((type != kTgaColourMapped && type != kTgaColourMappedRle) || head[kTgaPaletteTypeAt] != 1)
        return std::string(); // no palette the reader reads (it refuses a colour-mapped file without one)
    unsigned const entryBits = head[kTgaPaletteBitsAt];
    unsigned const bits = head[kTgaBitsAt];
    if ((entryBits != 15 && entryBits != 16 && entryBits != 24 && entryBits != 32) ||
        (bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32))
        return std::string(); // the reader refuses these sizes itself
    std::uint32_t const first = littleEndian16(head + kTgaPaletteFirstAt);
    std::uint32_t const entries = littleEndian16(head + kTgaPaletteLengthAt);
    if (first != 0)
        return formatted("The TGA file's palette begins at index %u, which the image library's TGA reader adds to "
                         "every index instead of taking it away, reading colours past the palette.",
                         first);
    std::size_t const indexBytes = bits == 15 ? 2 : bits / 8;
    std::uint64_t const largest = (std::uint64_t(1) << (8 * indexBytes)) - 1;
    if (largest < entries)
        return std::string(); // every index the file can hold names an entry
    std::size_t const entryBytes = entryBits == 15 ? 2 : entryBits / 8;
    std::uint64_t const pixels = std::uint64_t(littleEndian16(head + kTgaWidthAt)) * littleEndian16(head + kTgaHeightAt);
    BlockReader data(in, kTgaHeaderBytes + head[kTgaIdLengthAt] + std::uint64_t(entries) * entryBytes);
    unsigned char unit[5] = {};
    std::uint64_t index = 0;
    // The indices in the order the reader takes them; it stops at the end
    // of the file (with an error) or after the last pixel.
    auto const past = [&](unsigned char const* at) {
        index = 0;
        for (std::size_t b = 0; b < indexBytes; ++b)
            index |= std::uint64_t(at[b]) << (8 * b);
        return index >= entries;
    };
    std::uint64_t pixel = 0;
    bool refused = false;
    if (type == kTgaColourMapped) {
        for (; pixel < pixels && data.read(unit, indexBytes); ++pixel)
            if ((refused = past(unit)))
                break;
    } else {
        while (pixel < pixels && data.read(unit, 1 + indexBytes)) {
            std::uint64_t const count = std::min<std::uint64_t>(1 + (unit[0] & kTgaPacketCount), pixels - pixel);
            if ((refused = past(unit + 1)))
                break;
            if ((unit[0] & kTgaRunFlag) == 0) {
                for (std::uint64_t i = 1; i < count && !refused; ++i)
                    refused = data.read(unit + 1, indexBytes) && past(unit + 1);
                if (refused)
                    break;
            }
            pixel += count;
        }
    }
    if (!refused)
        return std::string();
    return formatted("The TGA file's pixel %llu names palette entry %llu of the %u it holds, which the image "
                     "library's TGA reader would read past its palette for.",
                     static_cast<unsigned long long>(pixel), static_cast<unsigned long long>(index), entries);
}

} // namespace

StoredLayout tgaLayout(std::string const& path)
{
    StoredLayout layout;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::streamoff const end = in.tellg();
    unsigned char head[kTgaHeaderBytes] = {};
    if (end < 0 || !in.seekg(0) || !in.read(reinterpret_cast<char*>(head), sizeof head))
        return layout;
    if (std::string why = tgaPaletteProblem(in, head); !why.empty()) {
        layout.refusal = std::move(why);
        return layout;
    }
    bool const trueColour = head[kTgaTypeAt] == kTgaTrueColour || head[kTgaTypeAt] == kTgaTrueColourRle;
    // The library takes the fourth byte of every 32-bit pixel for alpha,
    // whatever the file says it holds: the conformance files of 32 bits
    // with no attribute bits, or with bits marked as data to keep, hold 0
    // there, and so read as nothing.
    if (!trueColour || head[kTgaBitsAt] != 32)
        return layout;
    int const type = tgaAttributesType(in, std::uint64_t(end));
    bool const alpha = type >= 0 ? type >= kTgaFirstAlphaType : (head[kTgaDescriptorAt] & kTgaAttributeBits) != 0;
    if (!alpha)
        layout.imageChannels = 3;
    return layout;
}

// ---- RLA

// A 740-byte header of big-endian fields, then one 32-bit offset for each
// row from the header's active bottom to its active top. The library's
// reader checks the revision, the bits of each channel class and that each
// class's type lies in 0 to 4, but has a type for 0, 1, 2 and 4 alone: on a
// used class of type 3 it fails an assertion, which ends the process. It
// also takes a matte or auxiliary class of 0 bits, which it never finishes
// reading.
namespace {

constexpr std::size_t kRlaHeadBytes = 740;
constexpr std::size_t kRlaActiveBottomAt = 12;
constexpr std::size_t kRlaActiveTopAt = 14;
constexpr std::size_t kRlaColourTypeAt = 18;
constexpr std::size_t kRlaColourChannelsAt = 20;
constexpr std::size_t kRlaMatteChannelsAt = 22;
constexpr std::size_t kRlaAuxChannelsAt = 24;
constexpr std::size_t kRlaRevisionAt = 26;
constexpr std::size_t kRlaColourBitsAt = 658;
constexpr std::size_t kRlaMatteTypeAt = 660;
constexpr std::size_t kRlaMatteBitsAt = 662;
constexpr std::size_t kRlaAuxTypeAt = 664;
constexpr std::size_t kRlaAuxBitsAt = 666;
constexpr int kRlaRevision = -2;   // 0xFFFE; 0 is taken too
constexpr int kRlaMostBits = 32;
constexpr int kRlaLastType = 4;    // float
constexpr int kRlaTypeWithout = 3; // between the double word and float
constexpr int kRlaMostColourOrMatte = 3;
constexpr int kRlaMostAux = 256;

// The RLA header's fields are signed.
int signedBigEndian16(unsigned char const* b)
{
    return int(std::int16_t(std::uint16_t(b[0] << 8 | b[1])));
}

} // namespace

StoredLayout rlaLayout(std::string const& path)
{
    StoredLayout layout;
    std::ifstream in(path, std::ios::binary);
    unsigned char head[kRlaHeadBytes] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head))
        return layout;
    int const revision = signedBigEndian16(head + kRlaRevisionAt);
    if (revision != kRlaRevision && revision != 0)
        return layout;
    for (std::size_t at : {kRlaColourBitsAt, kRlaMatteBitsAt, kRlaAuxBitsAt}) {
        int const bits = signedBigEndian16(head + at);
        if (bits < 0 || bits > kRlaMostBits)
            return layout;
    }
    // The reader reads the row offsets before it looks at the types.
    std::uint64_t const rows =
        std::uint64_t(std::abs(signedBigEndian16(head + kRlaActiveBottomAt) -
                               signedBigEndian16(head + kRlaActiveTopAt))) +
        1;
    in.seekg(0, std::ios::end);
    if (std::uint64_t(std::max<std::streamoff>(in.tellg(), 0)) < kRlaHeadBytes + 4 * rows)
        return layout;
    int const types[] = {signedBigEndian16(head + kRlaColourTypeAt), signedBigEndian16(head + kRlaMatteTypeAt),
                         signedBigEndian16(head + kRlaAuxTypeAt)};
    if (std::any_of(std::begin(types), std::end(types), [](int t) { return t < 0 || t > kRlaLastType; }))
        return layout;
    int const colour = signedBigEndian16(head + kRlaColourChannelsAt);
    int const counts[] = {signedBigEndian16(head + kRlaMatteChannelsAt),
                          signedBigEndian16(head + kRlaAuxChannelsAt)};
    // Matte and auxiliary types are looked up only for classes of channels.
    bool const used[] = {true, counts[0] != 0, counts[1] != 0};
    for (int c = 0; c < 3; ++c) {
        if (used[c] && types[c] == kRlaTypeWithout) {
            layout.refusal = formatted("The file reads as an RLA image whose %s channels are of type 3, which the "
                                       "image library's RLA reader, tried on any file no other reader opens, would "
                                       "end the process on.",
                                       c == 0 ? "colour" : c == 1 ? "matte" : "auxiliary");
            return layout;
        }
    }
    // A matte or auxiliary class of 0 bits that is no float is widened to
    // bytes by steps of its own width, 0, as its rows are read: that never
    // ends. The reader opens only the channel counts it knows.
    if (colour < 1 || colour > kRlaMostColourOrMatte || counts[0] < 0 || counts[0] > kRlaMostColourOrMatte ||
        counts[1] < 0 || counts[1] > kRlaMostAux)
        return layout;
    std::size_t const bitsAt[] = {kRlaMatteBitsAt, kRlaAuxBitsAt};
    for (int c = 0; c < 2; ++c) {
        if (counts[c] > 0 && types[c + 1] != kRlaLastType && signedBigEndian16(head + bitsAt[c]) == 0) {
            layout.refusal = formatted("The file reads as an RLA image whose %s channels have 0 bits, which the "
                                       "image library's RLA reader, tried on any file no other reader opens, would "
                                       "never finish reading.",
                                       c == 0 ? "matte" : "auxiliary");
            return layout;
        }
    }
    return layout;
}

// ---- SGI

// A 512-byte header of big-endian fields; a run-length (RLE) file follows
// it with a table of where each row of each channel starts, then a table of
// how many bytes it takes, each of ysize x zsize 32-bit entries, the rows of
// channel 0 first. The library's SGI reader checks the mark, the dimension,
// the colour map and that the tables can be read, and nothing of the rows:
// its bounds on the run lengths are assertions, which end the process where
// the library is built with them and are missing where it is not, and it
// looks rows up in the tables by the sides its dimension gives, not by
// those that sized them. Files from another image library's fuzzing ended
// the process. The library falls back to that reader for any file that
// starts with the mark, whatever its name.
namespace {

constexpr std::size_t kSgiHeadBytes = 108; // the fields the reader reads, through the colour map
constexpr std::uint64_t kSgiTablesAt = 512;
constexpr std::uint32_t kSgiMagic = 0x01DA;
constexpr std::size_t kSgiStorageAt = 2;
constexpr std::size_t kSgiBytesPerChannelAt = 3;
constexpr std::size_t kSgiDimensionAt = 4;
constexpr std::size_t kSgiWidthAt = 6;
constexpr std::size_t kSgiHeightAt = 8;
constexpr std::size_t kSgiChannelsAt = 10;
constexpr std::size_t kSgiColourMapAt = 104;
constexpr unsigned char kSgiRle = 1;
// Dimension 1 is one row of one channel, 2 rows of one channel, 3 rows of
// zsize channels, whatever the other sides say.
constexpr std::uint32_t kSgiOneRow = 1;
constexpr std::uint32_t kSgiChannels = 3;
// Colour maps the reader refuses: screen and colour-map files.
constexpr std::int32_t kSgiScreen = 2;
constexpr std::int32_t kSgiColourMap = 3;
// The reader takes a row's start and length as int.
constexpr std::uint64_t kSgiMostAddressed = 0x7FFFFFFF;
constexpr unsigned kSgiCount = 0x7F;
constexpr unsigned kSgiCopy = 0x80;

char const* plural(std::uint64_t n)
{
    return n == 1 ? "" : "s";
}

enum class SgiRowFault { None, PastWidth, PastLength };

// Runs a row's codes as the reader does, in units of `bpc` bytes: a count
// unit whose low byte holds the count in its low 7 bits (0 ends the row)
// and, in its high bit, whether that many units are copied after it, or
// else the next unit repeated. A row that stops short of `width` values or
// leaves bytes over is the reader's own error; only what it would write or
// read past its buffers is a fault. Every count unit takes at most 2 x bpc
// bytes for each value it adds, so while the values stay within `width`
// the next unit lies within the row's first 2 x bpc x (width + 1) bytes:
// `bytes` need hold no more of its `length`.
SgiRowFault sgiRowFault(unsigned char const* bytes, std::uint64_t length, unsigned bpc, std::uint64_t width)
{
    std::uint64_t at = 0;
    std::uint64_t values = 0;
    while (at < length) {
        if (at + bpc > length)
            return SgiRowFault::PastLength;
        unsigned const code = bytes[at + bpc - 1];
        at += bpc;
        std::uint64_t const count = code & kSgiCount;
        if (count == 0)
            break;
        values += count;
        if (values > width)
            return SgiRowFault::PastWidth;
        at += (code & kSgiCopy) != 0 ? count * bpc : bpc;
        if (at > length)
            return SgiRowFault::PastLength;
    }
    return SgiRowFault::None;
}

std::string sgiRefusal(std::string const& what, char const* consequence)
{
    return "The file reads as an SGI image " + what + ", which the image library's SGI reader, tried on any file no "
           "other reader opens, " + consequence + ".";
}

} // namespace

StoredLayout sgiLayout(std::string const& path)
{
    StoredLayout layout;
    std::ifstream in(path, std::ios::binary);
    unsigned char head[kSgiHeadBytes] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head) || bigEndian16(head) != kSgiMagic)
        return layout;
    std::uint32_t const dimension = bigEndian16(head + kSgiDimensionAt);
    auto const colourMap = std::int32_t(bigEndian32(head + kSgiColourMapAt));
    if (dimension < kSgiOneRow || dimension > kSgiChannels || colourMap == kSgiScreen || colourMap == kSgiColourMap)
        return layout;
    in.seekg(0, std::ios::end);
    std::uint64_t const fileBytes = std::uint64_t(std::max<std::streamoff>(in.tellg(), 0));
    std::uint64_t const width = bigEndian16(head + kSgiWidthAt);
    std::uint64_t const ysize = bigEndian16(head + kSgiHeightAt);
    std::uint64_t const zsize = bigEndian16(head + kSgiChannelsAt);
    bool const rle = head[kSgiStorageAt] == kSgiRle;
    std::uint64_t const entries = ysize * zsize;
    // The reader sets aside and clears both tables as it opens the file,
    // then reads them from 512 on and gives up when they are not all there:
    // up to 32 GiB for nothing. Tables of no entries it reads from nothing,
    // wherever the file ends.
    if (rle && entries > 0 && fileBytes < kSgiTablesAt + 8 * entries) {
        layout.refusal = sgiRefusal(formatted("whose RLE tables of %llu rows take %llu bytes, more than its file of "
                                              "%llu holds",
                                              static_cast<unsigned long long>(entries),
                                              static_cast<unsigned long long>(8 * entries),
                                              static_cast<unsigned long long>(fileBytes)),
                                    "would set aside before it finds the file too short");
        return layout;
    }
    // The library reads no row of an image without pixels.
    std::uint64_t const height = dimension == kSgiOneRow ? 1 : ysize;
    std::uint64_t const channels = dimension == kSgiChannels ? zsize : 1;
    if (width == 0 || height == 0 || channels == 0)
        return layout;
    // Of any other size it makes a 16-bit image but copies each value by
    // the file's size, from and to buffers of the file's size and of 2:
    // one byte of each into two, or, of one channel, all of them into two,
    // past the buffer's end; of 0, it reads from buffers of nothing.
    auto const bpc = static_cast<signed char>(head[kSgiBytesPerChannelAt]);
    if (bpc != 1 && bpc != 2) {
        layout.refusal = sgiRefusal(formatted("of %d bytes a channel", int(bpc)),
                                    "reads into values of 2 bytes, misreading the image or reading or writing past "
                                    "its buffers");
        return layout;
    }
    if (!rle)
        return layout;
    // Row y of channel c is entry y + c x height, of the height the
    // dimension gives, in tables of ysize x zsize entries.
    std::uint64_t const rows = height * channels;
    std::uint64_t const looked = std::min(rows, entries);
    std::vector<unsigned char> tables(std::size_t(8 * looked));
    if (looked > 0) {
        in.clear();
        in.seekg(std::streamoff(kSgiTablesAt));
        in.read(reinterpret_cast<char*>(tables.data()), std::streamsize(4 * looked));
        in.seekg(std::streamoff(kSgiTablesAt + 4 * entries));
        in.read(reinterpret_cast<char*>(tables.data() + 4 * looked), std::streamsize(4 * looked));
        if (!in)
            return layout;
    }
    std::vector<unsigned char> row;
    for (std::uint64_t r = 0; r < rows; ++r) {
        auto const y = unsigned(r % height);
        auto const c = unsigned(r / height);
        if (r >= entries) {
            layout.refusal = sgiRefusal(formatted("whose RLE tables hold %llu row%s, too few for row %u of channel %u",
                                                  static_cast<unsigned long long>(entries), plural(entries), y, c),
                                        "would look up past their end");
            return layout;
        }
        std::uint64_t const start = bigEndian32(&tables[std::size_t(4 * r)]);
        std::uint64_t const length = bigEndian32(&tables[std::size_t(4 * (looked + r))]);
        // The reader sets aside a row's whole length before it reads it.
        if (start + length > fileBytes) {
            layout.refusal =
                sgiRefusal(formatted("whose RLE row %u of channel %u, %llu byte%s at %llu, runs past the file's end "
                                     "at %llu",
                                     y, c, static_cast<unsigned long long>(length), plural(length),
                                     static_cast<unsigned long long>(start),
                                     static_cast<unsigned long long>(fileBytes)),
                           "would set aside room for before it finds the file too short");
            return layout;
        }
        if (start > kSgiMostAddressed || length > kSgiMostAddressed) {
            layout.refusal = sgiRefusal(formatted("whose RLE row %u of channel %u, %llu byte%s at %llu, reaches past "
                                                  "2 GiB",
                                                  y, c, static_cast<unsigned long long>(length), plural(length),
                                                  static_cast<unsigned long long>(start)),
                                        "would read as a negative start or length");
            return layout;
        }
        std::uint64_t const have = std::min<std::uint64_t>(length, 2 * std::uint64_t(bpc) * (width + 1));
        row.resize(std::size_t(have));
        in.seekg(std::streamoff(start));
        if (!in.read(reinterpret_cast<char*>(row.data()), std::streamsize(have)))
            return layout;
        switch (sgiRowFault(row.data(), length, unsigned(bpc), width)) {
        case SgiRowFault::PastWidth:
            layout.refusal = sgiRefusal(formatted("whose RLE row %u of channel %u runs past its %llu pixel%s", y, c,
                                                  static_cast<unsigned long long>(width), plural(width)),
                                        "would write past its buffer on");
            return layout;
        case SgiRowFault::PastLength:
            layout.refusal = sgiRefusal(formatted("whose RLE row %u of channel %u runs past its %llu byte%s", y, c,
                                                  static_cast<unsigned long long>(length), plural(length)),
                                        "would read past its buffer on");
            return layout;
        case SgiRowFault::None: break;
        }
    }
    return layout;
}

// ---- Cineon

// A Cineon file opens with its mark, then the header the library reads
// whole, 2048 bytes, before it looks at any field: at 193 the number of
// elements (channels), and from 196 one 28-byte description of each of up
// to eight, its bit depth the third byte. Bytes need no order.
namespace {

constexpr std::size_t kCineonHeadBytes = 2048;
constexpr std::uint32_t kCineonMagic = 0x802A5FD7;
constexpr std::size_t kCineonElementsAt = 193;
constexpr std::size_t kCineonElementAt = 196;
constexpr std::size_t kCineonElementBytes = 28;
constexpr std::size_t kCineonBitDepthAt = 2; // in an element's description
constexpr int kCineonMostElements = 8;
// Past the eighth element the library takes a depth of 255.
constexpr int kCineonDepthPastTheElements = 255;
// The library opens a file whose deepest element takes 1 to 4 bytes.
constexpr int kCineonMostBits = 32;
// The depths the reader reads elements of.
constexpr int kCineonReadDepths[] = {8, 10, 12, 16, 32};

} // namespace

StoredLayout cineonLayout(std::string const& path)
{
    StoredLayout layout;
    std::ifstream in(path, std::ios::binary);
    unsigned char head[kCineonHeadBytes] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head))
        return layout;
    std::uint32_t const mark = littleEndian32(head);
    if (mark != kCineonMagic && bigEndian32(head) != kCineonMagic)
        return layout;
    int const elements = head[kCineonElementsAt];
    auto const depth = [&head](int element) {
        return element < kCineonMostElements
                   ? int(head[kCineonElementAt + kCineonElementBytes * std::size_t(element) + kCineonBitDepthAt])
                   : kCineonDepthPastTheElements;
    };
    int deepest = 0;
    for (int e = 0; e < elements; ++e)
        deepest = std::max(deepest, depth(e));
    if (deepest < 1 || deepest > kCineonMostBits)
        return layout; // refused by the library
    // It sizes the image by the deepest element but reads every row by the
    // first one's depth, and on a depth it has no reading for it fails an
    // assertion, which ends the process.
    int const first = depth(0);
    if (std::find(std::begin(kCineonReadDepths), std::end(kCineonReadDepths), first) == std::end(kCineonReadDepths))
        layout.refusal = formatted("The Cineon file's first channel is of %d bits, which the image library's Cineon "
                                   "reader, tried on any file that starts as a Cineon file does, would end the "
                                   "process on as it reads the image's rows.",
                                   first);
    return layout;
}

// ---- ICO

namespace {

// An ICO file is a 6-byte header (reserved 0, type 1 for icons, the number
// of icons) and a 16-byte entry per icon, the last four bytes of which are
// where the icon is stored. An icon is a headerless BMP or a whole PNG file.
constexpr std::size_t kIcoHeadBytes = 6;
constexpr std::size_t kIcoEntryBytes = 16;
constexpr std::size_t kIcoTypeAt = 2;
constexpr std::size_t kIcoCountAt = 4;
constexpr std::size_t kIcoEntryOffsetAt = 12;
constexpr std::uint32_t kIcoTypeIcon = 1;

} // namespace

std::optional<std::uint64_t> icoFirstPngAt(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char head[kIcoHeadBytes + kIcoEntryBytes] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head))
        return std::nullopt;
    if (littleEndian16(head) != 0 || littleEndian16(head + kIcoTypeAt) != kIcoTypeIcon ||
        littleEndian16(head + kIcoCountAt) == 0)
        return std::nullopt;
    std::uint32_t const at = littleEndian32(head + kIcoHeadBytes + kIcoEntryOffsetAt);
    // The reader takes an icon for a PNG file by these three letters alone.
    unsigned char mark[4] = {};
    if (!in.seekg(std::streamoff(at)) || !in.read(reinterpret_cast<char*>(mark), sizeof mark))
        return std::nullopt;
    if (mark[1] != 'P' || mark[2] != 'N' || mark[3] != 'G')
        return std::nullopt;
    return at;
}

} // namespace tq::imageio
