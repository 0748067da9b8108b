#pragma once

// The growable text buffer: text is built in place piece by piece (numbers,
// strings, formatted text, whole typed arrays) and handed on as one
// NUL-terminated text. Unlike String it is a plain value that owns its text.

#include "core/containers/tq_bufref.h"
#include "core/text/tq_charvector.h"
#include "core/tq_export.h"
#include "core/text/tq_string.h"

#include <cstdarg>

namespace tq {

class TQ_API StringIO {
public:
    StringIO();
    StringIO(char c, unsigned long long n);
    StringIO(StringIO const& other);
    StringIO(char const* text, unsigned long n = 0);
    StringIO(String text);
    explicit StringIO(char c);
    explicit StringIO(bool b);
    explicit StringIO(short v);
    explicit StringIO(int v);
    explicit StringIO(long long v);
    explicit StringIO(unsigned char v);
    explicit StringIO(unsigned short v);
    explicit StringIO(unsigned int v);
    explicit StringIO(unsigned long long v);
    explicit StringIO(float v);
    explicit StringIO(double v);
    // The text of a typed array: blank-separated components, or the text form
    // of a compressed block for one-byte components when compressed is set.
    StringIO(BufRef buffer, bool compressed);
    ~StringIO() = default;

    // ---- Access -----------------------------------------------------------
    char const* buf() const noexcept { return isInline() ? m_inline : reinterpret_cast<char const*>(m_large.data()); }
    unsigned long long len() const noexcept { return m_len; }
    // The buffer has no read position: its position is its end.
    unsigned long long pos() const noexcept { return m_len; }
    bool isEmpty() const noexcept { return m_len == 0; }
    char operator[](unsigned long i) const noexcept { return i < m_len ? buf()[i] : '\0'; }
    bool startsWith(char c) const noexcept { return m_len != 0 && buf()[0] == c; }
    bool endsWith(char c) const noexcept { return m_len != 0 && buf()[m_len - 1] == c; }

    // ---- Comparison (signed bytes up to the first NUL) ----------------------
    bool operator==(StringIO const& other) const { return compare(other, false) == 0; }
    bool operator!=(StringIO const& other) const { return compare(other, false) != 0; }
    bool operator<(StringIO const& other) const { return compare(other, false) < 0; }
    bool operator>(StringIO const& other) const { return compare(other, false) > 0; }
    bool operator==(char const* other) const { return *this == StringIO(other); }
    bool operator!=(char const* other) const { return *this != StringIO(other); }
    bool operator==(char c) const { return *this == StringIO(c); }
    bool operator!=(char c) const { return *this != StringIO(c); }
    int compare(StringIO const& other, bool ignoreCase) const;
    int compareNoCase(StringIO const& other) const { return compare(other, true); }
    static int compare(char const* a, char const* b, bool ignoreCase);
    static int compareNoCase(char const* a, char const* b);

    // ---- Changing the buffer ------------------------------------------------
    void clear();
    // At most n bytes of text when n is not 0, always stopping at its NUL.
    void assign(char const* text, unsigned long n = 0);
    StringIO& operator=(StringIO const& other);
    StringIO& operator=(String const& text);
    StringIO& operator=(char const* text);
    StringIO& operator=(char c);

    // Appends, then a line feed when newline is set. Appending another buffer
    // copies all of its bytes, NULs included.
    StringIO& write(StringIO const& other, bool newline = false);
    StringIO& write(char const* text, bool newline = false);
    StringIO& write(String const& text, bool newline = false);
    // Appends the line's bytes unchanged, then one line feed; chains. Defined
    // for String only.
    template <class T>
    StringIO& writeLn(T line);

    StringIO& operator+=(StringIO const& other) { return write(other); }
    StringIO& operator+=(String const& text) { return write(text); }
    StringIO& operator+=(char const* text) { return write(text); }
    StringIO& operator+=(char c);

    StringIO& operator<<(String const& text) { return write(text); }
    StringIO& operator<<(char const* text) { return write(text); }
    StringIO& operator<<(char c) { return *this += c; }
    StringIO& operator<<(bool v);
    StringIO& operator<<(signed char v);
    StringIO& operator<<(unsigned char v);
    StringIO& operator<<(short v);
    StringIO& operator<<(int v);
    StringIO& operator<<(long long v);
    StringIO& operator<<(unsigned short v);
    StringIO& operator<<(unsigned int v);
    StringIO& operator<<(unsigned long long v);
    StringIO& operator<<(float v);
    StringIO& operator<<(double v);
    StringIO& operator<<(BufRef buffer);

    void print(char const* fmt, ...) __attribute__((format(printf, 2, 3)));
    void printLn(char const* fmt, ...) __attribute__((format(printf, 2, 3)));

    // Shortens the text to n bytes; a larger n changes nothing. Returns the length.
    unsigned long long seek(unsigned long long n);

    // Puts a backslash before every double quote and backslash.
    StringIO& escape();
    // Undoes escape(): backslash-backslash and backslash-quote lose their backslash.
    StringIO& unescape();

    // ---- New buffers ----------------------------------------------------------
    StringIO operator+(StringIO const& other) const;
    StringIO operator+(String const& text) const;
    StringIO operator+(char const* text) const;
    StringIO operator+(char c) const;
    static StringIO format(char const* fmt, ...) __attribute__((format(printf, 1, 2)));
    static StringIO formatv(char const* fmt, va_list args) __attribute__((format(printf, 1, 0)));

private:
    friend struct StringIOTestAccess;

    static constexpr unsigned long long kInlineMax = 31;

    bool isInline() const noexcept { return m_len <= kInlineMax; }
    char* mutableBuf() noexcept { return isInline() ? m_inline : largeData(); }
    char* largeData() noexcept { return reinterpret_cast<char*>(m_large.data()); }
    // Replaces the text by n bytes at p (no NUL among them).
    void setText(char const* p, unsigned long long n);
    // Appends n bytes at p, then a line feed when newline is set.
    void append(char const* p, unsigned long long n, bool newline);
    // A text shortened to inline size moves back into the object.
    void shrinkTo(unsigned long long n);

    unsigned long long m_len = 0;
    char m_inline[32] = {};
    ds::CharVector m_large;
};

} // namespace tq
