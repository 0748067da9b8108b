/*
 * Builds text in a growable byte buffer out of strings, numbers, formatted text and typed arrays.
 * Text of up to 31 bytes lies inside the object and longer text in m_large; the length alone says
 * which, so a change of length has to go together with placing the bytes. Replacement goes through
 * setText(), growth through append() and shortening through shrinkTo(), and these three keep a NUL
 * behind the text. Numbers and printf-style arguments first become a separate text, which is then
 * written like a string.
 */
#include "core/text/tq_stringio.h"

#include "core/io/tq_compress.h"
#include "core/text/tq_typedtext.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace tq {

namespace {

// Length of text up to its first NUL, at most n bytes when n is not 0.
unsigned long long textLength(char const* text, unsigned long n)
{
    if (!text)
        return 0;
    // A zero n means no limit, so the text must be NUL-terminated; with a limit, a NUL need not be
    // there. For the bytes a, b, NUL, c an n of 4 gives 2 and an n of 1 gives 1.
    if (n == 0)
        return std::strlen(text);
    void const* nul = std::memchr(text, 0, n);
    return nul ? static_cast<unsigned long long>(static_cast<char const*>(nul) - text) : n;
}

} // namespace

// ---- Construction -----------------------------------------------------------

StringIO::StringIO() = default;

StringIO::StringIO(char c, unsigned long long n)
{
    if (n == 0)
        return;
    std::string text(n, c);
    // A run of NUL characters is still n bytes long: it is not cut at the NUL.
    setText(text.data(), n);
}

StringIO::StringIO(StringIO const& other)
{
    // A copy ends at the first NUL, so a buffer holding five NUL characters copies as an empty
    // one; write() with another buffer goes by len() instead.
    setText(other.buf(), textLength(other.buf(), 0));
}

StringIO::StringIO(char const* text, unsigned long n)
{
    assign(text, n);
}

StringIO::StringIO(String text)
{
    setText(text.buf(), textLength(text.buf(), 0));
}

StringIO::StringIO(char c)
{
    if (c != '\0')
        setText(&c, 1);
}

StringIO::StringIO(bool b) : StringIO(b ? "true" : "false") {}
StringIO::StringIO(short v) : StringIO(String::format(v, String::Dec)) {}
StringIO::StringIO(int v) : StringIO(String::format(v, String::Dec)) {}
StringIO::StringIO(long long v) : StringIO(String::format(v, String::Dec)) {}
StringIO::StringIO(unsigned char v) : StringIO(String::format(v, String::Dec)) {}
StringIO::StringIO(unsigned short v) : StringIO(String::format(v, String::Dec)) {}
StringIO::StringIO(unsigned int v) : StringIO(String::format(v, String::Dec)) {}
StringIO::StringIO(unsigned long long v) : StringIO(String::format(v, String::Dec)) {}
StringIO::StringIO(float v) : StringIO(String::format(v)) {}
StringIO::StringIO(double v) : StringIO(String::format(v)) {}

StringIO::StringIO(BufRef buffer, bool compressed)
{
    if (!buffer.ptr || buffer.count == 0)
        return;
    uint64_t const size = buffer.typeSize();
    uint64_t const elemSize = buffer.typeElemSize();
    if (size == 0 || elemSize == 0 || size % elemSize != 0)
        return;
    // A stride of 0 means the elements lie back to back. Offset and stride count bytes: with
    // offset 8 and stride 16, element 2 starts 40 bytes after ptr.
    uint64_t const stride = buffer.stride ? buffer.stride : size;
    auto const* base = static_cast<unsigned char const*>(buffer.ptr) + buffer.offset;

    if (elemSize == 1 && compressed) {
        uint64_t const total = size * buffer.count;
        unsigned char const* bytes = base;
        ds::Vector<unsigned char> gathered;
        // compress() gets one contiguous run, so elements with another spacing are packed first.
        // With size 4 and stride 16, element 2 moves from base + 32 to byte 8.
        if (stride != size) {
            gathered.resize(total);
            for (uint64_t i = 0; i < buffer.count; ++i)
                std::memcpy(gathered.data() + i * size, base + i * stride, size);
            bytes = gathered.data();
        }
        ds::Vector<unsigned char> hex = compress(bytes, total, true, Compression::Zlib);
        if (hex.size() == 0) {
            write(".1.0.0.");
            return;
        }
        // The header holds the raw byte count, then the number of characters that follow it: 12
        // bytes that compress to 40 characters begin with .1.12.40. and the 40 characters come
        // right after.
        String const header = String::format(".1.%llu.%llu.", static_cast<unsigned long long>(total),
                                             static_cast<unsigned long long>(hex.size()));
        write(header);
        append(reinterpret_cast<char const*>(hex.data()), hex.size(), false);
        return;
    }

    DataType const scalar = dataTypeElemType(buffer.type);
    uint64_t const components = size / elemSize;
    String piece;
    // Blanks separate components without marking where an element ends: 2 elements of 3 components
    // give 6 pieces and 5 blanks.
    for (uint64_t i = 0; i < buffer.count; ++i) {
        unsigned char const* element = base + i * stride;
        for (uint64_t j = 0; j < components; ++j) {
            if (i != 0 || j != 0)
                append(" ", 1, false);
            piece = String();
            // A Ptr component has no text: only its separating blank remains.
            if (impl::appendComponentText(piece, scalar, element + j * elemSize))
                append(piece.buf(), piece.len(), false);
        }
    }
}

// ---- Comparison ----------------------------------------------------------------

int StringIO::compare(StringIO const& other, bool ignoreCase) const
{
    return String::compare(buf(), other.buf(), ignoreCase);
}

int StringIO::compare(char const* a, char const* b, bool ignoreCase)
{
    return String::compare(a, b, ignoreCase);
}

int StringIO::compareNoCase(char const* a, char const* b)
{
    return String::compare(a, b, true);
}

// ---- Storage -------------------------------------------------------------------

void StringIO::clear()
{
    // A length of 0 makes the text inline again, and the zeroed array then gives buf() an empty,
    // terminated string.
    m_len = 0;
    std::memset(m_inline, 0, sizeof m_inline);
    m_large.clear();
}

void StringIO::setText(char const* p, unsigned long long n)
{
    // The source may be this buffer's own text, which clear() would release.
    std::string keep;
    char const* own = buf();
    if (p && n != 0 && p >= own && p < own + m_len + 1) {
        keep.assign(p, n);
        p = keep.data();
    }
    clear();
    if (!p || n == 0)
        return;
    if (n <= kInlineMax) {
        std::memcpy(m_inline, p, n);
        m_inline[n] = '\0';
    } else {
        // Twice the length leaves room to grow: 40 bytes ask for 81, so append() can reach a total
        // of 80 before it has to enlarge the storage.
        m_large.resize(2 * n + 1, true, 0);
        std::memcpy(largeData(), p, n);
        largeData()[n] = '\0';
    }
    m_len = n;
}

void StringIO::append(char const* p, unsigned long long n, bool newline)
{
    // Appending a buffer to itself: the growth below would move the source.
    std::string keep;
    char const* own = buf();
    if (p && n != 0 && p >= own && p < own + m_len + 1) {
        keep.assign(p, n);
        p = keep.data();
    }
    unsigned long long const total = m_len + n + (newline ? 1 : 0);
    // If the total fits inline, the old text is inline too, because appending never shortens it.
    // The line feed counts: 30 bytes plus 1 plus a line feed make 32 and go to m_large.
    if (total <= kInlineMax) {
        if (n != 0)
            std::memcpy(m_inline + m_len, p, n);
        if (newline)
            m_inline[total - 1] = '\n';
        m_inline[total] = '\0';
        m_len = total;
        return;
    }
    // The extra byte is for the NUL. The first growth asks for just enough and later ones for
    // about double: a first total of 32 asks for 33 bytes, and with that capacity a total of 33
    // then asks for 67.
    if (total + 1 > m_large.capacity()) {
        unsigned long long const grown = m_large.capacity() == 0 ? total + 1 : 2 * total + 1;
        m_large.resize(grown, true, 0);
    }
    // Taken only after the resize, which may move the storage.
    char* large = largeData();
    // m_len still holds the old length here, so isInline() tells whether the earlier text must be
    // carried over from the object. Updating m_len before this point would skip the copy and lose
    // the start of the text.
    if (isInline()) {
        std::memcpy(large, m_inline, m_len);
        std::memset(m_inline, 0, sizeof m_inline);
    }
    if (n != 0)
        std::memcpy(large + m_len, p, n);
    if (newline)
        large[total - 1] = '\n';
    large[total] = '\0';
    m_len = total;
}

void StringIO::shrinkTo(unsigned long long n)
{
    // Text cut to 31 bytes or fewer has to change place, since buf() will look in m_inline from
    // then on. Cutting 40 bytes to 10 copies those 10 and leaves m_large allocated for later
    // growth. n must not exceed the current length.
    if (!isInline() && n <= kInlineMax) {
        std::memcpy(m_inline, largeData(), n);
        m_len = n;
        m_inline[n] = '\0';
        return;
    }
    // The text stays in the storage it already uses, so mutableBuf() picks the right one even with
    // the new length.
    m_len = n;
    mutableBuf()[n] = '\0';
}

void StringIO::assign(char const* text, unsigned long n)
{
    setText(text, textLength(text, n));
}

StringIO& StringIO::operator=(StringIO const& other)
{
    // Without this test, assigning a buffer to itself would cut its text at the first NUL.
    if (this != &other)
        setText(other.buf(), textLength(other.buf(), 0));
    return *this;
}

StringIO& StringIO::operator=(String const& text)
{
    setText(text.buf(), textLength(text.buf(), 0));
    return *this;
}

StringIO& StringIO::operator=(char const* text)
{
    assign(text, 0);
    return *this;
}

StringIO& StringIO::operator=(char c)
{
    if (c == '\0')
        clear();
    else
        setText(&c, 1);
    return *this;
}

// ---- Appending -----------------------------------------------------------------

StringIO& StringIO::write(StringIO const& other, bool newline)
{
    append(other.buf(), other.len(), newline);
    return *this;
}

StringIO& StringIO::write(char const* text, bool newline)
{
    // A null text has length 0, so it adds nothing except the line feed if one is asked for.
    append(text, textLength(text, 0), newline);
    return *this;
}

StringIO& StringIO::write(String const& text, bool newline)
{
    append(text.buf(), text.len(), newline);
    return *this;
}

template <class T>
StringIO& StringIO::writeLn(T line)
{
    return write(StringIO(line), true);
}

// The template body is visible only in this source file, so a type used elsewhere needs its own
// instantiation here or it will not link.
template StringIO& StringIO::writeLn<String>(String line);

StringIO& StringIO::operator+=(char c)
{
    if (c != '\0')
        append(&c, 1, false);
    return *this;
}

StringIO& StringIO::operator<<(bool v) { return write(v ? "true" : "false"); }
// Widened to int so that the value is written as a number: -5 gives the two characters -5.
StringIO& StringIO::operator<<(signed char v) { return write(String::format(static_cast<int>(v), String::Dec)); }
StringIO& StringIO::operator<<(unsigned char v) { return write(String::format(v, String::Dec)); }
StringIO& StringIO::operator<<(short v) { return write(String::format(v, String::Dec)); }
StringIO& StringIO::operator<<(int v) { return write(String::format(v, String::Dec)); }
StringIO& StringIO::operator<<(long long v) { return write(String::format(v, String::Dec)); }
StringIO& StringIO::operator<<(unsigned short v) { return write(String::format(v, String::Dec)); }
StringIO& StringIO::operator<<(unsigned int v) { return write(String::format(v, String::Dec)); }
StringIO& StringIO::operator<<(unsigned long long v) { return write(String::format(v, String::Dec)); }
StringIO& StringIO::operator<<(float v) { return write(String::format(v)); }
StringIO& StringIO::operator<<(double v) { return write(String::format(v)); }

StringIO& StringIO::operator<<(BufRef buffer)
{
    // One-byte component types come out as a compressed block here, other types as blank-separated
    // text.
    return write(StringIO(buffer, true));
}

void StringIO::print(char const* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // The text is complete before this buffer changes, so an argument may point into this buffer's
    // own text.
    StringIO text = formatv(fmt, args);
    va_end(args);
    write(text);
}

void StringIO::printLn(char const* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    StringIO text = formatv(fmt, args);
    va_end(args);
    write(text, true);
}

unsigned long long StringIO::seek(unsigned long long n)
{
    if (n >= m_len)
        return n;
    // The test above ensures that n lies below the length, which shrinkTo() does not check itself.
    shrinkTo(n);
    return m_len;
}

StringIO& StringIO::escape()
{
    if (m_len == 0)
        return *this;
    char const* text = buf();
    unsigned long long const n = textLength(text, 0);
    // Built apart because the result can outgrow the source while it is being read. The reserve
    // covers the worst case, where each byte gains a backslash.
    std::string escaped;
    escaped.reserve(2 * n + 1);
    for (unsigned long long i = 0; i < n; ++i) {
        if (text[i] == '"' || text[i] == '\\')
            escaped.push_back('\\');
        escaped.push_back(text[i]);
    }
    setText(escaped.data(), escaped.size());
    return *this;
}

StringIO& StringIO::unescape()
{
    if (m_len == 0)
        return *this;
    // Works in place: out never passes i, so no unread byte is overwritten. Backslash, quote, b is
    // 3 bytes and becomes quote, b with out = 2.
    char* text = mutableBuf();
    unsigned long long const n = textLength(text, 0);
    unsigned long long out = 0;
    for (unsigned long long i = 0; i < n; ++i) {
        // The test on i + 1 keeps a lone backslash at the end as it is. Skipping the second byte
        // of a pair stops it from starting another pair: four backslashes become two.
        if (text[i] == '\\' && i + 1 < n && (text[i + 1] == '\\' || text[i + 1] == '"')) {
            text[out++] = text[i + 1];
            ++i;
            continue;
        }
        // Any other backslash stays, and the byte after it is scanned afresh.
        text[out++] = text[i];
    }
    shrinkTo(out);
    return *this;
}

// ---- New buffers ---------------------------------------------------------------

StringIO StringIO::operator+(StringIO const& other) const
{
    StringIO result(*this);
    result.write(other);
    return result;
}

StringIO StringIO::operator+(String const& text) const
{
    StringIO result(*this);
    result.write(text);
    return result;
}

StringIO StringIO::operator+(char const* text) const
{
    StringIO result(*this);
    result.write(text);
    return result;
}

StringIO StringIO::operator+(char c) const
{
    StringIO result(*this);
    result += c;
    return result;
}

StringIO StringIO::format(char const* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    StringIO text = formatv(fmt, args);
    va_end(args);
    return text;
}

StringIO StringIO::formatv(char const* fmt, va_list args)
{
    StringIO result;
    if (!fmt || *fmt == '\0')
        return result;
    // vsnprintf uses up the list it is given, so measuring and writing each work on their own copy
    // of args.
    va_list measure;
    va_copy(measure, args);
    int const length = std::vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    // A negative length is a formatting error and 0 means no output; both give an empty buffer, as
    // does a failed allocation below.
    if (length <= 0)
        return result;
    std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
    if (!text)
        return result;
    va_list second;
    va_copy(second, args);
    std::vsnprintf(text.get(), static_cast<size_t>(length) + 1, fmt, second);
    va_end(second);
    text[length] = '\0';
    // The length is measured again, so a NUL produced by the format, for example through %c, ends
    // the text there.
    result.setText(text.get(), textLength(text.get(), 0));
    return result;
}

} // namespace tq
