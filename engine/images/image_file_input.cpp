#include "engine/images/image_file_input.h"

#include <algorithm>
#include <cstdint>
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

// Whether the file is a PNG whose chunks run past its end. The PNG library
// reports a read that comes up short by jumping out of OpenImageIO's read
// callback, which leaks the error text the callback was raising; such a
// file is refused before it gets there.
bool pngEndsInsideAChunk(String const& path, std::uint64_t fileBytes)
{
    std::ifstream in(path.buf(), std::ios::binary);
    unsigned char head[sizeof kPngSignature] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head) || !std::equal(head, head + sizeof head, kPngSignature))
        return false;
    std::uint64_t at = sizeof kPngSignature;
    for (;;) {
        unsigned char frame[8] = {};
        if (at + sizeof frame > fileBytes || !in.seekg(std::streamoff(at)) ||
            !in.read(reinterpret_cast<char*>(frame), sizeof frame))
            return true;
        std::uint32_t const length = std::uint32_t(frame[0]) << 24 | std::uint32_t(frame[1]) << 16 |
                                     std::uint32_t(frame[2]) << 8 | std::uint32_t(frame[3]);
        if (length > kPngLongestChunk)
            return false;
        at += kPngChunkFrame + length;
        if (at > fileBytes)
            return true;
        if (std::equal(frame + 4, frame + 8, "IEND"))
            return false;
    }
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
            in.seekg(at + bytes);
        }
        if (!multiPart || emptyHeader)
            return String();
    }
}

} // namespace

String imageSizeProblem(long long width, long long height, long long depth, int channels, long long tileWidth,
                        long long tileHeight, std::uint64_t fileBytes)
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
    std::uint64_t const budget = kMaxImageExpansion * (fileBytes > 0 ? fileBytes : 1);
    if (most > kMaxImageValues || (most > kImageValuesAlwaysRead && most > budget / sizeof(float)))
        return String::format("Image too large: %llu values.", (unsigned long long)most);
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
    std::uint64_t const bytes = fileSize(path);
    if (isIffFile(path)) {
        m_error = String("IFF images are not read: the OpenImageIO reader of them writes past its buffers on a "
                         "damaged file.");
        return false;
    }
    if (pngEndsInsideAChunk(path, bytes)) {
        m_error = String("The PNG file ends inside a chunk.");
        return false;
    }
    if (String const problem = exrHeaderProblem(path, bytes); !problem.isEmpty()) {
        m_error = problem;
        return false;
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
                                   m_spec.tileHeight, bytes);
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
    if (m_input->readFloat(channels, out, error))
        return true;
    m_error = String(error.empty() ? "Cannot read the pixels." : error.c_str());
    return false;
}

void ImageFileInput::close()
{
    // The reader lets go of the file when it goes.
    m_input.reset();
}

} // namespace tq::quelt
