#include "core/text/tq_string.h"
#include "core/text/tq_utf.h"

#include <utf8proc.h>

#include <cstring>
#include <string>
#include <vector>

namespace tq {

namespace {

constexpr unsigned int kReplacement = 0xFFFD;

// Decodes the sequence at p (n > 0 bytes left). A byte that starts no valid
// sequence (overlong forms, encoded surrogates and values past U+10FFFF
// included) reads as U+FFFD and consumes itself alone.
inline unsigned long decodeUtf8(char const* p, unsigned long n, unsigned int& cp)
{
    utf8proc_int32_t c = 0;
    utf8proc_ssize_t const used =
        utf8proc_iterate(reinterpret_cast<utf8proc_uint8_t const*>(p), static_cast<utf8proc_ssize_t>(n), &c);
    if (used <= 0) {
        cp = kReplacement;
        return 1;
    }
    cp = static_cast<unsigned int>(c);
    return static_cast<unsigned long>(used);
}

// The UTF-8 form of its size class for any value up to 0x10FFFF; the number
// of bytes written.
inline int encodeUtf8(unsigned int cp, char* out)
{
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

inline void appendUtf8(std::string& out, unsigned int cp)
{
    char bytes[4];
    out.append(bytes, static_cast<size_t>(encodeUtf8(cp, bytes)));
}

// One unit, or the surrogate pair of a code point past the basic plane; the
// number of units written.
inline int encodeUtf16(unsigned int cp, unsigned short* out)
{
    if (cp < 0x10000) {
        out[0] = static_cast<unsigned short>(cp);
        return 1;
    }
    out[0] = static_cast<unsigned short>(0xD800 + ((cp - 0x10000) >> 10));
    out[1] = static_cast<unsigned short>(0xDC00 + (cp & 0x3FF));
    return 2;
}

// Calls f(cp) for every code point of s as UnicodeIterator reads them.
template <class F>
inline void forEachCodePoint(String const& s, F&& f)
{
    char const* p = s.buf();
    unsigned long const n = s.len();
    for (unsigned long pos = 0; pos < n;) {
        unsigned int cp;
        pos += decodeUtf8(p + pos, n - pos, cp);
        f(cp);
    }
}

inline bool isHighSurrogate(unsigned int u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool isLowSurrogate(unsigned int u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Both decoders stop at a 0 unit and also after max units, so a buffer that a
// caller filled to the brim is never read past its end.
std::string utf16ToUtf8(unsigned short const* s, uint64_t max)
{
    std::string out;
    if (!s)
        return out;
    for (uint64_t i = 0; i < max && s[i] != 0;) {
        unsigned int const u = s[i];
        if (isHighSurrogate(u) && i + 1 < max && isLowSurrogate(s[i + 1])) {
            appendUtf8(out, 0x10000 + ((u & 0x3FF) << 10) + (s[i + 1] & 0x3FF));
            i += 2;
        } else {
            appendUtf8(out, isHighSurrogate(u) || isLowSurrogate(u) ? kReplacement : u);
            i += 1;
        }
    }
    return out;
}

std::string utf32ToUtf8(unsigned int const* s, uint64_t max)
{
    std::string out;
    if (!s)
        return out;
    for (uint64_t i = 0; i < max && s[i] != 0; ++i)
        appendUtf8(out, s[i] > 0x10FFFF ? kReplacement : s[i]);
    return out;
}

String toString(std::string const& bytes)
{
    return String(bytes.c_str(), bytes.size());
}

using CaseMap = utf8proc_int32_t (*)(utf8proc_int32_t);

// Every code point through map, or only the first when firstOnly; written
// back as UTF-8, so invalid bytes come out as U+FFFD.
String mapCodePoints(String const& s, CaseMap map, bool firstOnly)
{
    std::string out;
    out.reserve(s.len());
    bool first = true;
    forEachCodePoint(s, [&](unsigned int cp) {
        if (first || !firstOnly)
            cp = static_cast<unsigned int>(map(static_cast<utf8proc_int32_t>(cp)));
        first = false;
        appendUtf8(out, cp);
    });
    return toString(out);
}

// ASCII letters of one case to the other, byte by byte; every other byte,
// those of multi-byte sequences included, stays.
String mapAscii(String const& s, bool upper, bool firstOnly)
{
    std::string out(s.buf(), s.len());
    size_t const n = firstOnly ? (out.empty() ? 0 : 1) : out.size();
    for (size_t i = 0; i < n; ++i)
        out[i] = upper ? String::toUpper(out[i]) : String::toLower(out[i]);
    return toString(out);
}

} // namespace

// ---- Iteration -------------------------------------------------------------------

bool UnicodeIterator::next()
{
    std::memset(utf8, 0, sizeof utf8);
    std::memset(utf16, 0, sizeof utf16);
    codePoint = 0;
    if (length == 0 || position >= length)
        return false;

    unsigned int cp;
    position += decodeUtf8(text.buf() + position, length - position, cp);
    codePoint = cp;
    encodeUtf8(cp, utf8);
    encodeUtf16(cp, utf16);
    return true;
}

unsigned long long String::ulen() const
{
    unsigned long long count = 0;
    forEachCodePoint(*this, [&](unsigned int) { ++count; });
    return count;
}

bool String::isValidUtf8() const
{
    auto const* p = reinterpret_cast<utf8proc_uint8_t const*>(buf());
    unsigned long const n = len();
    for (unsigned long pos = 0; pos < n;) {
        utf8proc_int32_t c;
        utf8proc_ssize_t const used = utf8proc_iterate(p + pos, static_cast<utf8proc_ssize_t>(n - pos), &c);
        if (used <= 0)
            return false;
        pos += static_cast<unsigned long>(used);
    }
    return true;
}

String String::cleanUtf8() const
{
    // Valid text comes back as it is, so keep sharing it.
    if (isValidUtf8())
        return *this;
    std::string out;
    out.reserve(len() + 8);
    forEachCodePoint(*this, [&](unsigned int cp) { appendUtf8(out, cp); });
    return toString(out);
}

// ---- UTF-16 and UTF-32 buffers ---------------------------------------------------

String::Utf16::Utf16(String const& s) : RefersTo<IRefCounted>(new impl::Utf16())
{
    ds::Vector<unsigned short>& v = units();
    forEachCodePoint(s, [&](unsigned int cp) {
        unsigned short pair[2];
        int const n = encodeUtf16(cp, pair);
        for (int i = 0; i < n; ++i)
            v.push_back(pair[i]);
    });
    v.push_back(0);
}

String::Utf16::Utf16(unsigned long long n) : RefersTo<IRefCounted>(new impl::Utf16())
{
    units().resize(n);
}

String::Utf16::~Utf16() = default;

String::Utf32::Utf32(String const& s) : RefersTo<IRefCounted>(new impl::Utf32())
{
    ds::Vector<unsigned int>& v = units();
    forEachCodePoint(s, [&](unsigned int cp) { v.push_back(cp); });
    v.push_back(0);
}

String::Utf32::Utf32(unsigned long long n) : RefersTo<IRefCounted>(new impl::Utf32())
{
    units().resize(n);
}

String::Utf32::~Utf32() = default;

String::Utf16 String::toUtf16() const
{
    return Utf16(*this);
}

String::Utf32 String::toUtf32() const
{
    return Utf32(*this);
}

unsigned long long String::toUtf16(unsigned short* out) const
{
    Utf16 const u(*this);
    if (out)
        std::memcpy(out, u.buf(), u.len() * sizeof(unsigned short));
    return u.len();
}

unsigned long long String::toUtf32(unsigned int* out) const
{
    Utf32 const u(*this);
    if (out)
        std::memcpy(out, u.buf(), u.len() * sizeof(unsigned int));
    return u.len();
}

String::String(unsigned short const* s) : String(toString(utf16ToUtf8(s, ~uint64_t(0)))) {}

String::String(Utf16 const& u) : String(toString(utf16ToUtf8(u.buf(), u.len()))) {}

String::String(unsigned int const* s) : String(toString(utf32ToUtf8(s, ~uint64_t(0)))) {}

String::String(Utf32 const& u) : String(toString(utf32ToUtf8(u.buf(), u.len()))) {}

// ---- Case and order of code points -----------------------------------------------

String String::toUpper(bool ascii) const
{
    if (isEmpty())
        return *this;
    return ascii ? mapAscii(*this, true, false) : mapCodePoints(*this, utf8proc_toupper, false);
}

String String::toLower(bool ascii) const
{
    if (isEmpty())
        return *this;
    return ascii ? mapAscii(*this, false, false) : mapCodePoints(*this, utf8proc_tolower, false);
}

String String::capitalized(bool ascii) const
{
    if (isEmpty())
        return *this;
    return ascii ? mapAscii(*this, true, true) : mapCodePoints(*this, utf8proc_toupper, true);
}

String String::uncapitalized(bool ascii) const
{
    if (isEmpty())
        return *this;
    return ascii ? mapAscii(*this, false, true) : mapCodePoints(*this, utf8proc_tolower, true);
}

String String::reverse(bool ascii) const
{
    if (isEmpty())
        return *this;
    if (ascii) {
        std::string out(buf(), len());
        std::string reversed(out.rbegin(), out.rend());
        return toString(reversed);
    }
    // Each code point keeps its own byte order; only their sequence turns.
    std::vector<unsigned int> cps;
    cps.reserve(len());
    forEachCodePoint(*this, [&](unsigned int cp) { cps.push_back(cp); });
    std::string out;
    out.reserve(len() + 8);
    for (auto it = cps.rbegin(); it != cps.rend(); ++it)
        appendUtf8(out, *it);
    return toString(out);
}

} // namespace tq
