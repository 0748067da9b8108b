/*
 * Checks how String and UnicodeIterator handle Unicode text: decoding and repairing UTF-8,
 * converting to and from UTF-16 and UTF-32, case mapping and reversal. Tables pair an input with
 * its exact expected bytes, and a loop runs the String operations over them. Malformed input is
 * central: a bad byte or unpaired surrogate is expected to come out as U+FFFD, apart from the
 * byte-wise modes and the UTF-32 surrogate case, which pass such values on. The tests share only
 * the constant strings and the byte helper, so they can run in any order.
 */
#include "core/text/tq_string.h"
#include "core/text/tq_utf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tq::String;

namespace {

// Copies by length rather than up to a zero byte, so a stray terminator counted into the String's
// length would show up as a mismatch.
std::string bytes(String const& s)
{
    return std::string(s.buf(), s.len());
}

// "é" U+00E9, "É" U+00C9, U+1F600 (grinning face), U+FFFD.
char const* const kE = "\xC3\xA9";
char const* const kEUpper = "\xC3\x89";
char const* const kSmile = "\xF0\x9F\x98\x80";
char const* const kFffd = "\xEF\xBF\xBD";

} // namespace

TEST(Unicode, CountValidateClean)
{
    struct Case {
        std::string text;
        // Code points, with each undecodable byte counting as one: C3 28 gives 2, the lone C3 plus
        // "(".
        unsigned long long ulen;
        bool valid;
        std::string clean;
    };
    std::string const fffd = kFffd;
    Case const cases[] = {
        {"", 0, true, ""},
        {"abc", 3, true, "abc"},
        {std::string("a") + kE, 2, true, std::string("a") + kE},
        {"\xC3", 1, false, fffd},
        {"\xC3\x28", 2, false, fffd + "("},
        {kSmile, 1, true, kSmile},
        {"\xED\xA0\x80", 3, false, fffd + fffd + fffd},       // encoded surrogate
        {"\xC0\xAF", 2, false, fffd + fffd},                   // overlong '/'
        {"\xF4\x90\x80\x80", 4, false, fffd + fffd + fffd + fffd}, // past U+10FFFF
        {"a\xFF" "b", 3, false, "a" + fffd + "b"},
        {std::string(kSmile, 3), 3, false, fffd + fffd + fffd}, // cut short
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        String const s(c.text.c_str());
        EXPECT_EQ(s.ulen(), c.ulen);
        EXPECT_EQ(s.isValidUtf8(), c.valid);
        EXPECT_EQ(bytes(s.cleanUtf8()), c.clean);
        // Cleaning has to yield valid text even where the input was not.
        EXPECT_TRUE(s.cleanUtf8().isValidUtf8());
    }
}

TEST(Unicode, IteratorFields)
{
    // The String argument is a temporary destroyed before the first next(), so the iterator must
    // keep the text alive itself.
    tq::UnicodeIterator it(String((std::string("a") + kSmile + "\xC3").c_str()));

    ASSERT_TRUE(it.next());
    EXPECT_EQ(it.codePoint, 0x61u);
    EXPECT_STREQ(it.utf8, "a");
    EXPECT_EQ(it.utf16[0], 0x61);
    EXPECT_EQ(it.utf16[1], 0);
    // The position is the byte offset just past the current code point: 1 after "a", 5 after the
    // four-byte emoji, 6 after the lone lead byte.
    EXPECT_EQ(it.position, 1u);

    ASSERT_TRUE(it.next());
    EXPECT_EQ(it.codePoint, 0x1F600u);
    EXPECT_STREQ(it.utf8, kSmile);
    // 0x1F600 - 0x10000 = 0xF600; its upper ten bits 0x3D give 0xD83D, its lower ten bits 0x200
    // give 0xDE00.
    EXPECT_EQ(it.utf16[0], 0xD83D);
    EXPECT_EQ(it.utf16[1], 0xDE00);
    EXPECT_EQ(it.utf16[2], 0);
    EXPECT_EQ(it.position, 5u);

    ASSERT_TRUE(it.next()); // the lone lead byte
    EXPECT_EQ(it.codePoint, 0xFFFDu);
    EXPECT_STREQ(it.utf8, kFffd);
    EXPECT_EQ(it.position, 6u);

    EXPECT_FALSE(it.next());
    // Reaching the end also clears the fields, so the last code point does not linger.
    EXPECT_EQ(it.codePoint, 0u);
    EXPECT_STREQ(it.utf8, "");
    EXPECT_EQ(it.utf16[0], 0);

    // Braces are needed here: with parentheses the line would declare a function.
    tq::UnicodeIterator empty{String()};
    EXPECT_FALSE(empty.next());
}

TEST(Unicode, ToUtf16AndUtf32)
{
    String const empty;
    // Lengths and counts include the terminating 0, so empty text still needs one unit.
    EXPECT_EQ(empty.toUtf16().len(), 1u);
    EXPECT_EQ(empty.toUtf16()[0], 0);
    EXPECT_EQ(empty.toUtf16(nullptr), 1u);
    EXPECT_EQ(empty.toUtf32(nullptr), 1u);

    String const smile(kSmile);
    String::Utf16 const u16 = smile.toUtf16();
    ASSERT_EQ(u16.len(), 3u);
    EXPECT_EQ(u16[0], 0xD83D);
    EXPECT_EQ(u16[1], 0xDE00);
    EXPECT_EQ(u16[2], 0);
    EXPECT_EQ(smile.toUtf16(nullptr), 3u);

    // The count first, then the copy with its terminating 0.
    String const mixed((std::string("a") + kE + kSmile).c_str());
    // The 0xFFFF filler makes a terminator that was not written visible. The size is 1 + 1 + 2 + 1
    // = 5 units, the emoji taking two.
    std::vector<unsigned short> out(mixed.toUtf16(nullptr), 0xFFFF);
    EXPECT_EQ(mixed.toUtf16(out.data()), 5u);
    EXPECT_EQ(out, (std::vector<unsigned short>{0x61, 0xE9, 0xD83D, 0xDE00, 0}));

    std::vector<unsigned int> out32(mixed.toUtf32(nullptr), 0xFFFF);
    EXPECT_EQ(mixed.toUtf32(out32.data()), 4u);
    EXPECT_EQ(out32, (std::vector<unsigned int>{0x61, 0xE9, 0x1F600, 0}));

    // Invalid bytes arrive as U+FFFD.
    String::Utf32 const bad = String("\xC3").toUtf32();
    ASSERT_EQ(bad.len(), 2u);
    EXPECT_EQ(bad[0], 0xFFFDu);

    // Copies of a buffer handle share it.
    String::Utf16 copy = u16;
    EXPECT_EQ(copy.buf(), u16.buf());
}

TEST(Unicode, FromUtf16)
{
    struct Case {
        std::vector<unsigned short> units; // without the terminating 0
        std::string expected;
    };
    std::string const fffd = kFffd;
    Case const cases[] = {
        {{}, ""},
        {{0x41, 0x42}, "AB"},
        {{0xE9}, kE},
        {{0x20AC}, "\xE2\x82\xAC"},
        {{0xD83D, 0xDE00}, kSmile},
        {{0xD800, 0x41}, fffd + "A"},      // high surrogate without its partner
        {{0xDC00}, fffd},                  // low surrogate alone
        {{0xDE00, 0xD83D}, fffd + fffd},   // pair in the wrong order
        {{0xD83D}, fffd},                  // high surrogate at the end
    };
    for (Case const& c : cases) {
        std::vector<unsigned short> z = c.units;
        z.push_back(0);
        EXPECT_EQ(bytes(String(z.data())), c.expected);

        // The same units go through the buffer constructor; its length covers the final 0, which
        // must not become part of the text.
        String::Utf16 buffer(z.size());
        std::copy(z.begin(), z.end(), buffer.buf());
        EXPECT_EQ(bytes(String(buffer)), c.expected);
    }
    // The cast selects the UTF-16 constructor among the pointer overloads.
    EXPECT_TRUE(String(static_cast<unsigned short const*>(nullptr)).isEmpty());

    // Round trip through the buffer.
    String const text((std::string("x") + kE + kSmile + "y").c_str());
    EXPECT_EQ(String(text.toUtf16()), text);
    EXPECT_EQ(String(text.toUtf32()), text);
}

TEST(Unicode, BufferWithoutTerminatorIsReadToItsEnd)
{
    // All three units are text, with no 0 to stop at, so the conversion must respect the buffer's
    // length.
    String::Utf16 u(3);
    u.buf()[0] = 'a';
    u.buf()[1] = 'b';
    u.buf()[2] = 0xD83D; // a pair cut by the end of the buffer
    EXPECT_EQ(bytes(String(u)), std::string("ab") + kFffd);

    String::Utf32 w(2);
    w.buf()[0] = 'a';
    w.buf()[1] = 0x1F600;
    EXPECT_EQ(bytes(String(w)), std::string("a") + kSmile);

    EXPECT_TRUE(String(String::Utf16(0ull)).isEmpty());
    EXPECT_EQ(String::Utf32(0ull).len(), 0u);
}

TEST(Unicode, FromUtf32)
{
    struct Case {
        unsigned int unit;
        std::string expected;
    };
    Case const cases[] = {
        {0x41, "A"},
        {0xE9, kE},
        {0x20AC, "\xE2\x82\xAC"},
        {0x1F600, kSmile},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, kFffd},
        {0xD800, "\xED\xA0\x80"}, // written like any other value below 0x10000
    };
    for (Case const& c : cases) {
        unsigned int z[] = {c.unit, 0};
        EXPECT_EQ(bytes(String(z)), c.expected);
    }
    EXPECT_TRUE(String(static_cast<unsigned int const*>(nullptr)).isEmpty());
    // The leading 0 ends the text, so the 0x41 behind it must not appear.
    unsigned int const zero[] = {0, 0x41};
    EXPECT_TRUE(String(zero).isEmpty());
}

TEST(Unicode, CaseMapping)
{
    std::string const e = kE, E = kEUpper;
    struct Case {
        std::string text;
        // True maps ASCII letters only and leaves other bytes as they are, even invalid ones;
        // false decodes the text, so invalid bytes turn into U+FFFD.
        bool ascii;
        std::string upper, lower, capitalized, uncapitalized;
    };
    // Capitalizing touches the first code point alone: "mIxed" becomes "MIxed", and an "a" behind
    // a bad byte stays small. The literals are split after \xC3 because "a" is a hex digit and
    // would be read into the escape.
    Case const cases[] = {
        {e, false, E, e, E, e},
        {e, true, e, e, e, e},
        {E, false, E, e, E, e},
        {e + "lan", false, E + "LAN", e + "lan", E + "lan", e + "lan"},
        {e + "lan", true, e + "LAN", e + "lan", e + "lan", e + "lan"},
        {"mIxed", true, "MIXED", "mixed", "MIxed", "mIxed"},
        {"MIxed", false, "MIXED", "mixed", "MIxed", "mIxed"},
        {"\xC3" "a", false, std::string(kFffd) + "A", std::string(kFffd) + "a", std::string(kFffd) + "a", std::string(kFffd) + "a"},
        {"\xC3" "a", true, "\xC3" "A", "\xC3" "a", "\xC3" "a", "\xC3" "a"},
        {"", false, "", "", "", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text + (c.ascii ? " ascii" : ""));
        String const s(c.text.c_str());
        EXPECT_EQ(bytes(s.toUpper(c.ascii)), c.upper);
        EXPECT_EQ(bytes(s.toLower(c.ascii)), c.lower);
        EXPECT_EQ(bytes(s.capitalized(c.ascii)), c.capitalized);
        EXPECT_EQ(bytes(s.uncapitalized(c.ascii)), c.uncapitalized);
    }
    // The simple mapping never turns one code point into two.
    String const sharpS("stra\xC3\x9F" "e");
    // A full mapping would turn U+00DF into "SS" and give 7 code points instead of 6.
    EXPECT_EQ(sharpS.toUpper(false).ulen(), sharpS.ulen());
}

TEST(Unicode, Reverse)
{
    String const ae((std::string("a") + kE).c_str());
    EXPECT_EQ(bytes(ae.reverse(false)), std::string(kE) + "a");
    EXPECT_TRUE(ae.reverse(false).isValidUtf8());
    // True reverses single bytes, so 61 C3 A9 becomes A9 C3 61, which splits the two-byte
    // character and is no longer valid UTF-8.
    EXPECT_EQ(bytes(ae.reverse(true)), "\xA9\xC3\x61");
    EXPECT_EQ(bytes(String((std::string(kSmile) + "xy").c_str()).reverse(false)), std::string("yx") + kSmile);
    EXPECT_TRUE(String().reverse(false).isEmpty());
    EXPECT_TRUE(String().reverse(true).isEmpty());
}
