#pragma once

// Fields of the stored headers the image checks read, from their bytes,
// and the texts those checks refuse a file with.

#include <cstdint>
#include <cstdio>
#include <string>

namespace tq::imageio {

inline std::uint32_t littleEndian16(unsigned char const* b)
{
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8;
}

inline std::uint32_t littleEndian32(unsigned char const* b)
{
    return littleEndian16(b) | littleEndian16(b + 2) << 16;
}

inline std::uint32_t bigEndian16(unsigned char const* b)
{
    return std::uint32_t(b[0]) << 8 | std::uint32_t(b[1]);
}

inline std::uint32_t bigEndian32(unsigned char const* b)
{
    return bigEndian16(b) << 16 | bigEndian16(b + 2);
}

// A refusal's text, printf-formatted; the checks' texts stay well below
// the room given.
template <class... Values>
std::string formatted(char const* format, Values... values)
{
    char text[400];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

} // namespace tq::imageio
