/*
 * Checks the value container tq::ds::Vector: how size and capacity change, what the spare slots
 * hold, and that elements are constructed and destroyed in balance. Tests build small vectors,
 * change them and compare the live elements through items() and the spare ones through data().
 * Where lifetimes matter the element is Tracked, whose static count is set to zero before the
 * first instance and read again after the scope closes. The last test turns to the
 * reference-counted tq::ds::impl::Vector, held through tq::RefersTo handles.
 */
#include "core/containers/tq_vector.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using tq::ds::Vector;
// The largest uint64_t, which find() returns when nothing matches; 0 would be a real position.
constexpr uint64_t kNone = ~uint64_t(0);

// Copies only the live range, so spare capacity never shows in these comparisons and has to be
// read through data().
template <class T>
std::vector<T> items(Vector<T> const& v)
{
    return std::vector<T>(v.begin(), v.end());
}

// A class element that counts live instances, so leaks and double frees of
// slots show up as a wrong count.
struct Tracked {
    static inline int live = 0;
    // Copies share the int, and null marks a default-constructed element, which is how a test
    // tells a reset slot from a used one.
    std::shared_ptr<int> value;
    Tracked() { ++live; }
    Tracked(int v) : value(std::make_shared<int>(v)) { ++live; }
    // Declaring this suppresses the implicit move constructor, so moving a Tracked lands here too
    // and is counted.
    Tracked(Tracked const& o) : value(o.value) { ++live; }
    Tracked& operator=(Tracked const&) = default;
    ~Tracked() { --live; }
    bool operator==(Tracked const& o) const
    {
        // Two empty elements are equal, an empty and a filled one are not, and two filled ones
        // compare their ints, so separate Tracked(7) objects match.
        return (!value && !o.value) || (value && o.value && *value == *o.value);
    }
    bool isDefault() const { return !value; }
};

TEST(Vector, GrowthDoublesFromTwoOrFromTheReservedCount)
{
    Vector<int> v;
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_EQ(v.data(), nullptr);
    // Capacity after each push: the first allocates 2 slots, and the third, fifth and ninth find
    // the array full and double it to 4, 8 and 16.
    std::vector<uint64_t> seen;
    for (int i = 0; i < 9; ++i) {
        v.push_back(i);
        seen.push_back(v.capacity());
    }
    EXPECT_EQ(seen, (std::vector<uint64_t>{2, 2, 4, 4, 8, 8, 8, 8, 16}));
    EXPECT_EQ(items(v), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));

    Vector<int> r;
    r.reserve(3);
    for (int i = 0; i < 7; ++i)
        r.push_back(i);
    EXPECT_EQ(r.capacity(), 12u); // 3, 6, 12
}

TEST(Vector, ConstructorsAllocateExactly)
{
    Vector<int> list{4, 5, 6};
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(list.capacity(), 3u);
    EXPECT_EQ(items(list), (std::vector<int>{4, 5, 6}));

    // The arguments are count, fill flag and fill value; with the flag false, as in the next
    // block, the 1.0 is ignored and the elements are 0.0.
    Vector<int> filled(4, true, 9);
    EXPECT_EQ(filled.capacity(), 4u);
    EXPECT_EQ(items(filled), (std::vector<int>{9, 9, 9, 9}));

    // Unfilled elements are value-initialised, never indeterminate bytes.
    Vector<double> unfilled(5, false, 1.0);
    EXPECT_EQ(unfilled.size(), 5u);
    for (double d : unfilled)
        EXPECT_EQ(d, 0.0);

    Vector<int> big;
    big.reserve(8);
    big.push_back(1);
    big.push_back(2);
    big.push_back(3);
    Vector<int> copy(big);
    EXPECT_EQ(copy.size(), 3u);
    EXPECT_EQ(copy.capacity(), 3u);
    EXPECT_EQ(items(copy), items(big));
    copy[0] = 100;
    EXPECT_EQ(big[0], 1); // a plain value: copies do not share
}

TEST(Vector, ZeroCountsLeaveAnEmptyVector)
{
    Vector<int> a(0, true, 3);
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.capacity(), 0u);

    // Going to zero through assign or resize gives the array back, unlike pop_back and erase,
    // which keep the capacity.
    Vector<int> b{1, 2};
    b.assign(0, 7);
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(b.capacity(), 0u);

    Vector<int> c{1, 2};
    c.resize(0, true, 5);
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(c.capacity(), 0u);
    EXPECT_EQ(c.data(), nullptr);

    Vector<int> d{1, 2, 3};
    d.clear();
    EXPECT_EQ(d.size(), 0u);
    EXPECT_EQ(d.capacity(), 0u);
    EXPECT_EQ(d.data(), nullptr);
    d.push_back(4); // usable again afterwards
    EXPECT_EQ(d.capacity(), 2u);
}

// One row: reserve, push the elements counting up from 10, then call reserve(n). With reserveFirst
// 0 the three pushes reach capacity 4 by themselves.
struct ReserveCase {
    const char* name;
    uint64_t reserveFirst; // capacity set up before the elements
    int elements;
    uint64_t n;
    uint64_t size, capacity;
};

TEST(Vector, ReserveReallocatesToExactlyTheCount)
{
    const ReserveCase cases[] = {
        {"grow", 0, 3, 10, 3, 10},
        {"same capacity changes nothing", 8, 3, 8, 3, 8},
        {"zero releases", 8, 3, 0, 0, 0},
        {"below size truncates", 8, 5, 2, 2, 2},
        {"between size and capacity shrinks", 8, 3, 5, 3, 5},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Vector<int> v;
        v.reserve(c.reserveFirst);
        for (int i = 0; i < c.elements; ++i)
            v.push_back(10 + i);
        int const* before = v.data();
        v.reserve(c.n);
        EXPECT_EQ(v.size(), c.size);
        EXPECT_EQ(v.capacity(), c.capacity);
        for (uint64_t i = 0; i < v.size(); ++i)
            EXPECT_EQ(v[i], 10 + int(i));
        // Holds for the row with 8 and 8, where the array must stay where it was.
        if (c.n == c.reserveFirst) {
            EXPECT_EQ(v.data(), before);
        }
        if (c.n == 0) {
            EXPECT_EQ(v.data(), nullptr);
        }
    }
}

// The array is replaced whenever the capacity differs from the new count, even if the old one had
// room enough.
TEST(Vector, ResizeFollowsCapacityAndFillRules)
{
    // Same size with fill: untouched.
    Vector<int> same{1, 2, 3};
    same.resize(3, true, 9);
    EXPECT_EQ(items(same), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(same.capacity(), 3u);

    // Size 2, capacity 8, resize to 5: reallocates to exactly 5.
    Vector<int> v;
    v.reserve(8);
    v.push_back(1);
    v.push_back(2);
    v.resize(5, true, 7);
    EXPECT_EQ(v.size(), 5u);
    EXPECT_EQ(v.capacity(), 5u);
    EXPECT_EQ(items(v), (std::vector<int>{1, 2, 7, 7, 7}));

    // Size 2, capacity 8, resize to 8: keeps the array.
    Vector<int> w;
    w.reserve(8);
    w.push_back(1);
    w.push_back(2);
    int const* array = w.data();
    w.resize(8, true, 4);
    EXPECT_EQ(w.data(), array);
    EXPECT_EQ(w.capacity(), 8u);
    EXPECT_EQ(items(w), (std::vector<int>{1, 2, 4, 4, 4, 4, 4, 4}));

    // Shrinking shrinks the capacity too.
    w.resize(3);
    EXPECT_EQ(w.size(), 3u);
    EXPECT_EQ(w.capacity(), 3u);
    EXPECT_EQ(items(w), (std::vector<int>{1, 2, 4}));

    // Growing without fill gives zeroes, also in slots a removal emptied.
    Vector<int> z{5, 6, 7, 8};
    z.pop_back();
    z.pop_back();
    // The capacity is still 4, so the zeros come from the slots where 7 and 8 stood before
    // pop_back reset them.
    z.resize(4);
    EXPECT_EQ(items(z), (std::vector<int>{5, 6, 0, 0}));
    z.resize(6);
    EXPECT_EQ(items(z), (std::vector<int>{5, 6, 0, 0, 0, 0}));
}

TEST(Vector, PopBackResetsTheVacatedSlot)
{
    Vector<int> empty;
    // On an empty vector this does nothing: the size must not wrap below zero, and no array is
    // allocated.
    empty.pop_back();
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.capacity(), 0u);

    Vector<std::string> v{"a", "b"};
    v.pop_back();
    EXPECT_EQ(v.size(), 1u);
    // Slot 1 lies past the end but within the capacity of 2, so it is still a constructed string
    // and may be read.
    EXPECT_EQ(v.data()[1], "");
    EXPECT_EQ(v.capacity(), 2u);
}

TEST(Vector, InsertShiftsAndGrowsFirst)
{
    Vector<int> v{1, 2, 3};
    v.insert(3, 4); // index == size: an append, doubling as push_back does
    EXPECT_EQ(items(v), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(v.capacity(), 6u);

    // Full at 2, so the first insert doubles to 4 before shifting; the second finds a free slot
    // and moves only the last element.
    Vector<int> full{1, 2};
    full.insert(0, 0);
    EXPECT_EQ(items(full), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(full.capacity(), 4u);
    full.insert(2, 9);
    EXPECT_EQ(items(full), (std::vector<int>{0, 1, 9, 2}));

    Vector<int> none;
    none.insert(0, 5);
    EXPECT_EQ(items(none), (std::vector<int>{5}));
    EXPECT_EQ(none.capacity(), 2u);

    // Past the end: refused, the vector stays intact.
    none.insert(5, 1);
    EXPECT_EQ(items(none), (std::vector<int>{5}));
}

TEST(Vector, RemovalShiftsDownAndResetsTheLastSlot)
{
    Vector<int> v{7, 8, 9};
    EXPECT_EQ(v.extract(0), 7);
    EXPECT_EQ(items(v), (std::vector<int>{8, 9}));
    EXPECT_EQ(v.data()[2], 0);
    EXPECT_EQ(v.capacity(), 3u);

    // Index 2 equals the size, so it is refused even though slot 2 exists within the capacity.
    EXPECT_FALSE(v.erase_at(2));
    EXPECT_EQ(items(v), (std::vector<int>{8, 9}));
    EXPECT_TRUE(v.erase_at(1));
    EXPECT_EQ(items(v), (std::vector<int>{8}));
    EXPECT_EQ(v.data()[1], 0);

    // extract past the end: nothing changes.
    EXPECT_EQ(v.extract(4), 0);
    EXPECT_EQ(items(v), (std::vector<int>{8}));
}

TEST(Vector, EraseRemovesEveryEqualElement)
{
    // The 2 and 3 close up to the front in order, and the freed slots 2 to 4 are reset to 0.
    Vector<int> v{1, 2, 1, 3, 1};
    EXPECT_EQ(v.erase(1), 3u);
    EXPECT_EQ(items(v), (std::vector<int>{2, 3}));
    for (uint64_t i = 2; i < v.capacity(); ++i)
        EXPECT_EQ(v.data()[i], 0);
    EXPECT_EQ(v.erase(5), 0u);
    EXPECT_EQ(items(v), (std::vector<int>{2, 3}));

    Vector<int> all{4, 4, 4};
    EXPECT_EQ(all.erase(4), 3u);
    EXPECT_TRUE(all.empty());
    EXPECT_EQ(all.capacity(), 3u);

    // The value may be one of the elements themselves.
    Vector<std::string> s{"x", "y", "x", "x"};
    // Closing the gaps puts "y" into slot 0, where the argument points. Comparing through that
    // reference afterwards would look for "y" instead of "x", so the value has to outlive the
    // move.
    EXPECT_EQ(s.erase(s[0]), 3u);
    EXPECT_EQ(items(s), (std::vector<std::string>{"y"}));
}

TEST(Vector, FindGivesTheFirstMatch)
{
    Vector<int> empty;
    EXPECT_EQ(empty.find(0), kNone);
    EXPECT_FALSE(empty.contains(0));

    Vector<int> v{5, 6, 5};
    EXPECT_EQ(v.find(5), 0u);
    EXPECT_EQ(v.find(6), 1u);
    EXPECT_EQ(v.find(7), kNone);
    EXPECT_TRUE(v.contains(6));

    // Plain doubles compare exactly.
    Vector<double> d{0.1 + 0.2};
    // As a double the sum is 0.30000000000000004, so it does not equal 0.3.
    EXPECT_EQ(d.find(0.3), kNone);
}

TEST(Vector, SwapExchangesStorage)
{
    Vector<int> a{1, 2, 3};
    a.reserve(8);
    Vector<int> b{9};
    int const* aData = a.data();
    a.swap(b);
    EXPECT_EQ(items(a), (std::vector<int>{9}));
    EXPECT_EQ(a.capacity(), 1u);
    EXPECT_EQ(items(b), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(b.capacity(), 8u);
    EXPECT_EQ(b.data(), aData);
}

// A reference argument may point into the array that the call is about to replace or overwrite, so
// the value must be secured first.
TEST(Vector, ValueArgumentsMayReferToOwnElements)
{
    Vector<std::string> v{"first", "second"};
    v.push_back(v[0]); // full: reallocates before storing
    EXPECT_EQ(items(v), (std::vector<std::string>{"first", "second", "first"}));

    Vector<std::string> w{"a", "b", "c"};
    // Reading slot 2 only after a shift would give "b" instead of "c".
    w.insert(0, w[2]); // full and shifted
    EXPECT_EQ(items(w), (std::vector<std::string>{"c", "a", "b", "c"}));

    Vector<std::string> x{"a", "b"};
    x.resize(4, true, x[1]);
    EXPECT_EQ(items(x), (std::vector<std::string>{"a", "b", "b", "b"}));

    Vector<std::string> y{"p", "q"};
    y.assign(3, y[1]);
    EXPECT_EQ(items(y), (std::vector<std::string>{"q", "q", "q"}));
}

TEST(Vector, ClassElementsAreNeitherLeakedNorFreedTwice)
{
    Tracked::live = 0;
    {
        Vector<Tracked> v;
        for (int i = 0; i < 5; ++i)
            v.push_back(Tracked(i));
        // Five pushes lead to capacity 8, so 8 instances live: five with values and three default
        // ones in the spare slots. The temporaries are already gone.
        EXPECT_EQ(Tracked::live, int(v.capacity())); // every slot constructed
        // The values become 0 42 1 2 3 4; extract then takes the 1 and erase the 3, leaving 0 42 2
        // 4 with slot 4 reset.
        v.insert(1, Tracked(42));
        EXPECT_EQ(v.extract(2), Tracked(1));
        EXPECT_EQ(v.erase(Tracked(3)), 1u);
        EXPECT_TRUE(v.data()[v.size()].isDefault());
        Vector<Tracked> copy(v);
        EXPECT_EQ(copy.capacity(), v.size());
        Vector<Tracked> assigned;
        assigned = copy;
        // Self-assignment must not release the array it is about to copy from.
        assigned = assigned;
        EXPECT_EQ(assigned.size(), copy.size());
        Vector<Tracked> moved(std::move(assigned));
        EXPECT_EQ(assigned.data(), nullptr);
        EXPECT_EQ(moved.size(), copy.size());
        // Truncates to the single element 0; the resize then adds two copies of 7, at v[1] and
        // v[2].
        v.reserve(1);
        v.resize(3, true, Tracked(7));
        EXPECT_EQ(v[2], Tracked(7));
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(Vector, NestedVectorsCopyDeeply)
{
    Vector<Vector<char>> tokens;
    Vector<char> t{'a', 'b'};
    tokens.push_back(t);
    tokens.push_back(t);
    tokens.push_back(t); // reallocates the outer array
    // If inner vectors shared their array, this write would show up in tokens[1] and in t.
    tokens[0][0] = 'z';
    EXPECT_EQ(tokens[1][0], 'a');
    EXPECT_EQ(t[0], 'a');
    EXPECT_EQ(tokens.size(), 3u);
}

TEST(Vector, FailedAllocationLeavesTheVectorUnchanged)
{
    // Some 2^63 ints cannot be allocated. The old array may be given up only once the new one
    // exists, or the contents would be lost with the exception.
    Vector<int> v{1, 2, 3};
    int const* before = v.data();
    EXPECT_THROW(v.reserve(~uint64_t(0) / 2), std::bad_alloc);
    EXPECT_EQ(v.data(), before);
    EXPECT_EQ(items(v), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(v.capacity(), 3u);
    EXPECT_THROW(v.resize(~uint64_t(0) / 2, true, 5), std::bad_alloc);
    EXPECT_EQ(items(v), (std::vector<int>{1, 2, 3}));
    EXPECT_THROW(v.assign(~uint64_t(0) / 2, 5), std::bad_alloc);
    EXPECT_EQ(items(v), (std::vector<int>{1, 2, 3}));
    EXPECT_THROW((Vector<int>(~uint64_t(0) / 2, false, 0)), std::bad_alloc);
}

TEST(Vector, SharedStorageIsCountedAndFreedByTheLastRelease)
{
    Tracked::live = 0;
    {
        auto* storage = new tq::ds::impl::Vector<Tracked>(3, true, Tracked(1));
        // The count sits in the storage object, so the raw pointer stays valid only while a handle
        // lives.
        tq::RefersTo<tq::RefCounted> first(storage);
        {
            tq::RefersTo<tq::RefCounted> second(first);
            EXPECT_EQ(storage->refCount(), 2u);
            // Full at 3, so the push replaces the array inside the storage object; the object and
            // its handles stay put.
            storage->push_back(Tracked(2));
        }
        EXPECT_EQ(storage->refCount(), 1u);
        EXPECT_EQ(storage->size(), 4u);
        EXPECT_GT(Tracked::live, 0);
    }
    EXPECT_EQ(Tracked::live, 0);
}

} // namespace
