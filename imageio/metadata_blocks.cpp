// The metadata blocks of JPEG, PNG and PSD files, found where the image
// library's readers find them.

#include "imageio/metadata_blocks.h"

#include "imageio/byte_fields.h"

#include <algorithm>
#include <cstdio>

#include <zlib.h>

namespace tq::imageio {

// ---- Bytes at offsets

FileBytes::FileBytes(std::ifstream& in) : m_in(in)
{
    m_in.clear();
    m_in.seekg(0, std::ios::end);
    std::streamoff const end = m_in.tellg();
    m_size = end > 0 ? std::uint64_t(end) : 0;
}

std::optional<std::string> FileBytes::read(std::uint64_t at, std::uint64_t bytes)
{
    if (!holds(at, bytes))
        return std::nullopt;
    std::string data(bytes, '\0');
    m_in.clear();
    if (!m_in.seekg(std::streamoff(at)) || !m_in.read(data.data(), std::streamsize(bytes)))
        return std::nullopt;
    return data;
}

std::optional<std::uint64_t> FileBytes::number(std::uint64_t at, std::size_t bytes, bool littleEndian)
{
    std::optional<std::string> const data = read(at, bytes);
    if (!data)
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        auto const byte = std::uint64_t(static_cast<unsigned char>((*data)[littleEndian ? bytes - 1 - i : i]));
        value = value << 8 | byte;
    }
    return value;
}

// ---- JPEG

namespace {

// The decoder reads the markers before the first scan, finding each as it
// does: past any bytes that are not 0xFF, past fill bytes, and not the
// 0xFF 0x00 of data.
constexpr int kJpegMarker = 0xFF;
constexpr int kJpegApp1 = 0xE1;
constexpr int kJpegStartOfScan = 0xDA;
constexpr int kJpegEndOfImage = 0xD9;
constexpr int kJpegStartOfImage = 0xD8;
constexpr int kJpegFirstRestart = 0xD0;
constexpr int kJpegLastRestart = 0xD7;
constexpr int kJpegTemporary = 0x01;
constexpr std::size_t kJpegLengthBytes = 2;

// The next marker's code; EOF at the file's end.
int nextJpegMarker(std::ifstream& in)
{
    for (;;) {
        int c = in.get();
        while (c != kJpegMarker && c != EOF)
            c = in.get();
        while (c == kJpegMarker)
            c = in.get();
        if (c != 0)
            return c;
    }
}

bool jpegMarkerHasLength(int marker)
{
    return marker != kJpegTemporary && marker != kJpegStartOfImage
           && !(marker >= kJpegFirstRestart && marker <= kJpegLastRestart);
}

} // namespace

void forEachJpegApp1(std::ifstream& in, std::function<bool(std::string_view data)> const& use)
{
    std::string data;
    for (;;) {
        int const marker = nextJpegMarker(in);
        if (marker == EOF || marker == kJpegStartOfScan || marker == kJpegEndOfImage)
            break;
        if (!jpegMarkerHasLength(marker))
            continue;
        unsigned char lengthBytes[kJpegLengthBytes];
        if (!in.read(reinterpret_cast<char*>(lengthBytes), sizeof lengthBytes))
            break;
        // A length too short to hold itself is read as holding nothing, so
        // the walk goes on where the decoder may.
        std::size_t const length = std::max<std::size_t>(bigEndian16(lengthBytes), kJpegLengthBytes) - kJpegLengthBytes;
        if (marker == kJpegApp1) {
            data.resize(length);
            in.read(data.data(), std::streamsize(length));
            data.resize(std::size_t(in.gcount()));
            if (!use(data))
                break;
            in.clear();
        } else if (!in.seekg(std::streamoff(length), std::ios::cur)) {
            break;
        }
    }
}

// ---- PNG

namespace {

constexpr std::size_t kPngChunkHeadBytes = 8;
constexpr std::size_t kPngCrcBytes = 4;
// Keywords are 1 to 79 bytes and a NUL.
constexpr std::size_t kPngKeywordBytes = 80;
constexpr std::size_t kInflateWindow = std::size_t(64) << 10;

bool isPngTextChunk(std::string_view type)
{
    return type == "tEXt" || type == "zTXt" || type == "iTXt";
}

// The stream inflated; nothing when it inflates past what the decoder
// keeps. A damaged stream gives what inflated before the damage, more than
// the decoder, which drops the chunk, passes on.
std::optional<std::string> inflated(std::string_view compressed)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return std::string();
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = uInt(compressed.size());
    std::string text;
    std::string window(kInflateWindow, '\0');
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(window.data());
        stream.avail_out = uInt(window.size());
        status = inflate(&stream, Z_NO_FLUSH);
        text.append(window, 0, window.size() - stream.avail_out);
        if (text.size() > kPngChunkLimit) {
            inflateEnd(&stream);
            return std::nullopt;
        }
    }
    inflateEnd(&stream);
    return text;
}

// The text of a text chunk whose data after the keyword's NUL is `rest`, as
// the decoder hands it on; nothing when it drops the chunk.
std::optional<std::string> pngChunkText(std::string_view type, std::string_view rest)
{
    if (type == "tEXt")
        return std::string(rest);
    if (type == "zTXt")
        return rest.empty() ? std::nullopt : inflated(rest.substr(1)); // after the method byte
    // iTXt: a compression flag and method, then a language and a translated
    // keyword, each ended by a NUL.
    constexpr std::size_t kFlagAndMethod = 2;
    if (rest.size() < kFlagAndMethod)
        return std::nullopt;
    bool const compressed = rest[0] != 0;
    std::size_t const language = rest.find('\0', kFlagAndMethod);
    std::size_t const translated = language == std::string_view::npos ? language : rest.find('\0', language + 1);
    if (translated == std::string_view::npos)
        return std::nullopt;
    std::string_view const text = rest.substr(translated + 1);
    return compressed ? inflated(text) : std::string(text);
}

} // namespace

void forEachPngChunk(std::ifstream& in, std::function<bool(std::string_view type, std::string_view keyword)> const& wanted,
                     std::function<bool(std::string_view type, std::string_view data)> const& use)
{
    std::string data;
    for (;;) {
        unsigned char head[kPngChunkHeadBytes];
        if (!in.read(reinterpret_cast<char*>(head), sizeof head))
            break;
        std::uint64_t const length = bigEndian32(head);
        std::string_view const type(reinterpret_cast<char const*>(head + 4), 4);
        if (type == "IEND")
            break;
        std::uint64_t left = length + kPngCrcBytes;
        if (length <= kPngChunkLimit) {
            bool const text = isPngTextChunk(type);
            // A text chunk's keyword first, so that only the chunks wanted
            // are read whole.
            data.resize(text ? std::min<std::size_t>(length, kPngKeywordBytes) : 0);
            in.read(data.data(), std::streamsize(data.size()));
            data.resize(std::size_t(in.gcount()));
            left -= data.size();
            std::size_t const keywordEnd = text ? data.find('\0') : 0;
            bool const named = !text || keywordEnd != std::string::npos;
            if (named && wanted(type, std::string_view(data).substr(0, keywordEnd))) {
                std::size_t const had = data.size();
                data.resize(length);
                in.read(data.data() + had, std::streamsize(length - had));
                data.resize(had + std::size_t(in.gcount()));
                left -= std::uint64_t(in.gcount());
                if (!text) {
                    if (!use(type, data))
                        break;
                } else if (std::optional<std::string> const chunkText =
                               pngChunkText(type, std::string_view(data).substr(keywordEnd + 1))) {
                    if (!use(type, *chunkText))
                        break;
                }
            }
        }
        if (!in.seekg(std::streamoff(left), std::ios::cur))
            break;
    }
}

// ---- PSD

namespace {

// The mark, the version, six reserved bytes, the channel count, the
// height, the width, the depth and the colour mode.
constexpr std::uint64_t kPsdHeadBytes = 26;
constexpr std::string_view kPsdResourceMark = "8BIM";

} // namespace

void forEachPsdResource(FileBytes& file,
                        std::function<bool(std::uint64_t number, std::uint64_t dataAt, std::uint64_t length)> const& use)
{
    std::optional<std::uint64_t> const colourBytes = file.number(kPsdHeadBytes, 4, false);
    if (!colourBytes)
        return;
    std::uint64_t const sectionAt = kPsdHeadBytes + 4 + *colourBytes;
    std::optional<std::uint64_t> const sectionBytes = file.number(sectionAt, 4, false);
    if (!sectionBytes)
        return;
    std::uint64_t block = sectionAt + 4;
    std::uint64_t const end = block + *sectionBytes;
    while (block < end) {
        // The mark, the number, a name of a length byte and as many
        // characters padded to an even length, the data's length, then the
        // data, padded to an even length.
        std::optional<std::string> const mark = file.read(block, kPsdResourceMark.size());
        std::optional<std::uint64_t> const number = file.number(block + 4, 2, false);
        std::optional<std::uint64_t> const nameBytes = file.number(block + 6, 1, false);
        if (!mark || *mark != kPsdResourceMark || !number || !nameBytes)
            break;
        std::uint64_t const lengthAt = block + 6 + ((*nameBytes + 2) & ~std::uint64_t(1));
        std::optional<std::uint64_t> const length = file.number(lengthAt, 4, false);
        if (!length)
            break;
        std::uint64_t const dataAt = lengthAt + 4;
        if (!use(*number, dataAt, *length))
            break;
        block = dataAt + *length + (*length & 1);
    }
}

} // namespace tq::imageio
