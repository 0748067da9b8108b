/*
 * Pins how dotted text becomes a four-part version and back, and how two versions are ordered. The
 * parse cases run through one table, and each part is compared separately so that a failure names
 * the part that differs. The last test fixes the library's own version number, so it has to change
 * together with that number.
 */
#include "core/system/tq_version.h"

#include <gtest/gtest.h>

#include <string>

using tq::String;
using tq::Version;

namespace {

std::string str(String const& s) { return std::string(s.buf(), s.len()); }

struct ParseCase {
    char const* text;
    Version expected;
};

TEST(Version, ParsesDottedText)
{
    // A piece counts as a whole or reads as 0: in "1 2.3" the piece "1 2" is no number, so major
    // becomes 0 and the 3 lands in minor. Pieces after the fourth are ignored.
    ParseCase const cases[] = {
        {"", {0, 0, 0, 0}},
        {"...", {0, 0, 0, 0}},
        {"26.4", {26, 4, 0, 0}},
        {"1.2.3.4.5", {1, 2, 3, 4}},
        {" 1 . 2 . 3 ", {1, 2, 3, 0}},   // pieces are trimmed
        {"1..2", {1, 2, 0, 0}},          // empty pieces are dropped
        {"1. .2", {1, 0, 2, 0}},         // a blank piece is not empty
        {"1.x.3", {1, 0, 3, 0}},
        {"V1.2", {0, 2, 0, 0}},
        {"1 2.3", {0, 3, 0, 0}},
        {"\t7\r\n.8", {7, 8, 0, 0}},
        {"18446744073709551615.1", {18446744073709551615ULL, 1, 0, 0}},
    };
    for (ParseCase const& c : cases) {
        SCOPED_TRACE(c.text);
        Version const v{String(c.text)};
        EXPECT_EQ(v.major, c.expected.major);
        EXPECT_EQ(v.minor, c.expected.minor);
        EXPECT_EQ(v.patch, c.expected.patch);
        EXPECT_EQ(v.build, c.expected.build);
    }
}

TEST(Version, AssigningTextResetsEveryPart)
{
    Version v(1, 2, 3, 4);
    v = String("5");
    // One piece sets major alone; the old 2, 3 and 4 must not survive the assignment.
    EXPECT_EQ(v, Version(5, 0, 0, 0));
    v = "";
    EXPECT_EQ(v, Version(0, 0, 0, 0));
}

TEST(Version, ComparesAllFourPartsInOrder)
{
    Version const a(1, 2, 3, 4);
    Version const b(1, 2, 3, 0);
    EXPECT_TRUE(a > b);
    EXPECT_TRUE(a != b);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a >= b);
    EXPECT_FALSE(a <= b);
    EXPECT_TRUE(b < a);
    EXPECT_EQ(str(a.toString(false)), str(b.toString(false))); // same short text, different versions

    EXPECT_TRUE(Version(2, 0, 0, 0) > Version(1, 999, 999, 999));
    EXPECT_TRUE(Version(0, 0, 0, 1) > Version(0, 0, 0, 0));
    EXPECT_TRUE(Version(1, 0, 9, 0) < Version(1, 1, 0, 0)); // an earlier part decides
    EXPECT_TRUE(Version(3, 1, 4, 1) <= Version(3, 1, 4, 1));
    EXPECT_TRUE(Version(3, 1, 4, 1) >= Version(3, 1, 4, 1));
    EXPECT_FALSE(Version(3, 1, 4, 1) < Version(3, 1, 4, 1));
    // Parts compare as unsigned numbers.
    EXPECT_TRUE(Version(~0ULL, 0, 0, 0) > Version(1, 0, 0, 0));
}

TEST(Version, PrintsDottedText)
{
    Version const v(26, 4, 0, 0);
    EXPECT_EQ(str(v.toString(true)), "26.4.0.0");
    EXPECT_EQ(str(v.toString(false)), "26.4.0");
    EXPECT_EQ(str(Version(1, 20, 300, 4000).toString(false)), "1.20.300"); // build dropped whatever it is
    EXPECT_EQ(str(Version(~0ULL, 0, 0, 7).toString(true)), "18446744073709551615.0.0.7");
    // Printing and parsing round-trip.
    Version const odd(9, 0, 12, 3);
    // Needs the four-part text: the short form "9.0.12" would read back with build 0 instead of 3.
    EXPECT_EQ(Version(odd.toString(true)), odd);
}

TEST(Version, CoreVersion)
{
    EXPECT_EQ(tq::tqCoreVersion(), Version(26, 4, 0, 0));
    EXPECT_EQ(str(tq::tqCoreVersion().toString(true)), "26.4.0.0");
}

} // namespace
