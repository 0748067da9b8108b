#pragma once

#include "core/tq_export.h"
#include "core/containers/tq_refcounted.h"

#include <cstdarg>
#include <cstdint>

// Packed colours print and parse as one 32-bit number (numbers as text).
namespace tq::math {
struct Argb8;
struct ColorRef;
} // namespace tq::math

namespace tq {

// The one text hash of the system: SpookyHash V2 (128 bits, both seeds 424242),
// first half. 0 for a null pointer; n == (unsigned long)-1 means "up to the NUL".
// A non-null pointer with n == 0 hashes no bytes, which is not 0.
TQ_API uint64_t hash(char const* p, unsigned long n);

// Splitting returns a list of strings (core/text/tq_stringvector.h).
class StringVector;

namespace impl {

// The shared text block: built completely by its constructor, never changed.
// An empty text owns no block and hashes to 0. Exported, though no host makes
// one: the handle's inline members reach it, and a host built with the
// undefined-behaviour sanitizer checks those accesses against its type info.
class TQ_API String : public RefCounted {
public:
    struct Adopt {};

    String() noexcept = default;
    // Copies n bytes at p (the caller guarantees they hold no NUL). When the
    // heap has no room the text stays empty rather than holding a length
    // without bytes.
    String(char const* p, uint64_t n);
    // Takes ownership of a malloc'ed block of len + 1 bytes, NUL-terminated
    // (null only when len is 0).
    String(char* block, uint64_t len, Adopt) noexcept;
    ~String() override;

    String(String const&) = delete;
    String& operator=(String const&) = delete;

    uint64_t m_len = 0;
    char* m_text = nullptr;
    uint64_t m_hash = 0;
};

} // namespace impl

// Immutable, shared UTF-8 text. Copies share one text object; every operation
// that "changes" a String builds a new text and, for the assigning operators,
// points this handle at it. The handle always refers to a text object.
class TQ_API String : public RefersTo<IRefCounted> {
public:
    // ---- Construction -----------------------------------------------------
    String();
    // p up to its first NUL, cut to n bytes when n is not 0; null gives "".
    String(char const* p, unsigned long n = 0);
    explicit String(bool b);
    explicit String(char c);
    explicit String(char c, unsigned long long n);

    String(String const& other) noexcept = default;
    // No move: a moved-from String would hold no text object.
    String& operator=(String const& other) noexcept = default;
    String& operator=(char const* p);
    String& operator=(char c);
    ~String() override = default;

    // ---- Access -----------------------------------------------------------
    char const* buf() const noexcept { return text()->m_text ? text()->m_text : ""; }
    unsigned long len() const noexcept { return text()->m_len; }
    bool isEmpty() const noexcept { return text()->m_len == 0; }
    char operator[](unsigned long i) const noexcept { return i < text()->m_len ? text()->m_text[i] : '\0'; }

    // ---- Hash -------------------------------------------------------------
    uint64_t hash() const noexcept { return text()->m_hash; }
    // 0 for null or "", else the stored hash a String of s would have.
    static uint64_t hash(char const* s);

    // ---- Equality ---------------------------------------------------------
    bool operator==(String const& other) const noexcept;
    bool operator!=(String const& other) const noexcept { return !(*this == other); }
    bool operator==(char const* p) const;
    bool operator!=(char const* p) const { return !(*this == p); }
    bool operator==(char c) const noexcept;
    bool operator!=(char c) const noexcept { return !(*this == c); }

    // ---- Ordering (bytes as signed 8-bit values; ASCII-only case folding) --
    static int compare(char const* a, char const* b, bool ignoreCase = false);
    static int compare(char a, char b, bool ignoreCase = false);
    int compare(String const& other, bool ignoreCase = false) const;
    int compareNoCase(String const& other) const { return compare(other, true); }
    static int compareNoCase(char const* a, char const* b) { return compare(a, b, true); }
    bool operator<(String const& other) const { return compare(other) < 0; }
    bool operator>(String const& other) const { return compare(other) > 0; }

    // ---- Concatenation and stream-style appends ---------------------------
    String operator+(String const& other) const;
    // The bytes are copied straight after this text's: no text object is
    // made for the right-hand side.
    String operator+(char const* p) const;
    String operator+(char c) const;
    String& operator+=(String const& other) { return *this = *this + other; }
    String& operator+=(char const* p) { return *this = *this + p; }
    String& operator+=(char c) { return *this = *this + c; }
    String& operator<<(String const& other) { return *this += other; }
    String& operator<<(char const* p) { return *this += p; }
    String& operator<<(char c) { return *this += c; }
    String& operator<<(bool b) { return *this += String(b); }
    // target shares this text.
    String const& operator>>(String& target) const
    {
        target = *this;
        return *this;
    }

    // ---- Static character tests (one byte, or one code point) -------------
    static bool isUpper(char c) noexcept { return c >= 'A' && c <= 'Z'; }
    static bool isUpper(unsigned int cp) noexcept;
    static bool isLower(char c) noexcept { return c >= 'a' && c <= 'z'; }
    static bool isLower(unsigned int cp) noexcept;
    static char toUpper(char c) noexcept { return isLower(c) ? char(c - 'a' + 'A') : c; }
    static unsigned int toUpper(unsigned int cp) noexcept;
    static char toLower(char c) noexcept { return isUpper(c) ? char(c - 'A' + 'a') : c; }
    static unsigned int toLower(unsigned int cp) noexcept;
    static bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
    static bool isHexDigit(char c) noexcept;
    static int toDigit(char c) noexcept { return c - '0'; }
    static int toHexDigit(char c) noexcept;
    static String toHex(unsigned char b);
    static bool isLetter(char c) noexcept { return isUpper(c) || isLower(c); }
    static bool isSpace(char c) noexcept { return c == ' '; }
    static bool isWhitespace(char c) noexcept { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
    static bool isPrintable(char c) noexcept { return c >= 0x20 && c <= 0x7E; }
    static bool isNull(char c) noexcept { return c == '\0'; }
    static bool isNull(char const* p) noexcept { return p == nullptr; }
    static bool isEmpty(char const* p) noexcept { return p && *p == '\0'; }
    static bool isNullOrEmpty(char const* p) noexcept { return !p || *p == '\0'; }

    // ---- Trimming ---------------------------------------------------------
    // Whitespace here is TAB, LF, CR and ' '.
    String trim(bool start = true, bool end = true) const;
    String trimStart() const { return trim(true, false); }
    String trimEnd() const { return trim(false, true); }
    // Sets are read as sets of bytes; an empty endSet means startSet for both ends.
    String trimChars(String const& startSet, String const& endSet = String()) const;
    String trimCharsStart(String const& set) const;
    String trimCharsEnd(String const& set) const;
    String removeUtf8Bom() const;

    // ---- Searching (byte positions, -1 when not found) --------------------
    int find(char c, bool ignoreCase = false, unsigned long start = 0) const;
    int find(String const& s, bool ignoreCase = false, unsigned long start = 0) const;
    // start counts back from the end of the text.
    int rfind(char c, bool ignoreCase = false, unsigned long start = 0) const;
    int rfind(String const& s, bool ignoreCase = false, unsigned long start = 0) const;
    bool contains(char c, bool ignoreCase = false) const;
    bool contains(String const& s, bool ignoreCase = false) const;
    bool startsWith(String const& s, bool ignoreCase = false) const;
    bool endsWith(String const& s, bool ignoreCase = false) const;

    // ---- Slicing ----------------------------------------------------------
    // count == (unsigned long)-1 takes the rest of the text.
    String substring(unsigned long start, unsigned long count = static_cast<unsigned long>(-1)) const;
    String left(unsigned long n) const;
    String right(unsigned long n) const;
    // All four give "" when c does not occur.
    String toFirst(char c, bool inclusive = false) const;
    String toLast(char c, bool inclusive = false) const;
    String fromFirst(char c, bool inclusive = false) const;
    String fromLast(char c, bool inclusive = false) const;

    // ---- Replacing and removing -------------------------------------------
    // With repeat, passes run until from no longer occurs, unless to itself
    // contains from (then one pass only).
    String replace(String const& from, String const& to, bool repeat = false, bool ignoreCase = false) const;
    // to == NUL removes the matching bytes.
    String replace(char from, char to, bool repeat = false, bool ignoreCase = false) const;
    String remove(String const& s, bool repeat = false, bool ignoreCase = false) const;
    String remove(char c, bool ignoreCase = false) const;
    String removeFirst(String const& s, bool ignoreCase = false) const;
    String removeLast(String const& s, bool ignoreCase = false) const;
    String removeAny(String const& set, bool ignoreCase = false) const;

    // ---- Simple C identifiers ---------------------------------------------
    static bool isSimpleCID(char const* s);
    bool isSimpleCID() const { return isSimpleCID(buf()); }
    String toSimpleCID(String const& fallback = String()) const;

    // ---- Plurals (word + "s" unless n is 1; floats round halves away from 0)
    static String pluralize(char const* word, signed char n);
    static String pluralize(char const* word, unsigned char n);
    static String pluralize(char const* word, int n);
    static String pluralize(char const* word, unsigned int n);
    static String pluralize(char const* word, long long n);
    static String pluralize(char const* word, unsigned long long n);
    static String pluralize(char const* word, float n);
    static String pluralize(char const* word, double n);
    String pluralize(signed char n) const { return pluralize(buf(), n); }
    String pluralize(unsigned char n) const { return pluralize(buf(), n); }
    String pluralize(int n) const { return pluralize(buf(), n); }
    String pluralize(unsigned int n) const { return pluralize(buf(), n); }
    String pluralize(long long n) const { return pluralize(buf(), n); }
    String pluralize(unsigned long long n) const { return pluralize(buf(), n); }
    String pluralize(float n) const { return pluralize(buf(), n); }
    String pluralize(double n) const { return pluralize(buf(), n); }

    // ---- Title and sentence case (ASCII; camel-case humps become words) ---
    // The flag is kept for callers; it changes nothing.
    String titleCased(bool unused = false) const;
    String sentenceCased(bool unused = false) const;

    // ---- Numbers as text --------------------------------------------------
    // Texts never depend on the user's locale. float prints with 6 and double
    // with 12 decimals, trailing zeros and a bare point removed; integers in
    // decimal, or after "0x" in hexadecimal (signed: "0x-1a", lower case;
    // unsigned: "0xFF", upper case). long and unsigned long are the 64-bit
    // integer types of this platform (int64_t, uint64_t, size_t) and print as
    // long long and unsigned long long do.
    enum Radix { Dec = 0, Hex = 1 };

    explicit String(signed char v);
    explicit String(short v);
    explicit String(int v);
    explicit String(long v);
    explicit String(long long v);
    explicit String(unsigned char v);
    explicit String(unsigned short v);
    explicit String(unsigned int v);
    explicit String(unsigned long v);
    explicit String(unsigned long long v);
    explicit String(float v);
    explicit String(double v);

    String& operator<<(signed char v);
    String& operator<<(short v);
    String& operator<<(int v);
    String& operator<<(long v);
    String& operator<<(long long v);
    String& operator<<(unsigned char v);
    String& operator<<(unsigned short v);
    String& operator<<(unsigned int v);
    String& operator<<(unsigned long v);
    String& operator<<(unsigned long long v);
    String& operator<<(float v);
    String& operator<<(double v);

    // printf-style; "" for a null or empty format and for an encoding error.
    static String format(char const* fmt, ...) __attribute__((format(printf, 1, 2)));
    static String formatv(char const* fmt, va_list args) __attribute__((format(printf, 1, 0)));
    // Durations: clock form "1:2:5" or word form "1h 2m 5s", no leading zeros.
    static String formatSeconds(unsigned long long seconds, bool clock = false);
    static String formatMilliSeconds(unsigned long long milliseconds, bool clock = false);
    static String formatMicroSeconds(unsigned long long microseconds, bool clock = false);
    // Local calendar time "Thu Jan  1 01:00:00 1970"; 0 means now.
    static String formatTime(unsigned long long secondsSinceEpoch = 0);
    static String format(bool v);
    static String format(char c);
    static String format(float v);
    static String format(float v, int decimals);
    static String format(double v);
    static String format(double v, int decimals);
    static String format(signed char v, Radix radix = Dec);
    static String format(short v, Radix radix = Dec);
    static String format(int v, Radix radix = Dec);
    static String format(long v, Radix radix = Dec);
    static String format(long long v, Radix radix = Dec);
    static String format(unsigned char v, Radix radix = Dec);
    static String format(unsigned short v, Radix radix = Dec);
    static String format(unsigned int v, Radix radix = Dec);
    static String format(unsigned long v, Radix radix = Dec);
    static String format(unsigned long long v, Radix radix = Dec);
    // The colour's 32-bit value in hexadecimal ("0xFF00FF00").
    static String format(math::Argb8 c);
    static String format(math::ColorRef c);
    // ---- end of numbers as text -------------------------------------------

    // ---- Numbers from text ------------------------------------------------
    // False for empty text or a byte outside what the type accepts; bool, char
    // and floating-point outputs then keep their value, integer outputs hold 0.
    // bool: "true" "yes" "on" "1" / "false" "no" "off" "0", any ASCII case,
    // whitespace around ignored. Floating point: digits, "+-.", and the
    // letters of "e", "inf" and "nan" only; the longest valid prefix is read.
    // Integers wrap in their type; more digits than the type's largest value
    // has logs "Narrowed ..." and still succeeds.
    static bool parse(String const& text, bool& out);
    static bool parse(String const& text, char& out);
    static bool parse(String const& text, float& out);
    static bool parse(String const& text, double& out);
    static bool parse(String const& text, signed char& out, Radix radix = Dec);
    static bool parse(String const& text, short& out, Radix radix = Dec);
    static bool parse(String const& text, int& out, Radix radix = Dec);
    static bool parse(String const& text, long& out, Radix radix = Dec);
    static bool parse(String const& text, long long& out, Radix radix = Dec);
    static bool parse(String const& text, unsigned char& out, Radix radix = Dec);
    static bool parse(String const& text, unsigned short& out, Radix radix = Dec);
    static bool parse(String const& text, unsigned int& out, Radix radix = Dec);
    static bool parse(String const& text, unsigned long& out, Radix radix = Dec);
    static bool parse(String const& text, unsigned long long& out, Radix radix = Dec);
    // Hexadecimal, with or without "0x".
    static bool parse(String const& text, math::Argb8& out);
    static bool parse(String const& text, math::ColorRef& out);

    // Parse this text into target (integers in decimal); the success flag is
    // dropped, target holds what the parse left in it.
    String const& operator>>(bool& target) const;
    String const& operator>>(char& target) const;
    String const& operator>>(signed char& target) const;
    String const& operator>>(unsigned char& target) const;
    String const& operator>>(short& target) const;
    String const& operator>>(int& target) const;
    String const& operator>>(long& target) const;
    String const& operator>>(long long& target) const;
    String const& operator>>(unsigned short& target) const;
    String const& operator>>(unsigned int& target) const;
    String const& operator>>(unsigned long& target) const;
    String const& operator>>(unsigned long long& target) const;
    String const& operator>>(float& target) const;
    String const& operator>>(double& target) const;
    // ---- end of numbers from text -----------------------------------------

    // ---- Unicode text (core/text/tq_utf.h has Utf16, Utf32 and UnicodeIterator) --
    // Invalid UTF-8 is read byte by byte: each byte that starts no valid
    // sequence counts as one code point and reads as U+FFFD.
    class Utf16;
    class Utf32;
    // Decode NUL-terminated UTF-16 or UTF-32; unpaired surrogates and values
    // past U+10FFFF become U+FFFD. A buffer is read up to a 0 unit or its end.
    explicit String(unsigned short const* utf16);
    explicit String(unsigned int const* utf32);
    explicit String(Utf16 const& utf16);
    explicit String(Utf32 const& utf32);
    unsigned long long ulen() const;
    bool isValidUtf8() const;
    String cleanUtf8() const;
    Utf16 toUtf16() const;
    Utf32 toUtf32() const;
    // Copies the units with their terminating 0 to out when out is not null;
    // returns their number either way.
    unsigned long long toUtf16(unsigned short* out) const;
    unsigned long long toUtf32(unsigned int* out) const;
    // ascii: only the bytes 'a'-'z' / 'A'-'Z' change. Otherwise each code
    // point maps one to one (simple case mapping) and the result is clean UTF-8.
    String toUpper(bool ascii) const;
    String toLower(bool ascii) const;
    String capitalized(bool ascii) const;
    String uncapitalized(bool ascii) const;
    // ascii: the bytes in reverse order; otherwise the code points.
    String reverse(bool ascii) const;
    // ---- end of Unicode text ----------------------------------------------

    // ---- Splitting and natural order (core/text/tq_stringvector.h) -------------
    // Never yields empty runs; an empty text gives one empty element unless
    // skipEmpty; a NUL separator gives one element per byte.
    StringVector split(char separator, bool skipEmpty = false, bool ignoreCase = false) const;
    // A name and its trailing decimal number ('frame0012' -> 'frame', 12);
    // false, with number all ones, when the text ends in no digit.
    bool splitSeq(String& base, unsigned long long& number) const;
    String seqBase() const;
    unsigned long long seqValue() const;
    // -1, 0 or 1: numbered names by their number, a bare name before its
    // numbered forms, everything else ignoring ASCII case.
    int compareNatural(String const& other) const;
    static int compareNatural(char const* a, char const* b);
    // ---- end of splitting and natural order -------------------------------

    // ---- Escapes and comment stripping ------------------------------------
    // '"' and '\' get a '\' in front; unescape undoes it.
    String escape() const;
    String unescape() const;
    // Selected bytes as \xHH: LF, CR, '"' and '\', or with all '"', '\' and
    // every byte outside 0x20-0x7E. The second flag changes nothing.
    String escapeHex(bool all, bool unused) const;
    String unescapeHex() const;
    // Commented JSON to plain JSON: comments outside strings go, line breaks
    // inside strings become \n.
    String stripComments() const;
    // ---- end of escapes and comment stripping -----------------------------

private:
    // The pointer is never null: hide the handle operations that could make
    // it so, and the bool test that would always be true.
    using RefersTo<IRefCounted>::reset;
    using RefersTo<IRefCounted>::operator bool;

    // Adopts a freshly made text object.
    String(impl::String* text, impl::String::Adopt) noexcept : RefersTo<IRefCounted>(text) {}
    // n bytes at p, known to hold no NUL.
    static String fromBytes(char const* p, unsigned long n);
    // Takes ownership of a malloc'ed block of len + 1 bytes, NUL-terminated.
    static String adopt(char* block, unsigned long len);
    // This text followed by the n bytes at p (holding no NUL).
    String joined(char const* p, unsigned long n) const;
    // Bytes [start, end) of this text; shares this text when that is all of it.
    String slice(unsigned long start, unsigned long end) const;

    impl::String* text() const noexcept { return static_cast<impl::String*>(m_ptr); }
};

// ---- Numbers as text: appending a String to an in-memory writer ----------------
// For writers with append(begin, end), such as fmt::memory_buffer.
template <class Writer>
    requires requires(Writer& w, char const* p) { w.append(p, p); }
Writer& operator<<(Writer& writer, String const& text)
{
    writer.append(text.buf(), text.buf() + text.len());
    return writer;
}

} // namespace tq
