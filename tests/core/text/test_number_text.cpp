/*
 * Checks how numbers, colours, durations and times become text through String's format functions,
 * constructors and << operators, and how Strings append to an fmt buffer. The tests mainly convert
 * a value, copy the result into a std::string through str() and compare it with an exact literal,
 * so a change in digits, letter case or separators fails. They share no data, but two depend on
 * the process: the time test uses the local time zone, and the last test runs under another locale
 * and skips itself if there is none.
 */
#include "core/math/tq_math_color.h"
#include "core/text/tq_string.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "test_locale_helper.h"

using tq::String;

namespace {

// Taking len() bytes, rather than stopping at the first NUL, lets a wrong length show up in the
// comparison.
std::string str(String const& s) { return std::string(s.buf(), s.len()); }

TEST(NumberText, FormatDoubleTable)
{
    struct Case {
        double value;
        int decimals; // -100 means the one-argument double form
        char const* expected;
    };
    // At two decimals 0.05 has a 0 before its last digit, so that last digit is dropped, and the
    // zeros and point then left at the end go too, giving "0". 2.25 has a 2 in that place and
    // stays whole. -1e-13 rounds to zero but keeps its sign.
    Case const cases[] = {
        {1.5, -100, "1.5"},
        {100.0, -100, "100"},
        {0.0, -100, "0"},
        {-0.0, -100, "-0"},
        {-1e-13, -100, "-0"},
        {1.000000000001, -100, "1"}, // a zero before the last decimal drops it
        {1.25, -100, "1.25"},
        {-2.5, -100, "-2.5"},
        {1e15, -100, "1000000000000000"},
        {0.05, 2, "0"},
        {2.05, 2, "2"},
        {2.25, 2, "2.25"},
        {1.5, -3, "2"},     // negative counts behave as 0 decimals
        {2.5, 0, "2"},      // fixed-point rounding, ties to even as printf does
        {1.5, 1, "1.5"},    // with one decimal the point precedes the last digit
        {1.05, 1, "1.1"},   // 1.05 is slightly above the tie in binary
        {100.0, 2, "100"},  // trailing zeros and point go, integer digits stay
        {10.0, 0, "10"},
        {0.1, 40, "0.100000000000000005551115"}, // 40 decimals behave as 24
        {std::numeric_limits<double>::infinity(), -100, "inf"},
        {-std::numeric_limits<double>::infinity(), 3, "-inf"},
        {std::nan(""), -100, "nan"},
        {-std::nan(""), 5, "nan"},
    };
    for (Case const& c : cases) {
        // -100 just picks the overload and is not passed on, while the -3 in the table does reach
        // the two-argument form.
        String const s = c.decimals == -100 ? String::format(c.value) : String::format(c.value, c.decimals);
        EXPECT_EQ(str(s), c.expected) << "value " << c.value << " decimals " << c.decimals;
    }
}

TEST(NumberText, FloatUsesSixDecimals)
{
    EXPECT_EQ(str(String::format(1.0f)), "1");
    EXPECT_EQ(str(String::format(0.1f)), "0.1");
    EXPECT_EQ(str(String::format(0.3f)), "0.3");
    EXPECT_EQ(str(String::format(3.14159274f)), "3.141593");
    // At six decimals this rounds to 0.000000, and the trailing zeros and point go.
    EXPECT_EQ(str(String::format(1e-7f)), "0");
    EXPECT_EQ(str(String::format(2.5f, 3)), "2.5");
    EXPECT_EQ(str(String(0.25f)), "0.25");
    EXPECT_EQ(str(String(0.1)), "0.1");
}

TEST(NumberText, IntegersDecimalAndHex)
{
    // Signed values put the minus after the prefix and write the magnitude in lower case, so -26
    // is 0x-1a. Unsigned values use upper case, so 255 and 255u differ in their text.
    EXPECT_EQ(str(String::format(-26, String::Hex)), "0x-1a");
    EXPECT_EQ(str(String::format(255, String::Hex)), "0xff");
    EXPECT_EQ(str(String::format(0, String::Hex)), "0x0");
    EXPECT_EQ(str(String::format(static_cast<signed char>(-128), String::Hex)), "0x-80");
    EXPECT_EQ(str(String::format(static_cast<short>(-1), String::Hex)), "0x-1");
    // The magnitude 2147483648 does not fit in an int, so negating the value in its own type would
    // overflow. LLONG_MIN has the same problem in long long.
    EXPECT_EQ(str(String::format(INT_MIN, String::Hex)), "0x-80000000");
    EXPECT_EQ(str(String::format(LLONG_MIN, String::Hex)), "0x-8000000000000000");
    EXPECT_EQ(str(String::format(255u, String::Hex)), "0xFF");
    EXPECT_EQ(str(String::format(4096u, String::Hex)), "0x1000");
    EXPECT_EQ(str(String::format(static_cast<unsigned char>(0), String::Hex)), "0x0");
    EXPECT_EQ(str(String::format(ULLONG_MAX, String::Hex)), "0xFFFFFFFFFFFFFFFF");
    // Any non-zero radix reads as hexadecimal.
    EXPECT_EQ(str(String::format(10u, static_cast<String::Radix>(7))), "0xA");

    EXPECT_EQ(str(String::format(-26)), "-26");
    EXPECT_EQ(str(String::format(LLONG_MIN)), "-9223372036854775808");
    EXPECT_EQ(str(String::format(ULLONG_MAX)), "18446744073709551615");
    EXPECT_EQ(str(String::format(static_cast<unsigned char>(200))), "200");

    // The platform's 64-bit types print like long long and unsigned long long.
    EXPECT_EQ(str(String(int64_t(-5))), "-5");
    EXPECT_EQ(str(String(uint64_t(5))), "5");
    EXPECT_EQ(str(String::format(std::size_t(255), String::Hex)), "0xFF");
    EXPECT_EQ(str(String::format(int64_t(-255), String::Hex)), "0x-ff");
}

TEST(NumberText, ConstructorsAndAppends)
{
    // char is a character, signed char a number.
    EXPECT_EQ(str(String('A')), "A");
    // 65 is the code of 'A', so treating this type as a character would give "A" instead.
    EXPECT_EQ(str(String(static_cast<signed char>(65))), "65");
    EXPECT_EQ(str(String(static_cast<unsigned char>(65))), "65");
    EXPECT_EQ(str(String(static_cast<short>(-7))), "-7");
    EXPECT_EQ(str(String(123456789012345ll)), "123456789012345");
    EXPECT_EQ(str(String(42u)), "42");

    String s;
    // The chain relies on << returning the String. The char appends as itself and the bool as a
    // word, not as numbers.
    s << "n=" << 5 << ' ' << true;
    EXPECT_EQ(str(s), "n=5 true");

    String t;
    t << 1.5 << '|' << 0.25f << '|' << static_cast<signed char>(-1) << '|' << 7ull << '|' << static_cast<unsigned short>(9);
    EXPECT_EQ(str(t), "1.5|0.25|-1|7|9");

    EXPECT_EQ(str(String::format(true)), "true");
    EXPECT_EQ(str(String::format('x')), "x");
    EXPECT_TRUE(String::format('\0').isEmpty());
}

TEST(NumberText, Colours)
{
    EXPECT_EQ(str(String::format(tq::math::Argb8{0xFF00FF00u})), "0xFF00FF00");
    // Leading zero digits are not written, so 0x00ABCD comes out with four digits.
    EXPECT_EQ(str(String::format(tq::math::ColorRef{0x00ABCDu})), "0xABCD");
}

TEST(NumberText, Printf)
{
    EXPECT_EQ(str(String::format("%d-%s-%.2f", 3, "x", 0.5)), "3-x-0.50");
    EXPECT_TRUE(String::format(nullptr).isEmpty());
    char const* empty = "";
    EXPECT_TRUE(String::format(empty).isEmpty());
    EXPECT_TRUE(String::format("%s", "").isEmpty());
    // A formatted NUL ends the text.
    EXPECT_EQ(str(String::format("ab%ccd", 0)), "ab");
    // 5000 letters plus the two angle brackets make 5002, so long output has to arrive whole and
    // not be cut at some smaller buffer size.
    std::string const big(5000, 'q');
    EXPECT_EQ(String::format("<%s>", big.c_str()).len(), 5002u);
}

TEST(NumberText, DurationsSeconds)
{
    struct Case {
        unsigned long long s;
        char const* clock;
        char const* words;
    };
    // Units above the largest non-zero one are left out, those below it stay even at zero, and no
    // field is padded: 60 s is "1:0". 3725 is 1 * 3600 + 2 * 60 + 5, hence 1:2:5.
    Case const cases[] = {
        {0, "0", "0s"},
        {5, "5", "5s"},
        {60, "1:0", "1m 0s"},
        {3600, "1:0:0", "1h 0m 0s"},
        {3725, "1:2:5", "1h 2m 5s"},
        {100 * 3600 + 1, "100:0:1", "100h 0m 1s"}, // hours are not reduced modulo 24
    };
    for (Case const& c : cases) {
        EXPECT_EQ(str(String::formatSeconds(c.s, true)), c.clock) << c.s;
        EXPECT_EQ(str(String::formatSeconds(c.s, false)), c.words) << c.s;
    }
}

TEST(NumberText, DurationsMilliAndMicro)
{
    EXPECT_EQ(str(String::formatMilliSeconds(61005, false)), "1m 1s 5ms");
    EXPECT_EQ(str(String::formatMilliSeconds(61005, true)), "1:1:5");
    EXPECT_EQ(str(String::formatMilliSeconds(0, false)), "0ms");
    EXPECT_EQ(str(String::formatMilliSeconds(0, true)), "0");
    EXPECT_EQ(str(String::formatMilliSeconds(999, false)), "999ms");
    EXPECT_EQ(str(String::formatMilliSeconds(1000, false)), "1s 0ms");
    EXPECT_EQ(str(String::formatMilliSeconds(3600000 + 2, true)), "1:0:0:2");

    EXPECT_EQ(str(String::formatMicroSeconds(1005, false)), "1.5ms"); // the remainder is not padded
    // CE BC is the UTF-8 form of the Greek letter mu. The s after it is no hex digit, so the
    // escape ends there.
    EXPECT_EQ(str(String::formatMicroSeconds(999, false)), "999\xCE\xBCs");
    EXPECT_EQ(str(String::formatMicroSeconds(0, false)), "0\xCE\xBCs");
    EXPECT_EQ(str(String::formatMicroSeconds(0, true)), "0");
    // The point separates two counts and is no decimal point: 1500 is 1 ms and 500 µs, while 1005
    // is 1 ms and 5 µs.
    EXPECT_EQ(str(String::formatMicroSeconds(1500, false)), "1.500ms");
    EXPECT_EQ(str(String::formatMicroSeconds(61000000, false)), "1m 1s 0.0ms");
    EXPECT_EQ(str(String::formatMicroSeconds(61000000, true)), "1:1:0:0");
    EXPECT_EQ(str(String::formatMicroSeconds(3600000000ull + 1, false)), "1h 0m 0s 0.1ms");
    EXPECT_EQ(str(String::formatMicroSeconds(2001, true)), "2:1");
}

TEST(NumberText, FormatTimeIsAsctimeInLocalTime)
{
    time_t const t = 1700000000; // a fixed moment
    std::tm local{};
    // The expected text is computed at run time because it depends on the machine's time zone.
    ASSERT_TRUE(localtime_r(&t, &local));
    char expected[64];
    ASSERT_TRUE(asctime_r(&local, expected));
    std::string e(expected);
    // asctime_r ends its text with a newline, which formatTime is expected to leave off.
    while (!e.empty() && (e.back() == '\n' || e.back() == ' '))
        e.pop_back();
    EXPECT_EQ(str(String::formatTime(1700000000ull)), e);

    // For 0 just the shape is checked: asctime's layout has 24 characters before the newline when
    // the year has four digits.
    String const now = String::formatTime(0);
    EXPECT_EQ(now.len(), 24u);
    EXPECT_NE(now[now.len() - 1], '\n');
}

TEST(NumberText, WriterAppendsText)
{
    fmt::memory_buffer out;
    out << String("ab") << String() << String("c");
    // The buffer is not NUL-terminated, so its size has to be passed along.
    EXPECT_EQ(std::string(out.data(), out.size()), "abc");
}

TEST(NumberText, TextDoesNotFollowTheLocale)
{
    tq::test::ScopedCommaLocale comma;
    // Without a comma locale the checks below would pass and prove nothing, so the test reports a
    // skip.
    if (!comma.active())
        GTEST_SKIP() << "no comma-decimal locale available";
    EXPECT_EQ(str(String::format(1.5)), "1.5");
    EXPECT_EQ(str(String::format(1234.25f)), "1234.25");
    EXPECT_EQ(str(String(2.75)), "2.75");
    // Digit grouping belongs to the locale too, so a plain integer is checked as well.
    EXPECT_EQ(str(String::format(1000000)), "1000000");
}

} // namespace
