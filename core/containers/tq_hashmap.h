#pragma once

// The associative container of the whole system: 256 fixed buckets chosen by
// the low 8 bits of a 64-bit key hash. Within a bucket an entry is found by
// that hash alone: keys are never compared with each other, so two keys with
// one hash are one entry (the first one inserted owns it). The map never
// rehashes and keeps no count; as it grows its buckets just get longer.
//
// The buckets live in the map itself (24 bytes each), so a map costs 6 KiB
// before it holds anything. Maps that are known to stay tiny and are made by
// the thousand (the texts of one label by language) take fewer buckets; the
// map order is then by the lower bits of the hash, as the bucket count says.

#include "core/containers/tq_hashmap_fwd.h"
#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "core/containers/tq_vector.h"

#include <cstdint>
#include <type_traits>

namespace tq::ds {

// 64-bit mix of a pointer value: CityHash64's 4-to-8-byte case on the two
// 32-bit halves. Pointers handed out by the allocator share their low bits
// (objects of one size class lie 16 bytes or more apart, so their addresses
// fill only 16 of the 256 buckets), which would crowd them into a few buckets
// without the mix. The whole 64-bit
// shift matters: done in 32 bits, pointers 512 MiB apart collide, and since
// the hash is the identity of a key, one would find the other's entry.
inline uint64_t hashPointer(void const* p) noexcept
{
    uint64_t const v = reinterpret_cast<uintptr_t>(p);
    uint64_t const lo = v & 0xFFFFFFFFull;
    uint64_t const hi = v >> 32;
    constexpr uint64_t kMul = 0x9ddfea08eb382d69ull;
    uint64_t const u = 8 + (lo << 3);
    uint64_t a = (u ^ hi) * kMul;
    a ^= a >> 47;
    uint64_t b = (hi ^ a) * kMul;
    b ^= b >> 47;
    b *= kMul;
    return b;
}

namespace impl {

template <class T>
std::true_type handleProbe(RefersTo<T> const*);
std::false_type handleProbe(...);

template <class K>
inline constexpr bool isHandle = decltype(handleProbe(static_cast<K const*>(nullptr)))::value;

template <class K>
inline constexpr bool isCountedPointer =
    std::is_pointer_v<K> && !std::is_const_v<std::remove_pointer_t<K>> &&
    std::is_class_v<std::remove_pointer_t<K>> &&
    std::is_base_of_v<IRefCounted, std::remove_pointer_t<K>>;

} // namespace impl

// The 64-bit hash that identifies a key, by kind of key:
// - String: its cached text hash, so equal texts are one key;
// - any other handle: the mixed address of the object it refers to (0 when
//   empty), so two handles to one object are one key and equal contents are
//   not;
// - a pointer: the pointer mix above; a null pointer to a counted object
//   hashes to 0, as an empty handle does;
// - an integer or an enumeration: its value, so such keys keep their order.
// Order among pointer and handle keys is arbitrary either way; the mix only
// spreads them over the buckets.
template <class K>
inline uint64_t keyHash(K const& key) noexcept
{
    if constexpr (std::is_base_of_v<String, K>) {
        return key.hash();
    } else if constexpr (impl::isHandle<K>) {
        return key.get() ? hashPointer(key.get()) : 0;
    } else if constexpr (impl::isCountedPointer<K>) {
        return key ? hashPointer(key) : 0;
    } else if constexpr (std::is_integral_v<K> || std::is_enum_v<K>) {
        return static_cast<uint64_t>(key);
    } else if constexpr (std::is_pointer_v<K>) {
        return hashPointer(static_cast<void const*>(key));
    } else {
        static_assert(sizeof(K) == 0, "HashMap has no hash rule for this key type");
        return 0;
    }
}

template <class K, class V, unsigned Buckets>
class HashMap {
public:
    static constexpr unsigned bucketCount = Buckets;
    static_assert(Buckets != 0 && (Buckets & (Buckets - 1)) == 0, "the bucket count is a power of two");

    // Bucket storage is made of default nodes that are then assigned, so K and
    // V must be default-constructible and copy-assignable.
    struct Node {
        uint64_t hash = 0;
        K key{};
        V value{};
    };

    HashMap() = default;
    // Copies bucket by bucket; each copied bucket holds exactly its nodes.
    HashMap(HashMap const&) = default;
    HashMap& operator=(HashMap const&) = default;
    // Moves take the buckets' storage, so a map held inside a growing
    // container (a map of maps) moves instead of copying every bucket.
    HashMap(HashMap&&) noexcept = default;
    HashMap& operator=(HashMap&&) noexcept = default;
    // Buckets go from the last to the first, nodes likewise within each.
    ~HashMap() = default;

    // References and node pointers handed out point into a bucket's storage:
    // they stay valid until that bucket grows or loses an entry.

    Node* findNode(K const& key) noexcept { return lookup(keyHash(key)); }
    Node const* findNode(K const& key) const noexcept { return const_cast<HashMap*>(this)->lookup(keyHash(key)); }

    // Inserts the key, or replaces the value of the entry with the key's hash
    // (the entry keeps its first key).
    V& set(K const& key, V const& value)
    {
        uint64_t const h = keyHash(key);
        if (Node* node = lookup(h)) {
            node->value = value;
            return node->value;
        }
        Vector<Node>& b = m_buckets[h & (bucketCount - 1)];
        b.push_back(Node{h, key, value});
        return b.back().value;
    }

    // Find-or-insert: an absent key is inserted with a default value.
    V& find(K const& key)
    {
        if (Node* node = lookup(keyHash(key)))
            return node->value;
        return set(key, V());
    }

    V& operator[](K const& key) { return find(key); }

    // Read without inserting: an absent key gives the shared missing() value.
    V& at(K const& key) noexcept
    {
        if (Node* node = lookup(keyHash(key)))
            return node->value;
        return missing();
    }

    V const& at(K const& key) const noexcept { return const_cast<HashMap*>(this)->at(key); }

    // Later nodes of the bucket close up in order; the bucket keeps its storage.
    bool erase(K const& key)
    {
        uint64_t const h = keyHash(key);
        Vector<Node>& b = m_buckets[h & (bucketCount - 1)];
        for (uint64_t i = 0; i < b.size(); ++i) {
            if (b[i].hash == h)
                return b.erase_at(i);
        }
        return false;
    }

    // Map order: buckets 0 to bucketCount - 1, each in insertion order.
    Vector<K> keys() const
    {
        Vector<K> result;
        for (Vector<Node> const& b : m_buckets) {
            for (Node const& node : b)
                result.push_back(node.key);
        }
        return result;
    }

    Vector<V> values() const
    {
        Vector<V> result;
        for (Vector<Node> const& b : m_buckets) {
            for (Node const& node : b)
                result.push_back(node.value);
        }
        return result;
    }

    // Read access to one bucket, for walking the map in map order without
    // copying keys or values.
    Vector<Node> const& bucket(unsigned index) const noexcept { return m_buckets[index & (bucketCount - 1)]; }

    // What at() returns for an absent key: one default value per instantiation,
    // made on first use, thread-safe.
    static V& missing()
    {
        static V value{};
        return value;
    }

private:
    Node* lookup(uint64_t h) noexcept
    {
        Vector<Node>& b = m_buckets[h & (bucketCount - 1)];
        for (Node& node : b) {
            if (node.hash == h)
                return &node;
        }
        return nullptr;
    }

    Vector<Node> m_buckets[bucketCount];
};

} // namespace tq::ds
