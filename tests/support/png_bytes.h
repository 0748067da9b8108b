#pragma once

// PNG files made byte by byte, for tests of what a reader does with the size
// a header declares: a header, the image data chunks and the end chunk,
// every checksum right. zerosDeflated makes the zlib stream of an all-black
// image in a few milliseconds, however large: a 16384 x 16384 RGB image of
// zeros packs into about 780 KB, as deflate's best ratio allows.

#include <zlib.h>

#include <cstdint>
#include <string>

namespace tq_test {

inline std::string bigEndian32(std::uint32_t v)
{
    return std::string{char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
}

// One chunk: its length, type, data and the checksum over type and data.
inline std::string pngChunk(char const (&type)[5], std::string const& data)
{
    std::string const body = std::string(type, 4) + data;
    auto const crc = std::uint32_t(
        crc32(0, reinterpret_cast<unsigned char const*>(body.data()), static_cast<unsigned int>(body.size())));
    return bigEndian32(static_cast<std::uint32_t>(data.size())) + body + bigEndian32(crc);
}

// PNG colour types.
inline constexpr char kPngGrey = 0;
inline constexpr char kPngRgb = 2;
inline constexpr char kPngGreyAlpha = 4;
inline constexpr char kPngRgba = 6;

// A PNG declaring width x height pixels of the colour type at 8 bits (or
// `bitDepth`), its image data the given zlib stream in one chunk.
inline std::string pngFile(std::uint32_t width, std::uint32_t height, char colourType, std::string const& zlibData,
                           char bitDepth = 8)
{
    std::string const header = bigEndian32(width) + bigEndian32(height) + bitDepth + colourType + '\0' + '\0' + '\0';
    return std::string("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", zlibData) +
           pngChunk("IEND", std::string());
}

// The zlib stream of `n` zero bytes: one block of a mebibyte of zeros,
// flushed so that it stands alone, repeated, then the rest, an empty final
// block and the checksum (of zeros: 1 in its low half, n mod 65521 above).
inline std::string zerosDeflated(std::uint64_t n)
{
    auto alone = [](std::uint64_t count) {
        z_stream stream = {};
        deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        std::string const in(count, '\0');
        std::string out(deflateBound(&stream, static_cast<uLong>(count)) + 64, '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        stream.avail_in = static_cast<uInt>(count);
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, Z_FULL_FLUSH);
        out.resize(out.size() - stream.avail_out);
        deflateEnd(&stream);
        return out;
    };
    constexpr std::uint64_t kBlock = std::uint64_t(1) << 20;
    constexpr std::uint32_t kAdlerBase = 65521;
    std::string out("\x78\xDA", 2);
    std::string const block = alone(kBlock);
    for (std::uint64_t i = 0; i < n / kBlock; ++i)
        out += block;
    if (n % kBlock != 0)
        out += alone(n % kBlock);
    out += std::string("\x03\x00", 2);
    out += bigEndian32(std::uint32_t(n % kAdlerBase) << 16 | 1u);
    return out;
}

// The stored rows of an all-black 8-bit image: a filter byte and the samples.
inline std::uint64_t pngRowBytes(std::uint32_t width, std::uint32_t height, int samples)
{
    return std::uint64_t(height) * (1 + std::uint64_t(width) * std::uint64_t(samples));
}

// `text` as a zlib stream, for the compressed text chunks.
inline std::string deflated(std::string const& text)
{
    uLongf size = compressBound(uLong(text.size()));
    std::string bytes(size, '\0');
    compress(reinterpret_cast<Bytef*>(bytes.data()), &size, reinterpret_cast<Bytef const*>(text.data()),
             uLong(text.size()));
    bytes.resize(size);
    return bytes;
}

// A one-pixel grey PNG with `chunks` between its header and its pixels.
inline std::string onePixelPng(std::string const& chunks)
{
    std::string const header = bigEndian32(1) + bigEndian32(1) + std::string{8, 0, 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + chunks +
           pngChunk("IDAT", deflated(std::string(2, '\0'))) + pngChunk("IEND", std::string());
}

} // namespace tq_test
