#include "quelt_sdk/import/text_encoding_check.h"

#include <cstdio>

namespace tq::quelt_sdk {

namespace {

// The formats whose files are text through and through.
constexpr char const* textFormats[] = {".obj", ".dae"};

// The byte-order marks of UTF-16, big-endian and little-endian. UTF-32's
// little-endian mark begins with the latter, and is refused with it.
constexpr unsigned char bigEndianMark[] = {0xFE, 0xFF};
constexpr unsigned char littleEndianMark[] = {0xFF, 0xFE};

} // namespace

std::string textEncodingProblem(std::string const& canonical, String const& ext)
{
    bool text = false;
    for (char const* format : textFormats)
        text = text || ext.compareNoCase(String(format)) == 0;
    if (!text)
        return std::string();
    unsigned char head[2] = {};
    std::FILE* const file = std::fopen(canonical.c_str(), "rb");
    if (!file)
        return std::string(); // the read says why
    std::size_t const got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    if (got < sizeof head)
        return std::string();
    bool const big = head[0] == bigEndianMark[0] && head[1] == bigEndianMark[1];
    bool const little = head[0] == littleEndianMark[0] && head[1] == littleEndianMark[1];
    if (!big && !little)
        return std::string();
    return std::string("it is UTF-16 text (") + (big ? "big" : "little") +
           "-endian, by its byte-order mark), which Assimp's reader does not decode; save it as UTF-8";
}

} // namespace tq::quelt_sdk
