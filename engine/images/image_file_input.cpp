#include "engine/images/image_file_input.h"

#include <algorithm>
#include <cstdint>
#include <exception>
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

// Whether the file is an OpenEXR one whose header declares an attribute
// larger than the file. The library allocates what the size says before it
// reads the value, so a few hundred bytes could ask for gigabytes; such a
// file is refused before it gets there. A header that ends otherwise is left
// for the library to refuse.
bool exrAttributeBeyondTheFile(String const& path, std::uint64_t fileBytes)
{
    std::ifstream in(path.buf(), std::ios::binary);
    unsigned char head[8] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head) || !std::equal(head, head + 4, kExrMagic))
        return false;
    std::uint32_t const version = std::uint32_t(head[4]) | std::uint32_t(head[5]) << 8 |
                                  std::uint32_t(head[6]) << 16 | std::uint32_t(head[7]) << 24;
    bool const multiPart = (version & kExrMultiPart) != 0;
    std::string name;
    std::string type;
    for (;;) {
        bool emptyHeader = true;
        for (;;) {
            if (!exrName(in, name))
                return false;
            if (name.empty())
                break;
            emptyHeader = false;
            unsigned char size[4] = {};
            if (!exrName(in, type) || !in.read(reinterpret_cast<char*>(size), sizeof size))
                return false;
            auto const bytes = std::int32_t(std::uint32_t(size[0]) | std::uint32_t(size[1]) << 8 |
                                            std::uint32_t(size[2]) << 16 | std::uint32_t(size[3]) << 24);
            std::streamoff const at = in.tellg();
            if (bytes < 0 || at < 0)
                return false;
            if (std::uint64_t(at) + std::uint64_t(bytes) > fileBytes)
                return true;
            in.seekg(at + bytes);
        }
        if (!multiPart || emptyHeader)
            return false;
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
    if (most > kMaxImageValues || most > budget / sizeof(float))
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
    if (exrAttributeBeyondTheFile(path, bytes)) {
        m_error = String("The OpenEXR header declares an attribute larger than the file.");
        return false;
    }
    try {
        m_input = OIIO::ImageInput::open(path.buf());
        if (!m_input) {
            std::string const error = OIIO::geterror(true);
            m_error = String(error.empty() ? "Cannot open the image." : error.c_str());
            return false;
        }
        m_spec = m_input->spec();
    } catch (std::exception const& e) {
        m_input.reset();
        m_error = String(e.what());
        return false;
    }
    if (m_spec.deep) {
        m_error = String("Deep images are not read.");
    } else {
        long long const depth = m_spec.depth > m_spec.tile_depth ? m_spec.depth : m_spec.tile_depth;
        m_error = imageSizeProblem(m_spec.width, m_spec.height, depth < 1 ? 1 : depth, m_spec.nchannels,
                                   m_spec.tile_width, m_spec.tile_height, bytes);
    }
    if (!m_error.isEmpty()) {
        close();
        return false;
    }
    return true;
}

bool ImageFileInput::readFloats(int channels, float* out)
{
    if (!m_input || channels < 1 || channels > m_spec.nchannels || !out) {
        m_error = String("Cannot read the pixels.");
        return false;
    }
    if (m_spec.width == 0 || m_spec.height == 0)
        return true;
    try {
        if (m_input->read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, out))
            return true;
        std::string const error = m_input->geterror(true);
        m_error = String(error.empty() ? "Cannot read the pixels." : error.c_str());
    } catch (std::exception const& e) {
        m_error = String(e.what());
    }
    return false;
}

void ImageFileInput::close()
{
    if (m_input) {
        try {
            m_input->close();
        } catch (std::exception const&) {
            // Nothing is left to read; the object goes either way.
        }
        m_input.reset();
    }
}

} // namespace tq::quelt
