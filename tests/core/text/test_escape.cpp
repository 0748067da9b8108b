/*
 * Checks the text transformations for quoting, hexadecimal escapes and comment removal, mostly
 * through tables of input and expected output. Inputs are handed over as null-terminated text,
 * while results are read back with their length, so bytes above 0x7F and control bytes are
 * compared exactly. Where two functions are meant to undo each other, the tests run both
 * directions.
 */
#include "core/text/tq_string.h"

#include <gtest/gtest.h>

#include <string>

using tq::String;

namespace {

std::string bytes(String const& s)
{
    return std::string(s.buf(), s.len());
}

struct Pair {
    std::string in;
    std::string out;
};

} // namespace

TEST(StringEscape, EscapeAndUnescape)
{
    Pair const cases[] = {
        {"\"b\\c", "\\\"b\\\\c"},
        {"plain", "plain"},
        {"", ""},
        {"\\\\", "\\\\\\\\"},
        {"a\nb", "a\nb"},
    };
    // Each pair is used both ways, so a new row must be reversible; texts that only unescape()
    // treats specially belong in the table below.
    for (Pair const& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(bytes(String(c.in.c_str()).escape()), c.out);
        EXPECT_EQ(bytes(String(c.out.c_str()).unescape()), c.in);
    }
    // Other escapes and a trailing backslash stay as they are.
    Pair const kept[] = {
        {"a\\nb", "a\\nb"},
        {"end\\", "end\\"},
        {"\\x41", "\\x41"},
        {"\\\\\\", "\\\\"},
    };
    // Three backslashes become two: the first two form one escaped backslash, and the last has
    // nothing after it and stays.
    for (Pair const& c : kept)
        EXPECT_EQ(bytes(String(c.in.c_str()).unescape()), c.out) << c.in;
}

TEST(StringEscape, EscapeHex)
{
    struct Case {
        std::string in;
        bool all;
        std::string out;
    };
    // With the flag false, line breaks, quotes and backslashes are escaped, while tabs and UTF-8
    // bytes pass through. With true, tabs, 0x7F and bytes above it are escaped as well; the blank
    // and "~" stay.
    Case const cases[] = {
        {"a\nb", false, "a\\x0Ab"},
        {"a\tb", false, "a\tb"},
        {"\r\"\\", false, "\\x0D\\x22\\x5C"},
        {"\xC3\xA9", false, "\xC3\xA9"},
        {"a\tb", true, "a\\x09b"},
        {"\xC3\xA9", true, "\\xC3\\xA9"},
        {"~\x7F ", true, "~\\x7F "},
        {"\"q\"", true, "\\x22q\\x22"},
        {"", true, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(bytes(String(c.in.c_str()).escapeHex(c.all, false)), c.out);
        // The second argument must make no difference for these texts, so both of its values are
        // held to the same output.
        EXPECT_EQ(bytes(String(c.in.c_str()).escapeHex(c.all, true)), c.out);
    }
}

TEST(StringEscape, UnescapeHex)
{
    // An \x without two hex digits after it comes out as "Xx" and the following characters are
    // kept. A decoded zero byte ends the text, which is why "cd" disappears from "ab\x00cd".
    Pair const cases[] = {
        {"\\x41\\x4a", "AJ"},
        {"\\xZZ", "XxZZ"},
        {"\\x4", "Xx4"},
        {"\\x4G", "Xx4G"},
        {"\\x", "Xx"},
        {"\\y41", "\\y41"},
        {"a\\", "a\\"},
        {"\\xc3\\xA9", "\xC3\xA9"},
        {"ab\\x00cd", "ab"},
        {"\\x5C\\x78" "41", "\\x41"}, // a decoded escape is not decoded again
    };
    for (Pair const& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(bytes(String(c.in.c_str()).unescapeHex()), c.out);
    }

    // unescapeHex undoes escapeHex for every byte value.
    std::string all;
    // Starts at 1 because the String is built from c_str(), where a zero byte would end the text
    // at once.
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    String const text(all.c_str());
    EXPECT_EQ(text.escapeHex(true, false).unescapeHex(), text);
    // This works with the flag false too, because the backslash itself is escaped: no "\x" in the
    // source text can later pass for an escape.
    EXPECT_EQ(text.escapeHex(false, false).unescapeHex(), text);
}

TEST(StringEscape, StripComments)
{
    // A line comment leaves its line break in place, while a block comment takes the breaks inside
    // it along. Within a string, a raw break becomes a written \n, with "\r\n" counting as one
    // break, and other control bytes become blanks.
    Pair const cases[] = {
        // Outside strings.
        {"a // b\nc", "a \nc"},
        {"a // b\r\nc", "a \r\nc"},
        {"a // b", "a "},
        {"a /* b */ c", "a  c"},
        {"a /* b\n * c\n */c", "a c"},
        {"/*/x", ""},           // the closing pair must follow the opening one
        {"/*/x*/y", "y"},
        {"/**/y", "y"},
        {"a /* open", "a "},
        {"a / b", "a / b"},
        {"a/", "a/"},
        {"{\"k\": 1} // end", "{\"k\": 1} "},
        {"\t\xC3\xA9\x7F", "\t\xC3\xA9\x7F"}, // outside strings every byte is copied
        // Inside strings.
        {"\"a // b\"", "\"a // b\""},
        {"\"a /* b */\"", "\"a /* b */\""},
        {"\"a\tb\"", "\"a b\""},
        {"\"a\x7F\x01" "b\"", "\"a  b\""},
        {"\"l1\nl2\"", "\"l1\\nl2\""},
        {"\"l1\r\nl2\"", "\"l1\\nl2\""},
        {"\"l1\rl2\"", "\"l1\\nl2\""},
        {"\"l1\n\nl2\"", "\"l1\\n\\nl2\""},
        {"\"unterminated\n", "\"unterminated\\n"},
        // UTF-8 labels survive.
        {"\"Farbe \xC3\xA9\xE2\x82\xAC\"", "\"Farbe \xC3\xA9\xE2\x82\xAC\""},
        // An escaped quote does not end the string.
        {"\"xmlns=\\\"http://x.org/\\\"\" // c", "\"xmlns=\\\"http://x.org/\\\"\" "},
        {"\"a\\\\\" // c", "\"a\\\\\" "},
        {"\"a\\/b\"", "\"a\\/b\""},
        {"\"a\\", "\"a\\"},
        // The byte after a backslash is copied as it is, a line break or a
        // control byte included.
        {"\"a\\\nb\"", "\"a\\\nb\""},
        {"\"a\\\x01\"", "\"a\\\x01\""},
        // Long runs either side of every kind of marker.
        {std::string(300, 'x') + "//c\n\"" + std::string(300, 'y') + "\n\"/*c*/" + std::string(300, 'z'),
         std::string(300, 'x') + "\n\"" + std::string(300, 'y') + "\\n\"" + std::string(300, 'z')},
        {"", ""},
    };
    for (Pair const& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(bytes(String(c.in.c_str()).stripComments()), c.out);
    }
}

TEST(StringEscape, StripCommentsOfADefinitionDocument)
{
    char const* const doc =
        "// node definitions\n"
        "{\n"
        "  /* a block\n"
        "     comment */\n"
        "  \"name\": \"glass\", // trailing\n"
        "  \"label\": \"Gl\xC3\xA4ser\",\n"
        "  \"help\": \"First line\n"
        "Second line with \\\"quotes\\\" and http://x.org/\",\n"
        "  \"path\": \"C:\\\\dir\\\\\" /* after */\n"
        "}\n";
    // The path ends in an escaped backslash, so the quote after it really closes the string and
    // the block comment behind it is removed. Only the break inside "help" turns into a written
    // \n; those between entries stay.
    char const* const expected =
        "\n"
        "{\n"
        "  \n"
        "  \"name\": \"glass\", \n"
        "  \"label\": \"Gl\xC3\xA4ser\",\n"
        "  \"help\": \"First line\\n"
        "Second line with \\\"quotes\\\" and http://x.org/\",\n"
        "  \"path\": \"C:\\\\dir\\\\\" \n"
        "}\n";
    EXPECT_EQ(bytes(String(doc).stripComments()), expected);
}
