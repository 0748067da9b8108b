#include "engine/images/image_file_input.h"

#include "core/io/image_read_limits.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_path.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace tq::quelt {

namespace {

std::uint64_t fileSize(String const& path)
{
    std::error_code ec;
    std::uintmax_t const n = std::filesystem::file_size(path.buf(), ec);
    return ec ? 0 : std::uint64_t(n);
}

// A Maya IFF file starts with this chunk id. The IFF reader of the
// OpenImageIO in use writes past its buffers on a damaged file (52 bytes of
// one corrupt the heap), and it is found by the content as well as by the
// extension, so no such file is handed to it.
constexpr char kIffMagic[4] = {'F', 'O', 'R', '4'};

bool isIffFile(String const& path)
{
    std::ifstream in(path.buf(), std::ios::binary);
    char head[sizeof kIffMagic] = {};
    return in.read(head, sizeof head) && std::equal(head, head + sizeof head, kIffMagic);
}

// A PNG file is a signature and then chunks (a 4-byte big-endian length, a
// 4-byte type, the data and a 4-byte checksum) up to the one of type IEND.
constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint64_t kPngChunkFrame = 12; // length, type, checksum
// A larger length is refused by the PNG library itself, before it reads on.
constexpr std::uint32_t kPngLongestChunk = 0x7FFFFFFFu;

std::uint32_t bigEndian32(unsigned char const* b)
{
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | std::uint32_t(b[3]);
}

// A DPX file opens with its magic number, written in the byte order of
// the whole header ("SDPX" big-endian, "XPDS" little-endian), and states
// at byte 32 the size of the user data that follows its headers. The
// library reads that whole block as it opens the file, into a buffer of
// the stated size: two kilobytes of header asked for 2 GB. All ones
// stands for "not stated" and is passed over by the library.
constexpr char kDpxMagicBig[4] = {'S', 'D', 'P', 'X'};
constexpr char kDpxMagicLittle[4] = {'X', 'P', 'D', 'S'};
constexpr std::streamoff kDpxUserSizeAt = 32;
constexpr std::uint32_t kDpxUnstated = 0xFFFFFFFFu;

String dpxHeaderProblem(String const& path, std::uint64_t fileBytes)
{
    std::ifstream in(path.buf(), std::ios::binary);
    char head[kDpxUserSizeAt + 4] = {};
    if (!in.read(head, sizeof head))
        return String();
    bool const big = std::equal(head, head + 4, kDpxMagicBig);
    if (!big && !std::equal(head, head + 4, kDpxMagicLittle))
        return String();
    unsigned char b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<unsigned char>(head[kDpxUserSizeAt + (big ? i : 3 - i)]);
    std::uint32_t const userBytes = bigEndian32(b);
    if (userBytes == kDpxUnstated || userBytes <= fileBytes)
        return String();
    return String::format("The DPX header declares %u bytes of user data, more than its file of %llu bytes holds.",
                          userBytes, static_cast<unsigned long long>(fileBytes));
}

// A TGA file opens with an 18-byte header: the length of an ID text, a
// colour-map type, an image type, the colour map's first entry index and
// length (little-endian) and its entry size in bits, then the image's
// origin, width and height and its bits per pixel. The ID text and the map
// follow; a colour-mapped image's pixels are indices into the map, stored
// as they are (type 1) or in run-length packets (type 9): a byte whose low
// seven bits count one to 128 pixels, one index repeated when its top bit
// is set, that many indices otherwise.
//
// The TGA reader of the image library in use looks an index up from the
// first entry stored, as if the map began at entry 0, and never checks it
// against the map's length: a map starting at entry 39 (valid, and in the
// public TGA conformance files) or an index past its end reads whatever
// memory lies after the map, different at every read. Such files are
// refused before it reads them.
constexpr std::size_t kTgaHeaderBytes = 18;
constexpr unsigned char kTgaMapped = 1;
constexpr unsigned char kTgaMappedRle = 9;
constexpr unsigned char kTgaRunFlag = 0x80;
constexpr unsigned kTgaCountBits = 0x7F;

std::uint32_t littleEndian16(unsigned char const* b)
{
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8;
}

// The indices of a colour-mapped TGA image, read from the stream's place:
// the first one naming an entry at or past `entries`, or -1 when all are
// within it. A file that ends early is left for the library to refuse.
long long tgaIndexPastMap(std::ifstream& in, bool rle, std::uint64_t pixels, std::uint32_t indexBytes,
                          std::uint32_t entries)
{
    auto const next = [&](std::uint32_t& index) {
        unsigned char b[2] = {};
        if (!in.read(reinterpret_cast<char*>(b), indexBytes))
            return false;
        index = indexBytes == 1 ? b[0] : littleEndian16(b);
        return true;
    };
    std::uint32_t index = 0;
    for (std::uint64_t done = 0; done < pixels;) {
        std::uint64_t count = 1;
        bool repeated = false;
        if (rle) {
            int const packet = in.get();
            if (packet == std::ifstream::traits_type::eof())
                return -1;
            count = (unsigned(packet) & kTgaCountBits) + 1;
            repeated = (unsigned(packet) & kTgaRunFlag) != 0;
        }
        for (std::uint64_t i = 0; i < count && done < pixels; ++i, ++done) {
            if ((i == 0 || !repeated) && !next(index))
                return -1;
            if (index >= entries)
                return index;
        }
    }
    return -1;
}

String tgaColourMapProblem(String const& path)
{
    std::ifstream in(path.buf(), std::ios::binary);
    unsigned char h[kTgaHeaderBytes] = {};
    if (!in.read(reinterpret_cast<char*>(h), sizeof h))
        return String();
    unsigned char const mapType = h[1];
    unsigned char const imageType = h[2];
    std::uint32_t const first = littleEndian16(h + 3);
    std::uint32_t const entries = littleEndian16(h + 5);
    std::uint32_t const entryBits = h[7];
    std::uint32_t const width = littleEndian16(h + 12);
    std::uint32_t const height = littleEndian16(h + 14);
    std::uint32_t const indexBits = h[16];
    bool const mapped = mapType == 1 && (imageType == kTgaMapped || imageType == kTgaMappedRle);
    bool const entrySize = entryBits == 15 || entryBits == 16 || entryBits == 24 || entryBits == 32;
    if (!mapped || !entrySize || (indexBits != 8 && indexBits != 16))
        return String();
    if (first != 0)
        return String::format("The TGA file's colour map starts at entry %u, which the image library in use "
                              "would read as entry 0: its colours would be those of other entries.",
                              first);
    std::uint64_t const mapBytes = std::uint64_t(entries) * ((entryBits + 7) / 8);
    if (!in.seekg(std::streamoff(kTgaHeaderBytes + h[0] + mapBytes)))
        return String();
    long long const past = tgaIndexPastMap(in, imageType == kTgaMappedRle, std::uint64_t(width) * height,
                                           indexBits / 8, entries);
    if (past < 0)
        return String();
    return String::format("A pixel of the TGA file names colour-map entry %lld of a map of %u entries, which the "
                          "image library in use would read from past the map.",
                          past, entries);
}

// What the chunks of a PNG file say, walked before the image library sees
// them: whether one runs past the end of the file, the header's layout and
// how many bytes of compressed image data the file holds.
struct PngChunks {
    bool isPng = false;
    bool endsInsideAChunk = false;
    bool hasHeader = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bitDepth = 0;
    std::uint32_t channels = 0; // per pixel as stored: 1 for palette indices
    std::uint64_t dataBytes = 0; // of every IDAT chunk together
};

// Samples per pixel of each PNG colour type (grey, -, RGB, palette, grey
// with alpha, -, RGBA); 0 for a type PNG does not define.
std::uint32_t pngChannels(unsigned char colourType)
{
    constexpr std::uint32_t kChannels[] = {1, 0, 3, 1, 2, 0, 4};
    return colourType < std::size(kChannels) ? kChannels[colourType] : 0;
}

constexpr std::uint32_t kPngHeaderBytes = 13;

// The PNG library reports a read that comes up short by jumping out of
// OpenImageIO's read callback, which leaks the error text the callback was
// raising; a file whose chunks run past its end is refused before it gets
// there.
PngChunks walkPng(String const& path, std::uint64_t fileBytes)
{
    PngChunks png;
    std::ifstream in(path.buf(), std::ios::binary);
    unsigned char head[sizeof kPngSignature] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head) || !std::equal(head, head + sizeof head, kPngSignature))
        return png;
    png.isPng = true;
    std::uint64_t at = sizeof kPngSignature;
    for (;;) {
        unsigned char frame[8] = {};
        if (at + sizeof frame > fileBytes || !in.seekg(std::streamoff(at)) ||
            !in.read(reinterpret_cast<char*>(frame), sizeof frame)) {
            png.endsInsideAChunk = true;
            return png;
        }
        std::uint32_t const length = bigEndian32(frame);
        if (length > kPngLongestChunk)
            return png;
        if (at + kPngChunkFrame + length > fileBytes) {
            png.endsInsideAChunk = true;
            return png;
        }
        if (std::equal(frame + 4, frame + 8, "IHDR") && length == kPngHeaderBytes && !png.hasHeader) {
            unsigned char header[kPngHeaderBytes] = {};
            if (in.read(reinterpret_cast<char*>(header), sizeof header)) {
                png.hasHeader = true;
                png.width = bigEndian32(header);
                png.height = bigEndian32(header + 4);
                png.bitDepth = header[8];
                png.channels = pngChannels(header[9]);
            }
        } else if (std::equal(frame + 4, frame + 8, "IDAT")) {
            png.dataBytes += length;
        }
        at += kPngChunkFrame + length;
        if (std::equal(frame + 4, frame + 8, "IEND"))
            return png;
    }
}

// Deflate packs at most 258 bytes into one length and distance pair of two
// one-bit codes: no stream inflates past 1032 times its size. The slack
// covers the stream's header, its end and a last partial run.
constexpr std::uint64_t kDeflateMostRatio = 1032;
constexpr std::uint64_t kDeflateSlackBytes = 1024;

// Whether the deflate bound below can be checked: the header names a
// layout PNG defines.
bool pngBoundHolds(PngChunks const& png)
{
    return png.isPng && png.hasHeader && png.channels != 0 && png.bitDepth != 0;
}

// Why the PNG cannot hold the pixels its header declares (empty when it
// can): the rows, filter bytes apart, are at least width · height · samples
// · bit depth bits, all inflated from the IDAT chunks. Interlacing only adds
// filter bytes.
String pngCapacityProblem(PngChunks const& png)
{
    if (!pngBoundHolds(png))
        return String();
    std::uint64_t const bits = std::uint64_t(png.width) * png.height * png.channels * png.bitDepth;
    std::uint64_t const rawBytes = bits / 8 + (bits % 8 != 0 ? 1 : 0);
    if (rawBytes <= kDeflateMostRatio * png.dataBytes + kDeflateSlackBytes)
        return String();
    return String::format("The PNG file declares %u x %u pixels, %s of pixel data, more than its %s of "
                          "compressed image data can hold (deflate packs at most %llu bytes into one).",
                          png.width, png.height, imageio::byteText(rawBytes).buf(),
                          imageio::byteText(png.dataBytes).buf(), (unsigned long long)kDeflateMostRatio);
}

// An OpenEXR file is a magic number and a version, then its header: named
// attributes, each a name and a type name (texts ending in NUL), a 4-byte
// little-endian size and the value, up to an empty name. A multi-part file
// has a header per part, the list ended by an empty one.
constexpr unsigned char kExrMagic[4] = {0x76, 0x2F, 0x31, 0x01};
constexpr std::uint32_t kExrMultiPart = 0x1000;
constexpr int kExrLongestName = 255;

// The next text up to its NUL, at most kExrLongestName bytes; false when
// there is none.
bool exrName(std::ifstream& in, std::string& name)
{
    name.clear();
    for (int c = in.get(); c != std::ifstream::traits_type::eof(); c = in.get()) {
        if (c == 0)
            return true;
        if (name.size() == kExrLongestName)
            return false;
        name.push_back(char(c));
    }
    return false;
}

std::uint32_t littleEndian32(unsigned char const (&b)[4])
{
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

// The size the library reads for a value of the small fixed types, whatever
// size the header declares for it; 0 for the other types.
std::uint32_t exrFixedSize(std::string const& type)
{
    struct Fixed {
        char const* type;
        std::uint32_t bytes;
    };
    static constexpr Fixed kFixed[] = {
        {"int", 4},           {"float", 4},    {"double", 8},          {"rational", 8},  {"v2i", 8},
        {"v2f", 8},           {"v2d", 16},     {"v3i", 12},            {"v3f", 12},      {"v3d", 24},
        {"box2i", 16},        {"box2f", 16},   {"m33f", 36},           {"m33d", 72},     {"m44f", 64},
        {"m44d", 128},        {"timecode", 8}, {"keycode", 28},        {"tiledesc", 9},  {"compression", 1},
        {"lineOrder", 1},     {"envmap", 1},   {"deepImageState", 1},  {"chromaticities", 32},
    };
    for (Fixed const& fixed : kFixed) {
        if (type == fixed.type)
            return fixed.bytes;
    }
    return 0;
}

// A channel list: per channel its name, a pixel type, a linear flag with
// three reserved bytes and two sampling rates, up to an empty name. Whether
// the list ends exactly where `bytes` does.
bool exrChannelListFills(std::ifstream& in, std::uint64_t bytes)
{
    constexpr std::uint64_t kChannelFields = 16;
    std::uint64_t used = 0;
    std::string name;
    for (;;) {
        if (!exrName(in, name))
            return false;
        used += name.size() + 1;
        if (name.empty())
            return used == bytes;
        used += kChannelFields;
        if (used > bytes || !in.seekg(std::streamoff(kChannelFields), std::ios::cur))
            return false;
    }
}

// A preview image: its width and height, then four bytes a pixel.
bool exrPreviewFills(std::ifstream& in, std::uint64_t bytes)
{
    constexpr std::uint64_t kSides = 8;
    constexpr std::uint64_t kPixelBytes = 4;
    unsigned char width[4] = {};
    unsigned char height[4] = {};
    if (bytes < kSides || !in.read(reinterpret_cast<char*>(width), 4) || !in.read(reinterpret_cast<char*>(height), 4))
        return false;
    return kSides + std::uint64_t(littleEndian32(width)) * littleEndian32(height) * kPixelBytes == bytes;
}

// A vector of texts: each a 4-byte length and its bytes, until the size is
// used up.
bool exrTextsFill(std::ifstream& in, std::uint64_t bytes)
{
    constexpr std::uint64_t kLength = 4;
    std::uint64_t used = 0;
    while (used < bytes) {
        unsigned char length[4] = {};
        if (used + kLength > bytes || !in.read(reinterpret_cast<char*>(length), 4))
            return false;
        auto const n = std::int32_t(littleEndian32(length));
        used += kLength;
        if (n < 0 || used + std::uint64_t(n) > bytes || !in.seekg(std::streamoff(n), std::ios::cur))
            return false;
        used += std::uint64_t(n);
    }
    return true;
}

// Whether the library reads a value of the type as `bytes` long, as the
// header declares: the small fixed types and those with a structure of
// their own are read by what they are, the others by the declared size.
bool exrValueFillsItsSize(std::ifstream& in, std::string const& type, std::uint64_t bytes)
{
    if (std::uint32_t const fixed = exrFixedSize(type))
        return bytes == fixed;
    if (type == "chlist")
        return exrChannelListFills(in, bytes);
    if (type == "preview")
        return exrPreviewFills(in, bytes);
    if (type == "stringvector")
        return exrTextsFill(in, bytes);
    if (type == "floatvector")
        return bytes % sizeof(float) == 0;
    return true;
}

// The sides an OpenEXR header declares, from its data window and its tile
// description; zero where it declares none (or an empty window, which the
// library refuses by itself).
struct ExrSides {
    long long width = 0;
    long long height = 0;
    long long tileWidth = 0;
    long long tileHeight = 0;
};

std::int32_t littleEndianSigned32(unsigned char const* b)
{
    unsigned char const word[4] = {b[0], b[1], b[2], b[3]};
    return std::int32_t(littleEndian32(word));
}

// Reads the sides from a value at the stream's place when the attribute is
// the data window or the tile description; false when the value cannot be
// read.
bool readExrSides(std::ifstream& in, std::string const& name, std::string const& type, ExrSides& sides)
{
    constexpr std::size_t kBox2iBytes = 16;
    constexpr std::size_t kTileSidesBytes = 8;
    unsigned char value[kBox2iBytes] = {};
    if (name == "dataWindow" && type == "box2i") {
        if (!in.read(reinterpret_cast<char*>(value), kBox2iBytes))
            return false;
        // Inclusive corners: (xMin, yMin) to (xMax, yMax).
        sides.width = (long long)littleEndianSigned32(value + 8) - littleEndianSigned32(value) + 1;
        sides.height = (long long)littleEndianSigned32(value + 12) - littleEndianSigned32(value + 4) + 1;
    } else if (name == "tiles" && type == "tiledesc") {
        if (!in.read(reinterpret_cast<char*>(value), kTileSidesBytes))
            return false;
        unsigned char const x[4] = {value[0], value[1], value[2], value[3]};
        unsigned char const y[4] = {value[4], value[5], value[6], value[7]};
        sides.tileWidth = littleEndian32(x);
        sides.tileHeight = littleEndian32(y);
    }
    return true;
}

// The library sizes a scan line's or a tile's buffer by the sides the header
// declares when it opens the file, before any pixel is read: a header of a
// few bytes declaring 268 million pixels a row asked for 1.6 GB. The sides
// are held to the limit of every image read, and an empty window is left to
// the library.
String exrSidesProblem(ExrSides const& sides, std::uint64_t fileBytes)
{
    if (sides.width <= 0 || sides.height <= 0)
        return String();
    return imageSizeProblem(sides.width, sides.height, 1, 1, sides.tileWidth, sides.tileHeight, fileBytes,
                            ExpansionBound::Format);
}

// A WebP file's pixel sides, as the image library finds them: in a RIFF
// container ("RIFF", a size, "WEBP") whose first chunk is an extended
// header (VP8X: the canvas's sides less one, 24 bits each), a lossless
// stream (VP8L) or a lossy key frame (VP8), or in such a stream without the
// container. A lossless stream opens with the byte 0x2F and 32 bits holding
// the sides less one in 14 bits each and a version of 0 in the top three;
// a key frame with three bytes of frame tag, the start code 9D 01 2A and
// two 16-bit sides whose top two bits scale the picture. False for any
// other file.
constexpr unsigned char kVp8lSignature = 0x2F;
constexpr unsigned kVp8SideBits = 0x3FFF;

bool webpSides(unsigned char const* b, std::size_t n, long long& width, long long& height)
{
    auto const le24 = [](unsigned char const* p) {
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
    };
    auto const lossless = [&](unsigned char const* p, std::size_t left) {
        if (left < 5 || p[0] != kVp8lSignature)
            return false;
        unsigned char const word[4] = {p[1], p[2], p[3], p[4]};
        std::uint32_t const bits = littleEndian32(word);
        if ((bits >> 29) != 0)
            return false;
        width = (bits & kVp8SideBits) + 1;
        height = ((bits >> 14) & kVp8SideBits) + 1;
        return true;
    };
    auto const keyFrame = [&](unsigned char const* p, std::size_t left) {
        if (left < 10 || p[3] != 0x9D || p[4] != 0x01 || p[5] != 0x2A)
            return false;
        width = littleEndian16(p + 6) & kVp8SideBits;
        height = littleEndian16(p + 8) & kVp8SideBits;
        return true;
    };
    constexpr std::size_t kChunkData = 20;
    if (n >= kChunkData && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBP", 4) == 0) {
        unsigned char const* const chunk = b + 12;
        if (std::memcmp(chunk, "VP8X", 4) == 0 && n >= kChunkData + 10) {
            width = le24(b + kChunkData + 4) + 1ll;
            height = le24(b + kChunkData + 7) + 1ll;
            return true;
        }
        if (std::memcmp(chunk, "VP8L", 4) == 0)
            return lossless(b + kChunkData, n - kChunkData);
        if (std::memcmp(chunk, "VP8 ", 4) == 0)
            return keyFrame(b + kChunkData, n - kChunkData);
        return false;
    }
    return lossless(b, n) || keyFrame(b, n);
}

// The library's WebP reader allocates the decoded picture, four bytes a
// pixel, by the sides the stream declares when it opens the file: a
// lossless stream of 21 bytes declaring 13,000 x 13,000 pixels asked for
// 686 MB. The sides are held to the limit of every image read, as the
// library would report them, before it opens the file.
String webpHeaderProblem(String const& path, std::uint64_t fileBytes)
{
    constexpr std::size_t kHeaderBytes = 30;
    std::ifstream in(path.buf(), std::ios::binary);
    unsigned char b[kHeaderBytes] = {};
    in.read(reinterpret_cast<char*>(b), sizeof b);
    long long width = 0;
    long long height = 0;
    if (!webpSides(b, std::size_t(in.gcount()), width, height))
        return String();
    constexpr int kDecodedChannels = 4;
    return imageSizeProblem(width, height, 1, kDecodedChannels, 0, 0, fileBytes, ExpansionBound::Generic);
}

// What is wrong with the header of an OpenEXR file that the library would
// only find after an allocation as large as the file says; empty for any
// other file. The library allocates an attribute's declared size before it
// reads the value, so a few hundred bytes could ask for gigabytes. And it
// reads each value by its type: where that reading ends short of the size
// declared (a channel list whose first name is empty, an int said to be 19
// bytes long), it takes the rest of the value for the next attribute, whose
// size is then whatever bytes stand there. A header that ends otherwise is
// left for the library to refuse.
String exrHeaderProblem(String const& path, std::uint64_t fileBytes)
{
    std::ifstream in(path.buf(), std::ios::binary);
    unsigned char head[8] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head) || !std::equal(head, head + 4, kExrMagic))
        return String();
    unsigned char version[4] = {head[4], head[5], head[6], head[7]};
    bool const multiPart = (littleEndian32(version) & kExrMultiPart) != 0;
    std::string name;
    std::string type;
    for (;;) {
        bool emptyHeader = true;
        ExrSides sides;
        for (;;) {
            if (!exrName(in, name))
                return String();
            if (name.empty())
                break;
            emptyHeader = false;
            unsigned char size[4] = {};
            if (!exrName(in, type) || !in.read(reinterpret_cast<char*>(size), sizeof size))
                return String();
            auto const bytes = std::int32_t(littleEndian32(size));
            std::streamoff const at = in.tellg();
            if (bytes < 0 || at < 0)
                return String();
            if (std::uint64_t(at) + std::uint64_t(bytes) > fileBytes)
                return String("The OpenEXR header declares an attribute larger than the file.");
            if (!exrValueFillsItsSize(in, type, std::uint64_t(bytes)))
                return String::format("The OpenEXR header's attribute %s (%s) does not fill the size it declares.",
                                      name.c_str(), type.c_str());
            in.clear();
            in.seekg(at);
            if (!readExrSides(in, name, type, sides))
                return String();
            in.seekg(at + bytes);
        }
        if (String const problem = exrSidesProblem(sides, fileBytes); !problem.isEmpty())
            return problem;
        if (!multiPart || emptyHeader)
            return String();
    }
}

} // namespace

std::uint64_t floatBytes(long long width, long long height, int channels)
{
    if (width <= 0 || height <= 0 || channels <= 0)
        return 0;
    return std::uint64_t(width) * std::uint64_t(height) * std::uint64_t(channels) * sizeof(float);
}

String imageSizeProblem(long long width, long long height, long long depth, int channels, long long tileWidth,
                        long long tileHeight, std::uint64_t fileBytes, ExpansionBound bound)
{
    if (width < 0 || height < 0 || tileWidth < 0 || tileHeight < 0)
        return String("Image has a negative size.");
    if (depth != 1)
        return String::format("Volume images (depth %lld) are not read.", depth);
    if (channels < 1)
        return String::format("Image has %d channels.", channels);
    auto const side = [](long long n) { return std::uint64_t(n) > kMaxImageSide; };
    if (side(width) || side(height) || side(tileWidth) || side(tileHeight))
        return String::format("Image too large: %lld x %lld pixels (at most %llu a side).", width, height,
                              (unsigned long long)kMaxImageSide);
    // Sides of at most 2^16 and up to 2^31 channels: no product overflows.
    std::uint64_t const values = std::uint64_t(width) * std::uint64_t(height) * std::uint64_t(channels);
    std::uint64_t const tileValues = std::uint64_t(tileWidth) * std::uint64_t(tileHeight) * std::uint64_t(channels);
    std::uint64_t const most = values > tileValues ? values : tileValues;
    auto const u = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
    bool const tile = tileValues > values;
    String const layout = String::format("%s%lld x %lld pixels of %d channel%s", tile ? "a tile of " : "",
                                         tile ? tileWidth : width, tile ? tileHeight : height, channels,
                                         channels == 1 ? "" : "s");
    if (most > kMaxImageValues)
        return String::format("Image too large: %s are %llu values, more than the %llu a float image can index.",
                              layout.buf(), u(most), u(kMaxImageValues));
    if (bound == ExpansionBound::Format || most <= kImageValuesAlwaysRead)
        return String();
    std::uint64_t const file = fileBytes > 0 ? fileBytes : 1;
    if (most > kMaxImageExpansion * file / sizeof(float))
        return String::format("Image too large for its file: %s are %llu values from a file of %llu bytes, more "
                              "than the %llu values a byte of file can give.",
                              layout.buf(), u(most), u(fileBytes), u(kMaxImageExpansion / sizeof(float)));
    return String();
}

ImageFileInput::ImageFileInput() = default;

ImageFileInput::~ImageFileInput()
{
    close();
}

bool ImageFileInput::open(String const& path)
{
    close();
    m_error = String();
    m_path = path;
    m_nonFinite = 0;
    // Before anything opens it: a named pipe would wait for a writer and a
    // device such as /dev/zero would be read for ever.
    if (tq::Path const file(path, true); !file.isFile()) {
        m_error = String::format("The image file is %s.", file.whyNotFile().buf());
        return false;
    }
    std::uint64_t const bytes = fileSize(path);
    if (isIffFile(path)) {
        m_error = String("IFF images are not read: the OpenImageIO reader of them writes past its buffers on a "
                         "damaged file.");
        return false;
    }
    PngChunks const png = walkPng(path, bytes);
    if (png.endsInsideAChunk) {
        m_error = String("The PNG file ends inside a chunk.");
        return false;
    }
    for (String const& problem :
         {exrHeaderProblem(path, bytes), dpxHeaderProblem(path, bytes), tgaColourMapProblem(path),
          webpHeaderProblem(path, bytes)}) {
        if (!problem.isEmpty()) {
            m_error = problem;
            return false;
        }
    }
    imageio::ImageIo* const io = imageio::imageIo();
    if (io == nullptr) {
        m_error = String("The image library is not available.");
        return false;
    }
    std::string error;
    m_input = io->open(path.buf(), error);
    if (!m_input) {
        m_error = String(error.empty() ? "Cannot open the image." : error.c_str());
        return false;
    }
    m_spec = m_input->spec();
    if (m_spec.deep)
        m_error = String("Deep images are not read.");
    else
        m_error = imageSizeProblem(m_spec.width, m_spec.height, m_spec.depth, m_spec.channels, m_spec.tileWidth,
                                   m_spec.tileHeight, bytes,
                                   pngBoundHolds(png) ? ExpansionBound::Format : ExpansionBound::Generic);
    if (m_error.isEmpty() && png.isPng)
        m_error = pngCapacityProblem(png);
    if (m_error.isEmpty())
        m_error = imageio::imageBudgetProblem(m_spec.width, m_spec.height, m_spec.channels,
                                              floatBytes(m_spec.width, m_spec.height, m_spec.channels));
    if (!m_error.isEmpty()) {
        close();
        return false;
    }
    return true;
}

bool ImageFileInput::readFloats(int channels, float* out)
{
    if (!m_input || channels < 1 || channels > m_spec.channels || !out) {
        m_error = String("Cannot read the pixels.");
        return false;
    }
    if (m_spec.width == 0 || m_spec.height == 0)
        return true;
    std::string error;
    if (!m_input->readFloat(channels, out, error)) {
        m_error = String(error.empty() ? "Cannot read the pixels." : error.c_str());
        return false;
    }
    // Only floating-point files store values that are not finite.
    if (m_spec.format == imageio::PixelType::Half || m_spec.format == imageio::PixelType::Float ||
        m_spec.format == imageio::PixelType::Other) {
        float const largest = imageio::largestFinite(m_spec.format);
        m_nonFinite = imageio::makeFinite(out, floatBytes(m_spec.width, m_spec.height, channels) / sizeof(float),
                                          largest);
        if (m_nonFinite != 0)
            logWarning("%s", imageio::nonFiniteWarning(m_path, m_nonFinite, largest).buf());
    }
    return true;
}

void ImageFileInput::close()
{
    // The reader lets go of the file when it goes.
    m_input.reset();
}

} // namespace tq::quelt
