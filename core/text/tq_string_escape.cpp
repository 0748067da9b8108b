#include "core/text/tq_string.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace tq {

namespace {

String toString(std::string const& bytes)
{
    return String(bytes.c_str(), bytes.size());
}

inline int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

String String::escape() const
{
    if (isEmpty())
        return *this;
    std::string out;
    out.reserve(len() + 8);
    for (char const* p = buf(); *p; ++p) {
        if (*p == '"' || *p == '\\')
            out += '\\';
        out += *p;
    }
    return toString(out);
}

String String::unescape() const
{
    if (isEmpty())
        return *this;
    std::string out;
    out.reserve(len());
    for (char const* p = buf(); *p; ++p) {
        if (p[0] == '\\' && (p[1] == '\\' || p[1] == '"'))
            ++p;
        out += *p;
    }
    return toString(out);
}

String String::escapeHex(bool all, bool) const
{
    if (isEmpty())
        return *this;
    static char const digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(len() + 16);
    for (char const* p = buf(); *p; ++p) {
        unsigned char const b = static_cast<unsigned char>(*p);
        bool const selected = b == '"' || b == '\\' ||
                              (all ? (b < 0x20 || b > 0x7E) : (b == '\n' || b == '\r'));
        if (!selected) {
            out += *p;
            continue;
        }
        out += '\\';
        out += 'x';
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return toString(out);
}

String String::unescapeHex() const
{
    if (isEmpty())
        return *this;
    std::string out;
    out.reserve(len());
    char const* p = buf();
    while (*p) {
        if (p[0] != '\\' || p[1] != 'x') {
            out += *p++;
            continue;
        }
        int const hi = hexValue(p[2]);
        int const lo = hi < 0 ? -1 : hexValue(p[3]);
        if (lo < 0) {
            // Not an escape after all: the marker becomes 'X' and the 'x'
            // and what follows are read as ordinary bytes.
            out += 'X';
            ++p;
            continue;
        }
        char const decoded = static_cast<char>((hi << 4) | lo);
        if (decoded == '\0')
            break; // a String holds no NUL: the text ends here
        out += decoded;
        p += 4;
    }
    return toString(out);
}

namespace {

// What the comment stripper has to look at; every other byte is copied as a
// run. Outside strings only a quote or a slash can start something, inside
// them a quote, a backslash or a control byte.
enum : unsigned char { kPlain = 0, kSpecialOutside = 1, kSpecialInside = 2 };

struct StripClasses {
    unsigned char of[256]{};
    constexpr StripClasses()
    {
        for (int b = 0; b < 0x20; ++b)
            of[b] = kSpecialInside;
        of[0x7F] = kSpecialInside;
        of[static_cast<unsigned char>('\\')] = kSpecialInside;
        of[static_cast<unsigned char>('/')] = kSpecialOutside;
        of[static_cast<unsigned char>('"')] = kSpecialOutside | kSpecialInside;
    }
};
constexpr StripClasses kStripClasses;

// The end of the run of bytes at p that are plain for the given class mask.
inline char const* plainRunEnd(char const* p, char const* end, unsigned char mask)
{
    while (p < end && !(kStripClasses.of[static_cast<unsigned char>(*p)] & mask))
        ++p;
    return p;
}

} // namespace

// Node documents are JSON with comments and with strings spread over several
// lines. The result is plain JSON: comments outside strings go, line breaks
// inside strings become the escape \n, control bytes inside strings a blank.
// Inside a string a backslash protects the byte after it (so an escaped quote
// does not end the string), and bytes from 0x80 up are copied, so UTF-8 labels
// and help texts survive. Documents run to hundreds of kilobytes and are read
// at every start, so plain runs are copied whole into one block sized for the
// worst case (every byte a line break inside a string, two bytes out).
String String::stripComments() const
{
    if (isEmpty())
        return *this;
    char const* p = buf();
    char const* const end = p + len();
    auto* const block = static_cast<char*>(std::malloc(2 * static_cast<std::size_t>(len()) + 1));
    if (!block)
        return String();
    char* out = block;
    bool inString = false;

    auto const copyRun = [&](char const* runEnd) {
        std::memcpy(out, p, static_cast<std::size_t>(runEnd - p));
        out += runEnd - p;
        p = runEnd;
    };

    while (p < end) {
        if (!inString) {
            copyRun(plainRunEnd(p, end, kSpecialOutside));
            if (p == end)
                break;
            if (*p == '"') {
                inString = true;
                *out++ = *p++;
            } else if (p + 1 < end && p[1] == '/') {
                // The line break itself stays.
                while (p < end && *p != '\n' && *p != '\r')
                    ++p;
            } else if (p + 1 < end && p[1] == '*') {
                // The closing pair must begin after the opening one: "/*/"
                // does not close itself.
                p += 2;
                while (p < end && !(p[0] == '*' && p + 1 < end && p[1] == '/'))
                    ++p;
                p = p < end ? p + 2 : end;
            } else {
                *out++ = *p++;
            }
            continue;
        }

        copyRun(plainRunEnd(p, end, kSpecialInside));
        if (p == end)
            break;
        unsigned char const c = static_cast<unsigned char>(*p);
        if (c == '"') {
            inString = false;
            *out++ = *p++;
        } else if (c == '\\') {
            *out++ = *p++;
            if (p < end)
                *out++ = *p++;
        } else if (c == '\n' || c == '\r') {
            *out++ = '\\';
            *out++ = 'n';
            p += (c == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
        } else {
            *out++ = ' '; // another control byte, or DEL
            ++p;
        }
    }
    auto const length = static_cast<unsigned long>(out - block);
    *out = '\0';
    // Giving back the unused worst-case tail; the block stays valid when the
    // heap will not shrink it.
    char* const fitted = static_cast<char*>(std::realloc(block, static_cast<std::size_t>(length) + 1));
    return adopt(fitted ? fitted : block, length);
}

} // namespace tq
