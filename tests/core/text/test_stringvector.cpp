/*
 * Checks StringVector, a handle to a list that its copies share: a change made through one handle
 * is seen through the others, and dup() gives a separate list. Many tests compare capacity as well
 * as content, because some calls set it exactly and others leave it alone. Bad indices and calls
 * on an empty vector are expected to return an empty string, false or no change. The later tests
 * cover joining, searching, hashing and comparing whole lists.
 */
#include "core/text/tq_stringvector.h"

#include <gtest/gtest.h>

#include <vector>

using tq::String;
using tq::StringVector;

namespace {

// Takes a snapshot as plain strings, which gtest can compare and print.
std::vector<std::string> texts(StringVector const& v)
{
    std::vector<std::string> out;
    for (String const& s : v)
        out.emplace_back(s.buf());
    return out;
}

using Texts = std::vector<std::string>;

} // namespace

TEST(StringVector, ConstructionAndCapacity)
{
    StringVector empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.capacity(), 0u);

    StringVector list{"a", "b", "c"};
    EXPECT_EQ(texts(list), (Texts{"a", "b", "c"}));
    EXPECT_EQ(list.capacity(), 3u);

    // The unsigned long argument selects the constructor that takes a count, giving three empty
    // strings.
    StringVector blanks(3ul);
    EXPECT_EQ(texts(blanks), (Texts{"", "", ""}));
    EXPECT_EQ(blanks.capacity(), 3u);

    // From a plain vector the elements are appended one by one.
    tq::ds::Vector<String> plain{"x", "y", "z"};
    StringVector fromPlain(plain);
    EXPECT_EQ(texts(fromPlain), (Texts{"x", "y", "z"}));
    // Appending leaves spare room, 4 for three elements, where the list and count constructors
    // above fit exactly.
    EXPECT_EQ(fromPlain.capacity(), 4u);
}

TEST(StringVector, CopiesShareDupDoesNot)
{
    StringVector a{"one"};
    StringVector shared = a;
    StringVector independent = a.dup();
    // Both copies exist before this append, so the shared one gains "two" and the duplicate does
    // not.
    a.push_back("two");
    EXPECT_EQ(texts(shared), (Texts{"one", "two"}));
    EXPECT_EQ(texts(independent), (Texts{"one"}));
    EXPECT_EQ(independent.capacity(), 2u);
    EXPECT_EQ(StringVector().dup().capacity(), 0u);

    // A moved-from handle would refer to no list; moving copies instead.
    StringVector moved = std::move(shared);
    // Reading the source after std::move is intended here: both handles still refer to the same
    // two elements.
    EXPECT_EQ(shared.size(), 2u);
    EXPECT_EQ(moved.size(), 2u);
}

TEST(StringVector, SwapIsSeenByEveryHandle)
{
    StringVector a{"a1", "a2"};
    StringVector b{"b1"};
    StringVector aCopy = a;
    StringVector bCopy = b;
    // swap exchanges the contents of the two shared lists. If it only exchanged the handles, aCopy
    // would still show a1 and a2.
    a.swap(b);
    EXPECT_EQ(texts(aCopy), (Texts{"b1"}));
    EXPECT_EQ(texts(bCopy), (Texts{"a1", "a2"}));
}

TEST(StringVector, ResizeReserveClear)
{
    StringVector v{"a"};
    // resize makes the capacity equal to the new size in both directions, and new elements are
    // empty strings.
    v.resize(3);
    EXPECT_EQ(texts(v), (Texts{"a", "", ""}));
    EXPECT_EQ(v.capacity(), 3u);

    StringVector w{"a", "b", "c"};
    w.resize(1);
    EXPECT_EQ(texts(w), (Texts{"a"}));
    EXPECT_EQ(w.capacity(), 1u);

    StringVector r;
    r.reserve(8);
    EXPECT_EQ(r.size(), 0u);
    EXPECT_EQ(r.capacity(), 8u);
    // reserve sets the capacity instead of only raising it, so a call with a smaller number gives
    // up room.
    r.reserve(4);
    EXPECT_EQ(r.size(), 0u);
    EXPECT_EQ(r.capacity(), 4u);

    StringVector s{"a", "b", "c"};
    s.reserve(2); // reserve also shrinks and drops what no longer fits
    EXPECT_EQ(texts(s), (Texts{"a", "b"}));

    // clear gives up the storage along with the elements.
    s.clear();
    EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(s.capacity(), 0u);

    StringVector t;
    t.assign(3, "q");
    EXPECT_EQ(texts(t), (Texts{"q", "q", "q"}));
    EXPECT_EQ(t.capacity(), 3u);
}

TEST(StringVector, InsertExtractEraseAt)
{
    StringVector v;
    v << "a" << "c";
    v.insert(1, "b");
    // An index equal to the size appends; a larger one is ignored, as the last insert below shows.
    v.insert(3, "d");
    EXPECT_EQ(texts(v), (Texts{"a", "b", "c", "d"}));

    EXPECT_EQ(String("b"), v.extract(1));
    EXPECT_EQ(texts(v), (Texts{"a", "c", "d"}));
    // extract closes the gap but keeps the capacity at 4, so index 3 is still within the storage
    // though past the end of the list.
    EXPECT_EQ(v.capacity(), 4u);
    // The vacated slot is an empty string again.
    EXPECT_TRUE(v.begin()[3].isEmpty());

    EXPECT_FALSE(v.erase_at(5));
    EXPECT_EQ(v.size(), 3u);
    EXPECT_TRUE(v.erase_at(0));
    EXPECT_EQ(texts(v), (Texts{"c", "d"}));

    v.pop_back();
    v.pop_back();
    v.pop_back(); // nothing on an empty vector
    EXPECT_TRUE(v.empty());

    // Out-of-range access is refused quietly.
    EXPECT_TRUE(v[0].isEmpty());
    EXPECT_TRUE(v.front().isEmpty());
    EXPECT_TRUE(v.back().isEmpty());
    EXPECT_TRUE(v.extract(0).isEmpty());
    v.insert(4, "x");
    EXPECT_TRUE(v.empty());
}

// The first element is written as it is, and each later one is added with a separator before it
// only if it is not empty. So {"", "b"} gives ",b", while the empty element in {"a", "", "b"}
// leaves no trace.
TEST(StringVector, Join)
{
    struct Case {
        StringVector list;
        char const* expected;
    };
    Case const cases[] = {
        {StringVector{"a", "", "b"}, "a,b"},
        {StringVector{"", "b"}, ",b"},
        {StringVector{""}, ""},
        {StringVector{}, ""},
        {StringVector{"a", "b", ""}, "a,b"},
        {StringVector{"", "", ""}, ""},
    };
    for (Case const& c : cases)
        EXPECT_STREQ(c.list.join(",").buf(), c.expected);
    StringVector const ab{"a", "b"};
    EXPECT_STREQ(ab.join("").buf(), "ab");
    EXPECT_STREQ(ab.join(" - ").buf(), "a - b");
}

TEST(StringVector, FindContainsErase)
{
    StringVector v{"x", "abc"};
    // The second argument ignores case. find returns an index, or npos when nothing matches.
    EXPECT_EQ(v.find("ABC", true), 1u);
    EXPECT_EQ(v.find("ABC", false), StringVector::npos);
    EXPECT_FALSE(v.contains("ABC", false));
    EXPECT_TRUE(v.contains("ABC", true));
    EXPECT_EQ(StringVector().find("a", false), StringVector::npos);

    StringVector w{"a", "A", "b", "a"};
    // erase removes each match, not just the first, and returns how many went. The capacity stays
    // at 4.
    EXPECT_EQ(w.erase("a", true), 3u);
    EXPECT_EQ(texts(w), (Texts{"b"}));
    EXPECT_EQ(w.capacity(), 4u);

    StringVector c{"a", "A", "b", "a"};
    EXPECT_EQ(c.erase("a", false), 2u);
    EXPECT_EQ(texts(c), (Texts{"A", "b"}));

    // Erasing by one of the vector's own elements.
    StringVector d{"k", "m", "k"};
    // The last k must still match after m has moved into slot 0. An erase that kept comparing with
    // that slot would by then be looking for m and would leave the k behind.
    EXPECT_EQ(d.erase(d[0], false), 2u);
    EXPECT_EQ(texts(d), (Texts{"m"}));
}

TEST(StringVector, Hash)
{
    // With no elements the running value keeps its start of 0.
    EXPECT_EQ(StringVector().hash(), 0u);
    StringVector ab{"a", "b"};
    StringVector ba{"b", "a"};
    EXPECT_NE(ab.hash(), ba.hash());
    StringVector const ab2{"a", "b"};
    EXPECT_EQ(ab.hash(), ab2.hash());

    // The combination rule, step by step.
    uint64_t h = 0;
    // At the first element h is 0, so both shifts add nothing and h becomes the hash of "a" plus
    // the constant. From then on the earlier value is mixed in, which makes the order count.
    // Overflow wraps, as usual for unsigned arithmetic.
    for (char const* s : {"a", "b"})
        h ^= String(s).hash() + 0x9e3779b9ull + (h << 6) + (h >> 2);
    EXPECT_EQ(ab.hash(), h);
}

// The second argument asks for the same order, the third ignores case.
TEST(StringVector, EqualTo)
{
    StringVector ab{"a", "b"};
    StringVector AB{"A", "B"};
    StringVector ba{"b", "a"};
    StringVector aa{"a", "a"};

    EXPECT_FALSE(ab.equalTo(AB, true, false));
    EXPECT_TRUE(ab.equalTo(AB, true, true));
    EXPECT_FALSE(ab.equalTo(ba, true, false));
    EXPECT_TRUE(ab.equalTo(ba, false, false));
    // Out of order the test is one-sided.
    EXPECT_TRUE(ab.equalTo(aa, false, false));
    // Each element of aa occurs in ab, but b does not occur in aa. So the elements of the argument
    // are looked up in the object, and repeats are not counted.
    EXPECT_FALSE(aa.equalTo(ab, false, false));

    // The sizes must match even out of order, although "a" does occur in ab.
    EXPECT_FALSE(ab.equalTo(StringVector{"a"}, false, false));
    EXPECT_TRUE(StringVector().equalTo(StringVector(), true, false));
    StringVector same = ab;
    EXPECT_TRUE(ab.equalTo(same, true, false));
}
