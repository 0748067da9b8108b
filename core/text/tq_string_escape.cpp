#include "core/text/tq_string.h"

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

// Node documents are JSON with comments and with strings spread over several
// lines. The result is plain JSON: comments outside strings go, line breaks
// inside strings become the escape \n, control bytes inside strings a blank.
// Inside a string a backslash protects the byte after it (so an escaped quote
// does not end the string), and bytes from 0x80 up are copied, so UTF-8 labels
// and help texts survive.
String String::stripComments() const
{
    if (isEmpty())
        return *this;
    char const* p = buf();
    char const* const end = p + len();
    std::string out;
    out.reserve(len());
    bool inString = false;

    while (p < end) {
        unsigned char const c = static_cast<unsigned char>(*p);
        if (!inString) {
            if (c == '"') {
                inString = true;
                out += *p++;
            } else if (c == '/' && p + 1 < end && p[1] == '/') {
                // The line break itself stays.
                while (p < end && *p != '\n' && *p != '\r')
                    ++p;
            } else if (c == '/' && p + 1 < end && p[1] == '*') {
                // The closing pair must begin after the opening one: "/*/"
                // does not close itself.
                p += 2;
                while (p < end && !(p[0] == '*' && p + 1 < end && p[1] == '/'))
                    ++p;
                p = p < end ? p + 2 : end;
            } else {
                out += *p++;
            }
            continue;
        }

        if (c == '"') {
            inString = false;
            out += *p++;
        } else if (c == '\\') {
            out += *p++;
            if (p < end)
                out += *p++;
        } else if (c == '\n' || c == '\r') {
            out += "\\n";
            p += (c == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
        } else if (c < 0x20 || c == 0x7F) {
            out += ' ';
            ++p;
        } else {
            out += *p++;
        }
    }
    return toString(out);
}

} // namespace tq
