/*
 * Checks how strings are split, how a trailing number is read from a name, and how names with
 * numbers are compared and sorted. The tests for splitting and comparing run tables of input and
 * expected result, while the sort tests use fixed lists, shuffles and a large generated list. Data
 * goes from plain texts through make() into a StringVector, and back through texts() for
 * comparison. compareNatural and compareSortOrder are separate rules: the first may call different
 * texts equal, and the second is the one that has to give sort a consistent order.
 */
#include "core/text/tq_stringvector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using tq::String;
using tq::StringVector;

namespace {

using Texts = std::vector<std::string>;

// Copies each element into a std::string, which gtest can compare by value and print on failure.
Texts texts(StringVector const& v)
{
    Texts out;
    for (String const& s : v)
        out.emplace_back(s.buf());
    return out;
}

StringVector make(Texts const& list)
{
    StringVector v;
    for (std::string const& s : list)
        v.push_back(String(s.c_str()));
    return v;
}

} // namespace

// Empty pieces between, before or after separators vanish with either value of skipEmpty: ",a,,b,"
// gives a and b both times. The flag matters for an empty text, which gives one empty piece
// without it and no piece with it. A NUL separator cuts the text into single characters.
TEST(StringSplit, Split)
{
    struct Case {
        char const* text;
        char separator;
        bool skipEmpty;
        bool ignoreCase;
        Texts expected;
    };
    Case const cases[] = {
        {"", ',', false, false, {""}},
        {"", ',', true, false, {}},
        {"", '\0', false, false, {""}},
        {",a,,b,", ',', false, false, {"a", "b"}},
        {",a,,b,", ',', true, false, {"a", "b"}},
        {",,,", ',', false, false, {}},
        {"abc", ',', false, false, {"abc"}},
        {"a b  c", ' ', false, false, {"a", "b", "c"}},
        {"abc", '\0', false, false, {"a", "b", "c"}},
        {"aXbxc", 'x', false, false, {"aXb", "c"}},
        {"aXbxc", 'x', false, true, {"a", "b", "c"}},
        {"aXbxc", 'X', false, true, {"a", "b", "c"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(texts(String(c.text).split(c.separator, c.skipEmpty, c.ignoreCase)), c.expected);
    }
}

// The number is the run of digits that ends the text, and the base is all that comes before it.
// "v2.10" gives "v2." and 10, while "a1b" has no number because a letter follows the digit.
// Leading zeros are lost from the value, so "frame0012" gives 12.
TEST(StringSplit, SequenceNumbers)
{
    struct Case {
        char const* text;
        bool ok;
        char const* base;
        unsigned long long number;
    };
    // Stands for "no number". The last row holds a real number with this same value, so only the
    // returned bool tells the two apart.
    unsigned long long const none = ~0ull;
    Case const cases[] = {
        {"frame0012", true, "frame", 12},
        {"frame", false, "frame", none},
        {"12", true, "", 12},
        {"", false, "", none},
        {"a1b", false, "a1b", none},
        {"v2.10", true, "v2.", 10},
        {"x18446744073709551615", true, "x", 18446744073709551615ull},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        // Both outputs start with values that no row expects, which shows that splitSeq overwrites
        // them even when it returns false.
        String base("junk");
        unsigned long long number = 7;
        EXPECT_EQ(String(c.text).splitSeq(base, number), c.ok);
        EXPECT_STREQ(base.buf(), c.base);
        EXPECT_EQ(number, c.number);
        EXPECT_STREQ(String(c.text).seqBase().buf(), c.ok ? c.base : c.text);
        EXPECT_EQ(String(c.text).seqValue(), c.number);
    }
}

// Numbers at the end count by value when the bases match, so x9 comes before x10 and a01 equals
// a1. Outer spaces are ignored. The results are compared with exactly -1, 0 and 1, so a larger
// difference of the right sign would fail.
TEST(StringSplit, CompareNatural)
{
    struct Case {
        char const* a;
        char const* b;
        int expected;
    };
    Case const cases[] = {
        {"x9", "x10", -1},
        {"x10", "x9", 1},
        {"x", "x1", -1},
        {"x1", "x", 1},
        {"X", "x1", -1}, // the bare name is matched without case
        {" x ", "x", 0},
        {"a01", "a1", 0},
        {"ABC", "abc", 0},
        {"file9", "file10", -1},
        {"frame", "frame1", -1},
        {"Img2", "img10", 1}, // bases differ in case: plain no-case order
        {"apple", "banana", -1},
        {"b", "A", 1},
        {"", "", 0},
        {"", "a", -1},
        {"7", "12", -1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        // The member and the static form have to agree on each row.
        EXPECT_EQ(String(c.a).compareNatural(String(c.b)), c.expected);
        EXPECT_EQ(String::compareNatural(c.a, c.b), c.expected);
    }
    // A null pointer compares like an empty text.
    EXPECT_EQ(String::compareNatural(static_cast<char const*>(nullptr), ""), 0);
}

TEST(StringSort, ListedOrders)
{
    StringVector v{"b", "A", "c"};
    // The first argument selects ascending order, the second natural order.
    v.sort(true, false);
    EXPECT_EQ(texts(v), (Texts{"A", "b", "c"}));
    v.sort(false, false);
    EXPECT_EQ(texts(v), (Texts{"c", "b", "A"}));

    StringVector files{"file10", "file9"};
    files.sort(true, true);
    EXPECT_EQ(texts(files), (Texts{"file9", "file10"}));
    files.sort(false, true);
    EXPECT_EQ(texts(files), (Texts{"file10", "file9"}));

    StringVector names{"frame10", "frame", "frame2", "Frame1", "beta"};
    // Frame1 stands between frame and frame2: under the sort order a base that differs only in
    // case stays in the same group, and the number decides within it.
    EXPECT_EQ(texts(names.sorted(true, true)), (Texts{"beta", "frame", "Frame1", "frame2", "frame10"}));
    // sorted() leaves the vector alone.
    EXPECT_EQ(texts(names), (Texts{"frame10", "frame", "frame2", "Frame1", "beta"}));

    StringVector empty;
    empty.sort(true, true);
    EXPECT_TRUE(empty.empty());
}

// An example of such a circle: compareNatural puts img2 before img10 by number, puts img10 before
// Img2 because the case of the bases differs, and calls Img2 and img2 equal.
TEST(StringSort, CaseVariantsAndTiesAreDeterministic)
{
    // compareNatural calls these equal or orders them in circles; the sort
    // puts them in one fixed order whatever the input order.
    Texts const input{"img10", "Img2", "img2", " img2", "img02", "IMG", "img", "file1a", "file10", "file9"};
    // file1a does not end in a digit, so its whole text is the base and it follows the numbered
    // file names. The four names with value 2 tie, and their listed order is that of their bytes:
    // space, capital I, then 0 before 2.
    Texts const expected{"file9", "file10", "file1a", "IMG", "img", " img2", "Img2", "img02", "img2", "img10"};
    Texts shuffled = input;
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(shuffled.begin(), shuffled.end(), rng);
        EXPECT_EQ(texts(make(shuffled).sorted(true, true)), expected);
        Texts reversed(expected.rbegin(), expected.rend());
        // An exact reverse is possible only because no two different texts compare as equal; a tie
        // left open could come out in either order.
        EXPECT_EQ(texts(make(shuffled).sorted(false, true)), reversed);
    }
}

// A few thousand mixed-case numbered names: the kind of list on which
// compareNatural, used directly as a sort order, is inconsistent. Run under
// the sanitizer build this also shows that the sort stays in range.
TEST(StringSort, LargeMixedCaseNumberedList)
{
    // The bases differ in case, outer spaces or a trailing underscore, and one is empty, so many
    // names nearly tie and some entries are bare numbers.
    char const* bases[] = {"img", "Img", "IMG", "frame", "Frame", "file", "file_", "a", "A", "", " img", "img "};
    std::mt19937 rng(1234);
    Texts input;
    for (int i = 0; i < 4000; ++i) {
        std::string s = bases[rng() % (sizeof bases / sizeof *bases)];
        switch (rng() % 4) {
        case 0: break; // bare name
        case 1: s += std::to_string(rng() % 200); break;
        // A leading zero makes names such as img07 and img7, which have the same value but
        // different text.
        case 2: s += "0" + std::to_string(rng() % 50); break;
        // Digits inside the name as well as at its end: in img3x17 only 17 is the number and img3x
        // is the base.
        default: s += std::to_string(rng() % 5) + "x" + std::to_string(rng() % 30); break;
        }
        input.push_back(s);
    }

    for (bool natural : {true, false}) {
        SCOPED_TRACE(natural ? "natural" : "no case");
        StringVector v = make(input);
        v.sort(true, natural);
        Texts sortedTexts = texts(v);

        // A permutation of the input.
        Texts a = input, b = sortedTexts;
        // Sorting both copies the same way leaves a difference only if an entry was lost, added or
        // changed. Repeated names are counted too.
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b);

        // In order, and the order is consistent: every later element is at
        // least the earlier one, not only the neighbours.
        for (size_t i = 1; i < sortedTexts.size(); ++i)
            ASSERT_LE(tq::impl::compareSortOrder(v[i - 1], v[i], natural), 0) << sortedTexts[i - 1] << " / " << sortedTexts[i];
        // 4000 entries form about eight million pairs, so 2000 random ones are sampled. The swap
        // puts the indices in list order, and 0 is allowed because names can repeat.
        for (int k = 0; k < 2000; ++k) {
            size_t i = rng() % v.size(), j = rng() % v.size();
            if (i > j)
                std::swap(i, j);
            ASSERT_LE(tq::impl::compareSortOrder(v[i], v[j], natural), 0);
        }

        // Descending is the exact reverse.
        Texts descending = texts(make(input).sorted(false, natural));
        EXPECT_EQ(Texts(sortedTexts.rbegin(), sortedTexts.rend()), descending);
    }
}

// Tries each pair and triple from the pool in both modes. A text must equal itself, swapping the
// arguments must flip the sign, and a before b with b before c must put a before c. std::sort has
// undefined behaviour with an order that breaks these rules.
TEST(StringSort, OrderIsAStrictWeakOrdering)
{
    char const* pool[] = {"x", "X", "x1", "X1", "x01", "x10", "x9", "x1a", "x_", " x", "x ", "", "1", "01", "y", "xa", "x-"};
    for (bool natural : {true, false}) {
        for (char const* a : pool) {
            EXPECT_EQ(tq::impl::compareSortOrder(a, a, natural), 0);
            for (char const* b : pool) {
                int const ab = tq::impl::compareSortOrder(a, b, natural);
                EXPECT_EQ(ab, -tq::impl::compareSortOrder(b, a, natural)) << a << " / " << b;
                for (char const* c : pool) {
                    if (ab < 0 && tq::impl::compareSortOrder(b, c, natural) < 0) {
                        EXPECT_LT(tq::impl::compareSortOrder(a, c, natural), 0) << a << " / " << b << " / " << c;
                    }
                }
            }
        }
    }
}
