// Booleans, characters, numbers and colours read back from text.

#include "core/system/tq_logging.h"
#include "core/math/tq_math_color.h"
#include "core/text/tq_string.h"

#include <clocale>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <type_traits>

namespace tq {

namespace {

template <class T>
struct IntTraits;
template <> struct IntTraits<signed char> { static constexpr char const* name = "Int8"; };
template <> struct IntTraits<short> { static constexpr char const* name = "Int16"; };
template <> struct IntTraits<int> { static constexpr char const* name = "Int32"; };
template <> struct IntTraits<long> { static constexpr char const* name = "Int64"; };
template <> struct IntTraits<long long> { static constexpr char const* name = "Int64"; };
template <> struct IntTraits<unsigned char> { static constexpr char const* name = "UInt8"; };
template <> struct IntTraits<unsigned short> { static constexpr char const* name = "UInt16"; };
template <> struct IntTraits<unsigned int> { static constexpr char const* name = "UInt32"; };
template <> struct IntTraits<unsigned long> { static constexpr char const* name = "UInt64"; };
template <> struct IntTraits<unsigned long long> { static constexpr char const* name = "UInt64"; };

// The number of digits of the type's largest value in a radix: more digits
// than that in a text cannot fit, whatever the digits are.
template <class T>
constexpr unsigned numCharsFor(unsigned radix)
{
    using U = std::make_unsigned_t<T>;
    U value = static_cast<U>(std::numeric_limits<T>::max());
    unsigned digits = 0;
    do {
        ++digits;
        value /= radix;
    } while (value != 0);
    return digits;
}

bool isSuffixLetter(char c) { return c == 'L' || c == 'U' || c == 'l' || c == 'u'; }

// Wraps in the type: the low bits of the value remain, negation is modular.
template <class T>
T wrapped(unsigned long long value, bool negative)
{
    using U = std::make_unsigned_t<T>;
    U bits = static_cast<U>(value);
    if (negative)
        bits = static_cast<U>(U(0) - bits);
    return static_cast<T>(bits);
}

template <class T>
bool parseIntHex(String const& text, T& out)
{
    out = 0;
    if (text.isEmpty())
        return false;
    char const* p = text.buf();
    unsigned long begin = 0, end = text.len();
    bool const negative = p[0] == '-';
    if (negative)
        ++begin;
    while (end > begin && isSuffixLetter(p[end - 1]))
        --end;
    if (end - begin >= 2 && p[begin] == '0' && (p[begin + 1] == 'x' || p[begin + 1] == 'X'))
        begin += 2;
    if (begin == end)
        return true;

    unsigned long long value = 0;
    for (unsigned long i = begin; i < end; ++i) {
        if (!String::isHexDigit(p[i]))
            return false;
        value = (value << 4) | static_cast<unsigned>(String::toHexDigit(p[i]));
    }
    out = wrapped<T>(value, negative);

    constexpr unsigned limit = numCharsFor<T>(16);
    if (end - begin > limit)
        logWarning("Narrowed %s to %s (%s).", text.buf(), IntTraits<T>::name, String::format(out, String::Hex).buf());
    return true;
}

template <class T>
bool parseIntDec(String const& text, T& out)
{
    out = 0;
    if (text.isEmpty())
        return false;
    char const* p = text.buf();
    unsigned long begin = 0, end = text.len();
    bool const negative = p[0] == '-';
    if (negative)
        ++begin;
    while (end > begin && isSuffixLetter(p[end - 1]))
        --end;

    // Hexadecimal written at the type's full width ("0x7F" for 8 bits) is
    // accepted in decimal mode too.
    if (end - begin == 2 + 2 * sizeof(T) && p[begin] == '0' && (p[begin + 1] == 'x' || p[begin + 1] == 'X')) {
        bool const ok = parseIntHex(String(p + begin + 2, end - begin - 2), out);
        if (negative)
            out = wrapped<T>(static_cast<unsigned long long>(out), true);
        return ok;
    }

    unsigned long long value = 0;
    for (unsigned long i = begin; i < end; ++i) {
        if (!String::isDigit(p[i]))
            return false;
        value = value * 10 + static_cast<unsigned>(p[i] - '0');
    }
    out = wrapped<T>(value, negative);

    constexpr unsigned limit = numCharsFor<T>(10);
    if (end - begin > limit)
        logWarning("Narrowed %s to %s (%s).", text.buf(), IntTraits<T>::name, String(out).buf());
    return true;
}

template <class T>
bool parseInt(String const& text, T& out, String::Radix radix)
{
    return radix == String::Dec ? parseIntDec(text, out) : parseIntHex(text, out);
}

// Read with a "C" locale object of our own, so neither the host's locale nor
// a thread that changes it can alter the result. glibc's strtod rounds
// correctly.
locale_t classicLocale()
{
    static locale_t const locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

bool isFloatByte(char c)
{
    if (String::isDigit(c))
        return true;
    switch (c) {
    case '+': case '-': case '.':
    case 'A': case 'E': case 'F': case 'I': case 'N':
    case 'a': case 'e': case 'f': case 'i': case 'n':
        return true;
    default:
        return false;
    }
}

bool parseDouble(String const& text, double& out)
{
    if (text.isEmpty())
        return false;
    for (unsigned long i = 0; i < text.len(); ++i) {
        if (!isFloatByte(text[i]))
            return false;
    }
    // No end pointer is asked for: the longest valid prefix counts, the rest
    // is ignored, and a text without one reads as 0.
    out = strtod_l(text.buf(), nullptr, classicLocale());
    return true;
}

bool parseFloat(String const& text, float& out)
{
    double value = 0;
    if (!parseDouble(text, value))
        return false;
    out = static_cast<float>(value);
    return true;
}

} // namespace

bool String::parse(String const& text, bool& out)
{
    // Only ASCII letters fold; trimming after folding gives the same text.
    String const folded = text.trim(true, true);
    char word[8];
    unsigned long const n = folded.len();
    if (n == 0 || n >= sizeof word)
        return false;
    for (unsigned long i = 0; i < n; ++i)
        word[i] = toLower(folded[i]);
    word[n] = '\0';
    static char const* const yes[] = {"true", "yes", "on", "1"};
    static char const* const no[] = {"false", "no", "off", "0"};
    for (char const* w : yes) {
        if (compare(word, w) == 0) {
            out = true;
            return true;
        }
    }
    for (char const* w : no) {
        if (compare(word, w) == 0) {
            out = false;
            return true;
        }
    }
    return false;
}

bool String::parse(String const& text, char& out)
{
    if (text.len() != 1)
        return false;
    out = text[0];
    return true;
}

bool String::parse(String const& text, float& out) { return parseFloat(text, out); }
bool String::parse(String const& text, double& out) { return parseDouble(text, out); }

bool String::parse(String const& text, signed char& out, Radix radix) { return parseInt(text, out, radix); }
bool String::parse(String const& text, short& out, Radix radix) { return parseInt(text, out, radix); }
bool String::parse(String const& text, int& out, Radix radix) { return parseInt(text, out, radix); }
bool String::parse(String const& text, long& out, Radix radix) { return parseInt(text, out, radix); }
bool String::parse(String const& text, long long& out, Radix radix) { return parseInt(text, out, radix); }
bool String::parse(String const& text, unsigned char& out, Radix radix) { return parseInt(text, out, radix); }
bool String::parse(String const& text, unsigned short& out, Radix radix) { return parseInt(text, out, radix); }
bool String::parse(String const& text, unsigned int& out, Radix radix) { return parseInt(text, out, radix); }
bool String::parse(String const& text, unsigned long& out, Radix radix) { return parseInt(text, out, radix); }
bool String::parse(String const& text, unsigned long long& out, Radix radix) { return parseInt(text, out, radix); }

bool String::parse(String const& text, math::Argb8& out)
{
    unsigned int value = 0;
    bool const ok = parseIntHex(text, value);
    out.value = value;
    return ok;
}

bool String::parse(String const& text, math::ColorRef& out)
{
    unsigned int value = 0;
    bool const ok = parseIntHex(text, value);
    out.value = value;
    return ok;
}

// ---- Extractions ----------------------------------------------------------------

String const& String::operator>>(bool& target) const { parse(*this, target); return *this; }
String const& String::operator>>(char& target) const { parse(*this, target); return *this; }
String const& String::operator>>(signed char& target) const { parse(*this, target, Dec); return *this; }
String const& String::operator>>(unsigned char& target) const { parse(*this, target, Dec); return *this; }
String const& String::operator>>(short& target) const { parse(*this, target, Dec); return *this; }
String const& String::operator>>(int& target) const { parse(*this, target, Dec); return *this; }
String const& String::operator>>(long& target) const { parse(*this, target, Dec); return *this; }
String const& String::operator>>(long long& target) const { parse(*this, target, Dec); return *this; }
String const& String::operator>>(unsigned short& target) const { parse(*this, target, Dec); return *this; }
String const& String::operator>>(unsigned int& target) const { parse(*this, target, Dec); return *this; }
String const& String::operator>>(unsigned long& target) const { parse(*this, target, Dec); return *this; }
String const& String::operator>>(unsigned long long& target) const { parse(*this, target, Dec); return *this; }
String const& String::operator>>(float& target) const { parse(*this, target); return *this; }
String const& String::operator>>(double& target) const { parse(*this, target); return *this; }

} // namespace tq
