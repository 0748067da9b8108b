#include "core/text/tq_string.h"
#include "core/system/tq_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

using tq::String;
using tq::sys::Time;

namespace {

std::string str(String const& s) { return std::string(s.buf(), s.len()); }

TEST(Time, DiffMeasuresMicroseconds)
{
    Time const a = Time::now();
    // Time itself is under test here: a known pause must show in the difference.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Time const b;
    uint64_t const d = Time::diff(a, b);
    EXPECT_GE(d, 10000u);
    EXPECT_LT(d, 1000000u); // generous: a loaded machine may oversleep
    EXPECT_NEAR(static_cast<double>(d), static_cast<double>(b.value() - a.value()) / 1000.0, 1.0);
    EXPECT_GE(a.elapsed(), d);
    EXPECT_EQ(Time::diff(a, a), 0u);
}

TEST(Time, CopiesShareTheStamp)
{
    Time const a;
    Time b = a;
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a.value(), b.value());
    // The clock must have moved on for a fresh stamp to be later: time is what is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    b = Time();
    EXPECT_GT(b.value(), a.value());
}

TEST(Time, DurationTexts)
{
    EXPECT_EQ(str(Time::diffToString(0)), "0\xCE\xBCs");
    EXPECT_EQ(str(Time::diffToString(1500)), "1.500ms");
    EXPECT_EQ(str(Time::diffToString(61000000)), "1m 1s 0.0ms");
    Time const a;
    EXPECT_FALSE(Time::diffToSTring(a, Time()).isEmpty());
    EXPECT_FALSE(a.elapsedToString().isEmpty());
}

TEST(Time, FormatLocalAndUtc)
{
    // A zone well away from UTC, fixed at 13 hours ahead with no daylight saving.
    char const* oldTz = std::getenv("TZ");
    std::string const saved = oldTz ? oldTz : "";
    setenv("TZ", "XXX-13", 1);
    tzset();
    Time const t;
    String const local = t.format("%Y-%m-%d %H", true);
    String const utc = t.format("%Y-%m-%d %H", false);
    int localHour = 0, utcHour = 0;
    ASSERT_TRUE(String::parse(local.right(2), localHour));
    ASSERT_TRUE(String::parse(utc.right(2), utcHour));
    EXPECT_EQ((utcHour + 13) % 24, localHour);
    EXPECT_EQ(str(t.format("%Z", true)), "XXX");
    EXPECT_EQ(str(t.format("%Z", false)), "GMT");
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(Time, FormatGrowsAndHandlesEmptyResults)
{
    Time const t;
    EXPECT_TRUE(t.format("", true).isEmpty());
    EXPECT_TRUE(t.format(nullptr, true).isEmpty());
    EXPECT_TRUE(Time::strftime("", false).isEmpty());
    // %p is empty in some locales; the result must still come back (empty or not).
    (void)t.format("%p", true);

    // 40 four-digit years and blanks: 200 bytes, beyond the first buffers.
    std::string fmt;
    for (int i = 0; i < 40; ++i)
        fmt += "%Y ";
    String const longText = t.format(fmt.c_str(), true);
    EXPECT_EQ(longText.len(), 200u);
    EXPECT_EQ(str(longText.left(5)), str(Time::strftime("%Y", true)) + " ");

    std::string const plain(450, 'a');
    EXPECT_EQ(str(t.format(plain.c_str(), false)), plain);
}

TEST(Time, Year)
{
    unsigned int const y = Time::year();
    int fromText = 0;
    ASSERT_TRUE(String::parse(Time::strftime("%Y", true), fromText));
    EXPECT_EQ(static_cast<int>(y), fromText);
    EXPECT_GE(y, 2024u);
}

} // namespace
