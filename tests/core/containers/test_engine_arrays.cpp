#include "core/containers/quelt_arrays.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace tq::quelt;

namespace {

struct Bytes17 {
    unsigned char b[17];
};
struct Bytes48 {
    float f[12];
};

// Slack after the last usable element of an owned plain buffer: 32 bytes'
// worth, at least one element.
static_assert(Vector<std::uint8_t, true>::pad == 32);
static_assert(Vector<std::uint16_t, true>::pad == 16);
static_assert(Vector<float, true>::pad == 8);
static_assert(Vector<double, true>::pad == 4);
static_assert(Vector<float3, true>::pad == 2);
static_assert(Vector<float4, true>::pad == 2);
static_assert(Vector<Bytes17, true>::pad == 1);
static_assert(Vector<Bytes48, true>::pad == 1);

template <class T>
std::vector<std::uint64_t> capacitiesAfterAdds(int adds)
{
    Vector<T, true> v;
    std::vector<std::uint64_t> seen;
    for (int i = 0; i < adds; ++i) {
        T* slot = v.add();
        EXPECT_NE(slot, nullptr);
        EXPECT_EQ(slot, v.data + i);
        if (seen.empty() || seen.back() != v.capacity)
            seen.push_back(v.capacity);
    }
    EXPECT_EQ(v.size, std::uint64_t(adds));
    return seen;
}

// Records construction and destruction order of the object form.
struct Tracked {
    static inline std::vector<int> destroyed;
    static inline int alive = 0;
    int id = -1;
    Tracked() { ++alive; }
    ~Tracked()
    {
        destroyed.push_back(id);
        --alive;
    }
    Tracked& operator=(Tracked const&) = default;
};

} // namespace

TEST(EngineVector, GrowthFromEmptyFollowsTheByteRule)
{
    using Caps = std::vector<std::uint64_t>;
    EXPECT_EQ(capacitiesAfterAdds<float>(33), (Caps{4, 8, 16, 32, 64}));
    EXPECT_EQ(capacitiesAfterAdds<double>(17), (Caps{2, 8, 16, 32}));
    EXPECT_EQ(capacitiesAfterAdds<float3>(87), (Caps{2, 6, 11, 22, 43, 86, 171}));
    EXPECT_EQ(capacitiesAfterAdds<float4>(17), (Caps{1, 4, 8, 16, 32}));
    EXPECT_EQ(capacitiesAfterAdds<Bytes48>(23), (Caps{3, 11, 22, 43}));
}

TEST(EngineVector, LargeBuffersGrowInMegabyteSteps)
{
    struct Case {
        std::uint64_t size, elemSize, expected;
    };
    // Below the step limit growth stays a power of two; above it the step is
    // C + 4 MiB rounded down to 4 MiB, plus 2 MiB when that would add less.
    Case const cases[] = {
        {262144, 4, 524288},          // 1 MiB full -> 2 MiB
        {2097152, 4, 3145728},        // 8 MiB full -> 12 MiB
        {3145728, 4, 4194304},        // 12 MiB full -> 16 MiB
        {(5ull << 20) / 4, 4, 2097152}, // 5 MiB -> 8 MiB (only 3 MiB more: no extra step)
        {(13ull << 19) / 4, 4, (10ull << 20) / 4}, // 6.5 MiB -> 8 MiB is < 2 MiB more -> 10 MiB
    };
    for (Case const& c : cases)
        EXPECT_EQ(impl::grownCapacity(c.size, c.size, c.elemSize), c.expected) << c.size << " x " << c.elemSize;

    // Unrepresentable byte counts fail instead of wrapping.
    EXPECT_EQ(impl::grownCapacity(~0ull / 2, ~0ull / 2, 4), 0u);

    Vector<float, true> v;
    ASSERT_TRUE(v.create(262144));
    ASSERT_NE(v.add(), nullptr);
    EXPECT_EQ(v.capacity, 524288u);
    EXPECT_EQ(v.size, 262145u);
}

TEST(EngineVector, CreateReusesAnUnchangedCapacity)
{
    Vector<int, true> v;
    ASSERT_TRUE(v.create(0));
    EXPECT_EQ(v.data, nullptr); // nothing allocated for an empty vector
    EXPECT_EQ(v.size, 0u);

    ASSERT_TRUE(v.create(5));
    int* const first = v.data;
    for (int i = 0; i < 5; ++i)
        v[i] = 10 + i;
    ASSERT_TRUE(v.create(5));
    EXPECT_EQ(v.data, first);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(v[i], 10 + i);

    // A different size replaces the buffer; 0 still leaves a slack-only buffer.
    ASSERT_TRUE(v.create(0));
    EXPECT_NE(v.data, nullptr);
    EXPECT_EQ(v.size, 0u);
    EXPECT_EQ(v.capacity, 0u);
    EXPECT_FALSE(v.borrowed);
}

TEST(EngineVector, CreateRefusesSizesWhoseBytesDoNotFit)
{
    Vector<double, true> v;
    ASSERT_TRUE(v.create(4));
    EXPECT_FALSE(v.create(~0ull / 4));
    EXPECT_EQ(v.data, nullptr);
    EXPECT_EQ(v.size, 0u);
    EXPECT_EQ(v.capacity, 0u);

    Vector<Tracked, false> objects;
    EXPECT_FALSE(objects.create(~0ull / 2));
    EXPECT_EQ(objects.data, nullptr);
}

TEST(EngineVector, BorrowedMemoryIsNeverReleased)
{
    // Stack memory: releasing it would be caught by the sanitizer build.
    std::array<std::uint32_t, 6> lent{1, 2, 3, 4, 5, 6};
    {
        Vector<std::uint32_t, true> v;
        v.borrow(lent.data(), lent.size());
        EXPECT_TRUE(v.borrowed);
        EXPECT_EQ(v.capacity, 0u);
        EXPECT_EQ(v.size, 6u);
    } // destructor

    Vector<std::uint32_t, true> v;
    v.borrow(lent.data(), lent.size());
    ASSERT_TRUE(v.create(6)); // a borrowed buffer is never "reused"
    EXPECT_NE(v.data, lent.data());
    EXPECT_FALSE(v.borrowed);

    v.borrow(lent.data(), lent.size());
    std::uint32_t* slot = v.add(); // moves the elements into an owned buffer
    ASSERT_NE(slot, nullptr);
    *slot = 7;
    EXPECT_FALSE(v.borrowed);
    EXPECT_NE(v.data, lent.data());
    EXPECT_EQ(v.size, 7u);
    EXPECT_EQ(v.capacity, 16u); // 28 bytes needed: at least 3/4 of 32, so 64
    for (std::uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(v[i], i + 1);
    EXPECT_EQ(lent, (std::array<std::uint32_t, 6>{1, 2, 3, 4, 5, 6}));
}

TEST(EngineVector, BorrowedGrowthPastTheStepLimitKeepsEveryElement)
{
    // Borrowed storage has capacity 0; its elements count as held, or the
    // stepped rule would give fewer slots than the elements carried over.
    std::vector<float> lent(3u << 20, 1.5f); // 12 MiB
    Vector<float, true> v;
    v.borrow(lent.data(), lent.size());
    ASSERT_NE(v.add(), nullptr);
    EXPECT_EQ(v.size, lent.size() + 1);
    EXPECT_EQ(v.capacity, 4u << 20); // 16 MiB, as for an owned 12 MiB buffer
    EXPECT_EQ(v[lent.size() - 1], 1.5f);
}

TEST(EngineVector, ObjectFormConstructsAndDestroysEverySlot)
{
    Tracked::destroyed.clear();
    {
        Vector<Tracked, false> v;
        ASSERT_TRUE(v.create(3));
        EXPECT_EQ(Tracked::alive, 4); // three usable slots and one spare
        EXPECT_EQ(v.size, 3u);
        EXPECT_EQ(v.capacity, 3u);
        for (int i = 0; i < 3; ++i)
            v[i].id = i;

        // Growing builds the new array and assigns the old elements over.
        Tracked* added = v.add();
        ASSERT_NE(added, nullptr);
        added->id = 3;
        EXPECT_EQ(v.size, 4u);
        EXPECT_EQ(v.capacity, 4u); // 16 bytes of 4-byte elements
        EXPECT_EQ(Tracked::alive, 5);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(v[i].id, i);

        Tracked::destroyed.clear();
        v.free();
        EXPECT_EQ(Tracked::alive, 0);
        EXPECT_EQ(v.data, nullptr);
        // Last slot first: the spare one, then 3, 2, 1, 0.
        EXPECT_EQ(Tracked::destroyed, (std::vector<int>{-1, 3, 2, 1, 0}));
    }
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(EngineVector, MoveLeavesTheSourceEmpty)
{
    Vector<float, true> a;
    ASSERT_TRUE(a.create(3));
    float* const buf = a.data;
    Vector<float, true> b(std::move(a));
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.size, 0u);
    EXPECT_EQ(b.data, buf);
    Vector<float, true> c;
    ASSERT_TRUE(c.create(1));
    c = std::move(b);
    EXPECT_EQ(c.data, buf);
    EXPECT_EQ(c.size, 3u);
}

TEST(EngineVector2d, CreateSizesAndRefusals)
{
    Vector2d<float> img;
    EXPECT_FALSE(img.create({65536, 65536}));
    EXPECT_EQ(img.data, nullptr);
    EXPECT_EQ(img.width, 0u);
    EXPECT_EQ(img.count, 0u);

    ASSERT_TRUE(img.create({0, 10})); // an owned, empty buffer
    EXPECT_EQ(img.count, 0u);
    EXPECT_FALSE(img.borrowed);
    EXPECT_EQ(img.height, 10u);

    ASSERT_TRUE(img.create({3, 2}));
    EXPECT_EQ(img.count, 6u);
    img(2, 1) = 5.0f;
    EXPECT_EQ(img.data[1 * 3 + 2], 5.0f);
}

TEST(EngineVector2d, BorrowedStorageIsNeverReleasedWhateverItsShape)
{
    // An owned 0 x 10 buffer is released (the leak checker would see it);
    // borrowed storage, also of a zero width, is left alone.
    std::array<Rgba8, 4> lent{};
    for (uint2 dims : {uint2{2, 2}, uint2{0, 10}, uint2{4, 0}}) {
        Vector2d<Rgba8> img;
        ASSERT_TRUE(img.create({0, 10}));
        img.borrow(lent.data(), dims);
        EXPECT_TRUE(img.borrowed);
        EXPECT_EQ(img.count, 0u);
        EXPECT_EQ(img.data, lent.data());
    }
    Vector2d<Rgba8> img;
    img.borrow(lent.data(), {2, 2});
    ASSERT_TRUE(img.create({1, 1}));
    EXPECT_NE(img.data, lent.data());
}

TEST(EngineArray, DestroysFromTheLastElement)
{
    Tracked::destroyed.clear();
    {
        Array<Tracked, 8> a;
        static_assert(sizeof(a) == 8 * sizeof(Tracked) && Array<Tracked, 8>::size() == 8);
        for (int i = 0; i < 8; ++i)
            a[i].id = i;
    }
    EXPECT_EQ(Tracked::destroyed, (std::vector<int>{7, 6, 5, 4, 3, 2, 1, 0}));
}
