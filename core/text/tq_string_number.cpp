// Numbers, durations and calendar time as text.

#include "core/math/tq_math_color.h"
#include "core/text/tq_string.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <type_traits>

namespace tq {

namespace {

// Fixed-point text with `decimals` digits (clamped to 0..24), then trailing
// zeros and a bare point dropped. fmt never consults the locale, so the text
// is the same whatever locale the host has set.
String formatDouble(double value, int decimals)
{
    // Out-of-range requests are clamped, not rejected: -3 becomes 0 decimals, 30 becomes 24.
    int const n = decimals < 0 ? 0 : decimals > 24 ? 24 : decimals;
    // The sign of a NaN is noise; the text is plain "nan" everywhere.
    if (std::isnan(value))
        return String("nan");

    // The largest double has 309 integer digits; with sign, point and 24 decimals that is 335
    // characters, so every finite value fits.
    char text[512];
    auto const end = fmt::format_to_n(text, sizeof text, "{:.{}f}", value, n);
    std::size_t len = end.size < sizeof text ? end.size : sizeof text;
    if (len == 0)
        return String("0.0");

    char const* point = static_cast<char const*>(std::memchr(text, '.', len));
    // The early exit also protects whole numbers: with 0 decimals, 100 comes out as "100" and must
    // not reach the zero trimming below.
    if (!point)
        return String(text, static_cast<unsigned long>(len)); // no decimals, or inf
    std::size_t const p = static_cast<std::size_t>(point - text);

    // The last decimal goes when a zero stands before it. This is the rule the
    // stored texts of the system were written with (1.000000000001 prints as
    // "1", 2.05 at 2 decimals as "2"); readers and other writers rely on it.
    if (len - p - 1 == static_cast<std::size_t>(n) && len >= 2 && text[len - 2] == '0')
        --len;
    // The loop stops once the point itself is gone, so zeros of the integer part stay: "100.000"
    // has its point at index 3 and ends as "100". A negative zero keeps its sign and gives "-0".
    while (len > p && (text[len - 1] == '0' || text[len - 1] == '.'))
        --len;
    return String(text, static_cast<unsigned long>(len));
}

template <class T>
String formatDecimal(T value)
{
    // The 8- and 16-bit types promote to int here, so a signed char of 65 prints as "65" and not
    // as a letter.
    fmt::format_int const text(value);
    return String(text.data(), static_cast<unsigned long>(text.size()));
}

// Signed hexadecimal: "0x", then the sign, then the lower-case magnitude.
// 8- and 16-bit values are widened with their sign first.
template <class T>
String formatSignedHex(T value)
{
    using Wide = std::conditional_t<(sizeof(T) < 4), int, T>;
    using U = std::make_unsigned_t<Wide>;
    Wide const wide = value;
    // Negating the lowest value in its signed type would overflow, so the subtraction is done
    // unsigned, where it wraps. For a 32-bit minimum, 0 - 0x80000000 is 0x80000000 again, and the
    // text becomes "0x-80000000".
    U const magnitude = wide < 0 ? static_cast<U>(U(0) - static_cast<U>(wide)) : static_cast<U>(wide);
    // The longest result is prefix, sign and 16 digits, 19 characters.
    char text[24] = "0x";
    std::size_t len = 2;
    if (wide < 0)
        text[len++] = '-';
    // format_to writes no terminator; the length comes from the end pointer it returns.
    auto const end = fmt::format_to(text + len, "{:x}", magnitude);
    return String(text, static_cast<unsigned long>(end - text));
}

template <class T>
String formatUnsignedHex(T value)
{
    // Digits are upper case here, unlike the signed form, and are not padded: an unsigned 255
    // gives "0xFF", a signed one "0xff".
    char text[24] = "0x";
    auto const end = fmt::format_to(text + 2, "{:X}", value);
    return String(text, static_cast<unsigned long>(end - text));
}

template <class T>
String formatInteger(T value, String::Radix radix)
{
    // Every radix other than Dec ends up as hexadecimal.
    if (radix == String::Dec)
        return formatDecimal(value);
    if constexpr (std::is_signed_v<T>)
        return formatSignedHex(value);
    else
        return formatUnsignedHex(value);
}

// All duration fields are unsigned decimals without leading zeros.
String printed(char const* fmt, ...) __attribute__((format(printf, 1, 2)));
String printed(char const* fmt, ...)
{
    char text[160];
    va_list args;
    va_start(args, fmt);
    int const n = std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (n <= 0)
        return String();
    // vsnprintf returns the length the full text would have had, so a longer text is cut to the
    // 159 characters actually written.
    return String(text, static_cast<unsigned long>(n < int(sizeof text) ? n : int(sizeof text) - 1));
}

} // namespace

// ---- printf-style ------------------------------------------------------------

String String::format(char const* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    String result = formatv(fmt, args);
    va_end(args);
    return result;
}

// Formats in two passes: the first only measures, the second writes into a block of exactly that
// size. A failed allocation gives an empty String, like a formatting error does.
String String::formatv(char const* fmt, va_list args)
{
    if (isNullOrEmpty(fmt))
        return String();
    // A va_list can be walked only once, so each pass gets its own copy, and the caller still has
    // to end the original.
    va_list measure;
    va_copy(measure, args);
    int const n = std::vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    if (n <= 0)
        return String();

    auto* block = static_cast<char*>(std::malloc(static_cast<std::size_t>(n) + 1));
    if (!block)
        return String();
    va_list write;
    va_copy(write, args);
    std::vsnprintf(block, static_cast<std::size_t>(n) + 1, fmt, write);
    va_end(write);
    block[n] = '\0';
    // A %c of 0 can put a NUL into the text; a String ends at its first NUL.
    if (std::memchr(block, '\0', static_cast<std::size_t>(n))) {
        // With "ab%c" and a 0, n is 3 but the text must be "ab". Building from the bare pointer
        // measures up to the first NUL; the block is not adopted on this path and has to be freed
        // here.
        String result(block);
        std::free(block);
        return result;
    }
    // The block is handed over with its length, so it must not be freed here.
    return adopt(block, static_cast<unsigned long>(n));
}

// ---- Durations and calendar time ---------------------------------------------

String String::formatSeconds(unsigned long long s, bool clock)
{
    // Hours are not carried into days: 90000 seconds are 25 hours.
    unsigned long long const h = s / 3600, m = s / 60 % 60, r = s % 60;
    // Once a larger unit appears, all smaller ones follow, even when zero: 3600 gives "1h 0m 0s",
    // or "1:0:0" as a clock. Clock fields are not padded.
    if (s >= 3600)
        return clock ? printed("%llu:%llu:%llu", h, m, r) : printed("%lluh %llum %llus", h, m, r);
    if (m != 0)
        return clock ? printed("%llu:%llu", m, r) : printed("%llum %llus", m, r);
    if (r != 0)
        return clock ? printed("%llu", r) : printed("%llus", r);
    return String(clock ? "0" : "0s");
}

String String::formatMilliSeconds(unsigned long long t, bool clock)
{
    // 3723004 splits into 1, 2, 3 and 4, so the clock form is "1:2:3:4".
    unsigned long long const h = t / 3600000, m = t / 60000 % 60, s = t / 1000 % 60, r = t % 1000;
    if (t >= 3600000)
        return clock ? printed("%llu:%llu:%llu:%llu", h, m, s, r) : printed("%lluh %llum %llus %llums", h, m, s, r);
    if (m != 0)
        return clock ? printed("%llu:%llu:%llu", m, s, r) : printed("%llum %llus %llums", m, s, r);
    if (s != 0)
        return clock ? printed("%llu:%llu", s, r) : printed("%llus %llums", s, r);
    if (r != 0)
        return clock ? printed("%llu", r) : printed("%llums", r);
    return String(clock ? "0" : "0ms");
}

String String::formatMicroSeconds(unsigned long long t, bool clock)
{
    // Example: 61000002 gives m = 1, s = 1, ms = 0 and r = 2, which the clock form prints as
    // "1:1:0:2".
    unsigned long long const h = t / 3600000000ull, m = t / 60000000 % 60, s = t / 1000000 % 60,
                             ms = t / 1000 % 1000, r = t % 1000;
    if (t >= 3600000000ull)
        return clock ? printed("%llu:%llu:%llu:%llu:%llu", h, m, s, ms, r)
                     : printed("%lluh %llum %llus %llu.%llums", h, m, s, ms, r);
    if (m != 0)
        return clock ? printed("%llu:%llu:%llu:%llu", m, s, ms, r) : printed("%llum %llus %llu.%llums", m, s, ms, r);
    if (s != 0)
        return clock ? printed("%llu:%llu:%llu", s, ms, r) : printed("%llus %llu.%llums", s, ms, r);
    if (ms != 0)
        return clock ? printed("%llu:%llu", ms, r) : printed("%llu.%llums", ms, r);
    if (r != 0)
        return clock ? printed("%llu", r) : printed("%llu\xCE\xBCs", r); // U+03BC micro
    // The hex escape ends before the "s" because that is no hex digit; a following letter from a
    // to f would be read into it.
    return String(clock ? "0" : "0\xCE\xBCs");
}

String String::formatTime(unsigned long long secondsSinceEpoch)
{
    // 0 stands for the current time, so the epoch itself cannot be printed through this method.
    std::time_t const t = secondsSinceEpoch ? static_cast<std::time_t>(secondsSinceEpoch) : std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return String();
    char text[64]; // asctime_r needs 26; a year past 9999 needs a little more
    if (!asctime_r(&local, text))
        return String();
    // asctime_r ends its text with a line break, hence the trim.
    return format("%s", text).trim(true, true);
}

// ---- Scalars -------------------------------------------------------------------

String String::format(bool v) { return String(v); }
String String::format(char c) { return String(c); }
// Six decimals hide the noise of widening a float: 0.1f is about 0.10000000149 as a double, yet
// prints as "0.1".
String String::format(float v) { return formatDouble(v, 6); }
String String::format(float v, int decimals) { return formatDouble(v, decimals); }
// At twelve decimals 0.1 + 0.2 prints as "0.3"; magnitudes well below 1e-12 print as zero.
String String::format(double v) { return formatDouble(v, 12); }
String String::format(double v, int decimals) { return formatDouble(v, decimals); }

// Signed and unsigned char count as numbers here; only plain char is taken as a character.
String String::format(signed char v, Radix radix) { return formatInteger(v, radix); }
String String::format(short v, Radix radix) { return formatInteger(v, radix); }
String String::format(int v, Radix radix) { return formatInteger(v, radix); }
String String::format(long v, Radix radix) { return formatInteger(v, radix); }
String String::format(long long v, Radix radix) { return formatInteger(v, radix); }
String String::format(unsigned char v, Radix radix) { return formatInteger(v, radix); }
String String::format(unsigned short v, Radix radix) { return formatInteger(v, radix); }
String String::format(unsigned int v, Radix radix) { return formatInteger(v, radix); }
String String::format(unsigned long v, Radix radix) { return formatInteger(v, radix); }
String String::format(unsigned long long v, Radix radix) { return formatInteger(v, radix); }

// Leading zeros are dropped, so a value of 0x0000FF00 prints as "0xFF00".
String String::format(math::Argb8 c) { return formatUnsignedHex(static_cast<unsigned int>(c.value)); }
String String::format(math::ColorRef c) { return formatUnsignedHex(static_cast<unsigned int>(c.value)); }

// ---- Constructors and appends ----------------------------------------------------

String::String(signed char v) : String(format(v, Dec)) {}
// These constructors rest on format, whose number helpers build from a pointer and a length.
// Making those helpers use a numeric constructor instead would recurse without end.
String::String(short v) : String(format(v, Dec)) {}
String::String(int v) : String(format(v, Dec)) {}
String::String(long v) : String(format(v, Dec)) {}
String::String(long long v) : String(format(v, Dec)) {}
String::String(unsigned char v) : String(format(v, Dec)) {}
String::String(unsigned short v) : String(format(v, Dec)) {}
String::String(unsigned int v) : String(format(v, Dec)) {}
String::String(unsigned long v) : String(format(v, Dec)) {}
String::String(unsigned long long v) : String(format(v, Dec)) {}
// The one-argument overload applies, so a float gets 6 decimals and a double 12.
String::String(float v) : String(format(v)) {}
String::String(double v) : String(format(v)) {}

// Appends decimal text without a separator: 1 and then 2 add "12". Other radixes need an explicit
// format call.
String& String::operator<<(signed char v) { return *this += String(v); }
String& String::operator<<(short v) { return *this += String(v); }
String& String::operator<<(int v) { return *this += String(v); }
String& String::operator<<(long v) { return *this += String(v); }
String& String::operator<<(long long v) { return *this += String(v); }
String& String::operator<<(unsigned char v) { return *this += String(v); }
String& String::operator<<(unsigned short v) { return *this += String(v); }
String& String::operator<<(unsigned int v) { return *this += String(v); }
String& String::operator<<(unsigned long v) { return *this += String(v); }
String& String::operator<<(unsigned long long v) { return *this += String(v); }
String& String::operator<<(float v) { return *this += String(v); }
String& String::operator<<(double v) { return *this += String(v); }

} // namespace tq
