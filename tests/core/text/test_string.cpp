/*
 * Checks the basic behaviour of String: construction, hashing, comparison, concatenation, byte and
 * code point tests, and the sharing of text between handles. A String is a handle to a
 * reference-counted text object, so many tests compare buf() pointers or read the count through
 * Peek, besides comparing the characters. Two tests create and drop handles on eight threads at
 * once, then join them and check that the shared object is still in place. Null pointers, empty
 * texts and bytes above 0x7F recur throughout, because the interface gives each of them a fixed
 * meaning.
 */
#include "core/text/tq_string.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using tq::String;

// Reaches the text object behind a handle, to check sharing and counts.
struct Peek : String {
    // Copying the handle takes a reference of its own, so a count read through a Peek is one
    // higher than the number of other handles.
    explicit Peek(String const& s) : String(s) {}
    uint32_t refCount() const { return static_cast<tq::RefCounted*>(m_ptr)->refCount(); }
    // Gives the address of the text object for identity checks; it takes no reference, so some
    // handle has to keep the object alive.
    void const* text() const { return m_ptr; }
};

std::string str(String const& s) { return std::string(s.buf(), s.len()); }

TEST(String, ConstructionFromText)
{
    struct Case {
        char const* p;
        unsigned long n;
        char const* expected;
    };
    // The NUL in the middle shows that an explicit length does not carry the text past it: with n
    // = 5 the result is still "ab".
    static char const withNul[] = {'a', 'b', '\0', 'c', 'd', '\0'};
    // A length of 0 means "read up to the NUL", not "take nothing", so {"abc", 0} gives the whole
    // text. Any other n is an upper limit: 2 gives "ab" and 100 still gives "abc".
    Case const cases[] = {
        {"abc", 0, "abc"},  {"abc", 2, "ab"}, {"abc", 3, "abc"}, {"abc", 100, "abc"}, // n never reads past the NUL
        {withNul, 0, "ab"}, {withNul, 5, "ab"}, {nullptr, 0, ""}, {nullptr, 7, ""},   {"", 0, ""},
        {"", 4, ""},        {"abc", 1, "a"},
    };
    for (Case const& c : cases) {
        String const s(c.p, c.n);
        SCOPED_TRACE(std::string(c.p ? c.p : "(null)") + " n=" + std::to_string(c.n));
        EXPECT_EQ(str(s), c.expected);
        EXPECT_EQ(s.len(), std::strlen(c.expected));
        // buf() has to be usable as a C string even when n cut the source short, as with "ab"
        // taken from "abc".
        EXPECT_EQ(s.buf()[s.len()], '\0');
    }
}

TEST(String, ConstructionFromValues)
{
    EXPECT_EQ(str(String(true)), "true");
    EXPECT_EQ(str(String(false)), "false");
    EXPECT_EQ(str(String('x')), "x");
    EXPECT_TRUE(String('\0').isEmpty());
    EXPECT_EQ(str(String('x', 3ULL)), "xxx");
    EXPECT_TRUE(String('x', 0ULL).isEmpty());
    // A NUL fill byte gives empty text whatever the count, so no String gets a length that counts
    // NULs.
    EXPECT_TRUE(String('\0', 4ULL).isEmpty());
    // Lengths count bytes, not characters, and a lone UTF-8 lead byte is accepted as it is.
    EXPECT_EQ(String('\xC3', 2ULL).len(), 2u);
}

TEST(String, EmptyTextReadsAsEmptyCString)
{
    String const empty;
    // Callers may pass buf() straight to C functions, so even an empty String must give a real
    // pointer. The ASSERT stops the test here if it does not.
    ASSERT_NE(empty.buf(), nullptr);
    EXPECT_STREQ(empty.buf(), "");
    EXPECT_EQ(empty.len(), 0u);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.hash(), 0u);
    EXPECT_EQ(empty[0], '\0');
}

// Every empty text, however made, is the one text object of the process,
// and handles to it come and go on many threads without ever releasing it.
TEST(String, EmptyTextsShareOneTextObject)
{
    String const made;
    // The temporary Peek is gone after this line, but made still holds the text object, so the
    // address stays valid for comparison.
    void const* const shared = Peek(made).text();
    // One row for each way of arriving at empty text: empty and null C strings, a NUL byte, a zero
    // count, concatenations and printf-style formatting. Each must return the shared object and
    // not a fresh one of length 0.
    String const cases[] = {String(""), String(static_cast<char const*>(nullptr)), String('\0'), String('x', 0),
                            String() + String(), String() + "", String::format("%s", "")};
    for (String const& empty : cases) {
        EXPECT_TRUE(empty.isEmpty());
        EXPECT_EQ(Peek(empty).text(), shared);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 20000; ++i) {
                // Both handles die at the end of each round, so a count that lost an update would
                // drift over the 8 * 20000 rounds and could free the object while others use it.
                String empty;
                String copy = empty + "";
                (void)copy.len();
            }
        });
    // Joining comes before the final check, and a std::thread destroyed while still joinable ends
    // the process.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(Peek(String()).text(), shared);
    EXPECT_STREQ(String().buf(), "");
}

TEST(String, IndexAtOrPastTheEndIsZero)
{
    String const s("abc");
    EXPECT_EQ(s[0], 'a');
    EXPECT_EQ(s[2], 'c');
    EXPECT_EQ(s[3], '\0');
    EXPECT_EQ(s[1000], '\0');
    // -1 becomes the largest unsigned long. A bounds test written as index + 1 <= len would wrap
    // to 0 here and read far outside the text.
    EXPECT_EQ(s[static_cast<unsigned long>(-1)], '\0');
}

TEST(String, HashOfEmptyAndNull)
{
    EXPECT_EQ(String().hash(), 0u);
    EXPECT_EQ(String("").hash(), 0u);
    EXPECT_EQ(String(static_cast<char const*>(nullptr)).hash(), 0u);
    EXPECT_EQ(String::hash(nullptr), 0u);
    EXPECT_EQ(String::hash(""), 0u);
    EXPECT_EQ(tq::hash(nullptr, 0), 0u);
    // A null pointer hashes to 0 whatever the length says, so the 12 bytes are not read.
    EXPECT_EQ(tq::hash(nullptr, 12), 0u);
    // No bytes at a real pointer is a real hash, not the empty marker.
    EXPECT_EQ(tq::hash("", 0), 0xd8e5327120008b90ULL);
    // With a length of 0 the bytes do not matter: "abc" gives the same value as "".
    EXPECT_EQ(tq::hash("abc", 0), 0xd8e5327120008b90ULL);
}

TEST(String, HashKnownAnswers)
{
    struct Case {
        char const* text;
        uint64_t hash;
    };
    // Fixed values pin the algorithm itself. Comparing hashes with each other would still pass if
    // the function changed consistently.
    Case const cases[] = {
        {"a", 0x7a80b7a79531d319ULL},
        {"abc", 0xa90460fddede5bbeULL},
        {"Hello, world!", 0x0acfa2ef2c5703c2ULL},
        {"0123456789abcdef", 0x43185d59ae168c48ULL},
        {"The quick brown fox jumps over the lazy dog", 0x4ace50a54110ff3bULL},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(String(c.text).hash(), c.hash);
        EXPECT_EQ(String::hash(c.text), c.hash);
        EXPECT_EQ(tq::hash(c.text, std::strlen(c.text)), c.hash);
        // The length is an upper limit here too: the largest unsigned long still stops at the NUL
        // and gives the same hash as strlen.
        EXPECT_EQ(tq::hash(c.text, static_cast<unsigned long>(-1)), c.hash);
    }
    // Long enough for the block hash.
    std::string const x200(200, 'x');
    EXPECT_EQ(String(x200.c_str()).hash(), 0xd688b5172d5ccddfULL);
}

TEST(String, EqualTextsHashEqualHowEverMade)
{
    String const literal("base color");
    String const joined = String("base") + " " + String("color");
    // The first 10 bytes are "base" (4), the blank (1) and "color" (5).
    String const cut("base color, red", 10);
    String built;
    built << "base" << ' ' << "color";
    for (String const& s : {joined, cut, built}) {
        // A hash that depended on how the text was built would break lookups by key, because equal
        // Strings would no longer agree.
        EXPECT_EQ(s.hash(), literal.hash());
        EXPECT_TRUE(s == literal);
    }
    EXPECT_NE(String("base colour").hash(), literal.hash());
}

TEST(String, Equality)
{
    String const a("abc");
    String const b("abc");
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_TRUE(a != String("abd"));
    EXPECT_TRUE(a != String("ab"));
    EXPECT_TRUE(String() == String());
    EXPECT_TRUE(String() == String(""));
    EXPECT_TRUE(a != String());

    EXPECT_TRUE(a == "abc");
    EXPECT_FALSE(a == "ab");
    EXPECT_FALSE(a == "abcd");
    EXPECT_FALSE(a == static_cast<char const*>(nullptr));
    // A null pointer compares as empty text: equal to String() here, and unequal to "abc" in the
    // check above.
    EXPECT_TRUE(String() == static_cast<char const*>(nullptr));
    EXPECT_TRUE(String() == "");
    EXPECT_TRUE(a != "abC");

    EXPECT_TRUE(String("a") == 'a');
    // A char matches a text of exactly that one byte; sharing the first byte is not enough.
    EXPECT_FALSE(String("ab") == 'a');
    // A NUL char stands for empty text, in line with String('\0').
    EXPECT_TRUE(String() == '\0');
    EXPECT_TRUE(String("a") != '\0');
}

TEST(String, CompareTable)
{
    struct Case {
        char const* a;
        char const* b;
        bool ignoreCase;
        int expected;
    };
    // Results are exactly -1, 0 or 1, not just a sign. 0xC3 counts as the signed value -61, which
    // puts it below 'a' at 97. For "a" against "a\xC3" the end has to be tested before the bytes:
    // comparing the NUL, 0, with -61 would order the longer text first.
    Case const cases[] = {
        {nullptr, "", false, 0},
        {"", nullptr, true, 0},
        {nullptr, nullptr, false, 0},
        {"a", nullptr, false, 1},
        {nullptr, "a", false, -1},
        {"B", "a", true, 1},
        {"B", "a", false, -1},
        {"ABC", "abc", true, 0},
        {"abc", "abd", false, -1},
        {"abd", "abc", false, 1},
        {"ab", "abc", false, -1},
        {"\xC3\xA9", "a", false, -1},   // bytes 0x80..0xFF order before ASCII
        {"a", "a\xC3", false, -1},       // ...but a text that ends first still orders first
        {"a\xC3", "a", false, 1},
        {"[", "A", false, 1},            // 0x5B after 0x41...
        {"[", "A", true, -1},            // ...but before 'a' once folded
        {"\xC3\x89", "\xC3\xA9", true, -1}, // only ASCII folds
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " vs " + (c.b ? c.b : "(null)"));
        EXPECT_EQ(String::compare(c.a, c.b, c.ignoreCase), c.expected);
        // Null rows become empty Strings here, so the member and the static form must agree that
        // null equals "".
        String const a(c.a), b(c.b);
        EXPECT_EQ(a.compare(b, c.ignoreCase), c.expected);
        if (c.ignoreCase) {
            EXPECT_EQ(a.compareNoCase(b), c.expected);
            EXPECT_EQ(String::compareNoCase(c.a, c.b), c.expected);
        } else {
            // The operators take case into account, so they are checked just against the rows that
            // do not ignore it.
            EXPECT_EQ(a < b, c.expected < 0);
            EXPECT_EQ(a > b, c.expected > 0);
        }
    }
}

TEST(String, CompareSingleBytes)
{
    // Folded, 'b' (98) follows 'a' (97); unfolded, 'B' (66) comes before it, so the result changes
    // sign.
    EXPECT_EQ(String::compare('B', 'a', true), 1);
    EXPECT_EQ(String::compare('B', 'a', false), -1);
    EXPECT_EQ(String::compare('A', 'a', true), 0);
    EXPECT_EQ(String::compare('\xC3', 'a', false), -1);
    EXPECT_EQ(String::compare('x', 'x', false), 0);
}

TEST(String, ConcatenationSharesWithEmptyOperand)
{
    String const a("abc");
    String const empty;
    // Equal pointers prove that an empty operand costs no new text object. Comparing characters
    // alone would not show this.
    EXPECT_EQ((a + empty).buf(), a.buf());
    EXPECT_EQ((empty + a).buf(), a.buf());
    EXPECT_EQ((a + "").buf(), a.buf());
    EXPECT_EQ(str(a + "def"), "abcdef");
    EXPECT_EQ(str(a + 'd'), "abcd");
    EXPECT_EQ((a + '\0').buf(), a.buf());
    EXPECT_TRUE((empty + empty).isEmpty());
}

TEST(String, AssigningOperatorsLeaveOtherHandlesAlone)
{
    String a("x");
    // b shares a's text before the appends, so an append that wrote into the shared object would
    // change b as well.
    String const b = a;
    a += "y";
    a += 'z';
    a += String("!");
    EXPECT_EQ(str(a), "xyz!");
    EXPECT_EQ(str(b), "x");

    a = "new";
    EXPECT_EQ(str(a), "new");
    a = 'c';
    EXPECT_EQ(str(a), "c");
    // Assigning a null pointer empties the handle. The cast names the char const* form explicitly.
    a = static_cast<char const*>(nullptr);
    EXPECT_TRUE(a.isEmpty());
    EXPECT_EQ(str(b), "x");
}

TEST(String, StreamStyleAppends)
{
    String s;
    s << "n=" << ' ' << true;
    EXPECT_EQ(str(s), "n= true");
    s << String(",") << false;
    EXPECT_EQ(str(s), "n= true,false");
}

TEST(String, ExtractionSharesTheText)
{
    String const source("shared");
    String target("other");
    source >> target;
    // Extraction replaces target's text and does not append to it; pointer equality shows that the
    // bytes were not copied.
    EXPECT_EQ(target.buf(), source.buf());
    EXPECT_EQ(Peek(source).refCount(), 3u); // source, target and the Peek itself
}

TEST(String, CopiesShareOneTextObject)
{
    String const a("text");
    String b = a;
    String c;
    c = b;
    EXPECT_EQ(b.buf(), a.buf());
    EXPECT_EQ(c.buf(), a.buf());
    // The four are a, b, c and the Peek's own reference.
    EXPECT_EQ(Peek(a).refCount(), 4u);
    // Moving is copying: the source still refers to its text.
    String d = std::move(b);
    // Code may go on reading a moved-from String, so a move that emptied its source would break
    // this rule.
    EXPECT_EQ(str(b), "text");
    EXPECT_EQ(d.buf(), a.buf());
}

TEST(String, ByteTests)
{
    EXPECT_TRUE(String::isUpper('A'));
    EXPECT_FALSE(String::isUpper('a'));
    EXPECT_TRUE(String::isLower('z'));
    // 0xE9 is an accented letter in Latin-1, but the byte tests know ASCII alone. The same byte
    // also passes through toUpper unchanged.
    EXPECT_FALSE(String::isLower('\xE9'));
    EXPECT_EQ(String::toUpper('q'), 'Q');
    EXPECT_EQ(String::toUpper('1'), '1');
    EXPECT_EQ(String::toUpper('\xE9'), '\xE9');
    EXPECT_EQ(String::toLower('Q'), 'q');
    // '[' (0x5B) directly follows 'Z' (0x5A), so a range one too wide would turn it into '{'.
    EXPECT_EQ(String::toLower('['), '[');
    EXPECT_TRUE(String::isDigit('0'));
    EXPECT_FALSE(String::isDigit('a'));
    EXPECT_EQ(String::toDigit('7'), 7);
    EXPECT_TRUE(String::isLetter('g'));
    EXPECT_FALSE(String::isLetter('_'));

    EXPECT_TRUE(String::isSpace(' '));
    // isSpace means the blank alone; tab, CR and LF belong to isWhitespace.
    EXPECT_FALSE(String::isSpace('\t'));
    for (char c : {'\t', '\n', '\r', ' '})
        EXPECT_TRUE(String::isWhitespace(c)) << int(c);
    EXPECT_FALSE(String::isWhitespace('\v'));
    EXPECT_FALSE(String::isWhitespace('\f'));

    // The printable range is 0x20 to 0x7E. Both ends are tested, with the neighbours 0x1F and 0x7F
    // just outside.
    EXPECT_TRUE(String::isPrintable(' '));
    EXPECT_TRUE(String::isPrintable('~'));
    EXPECT_FALSE(String::isPrintable('\x7F'));
    EXPECT_FALSE(String::isPrintable('\x1F'));
    EXPECT_FALSE(String::isPrintable('\xA0'));

    EXPECT_TRUE(String::isNull('\0'));
    EXPECT_TRUE(String::isNull(static_cast<char const*>(nullptr)));
    EXPECT_FALSE(String::isNull(""));
    // Null and empty are separate answers for a raw pointer: isNull and isEmpty each accept one of
    // them, and isNullOrEmpty accepts both.
    EXPECT_FALSE(String::isEmpty(static_cast<char const*>(nullptr)));
    EXPECT_TRUE(String::isEmpty(""));
    EXPECT_FALSE(String::isEmpty("a"));
    EXPECT_TRUE(String::isNullOrEmpty(nullptr));
    EXPECT_TRUE(String::isNullOrEmpty(""));
    EXPECT_FALSE(String::isNullOrEmpty("a"));
}

TEST(String, HexDigits)
{
    struct Case {
        char c;
        bool isHex;
        int value;
    };
    // '/' and ':' are the neighbours of '0' and '9', and 'g' and 'G' follow the last hex letters,
    // so ranges that are off by one fail. A non-digit gives the value 0, the same as '0', so
    // callers need isHexDigit to tell them apart.
    Case const cases[] = {{'0', true, 0},  {'9', true, 9},   {'a', true, 10},  {'f', true, 15},
                          {'A', true, 10}, {'F', true, 15},  {'g', false, 0},  {'G', false, 0},
                          {'/', false, 0}, {':', false, 0},  {'\0', false, 0}, {'\xFF', false, 0}};
    for (Case const& c : cases) {
        EXPECT_EQ(String::isHexDigit(c.c), c.isHex) << int(c.c);
        EXPECT_EQ(String::toHexDigit(c.c), c.value) << int(c.c);
    }
    // The result is two lower-case digits, so small values keep a leading zero.
    EXPECT_EQ(str(String::toHex(0)), "00");
    EXPECT_EQ(str(String::toHex(0x0f)), "0f");
    EXPECT_EQ(str(String::toHex(0xab)), "ab");
    EXPECT_EQ(str(String::toHex(0xff)), "ff");
}

TEST(String, CodePointCaseTests)
{
    // The u suffix selects the code point overloads; a char would go to the ASCII byte tests
    // instead.
    EXPECT_TRUE(String::isUpper(0x41u));
    EXPECT_FALSE(String::isUpper(0x61u));
    EXPECT_TRUE(String::isUpper(0xC9u));  // É
    EXPECT_FALSE(String::isUpper(0xE9u)); // é
    // Without a mapping a code point counts as both cases.
    EXPECT_TRUE(String::isUpper(0x31u));
    EXPECT_TRUE(String::isLower(0x31u));
    EXPECT_TRUE(String::isLower(0x3C3u)); // σ
    EXPECT_FALSE(String::isLower(0x3A3u));
    EXPECT_EQ(String::toUpper(0xE9u), 0xC9u);
    EXPECT_EQ(String::toUpper(0x3C3u), 0x3A3u);
    EXPECT_EQ(String::toLower(0x3A3u), 0x3C3u);
    EXPECT_EQ(String::toLower(0x41u), 0x61u);
    // U+1F600 has no case mapping and lies above 16 bits, so it also shows that the value is not
    // cut short.
    EXPECT_EQ(String::toLower(0x1F600u), 0x1F600u);
}

// Copies of one String made and dropped on many threads at once: the count
// must come back to exactly the handles that remain, and the text stays intact.
TEST(String, CopiesReleasedOnManyThreads)
{
    String const shared("shared between threads");
    // Holds the threads back until all eight exist, so that their loops overlap as much as
    // possible.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < 20000; ++i) {
                // Each round takes two references and gives both back, so the rounds should leave
                // the count where it began.
                String copy = shared;
                String another(copy);
                (void)another.len();
            }
        });
    go = true;
    for (auto& t : threads)
        t.join();
    // This can be read just after the joins; while threads run, the count still includes their
    // copies.
    EXPECT_EQ(Peek(shared).refCount(), 2u); // shared and the Peek
    EXPECT_EQ(str(shared), "shared between threads");
}

} // namespace
