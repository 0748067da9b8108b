#include "core/containers/tq_hashmap.h"
#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

using tq::String;
using tq::ds::HashMap;
using tq::ds::keyHash;

namespace {

using U64Map = HashMap<unsigned long long, int>;

template <class T>
std::vector<T> toStd(tq::ds::Vector<T> const& v)
{
    return std::vector<T>(v.begin(), v.end());
}

// A text key whose hash is chosen by the test, to make two different keys
// share one hash.
struct CollidingKey : String {
    CollidingKey() = default;
    CollidingKey(char const* text, uint64_t h) : String(text), h(h) {}
    uint64_t hash() const { return h; }
    uint64_t h = 0;
};

struct Obj : tq::RefCounted {
    int payload = 0;
};

struct ObjHandle : tq::RefersTo<Obj> {
    ObjHandle() = default;
    explicit ObjHandle(Obj* p) : tq::RefersTo<Obj>(p) {}
};

TEST(HashMap, EmptyMap)
{
    U64Map map;
    for (unsigned b = 0; b < U64Map::bucketCount; ++b) {
        EXPECT_EQ(map.bucket(b).size(), 0u);
        EXPECT_EQ(map.bucket(b).capacity(), 0u);
    }
    EXPECT_EQ(map.keys().size(), 0u);
    EXPECT_EQ(map.values().size(), 0u);
    EXPECT_EQ(map.findNode(0), nullptr);
    EXPECT_EQ(map.findNode(12345), nullptr);
    EXPECT_FALSE(map.erase(7));

    // at() of an absent key is the shared default and inserts nothing.
    EXPECT_EQ(&map.at(7), &U64Map::missing());
    EXPECT_EQ(map.at(7), 0);
    EXPECT_EQ(map.keys().size(), 0u);
}

TEST(HashMap, SetReplacesAndFindInserts)
{
    U64Map map;
    EXPECT_EQ(map.set(3, 10), 10);
    EXPECT_EQ(map.set(3, 20), 20);
    EXPECT_EQ(toStd(map.keys()), (std::vector<unsigned long long>{3}));
    EXPECT_EQ(map.at(3), 20);

    // find and operator[] insert a default value for an absent key.
    EXPECT_EQ(map.find(4), 0);
    map[5] = 50;
    EXPECT_EQ(toStd(map.keys()), (std::vector<unsigned long long>{3, 4, 5}));
    EXPECT_EQ(toStd(map.values()), (std::vector<int>{20, 0, 50}));
    ASSERT_NE(map.findNode(5), nullptr);
    EXPECT_EQ(map.findNode(5)->hash, 5u);
    EXPECT_EQ(map.findNode(5)->value, 50);
}

TEST(HashMap, KeysAreIdentifiedByTheirHashAlone)
{
    HashMap<CollidingKey, String> map;
    CollidingKey const k1("first", 0x42);
    CollidingKey const k2("second", 0x42);
    map.set(k1, String("a"));
    map.set(k2, String("b"));
    EXPECT_EQ(map.at(k1), String("b"));
    EXPECT_EQ(map.at(k2), String("b"));
    auto const keys = map.keys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(static_cast<String const&>(keys[0]), String("first")); // the first key owns the entry
    EXPECT_TRUE(map.erase(k2));
    EXPECT_EQ(map.findNode(k1), nullptr);
}

TEST(HashMap, StringKeysUseTheTextHash)
{
    HashMap<String, int> map;
    map.set(String("alpha"), 1);
    String const again("alpha");
    EXPECT_EQ(keyHash(again), again.hash());
    EXPECT_EQ(map.at(again), 1); // a different text object with the same text
    map.set(String(), 2);        // the empty text hashes to 0
    EXPECT_EQ(map.bucket(0).size(), 1u);
    EXPECT_EQ(map.at(String("")), 2);
}

TEST(HashMap, MapOrderIsBucketThenInsertion)
{
    U64Map map;
    map.set(0x105, 1);
    map.set(0x01, 2);
    map.set(0x205, 3);
    EXPECT_EQ(toStd(map.keys()), (std::vector<unsigned long long>{0x01, 0x105, 0x205}));
    EXPECT_EQ(toStd(map.values()), (std::vector<int>{2, 1, 3}));
}

TEST(HashMap, FewerBucketsOrderByFewerHashBits)
{
    // Keys 0x01 and 0x105 differ in their low eight bits but not in their
    // low two: in a four-bucket map they share a bucket, in insertion order.
    HashMap<unsigned long long, int, 4> map;
    map.set(0x105, 1);
    map.set(0x01, 2);
    map.set(0x02, 3);
    map.set(0x100, 4);
    EXPECT_EQ(toStd(map.keys()), (std::vector<unsigned long long>{0x100, 0x105, 0x01, 0x02}));
    EXPECT_EQ(map.at(0x01), 2);
    EXPECT_EQ(map.findNode(0x201), nullptr);
    EXPECT_LT(sizeof(map), sizeof(U64Map) / 32);
}

TEST(HashMap, EraseClosesUpAndKeepsStorage)
{
    U64Map map;
    map.set(0x07, 1);
    map.set(0x107, 2);
    map.set(0x207, 3);
    EXPECT_EQ(map.bucket(7).capacity(), 4u);

    EXPECT_TRUE(map.erase(0x107));
    EXPECT_FALSE(map.erase(0x107));
    EXPECT_EQ(toStd(map.keys()), (std::vector<unsigned long long>{0x07, 0x207}));
    EXPECT_EQ(map.bucket(7).capacity(), 4u);

    map.set(0x307, 4);
    EXPECT_EQ(toStd(map.keys()), (std::vector<unsigned long long>{0x07, 0x207, 0x307}));
    EXPECT_EQ(map.bucket(7).capacity(), 4u);
}

TEST(HashMap, BucketsGrowByDoubling)
{
    U64Map map;
    std::vector<uint64_t> capacities;
    for (unsigned long long i = 0; i < 5; ++i) {
        map.set(0x100 * i + 0x33, int(i));
        capacities.push_back(map.bucket(0x33).capacity());
    }
    EXPECT_EQ(capacities, (std::vector<uint64_t>{2, 2, 4, 4, 8}));
    EXPECT_EQ(map.at(0x433), 4);
}

TEST(HashMap, CopiesAreIndependent)
{
    HashMap<String, String> map;
    map.set(String("k"), String("v"));
    map.set(String("other"), String("w"));
    HashMap<String, String> copy(map);
    copy.set(String("k"), String("changed"));
    copy.erase(String("other"));
    EXPECT_EQ(map.at(String("k")), String("v"));
    EXPECT_EQ(map.at(String("other")), String("w"));
    EXPECT_EQ(copy.at(String("k")), String("changed"));
    for (unsigned b = 0; b < 256; ++b)
        EXPECT_EQ(map.bucket(b).size() == 0, map.bucket(b).capacity() == 0);
}

TEST(HashMap, HandleKeysUseTheObjectIdentity)
{
    Obj* a = new Obj();
    Obj* twin = new Obj(); // same contents, different object
    ObjHandle const ha(a);
    ObjHandle const ha2(ha);
    ObjHandle const hb(twin);
    ObjHandle const none;

    HashMap<ObjHandle, int> map;
    map.set(ha, 1);
    EXPECT_EQ(a->refCount(), 3u); // the node holds its own reference
    EXPECT_EQ(map.at(ha2), 1);
    EXPECT_EQ(map.findNode(hb), nullptr);
    EXPECT_EQ(keyHash(ha), tq::ds::hashPointer(a)); // the same key as the object's pointer
    EXPECT_EQ(keyHash(ha), keyHash(a));

    map.set(none, 2);
    EXPECT_EQ(keyHash(none), 0u);
    EXPECT_EQ(map.bucket(0).size(), 1u);

    // Erasing releases the key at once.
    EXPECT_TRUE(map.erase(ha2));
    EXPECT_EQ(a->refCount(), 2u);
}

TEST(HashMap, PointerKeys)
{
    Obj obj;
    // Every kind of pointer is mixed, whatever it points to; a null pointer
    // to a counted object is 0, like an empty handle.
    EXPECT_EQ(keyHash(&obj), tq::ds::hashPointer(&obj));
    Obj const* constObj = &obj;
    EXPECT_EQ(keyHash(constObj), tq::ds::hashPointer(&obj));
    void* untyped = &obj;
    EXPECT_EQ(keyHash(untyped), tq::ds::hashPointer(&obj));
    EXPECT_EQ(keyHash(static_cast<Obj*>(nullptr)), 0u);
    // Integer keys are their own hash, and so keep their map order.
    EXPECT_EQ(keyHash(0x1234ull), 0x1234u);
}

// Objects whose addresses share their low 8 bits (256-byte aligned) would
// all land in one bucket if their pointers were their hashes; mixed, they
// spread over the buckets, as pointer and handle keys, and each finds its own
// entry.
TEST(HashMap, AlignedObjectsSpreadOverTheBuckets)
{
    constexpr int kObjects = 4096;
    constexpr std::align_val_t kAlign{256};
    std::vector<Obj*> objects;
    // The test holds one reference of each, so the handles never free them.
    for (int i = 0; i < kObjects; ++i) {
        objects.push_back(new (::operator new(sizeof(Obj), kAlign)) Obj());
        objects.back()->incRef();
    }
    ASSERT_EQ(reinterpret_cast<uintptr_t>(objects[1]) & 0xFF, 0u);

    auto spread = [](auto const& map) {
        unsigned used = 0;
        uint64_t longest = 0;
        for (unsigned b = 0; b < 256; ++b) {
            used += map.bucket(b).size() != 0;
            longest = std::max<uint64_t>(longest, map.bucket(b).size());
        }
        // 16 keys a bucket on average: an empty bucket or one over three
        // times the average is next to impossible for well mixed keys.
        EXPECT_GE(used, 250u);
        EXPECT_LE(longest, 48u);
    };

    HashMap<Obj*, int> byPointer;
    HashMap<ObjHandle, int> byHandle;
    for (int i = 0; i < kObjects; ++i) {
        byPointer.set(objects[i], i);
        byHandle.set(ObjHandle(objects[i]), i);
    }
    EXPECT_EQ(byPointer.keys().size(), static_cast<uint64_t>(kObjects));
    EXPECT_EQ(byHandle.keys().size(), static_cast<uint64_t>(kObjects));
    spread(byPointer);
    spread(byHandle);
    for (int i = 0; i < kObjects; ++i) {
        ASSERT_EQ(byPointer.at(objects[i]), i);
        ASSERT_EQ(byHandle.at(ObjHandle(objects[i])), i);
    }

    byHandle = HashMap<ObjHandle, int>(); // gives back the handles' references
    for (Obj* object : objects) {
        ASSERT_EQ(object->refCount(), 1u);
        object->~Obj();
        ::operator delete(object, kAlign);
    }
}

TEST(HashMap, PointersFarApartAreDifferentKeys)
{
    // Pointers that differ only in bit 29, 30 or 31 of their low half: a mix
    // that shifted the low half in 32 bits would give them one hash, and a
    // lookup of one would return the other's value.
    uintptr_t const base = 0x00007f1200000040ull;
    HashMap<void const*, int> map;
    int n = 0;
    for (uintptr_t high : {0ull, 0x20000000ull, 0x40000000ull, 0x80000000ull, 0xE0000000ull})
        map.set(reinterpret_cast<void const*>(base + high), ++n);
    EXPECT_EQ(map.keys().size(), 5u);
    EXPECT_EQ(map.at(reinterpret_cast<void const*>(base)), 1);
    EXPECT_EQ(map.at(reinterpret_cast<void const*>(base + 0x80000000ull)), 4);
    EXPECT_EQ(map.at(reinterpret_cast<void const*>(base + 0xE0000000ull)), 5);
}

TEST(HashMap, NodesReleaseReferenceCountedValues)
{
    String const value("a value long enough to be its own block");
    {
        HashMap<unsigned long long, String> map;
        map.set(1, value);
        map.set(2, value);
        EXPECT_EQ(static_cast<tq::RefCounted*>(value.get())->refCount(), 3u);
        map.set(1, String("other"));
        EXPECT_EQ(static_cast<tq::RefCounted*>(value.get())->refCount(), 2u);
    }
    EXPECT_EQ(static_cast<tq::RefCounted*>(value.get())->refCount(), 1u);
}

} // namespace
