/*
 * Pins which texts String::parse accepts for booleans, characters, floating-point numbers,
 * integers and colours, and what the output holds after a refusal. A fixture subscribes to the log
 * for the length of each test, so the tests can also check when an integer parser warns about
 * narrowing. That warning follows from the number of digits and not from the value, which is why
 * several cases wrap silently. The final tests read back texts the library wrote itself and repeat
 * some parses under a locale with a decimal comma.
 */
#include "core/system/tq_logging.h"
#include "core/math/tq_math_color.h"
#include "core/text/tq_string.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "test_locale_helper.h"

using tq::String;

namespace {

// Collects what the parsers log; the log is flushed so messages reach it.
class NumberParse : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture's address serves both as the context handed back to collect() and as the key
        // that TearDown() uses to unsubscribe.
        tq::subscribeLog(this, &NumberParse::collect);
        tq::flushStartupMessages();
    }

    // Must run before the fixture is destroyed, since the log would otherwise go on calling
    // collect() with a dangling context.
    void TearDown() override { tq::unsubscribeLog(this); }

    // Hands over the warnings gathered since the previous call and leaves the list empty, so a
    // second call in a row shows that nothing more was logged.
    std::vector<std::string> takeWarnings()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> result;
        result.swap(m_warnings);
        // Identical consecutive messages are filtered by the log; forget the
        // last one so the next case can produce the same text again.
        tq::logNewLine();
        return result;
    }

private:
    // Static because the log calls it as a plain function; the fixture comes back through context.
    // Other message types are dropped so that they cannot upset the checks for an empty list.
    static void collect(void* context, tq::LogType type, char const* text)
    {
        auto* self = static_cast<NumberParse*>(context);
        if (type != tq::LogType::Warning)
            return;
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_warnings.emplace_back(text);
    }

    // Guards m_warnings, which collect() fills from within the log's callback and takeWarnings()
    // empties.
    std::mutex m_mutex;
    std::vector<std::string> m_warnings;
};

TEST_F(NumberParse, Booleans)
{
    struct Case {
        char const* text;
        bool ok;
        bool value;
    };
    Case const cases[] = {
        {" yes ", true, true}, {"Yes", true, true}, {"TRUE", true, true}, {"on", true, true}, {"1", true, true},
        {"\tfalse\n", true, false}, {"No", true, false}, {"oFF", true, false}, {"0", true, false},
        {"y", false, false}, {"", false, false}, {"truee", false, false}, {"2", false, false}, {"yes no", false, false},
    };
    for (Case const& c : cases) {
        // Both starting values are needed: if a refused text wrongly set the output to false, a
        // start at false alone would not show it.
        for (bool const initial : {false, true}) {
            bool out = initial;
            EXPECT_EQ(String::parse(String(c.text), out), c.ok) << c.text;
            EXPECT_EQ(out, c.ok ? c.value : initial) << c.text; // refused texts leave the output alone
        }
    }
}

TEST_F(NumberParse, Characters)
{
    char c = 'q';
    EXPECT_TRUE(String::parse(String("x"), c));
    EXPECT_EQ(c, 'x');
    // Exactly one character is required. Neither two nor none may disturb the 'x' already read.
    EXPECT_FALSE(String::parse(String("xy"), c));
    EXPECT_FALSE(String::parse(String(), c));
    EXPECT_EQ(c, 'x');
}

TEST_F(NumberParse, FloatingPoint)
{
    struct Case {
        char const* text;
        bool ok;
        double value;
    };
    double const inf = std::numeric_limits<double>::infinity();
    // Refusal depends on the bytes present, not on whether they form a number: "e" passes and
    // reads as 0, while "1.5abc" is refused although it begins with a valid number.
    Case const cases[] = {
        {"1.5", true, 1.5},
        {"1.5.3", true, 1.5},   // the rest after the valid prefix is ignored
        {"-inf", true, -inf},
        {"INF", true, inf},
        {"e", true, 0.0},       // no valid prefix reads as 0
        {"+2.5e-3", true, 2.5e-3},
        {"1e400", true, inf},
        {"0.1", true, 0.1},
        {"", false, 0},
        {" 1.5", false, 0},     // nothing is trimmed
        {"1,5", false, 0},
        {"1.5abc", false, 0},
        {"0x10", false, 0},
        {"infinity", false, 0}, // 't' and 'y' are outside the accepted bytes
    };
    for (Case const& c : cases) {
        // Starting at 7 shows that a refused text leaves the output alone, unlike the integer
        // parsers, which set it to 0.
        double d = 7.0;
        EXPECT_EQ(String::parse(String(c.text), d), c.ok) << c.text;
        EXPECT_EQ(d, c.ok ? c.value : 7.0) << c.text;
        float f = 7.0f;
        EXPECT_EQ(String::parse(String(c.text), f), c.ok) << c.text;
        EXPECT_EQ(f, c.ok ? static_cast<float>(c.value) : 7.0f) << c.text;
    }
    double d = 0;
    EXPECT_TRUE(String::parse(String("nan"), d));
    EXPECT_TRUE(std::isnan(d));
    // Correctly rounded: the shortest text of a double reads back exactly.
    EXPECT_TRUE(String::parse(String("2.2250738585072014e-308"), d));
    EXPECT_EQ(d, std::numeric_limits<double>::min());
    EXPECT_TRUE(String::parse(String("0.30000000000000004"), d));
    EXPECT_EQ(d, 0.1 + 0.2);
    EXPECT_TRUE(takeWarnings().empty());
}

TEST_F(NumberParse, DecimalIntegers)
{
    unsigned long long u = 1;
    // A trailing suffix of the letters u and l is skipped, here and in "42Lu" below.
    EXPECT_TRUE(String::parse(String("123ull"), u));
    EXPECT_EQ(u, 123u);

    int i = 9;
    EXPECT_FALSE(String::parse(String("+5"), i));
    EXPECT_EQ(i, 0); // integer parsers leave 0 when they refuse
    // The 9 is put back before each of these calls, so that a 0 afterwards must have been written
    // by the parser. A lone minus sign is accepted as 0, whereas empty text is refused.
    i = 9;
    EXPECT_TRUE(String::parse(String("-"), i));
    EXPECT_EQ(i, 0);
    i = 9;
    EXPECT_FALSE(String::parse(String(), i));
    EXPECT_EQ(i, 0);
    EXPECT_FALSE(String::parse(String("12a"), i));
    EXPECT_FALSE(String::parse(String(" 12"), i));
    EXPECT_TRUE(String::parse(String("-2147483648"), i));
    EXPECT_EQ(i, INT32_MIN);
    EXPECT_TRUE(String::parse(String("42Lu"), i));
    EXPECT_EQ(i, 42);

    long long ll = 0;
    EXPECT_TRUE(String::parse(String("-9223372036854775808"), ll));
    EXPECT_EQ(ll, std::numeric_limits<long long>::min());

    // Extraction uses the decimal parser.
    int e = 0;
    String("12") >> e;
    EXPECT_EQ(e, 12);
    double d = 0;
    bool b = false;
    String("2.5") >> d;
    String("on") >> b;
    EXPECT_EQ(d, 2.5);
    EXPECT_TRUE(b);
    EXPECT_TRUE(takeWarnings().empty());
}

// Without String::Hex, a text starting with 0x is taken as hexadecimal only at the full width of
// the target: 2 digits for 8 bits, 4 for 16, 8 for 32 and 16 for 64. A minus sign in front does
// not count towards that width.
TEST_F(NumberParse, FullWidthHexInDecimalMode)
{
    signed char s8 = 0;
    EXPECT_TRUE(String::parse(String("0x7F"), s8));
    EXPECT_EQ(s8, 127);
    EXPECT_TRUE(String::parse(String("-0x7F"), s8));
    EXPECT_EQ(s8, -127);
    EXPECT_TRUE(String::parse(String("0XFF"), s8)); // wraps to -1, within the hex digit limit
    EXPECT_EQ(s8, -1);

    int i = 5;
    EXPECT_FALSE(String::parse(String("0xFF"), i)); // length 4, not 10, and not all digits
    EXPECT_EQ(i, 0);
    EXPECT_TRUE(String::parse(String("0x7fffffff"), i));
    EXPECT_EQ(i, INT32_MAX);
    unsigned short u16 = 0;
    EXPECT_TRUE(String::parse(String("0xBEEF"), u16));
    EXPECT_EQ(u16, 0xBEEF);
    long long ll = 0;
    EXPECT_TRUE(String::parse(String("0x0000000000000010"), ll));
    EXPECT_EQ(ll, 16);
    EXPECT_FALSE(String::parse(String("0x00G0"), s8));
    EXPECT_TRUE(takeWarnings().empty());
}

// Values are reduced to the width of the target, and a warning appears only when the text has more
// digits than the type's limit. For Int8 that limit is 3: "1000" leaves 232 after removing 3 *
// 256, which reads as -24 and warns, while "200" becomes -56 without a word.
TEST_F(NumberParse, NarrowingWrapsAndWarns)
{
    signed char s8 = 0;
    EXPECT_TRUE(String::parse(String("1000"), s8));
    EXPECT_EQ(s8, -24);
    EXPECT_EQ(takeWarnings(), std::vector<std::string>{"Narrowed 1000 to Int8 (-24)."});

    EXPECT_TRUE(String::parse(String("200"), s8)); // within the digit limit: wraps silently
    EXPECT_EQ(s8, -56);
    unsigned char u8 = 0;
    EXPECT_TRUE(String::parse(String("300"), u8));
    // 300 - 256 = 44, again silent because three digits are within the limit.
    EXPECT_EQ(u8, 44);
    EXPECT_TRUE(takeWarnings().empty());

    // Leading zeros count as digits.
    EXPECT_TRUE(String::parse(String("0001"), s8));
    EXPECT_EQ(s8, 1);
    EXPECT_EQ(takeWarnings(), std::vector<std::string>{"Narrowed 0001 to Int8 (1)."});

    unsigned long long u64 = 0;
    EXPECT_TRUE(String::parse(String("18446744073709551616"), u64)); // 2^64, 20 digits: no warning
    EXPECT_EQ(u64, 0u);
    EXPECT_TRUE(takeWarnings().empty());
    EXPECT_TRUE(String::parse(String("-123456789012345678901"), u64));
    // The text has 21 digits, one more than the 20 that passed silently above.
    EXPECT_EQ(takeWarnings().size(), 1u);

    short s16 = 0;
    EXPECT_TRUE(String::parse(String("-100000"), s16));
    EXPECT_EQ(s16, static_cast<short>(-100000));
    // Adding 2 * 65536 to -100000 gives 31072, the wrapped value that the message prints.
    EXPECT_EQ(takeWarnings(), std::vector<std::string>{"Narrowed -100000 to Int16 (31072)."});
}

TEST_F(NumberParse, HexadecimalMode)
{
    unsigned short u16 = 0;
    // In this mode the 0x prefix is optional and fewer digits than the full width are fine, unlike
    // hexadecimal text in decimal mode.
    EXPECT_TRUE(String::parse(String("ABC"), u16, String::Hex));
    EXPECT_EQ(u16, 0xABC);
    unsigned char u8 = 0;
    EXPECT_TRUE(String::parse(String("7"), u8, String::Hex));
    EXPECT_EQ(u8, 7);
    EXPECT_TRUE(takeWarnings().empty());

    EXPECT_TRUE(String::parse(String("0x1FF"), u8, String::Hex));
    // Three digits exceed the two allowed for 8 bits, so the low byte 0xFF is kept and the call
    // still succeeds, with a warning.
    EXPECT_EQ(u8, 0xFF);
    EXPECT_EQ(takeWarnings(), std::vector<std::string>{"Narrowed 0x1FF to UInt8 (0xFF)."});

    int i = 3;
    // A bare prefix counts as 0 and is accepted, but a wrong digit after it is refused.
    EXPECT_TRUE(String::parse(String("0x"), i, String::Hex));
    EXPECT_EQ(i, 0);
    i = 3;
    EXPECT_FALSE(String::parse(String("0xG1"), i, String::Hex));
    EXPECT_EQ(i, 0);
    EXPECT_FALSE(String::parse(String(), i, String::Hex));
    EXPECT_TRUE(String::parse(String("-1a"), i, String::Hex));
    EXPECT_EQ(i, -26);
    // The radix value 2 must read this text as hexadecimal too, with the suffix skipped: 0xff is
    // 255.
    EXPECT_TRUE(String::parse(String("0xffU"), i, static_cast<String::Radix>(2)));
    EXPECT_EQ(i, 255);

    signed char s8 = 0;
    EXPECT_TRUE(String::parse(String("-180"), s8, String::Hex));
    EXPECT_EQ(s8, -128); // 0x180 keeps its low byte 0x80, negated stays 0x80
    // The message places the sign after the prefix, the same order that String::format uses for
    // negative hexadecimal numbers.
    EXPECT_EQ(takeWarnings(), std::vector<std::string>{"Narrowed -180 to Int8 (0x-80)."});
    EXPECT_TRUE(takeWarnings().empty());
}

TEST_F(NumberParse, DigitLimitsPerRadixAreIndependent)
{
    signed char s8 = 0;
    EXPECT_TRUE(String::parse(String("7F"), s8, String::Hex));
    EXPECT_TRUE(String::parse(String("100"), s8)); // 3 decimal digits are allowed, 2 hex digits are not
    EXPECT_EQ(s8, 100);
    EXPECT_TRUE(takeWarnings().empty());
    // The text that just passed silently now warns: read as hexadecimal, its three digits exceed
    // the limit of two.
    EXPECT_TRUE(String::parse(String("100"), s8, String::Hex));
    EXPECT_EQ(takeWarnings().size(), 1u);
}

TEST_F(NumberParse, Colours)
{
    tq::math::Argb8 argb{1};
    // Colours are read as hexadecimal without asking for that radix, with the 0x prefix here and
    // without it below.
    EXPECT_TRUE(String::parse(String("0xFF00FF00"), argb));
    EXPECT_EQ(argb.value, 0xFF00FF00u);
    tq::math::ColorRef ref{1};
    EXPECT_TRUE(String::parse(String("abcdef"), ref));
    EXPECT_EQ(ref.value, 0xABCDEFu);
    EXPECT_FALSE(String::parse(String("#abcdef"), ref));
    // A refused colour is set to 0, as with the integers; the 0xABCDEF read before does not
    // survive.
    EXPECT_EQ(ref.value, 0u);

    // Written and read back.
    tq::math::Argb8 back{0};
    EXPECT_TRUE(String::parse(String::format(tq::math::Argb8{0x80FF0010u}), back));
    EXPECT_EQ(back.value, 0x80FF0010u);
}

TEST_F(NumberParse, RoundTripsTheWrittenTexts)
{
    for (int v : {0, 1, -1, 127, -128, 65535, INT32_MIN, INT32_MAX}) {
        int back = 0;
        EXPECT_TRUE(String::parse(String(v), back));
        EXPECT_EQ(back, v);
        // Negative values skip the hexadecimal round trip, because their written form is one the
        // parser refuses, as the case after the loop shows.
        if (v >= 0) {
            EXPECT_TRUE(String::parse(String::format(v, String::Hex), back, String::Hex));
            EXPECT_EQ(back, v);
        }
    }
    // The signed hexadecimal text puts its sign after the prefix ("0x-1a");
    // the reader takes the sign only in front ("-0x1a").
    int back = 0;
    EXPECT_FALSE(String::parse(String::format(-26, String::Hex), back, String::Hex));
    EXPECT_TRUE(String::parse(String("-0x1a"), back, String::Hex));
    EXPECT_EQ(back, -26);
    for (double v : {0.5, -2.25, 1234.5678, 1e-5}) {
        double back = 0;
        EXPECT_TRUE(String::parse(String(v), back));
        // This comparison allows a difference of up to four units in the last place, so it does
        // not demand that the written text restores the exact bits.
        EXPECT_DOUBLE_EQ(back, v);
    }
}

TEST_F(NumberParse, ParsingDoesNotFollowTheLocale)
{
    // Has to be created before the first parse. Its destructor restores the previous locale at the
    // end of the scope, on the early exit through the skip as well.
    tq::test::ScopedCommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no comma-decimal locale available";
    double d = 0;
    EXPECT_TRUE(String::parse(String("1.5"), d));
    EXPECT_EQ(d, 1.5);
    float f = 0;
    EXPECT_TRUE(String::parse(String("-0.25"), f));
    EXPECT_EQ(f, -0.25f);
    // The comma is the locale's own decimal separator at this point and must still be refused,
    // which leaves d at 1.5.
    EXPECT_FALSE(String::parse(String("1,5"), d));
    EXPECT_EQ(d, 1.5);
}

} // namespace
