/*
 * Checks String's searching, slicing, trimming, replacing, removing, case conversion, identifier
 * and plural functions. Sources are mostly const, and results come back as new handles that str()
 * turns into std::string for comparison. Where an operation has nothing to change, several tests
 * also compare buf() pointers, since the result must then share the source's text. An empty search
 * text is never found, here or in an empty String, and positions are byte offsets with -1 for no
 * match.
 */
#include "core/text/tq_string.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>

namespace {

using tq::String;

// Copies exactly len() bytes, so a result with a wrong length does not pass by chance.
std::string str(String const& s) { return std::string(s.buf(), s.len()); }

TEST(StringOps, EmptyTextGivesEmptyResults)
{
    String const e;
    EXPECT_EQ(e.find('a'), -1);
    EXPECT_EQ(e.find(String("a")), -1);
    EXPECT_EQ(e.rfind('a'), -1);
    EXPECT_EQ(e.rfind(String("a")), -1);
    EXPECT_FALSE(e.contains('a'));
    EXPECT_FALSE(e.contains(String("a")));
    // Unlike std::string::find, an empty search text does not count as found, not even inside
    // another empty text.
    EXPECT_FALSE(e.contains(String()));
    EXPECT_FALSE(e.startsWith(String("a")));
    EXPECT_FALSE(e.endsWith(String("a")));
    EXPECT_FALSE(e.endsWith(String()));
    EXPECT_FALSE(e.isSimpleCID());

    // Wrapping the calls in one function type lets a single loop run operations with different
    // arguments. The index in the failure message tells which entry failed.
    std::function<String(String const&)> const ops[] = {
        [](String const& s) { return s.trim(); },
        [](String const& s) { return s.trimChars(String("x"), String("y")); },
        [](String const& s) { return s.trimCharsStart(String("x")); },
        [](String const& s) { return s.trimCharsEnd(String("x")); },
        [](String const& s) { return s.removeUtf8Bom(); },
        [](String const& s) { return s.substring(0); },
        [](String const& s) { return s.substring(3, 2); },
        [](String const& s) { return s.left(2); },
        [](String const& s) { return s.right(2); },
        [](String const& s) { return s.toFirst('.', true); },
        [](String const& s) { return s.fromLast('.', true); },
        [](String const& s) { return s.replace(String("a"), String("b"), true); },
        [](String const& s) { return s.replace('a', 'b'); },
        [](String const& s) { return s.remove(String("a")); },
        [](String const& s) { return s.remove('a'); },
        [](String const& s) { return s.removeFirst(String("a")); },
        [](String const& s) { return s.removeLast(String("a")); },
        [](String const& s) { return s.removeAny(String("a")); },
        [](String const& s) { return s.titleCased(); },
        [](String const& s) { return s.sentenceCased(); },
    };
    for (size_t i = 0; i < std::size(ops); ++i)
        EXPECT_TRUE(ops[i](e).isEmpty()) << "operation " << i;

    EXPECT_EQ(str(e.toSimpleCID()), "unnamed");
    // The fallback goes through the same conversion as ordinary text: a '_' is put before the
    // leading 9 and the blank becomes '_'.
    EXPECT_EQ(str(e.toSimpleCID(String("9 lives"))), "_9_lives");
    EXPECT_EQ(str(e.toSimpleCID(String("fine"))), "fine");
}

TEST(StringOps, Trim)
{
    // The inner blank must survive, because trimming works from the ends and stops at the first
    // byte that is not whitespace.
    String const s(" \t\r\n a b \n\t ");
    EXPECT_EQ(str(s.trim()), "a b");
    EXPECT_EQ(str(s.trim(true, true)), "a b");
    EXPECT_EQ(str(s.trimStart()), "a b \n\t ");
    EXPECT_EQ(str(s.trimEnd()), " \t\r\n a b");
    // With both flags off neither end is touched, so the surrounding whitespace stays.
    EXPECT_EQ(str(s.trim(false, false)), str(s));
    EXPECT_TRUE(String(" \t\r\n ").trim().isEmpty());
    // VT and FF are not whitespace here.
    EXPECT_EQ(str(String("\v a\f").trim()), "\v a\f");

    String const clean("abc");
    EXPECT_EQ(clean.trim().buf(), clean.buf()); // nothing to trim: shared
}

TEST(StringOps, TrimChars)
{
    String const s("xxaxx");
    EXPECT_EQ(str(s.trimCharsStart(String("x"))), "axx");
    EXPECT_EQ(str(s.trimCharsEnd(String("x"))), "xxa");
    // An empty second set means "use the first set at the end too", so "xxaxx" loses the x on both
    // sides. It does not work the other way round: an empty first set leaves the start alone, as
    // the "yxaxy" case shows.
    EXPECT_EQ(str(s.trimChars(String("x"), String())), "a");
    EXPECT_EQ(str(s.trimChars(String(), String())), "xxaxx");
    // The start drops x and y, leaving "axy"; the end then drops y alone and stops at x, giving
    // "ax".
    EXPECT_EQ(str(String("xyaxy").trimChars(String("xy"), String("y"))), "ax");
    EXPECT_EQ(str(String("yxaxy").trimChars(String(), String("xy"))), "yxa");
    EXPECT_TRUE(String("xxx").trimChars(String("x")).isEmpty());
}

TEST(StringOps, RemoveUtf8Bom)
{
    // The literal is split because a hex escape takes every hex digit that follows: without the
    // split, "abc" would be read as part of the last escape.
    EXPECT_EQ(str(String("\xEF\xBB\xBF" "abc").removeUtf8Bom()), "abc");
    // Any leading run of the three bytes goes, in any order.
    EXPECT_EQ(str(String("\xBB\xEF\xBF\xEF" "abc").removeUtf8Bom()), "abc");
    // The same three bytes at the end of a text are left alone.
    EXPECT_EQ(str(String("abc\xEF\xBB\xBF").removeUtf8Bom()), "abc\xEF\xBB\xBF");
}

TEST(StringOps, FindTable)
{
    // The text matches at 0, 3 and 6 when case is ignored, and at 0 and 6 for lower-case "abc".
    String const s("abcABCabc");
    struct Case {
        char const* what;
        bool ignoreCase;
        unsigned long start;
        int find, rfind;
    };
    // find skips start bytes at the front, rfind skips them at the end, and the whole match must
    // lie in what remains. For "abc" with start 1, find passes over 0 and returns 6, while rfind
    // has 8 bytes left, so the match at 6, which needs 9, no longer fits and 0 is returned.
    Case const cases[] = {
        {"abc", false, 0, 0, 6}, {"abc", false, 1, 6, 0}, {"ABC", false, 0, 3, 3},  {"ABC", true, 0, 0, 6},
        {"ABC", true, 4, 6, 0},  {"bca", false, 0, -1, -1}, {"BCa", true, 0, 1, 4},  {"abc", false, 7, -1, -1},
        {"c", false, 9, -1, -1}, {"", false, 0, -1, -1},  {"abcABCabcX", false, 0, -1, -1},
        {"abcABCabc", false, 0, 0, 0}, {"abc", false, 100, -1, -1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " start " + std::to_string(c.start) + (c.ignoreCase ? " nocase" : ""));
        EXPECT_EQ(s.find(String(c.what), c.ignoreCase, c.start), c.find);
        EXPECT_EQ(s.rfind(String(c.what), c.ignoreCase, c.start), c.rfind);
    }
    EXPECT_EQ(String("abcabc").rfind(String("abc"), false, 1), 0);
    // Skipping 3 of 6 bytes leaves "abc", just enough for the match at 0; skipping 4 leaves two
    // bytes and nothing fits.
    EXPECT_EQ(String("abcabc").rfind(String("abc"), false, 3), 0);
    EXPECT_EQ(String("abcabc").rfind(String("abc"), false, 4), -1);
}

TEST(StringOps, FindByte)
{
    String const s("a.b.C");
    EXPECT_EQ(s.find('.'), 1);
    EXPECT_EQ(s.find('.', false, 2), 3);
    EXPECT_EQ(s.find('.', false, 4), -1);
    // A start equal to the length leaves nothing to search and gives -1, with no read beyond the
    // text.
    EXPECT_EQ(s.find('.', false, 5), -1);
    EXPECT_EQ(s.find('c'), -1);
    EXPECT_EQ(s.find('c', true), 4);
    EXPECT_EQ(s.rfind('.'), 3);
    EXPECT_EQ(s.rfind('.', false, 2), 1); // start counts from the end
    // Skipping 4 of the 5 bytes leaves index 0 alone, which still matches; skipping 5 leaves none.
    EXPECT_EQ(s.rfind('a', false, 4), 0);
    EXPECT_EQ(s.rfind('a', false, 5), -1);
    EXPECT_EQ(s.rfind('A', true), 0);
    // The text never holds a NUL.
    EXPECT_EQ(s.find('\0'), -1);
    EXPECT_EQ(s.rfind('\0'), -1);
    EXPECT_FALSE(s.contains('\0'));
}

TEST(StringOps, ContainsStartsEnds)
{
    String const s("Base Color");
    EXPECT_TRUE(s.contains('C'));
    EXPECT_FALSE(s.contains('c'));
    EXPECT_TRUE(s.contains('c', true));
    EXPECT_TRUE(s.contains(String("e C")));
    EXPECT_FALSE(s.contains(String("e c")));
    EXPECT_TRUE(s.contains(String("E C"), true));
    EXPECT_FALSE(s.contains(String()));

    EXPECT_TRUE(s.startsWith(String("Base")));
    EXPECT_FALSE(s.startsWith(String("base")));
    EXPECT_TRUE(s.startsWith(String("base"), true));
    EXPECT_TRUE(s.startsWith(s));
    // A prefix longer than the text has to be rejected by its length before any bytes are
    // compared.
    EXPECT_FALSE(s.startsWith(String("Base Colors")));
    EXPECT_FALSE(s.startsWith(String()));

    EXPECT_TRUE(s.endsWith(String("Color")));
    EXPECT_TRUE(s.endsWith(String("COLOR"), true));
    EXPECT_FALSE(s.endsWith(String("COLOR")));
    EXPECT_TRUE(s.endsWith(s));
    EXPECT_FALSE(s.endsWith(String("A Base Color")));
    EXPECT_FALSE(s.endsWith(String()));
    // With equal lengths the one possible position is 10 - 10 = 0.
    EXPECT_EQ(s.rfind(s), 0);
}

TEST(StringOps, Slicing)
{
    String const s("abcdef");
    EXPECT_EQ(str(s.substring(2)), "cdef");
    // The second argument is a count, not an end position: two bytes from offset 2 give "cd".
    EXPECT_EQ(str(s.substring(2, 2)), "cd");
    EXPECT_EQ(str(s.substring(2, 100)), "cdef");
    EXPECT_TRUE(s.substring(6).isEmpty());
    // A start beyond the end gives empty text. Working out len - start without a check would wrap
    // in unsigned arithmetic.
    EXPECT_TRUE(s.substring(60, 2).isEmpty());
    EXPECT_TRUE(s.substring(2, 0).isEmpty());
    // Taking the whole text returns the same text object, so no bytes are copied.
    EXPECT_EQ(s.substring(0).buf(), s.buf());
    EXPECT_EQ(str(s.left(2)), "ab");
    // Counts larger than the text are cut down to its length, for left and right alike.
    EXPECT_EQ(str(s.left(60)), "abcdef");
    EXPECT_TRUE(s.left(0).isEmpty());
    EXPECT_EQ(str(s.right(2)), "ef");
    EXPECT_EQ(str(s.right(60)), "abcdef");
    EXPECT_TRUE(s.right(0).isEmpty());
}

TEST(StringOps, ToAndFromByte)
{
    // The dots are at 8 and 12, so the first and last variants give different results. The
    // inclusive flag keeps the dot itself, on whichever side is returned.
    String const path("dir/name.tar.gz");
    EXPECT_EQ(str(path.toFirst('.')), "dir/name");
    EXPECT_EQ(str(path.toFirst('.', true)), "dir/name.");
    EXPECT_EQ(str(path.toLast('.')), "dir/name.tar");
    EXPECT_EQ(str(path.toLast('.', true)), "dir/name.tar.");
    EXPECT_EQ(str(path.fromFirst('.')), "tar.gz");
    EXPECT_EQ(str(path.fromFirst('.', true)), ".tar.gz");
    EXPECT_EQ(str(path.fromLast('.')), "gz");
    EXPECT_EQ(str(path.fromLast('.', true)), ".gz");

    String const name("name.ext");
    EXPECT_EQ(str(name.toFirst('.')), "name");
    EXPECT_EQ(str(name.fromLast('.', true)), ".ext");
    // A byte at the very end also gives an empty result, so emptiness alone does not tell a caller
    // whether the byte was there; contains() does.
    EXPECT_TRUE(String("name.").fromLast('.').isEmpty());
    EXPECT_TRUE(String(".ext").toFirst('.').isEmpty());

    // Without the byte the result is empty, not the whole text.
    String const plain("name");
    for (bool inclusive : {false, true}) {
        EXPECT_TRUE(plain.toFirst('.', inclusive).isEmpty());
        EXPECT_TRUE(plain.toLast('.', inclusive).isEmpty());
        EXPECT_TRUE(plain.fromFirst('.', inclusive).isEmpty());
        EXPECT_TRUE(plain.fromLast('.', inclusive).isEmpty());
        EXPECT_TRUE(plain.toFirst('\0', inclusive).isEmpty());
    }
}

TEST(StringOps, ReplaceText)
{
    struct Case {
        char const* text;
        char const* from;
        char const* to;
        bool repeat, ignoreCase;
        char const* expected;
    };
    // With repeat, passes run until nothing matches: "a///b" becomes "a//b" after one pass and
    // "a/b" after the next. One pass goes left to right and does not look again at what it wrote,
    // so "a////b//c" gives "a//b/c". If to contains from, repeating would never end, so a single
    // pass is made.
    Case const cases[] = {
        {"a////b//c", "//", "/", false, false, "a//b/c"},
        {"a////b//c", "//", "/", true, false, "a/b/c"}, // repeat collapses runs
        {"a///b", "//", "/", true, false, "a/b"},
        {"aaa", "aa", "b", false, false, "ba"},          // left to right, no overlap
        {"aaa", "a", "aa", true, false, "aaaaaa"},       // to contains from: one pass only
        {"aa", "a", "A", true, true, "AA"},              // ...also when only ignoring case
        {"aabb", "ab", "", true, false, ""},             // removal repeats until nothing is left
        {"aabb", "ab", "", false, false, "ab"},
        {"xAbyaB", "ab", "-", false, true, "x-y-"},
        {"xAbyaB", "ab", "-", false, false, "xAbyaB"},
        {"abc", "abcd", "x", true, false, "abc"},        // from longer than the text
        {"abc", "", "x", true, false, "abc"},
        {"abc", "b", "b", true, false, "abc"},           // from equals to
        {"one two", " ", "  ", false, false, "one  two"},
        {"banana", "an", "AN", true, false, "bANANa"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.text) + ": " + c.from + " -> " + c.to);
        EXPECT_EQ(str(String(c.text).replace(String(c.from), String(c.to), c.repeat, c.ignoreCase)), c.expected);
    }
    String const same("abc");
    // No match returns the source's own text object, and so does replacing a text with itself.
    EXPECT_EQ(same.replace(String("x"), String("y")).buf(), same.buf());
    EXPECT_EQ(same.replace(String("b"), String("b"), true).buf(), same.buf());
}

TEST(StringOps, ReplaceByte)
{
    EXPECT_EQ(str(String("aaa").replace('a', 'b', true)), "bbb");
    // Equal bytes are no shortcut when case is ignored: the 'A' still has to become 'a'.
    EXPECT_EQ(str(String("aA").replace('a', 'a', true, true)), "aa");
    EXPECT_EQ(str(String("aA").replace('a', 'b', false, false)), "bA");
    // A NUL replacement deletes the byte, since text holds no NULs: "banana" without its three a's
    // is "bnn".
    EXPECT_EQ(str(String("banana").replace('a', '\0')), "bnn");
    EXPECT_EQ(str(String("bAnana").replace('a', '\0', false, true)), "bnn");
    EXPECT_TRUE(String("aaa").replace('a', '\0').isEmpty());
    String const s("abc");
    EXPECT_EQ(s.replace('\0', 'x').buf(), s.buf());
    EXPECT_EQ(s.replace('z', 'x').buf(), s.buf());
    // With case respected, replacing a byte by itself changes nothing, so the text is shared.
    EXPECT_EQ(s.replace('a', 'a').buf(), s.buf());
}

TEST(StringOps, Remove)
{
    EXPECT_EQ(str(String("a-b-c").remove(String("-"))), "abc");
    // For a String argument the second parameter is repeat and the third ignoreCase.
    EXPECT_EQ(str(String("aXbxc").remove(String("x"), false, true)), "abc");
    EXPECT_EQ(str(String("abcabc").remove(String("b"))), "acac");
    // Removing the inner "ab" from "aabb" joins the outer a and b into a new "ab", which the
    // repeated pass removes as well.
    EXPECT_EQ(str(String("aabb").remove(String("ab"), true)), "");
    EXPECT_EQ(str(String("a-b-c").remove('-')), "abc");
    // The byte form has no repeat, so here the second argument is ignoreCase. Passing true means
    // something different in the two forms.
    EXPECT_EQ(str(String("aAb").remove('a', true)), "b");

    String const s("one.two.one");
    EXPECT_EQ(str(s.removeFirst(String("one"))), ".two.one");
    EXPECT_EQ(str(s.removeLast(String("one"))), "one.two.");
    EXPECT_EQ(str(s.removeFirst(String("ONE"), true)), ".two.one");
    EXPECT_EQ(str(s.removeLast(String("ONE"), true)), "one.two.");
    EXPECT_EQ(s.removeFirst(String("three")).buf(), s.buf());
    // An empty argument matches nothing, so the source is returned and shared.
    EXPECT_EQ(s.removeLast(String()).buf(), s.buf());
    EXPECT_EQ(s.removeFirst(String()).buf(), s.buf());
    EXPECT_TRUE(String("one").removeLast(String("one")).isEmpty());

    // The argument is a set of bytes, not a sequence, and each of them goes wherever it occurs.
    EXPECT_EQ(str(String("a1b2-c3").removeAny(String("123-"))), "abc");
    EXPECT_EQ(str(String("aAbBc").removeAny(String("ab"), true)), "c");
    EXPECT_EQ(str(String("aAbBc").removeAny(String("AB"), true)), "c");
    EXPECT_EQ(str(String("aAbBc").removeAny(String("ab"))), "ABc");
    // '[' and '{' differ by 0x20, just like the two cases of a letter, so folding by that bit
    // alone would remove the '['.
    EXPECT_EQ(str(String("x[y").removeAny(String("{"), true)), "x[y"); // '{' is no letter to fold
    String const keep("abc");
    EXPECT_EQ(keep.removeAny(String()).buf(), keep.buf());
}

TEST(StringOps, SimpleCID)
{
    struct Case {
        char const* text;
        bool isCID;
        char const* cid;
    };
    // Bytes that do not fit become '_', and one more '_' goes in front when the first byte cannot
    // start an identifier. "9" therefore gives "_9", and " x" gives two underscores: one added,
    // one for the blank. The lone two-byte character gives three in the same way.
    Case const cases[] = {
        {"name", true, "name"},
        {"_name2", true, "_name2"},
        {"Name_With_Caps", true, "Name_With_Caps"},
        {"3d view", false, "_3d_view"},
        {"base color", false, "base_color"},
        {"a-b.c", false, "a_b_c"},
        {"_", true, "_"},
        {"9", false, "_9"},
        {" x", false, "__x"},
        {"h\xC3\xA9llo", false, "h__llo"}, // one '_' per byte of a multi-byte character
        {"\xC3\xA9", false, "___"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        // The static form on a raw pointer and the member must agree on every row; the static form
        // also has to accept null, tested after the loop.
        EXPECT_EQ(String::isSimpleCID(c.text), c.isCID);
        EXPECT_EQ(String(c.text).isSimpleCID(), c.isCID);
        EXPECT_EQ(str(String(c.text).toSimpleCID()), c.cid);
    }
    EXPECT_FALSE(String::isSimpleCID(nullptr));
    EXPECT_FALSE(String::isSimpleCID(""));
    String const good("already_fine");
    // The fallback counts just for empty text, so a text that already fits is returned unchanged
    // and shared.
    EXPECT_EQ(good.toSimpleCID(String("fallback")).buf(), good.buf());
    // An empty fallback is no use as a name, so the built-in "unnamed" takes over.
    EXPECT_EQ(str(String().toSimpleCID(String())), "unnamed");
}

TEST(StringOps, Pluralize)
{
    // Just a count of exactly 1 leaves the word alone; zero and negative counts take the s.
    EXPECT_EQ(str(String::pluralize("item", 0)), "items");
    EXPECT_EQ(str(String::pluralize("item", 1)), "item");
    EXPECT_EQ(str(String::pluralize("item", -1)), "items");
    EXPECT_EQ(str(String::pluralize("item", 2u)), "items");
    EXPECT_EQ(str(String::pluralize("item", 1ULL)), "item");
    EXPECT_EQ(str(String::pluralize("item", static_cast<signed char>(1))), "item");
    EXPECT_EQ(str(String::pluralize("item", static_cast<unsigned char>(3))), "items");
    EXPECT_EQ(str(String::pluralize("item", -5LL)), "items");
    // Fractions round to the nearest whole count, halves away from zero.
    EXPECT_EQ(str(String::pluralize("item", 0.5)), "item");
    EXPECT_EQ(str(String::pluralize("item", 1.4)), "item");
    // 1.5 rounds to 2 and takes the plural, while 1.4 rounds to 1 and does not.
    EXPECT_EQ(str(String::pluralize("item", 1.5)), "items");
    EXPECT_EQ(str(String::pluralize("item", 0.49f)), "items");
    // -0.5 rounds away from zero to -1, which is not 1, so the plural is used.
    EXPECT_EQ(str(String::pluralize("item", -0.5f)), "items");
    EXPECT_TRUE(String::pluralize(nullptr, 2).isEmpty());
    // No s is added to empty text, so the result is not a lone "s".
    EXPECT_TRUE(String::pluralize("", 2).isEmpty());

    String const node("node");
    EXPECT_EQ(str(node.pluralize(3)), "nodes");
    EXPECT_EQ(str(node.pluralize(1.0)), "node");
    EXPECT_TRUE(String().pluralize(2).isEmpty());
}

TEST(StringOps, TitleAndSentenceCase)
{
    struct Case {
        char const* text;
        char const* title;
        char const* sentence;
    };
    // A blank goes in before an upper-case byte that has lower case on both sides: "myNodeName"
    // becomes "my Node Name" and then has its first letter raised. In "HTTPServer" the S follows
    // an upper-case P, and in "getURL" the U is followed by R, so neither splits. Title case
    // raises the later words as well; sentence case leaves them as they are, so capitals from
    // humps stay.
    Case const cases[] = {
        {"myNodeName", "My Node Name", "My Node Name"},
        {"base color", "Base Color", "Base color"},
        {"base   color", "Base Color", "Base color"}, // blank runs collapse
        {"HTTPServer", "HTTPServer", "HTTPServer"},   // humps need lower case on both sides
        {"getURL", "GetURL", "GetURL"},
        {"x", "x", "x"},                              // a first byte alone is not raised
        {"a b", "a B", "a b"},
        {"  lead", " Lead", " lead"},
        {"3rd place", "3rd Place", "3rd place"},
        {"\xC3\xA9t\xC3\xA9 long", "\xC3\xA9t\xC3\xA9 Long", "\xC3\xA9t\xC3\xA9 long"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(str(String(c.text).titleCased()), c.title);
        EXPECT_EQ(str(String(c.text).sentenceCased()), c.sentence);
        // Passing true must change nothing for these rows, in either function.
        EXPECT_EQ(str(String(c.text).titleCased(true)), c.title);
        EXPECT_EQ(str(String(c.text).sentenceCased(true)), c.sentence);
    }
}

} // namespace
