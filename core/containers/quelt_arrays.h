#pragma once

// The render side's own containers (its small value types are in
// quelt_small_types.h, which comes with them). Pixel buffers, path
// slots and per-frame scratch are sized once and then touched millions of
// times, so these stay as close to raw memory as possible: no reference count,
// no lock, no construction of plain elements, and allocation failure reported
// as a result instead of an exception.

#include "core/containers/quelt_small_types.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace tq::quelt {

namespace impl {

// The largest element alignment the raw storage below serves.
inline constexpr std::size_t kRawAlignment = 64;

// Storage of `bytes` bytes aligned to kRawAlignment, and its release. Blocks
// of kMappedBytes or more are mapped from the system on their own and given
// back whole when released. The heap would serve them too, but it raises the
// size from which it maps blocks to the largest block freed so far, so after
// the first render's images were freed the next render's come from its arenas,
// whose freed memory stays with the process: resident memory climbed by
// gigabytes over a few hundred renders while the bytes in use stayed flat.
inline constexpr std::size_t kMappedBytes = std::size_t(256) << 10;
void* allocBlock(std::size_t bytes) noexcept;
void freeBlock(void* block) noexcept;

// Raw, uninitialised storage for n elements; null when the byte size does not
// fit or the allocation fails. Zero elements still give a unique pointer.
template <class T>
T* allocRaw(std::size_t n) noexcept
{
    static_assert(alignof(T) <= kRawAlignment, "raw engine storage is aligned to 64 bytes at most");
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T))
        return nullptr;
    return static_cast<T*>(allocBlock(n * sizeof(T)));
}

template <class T>
void freeRaw(T* p) noexcept
{
    freeBlock(static_cast<void*>(p));
}

// The capacity a full vector grows to when one more element is appended:
// powers of two (doubled early once three quarters are needed) while that stays
// within 4 MiB of what is held, then steps of 2 to 6 MiB so that multi-megabyte
// buffers do not double their footprint. 0 when the bytes cannot be represented.
std::uint64_t grownCapacity(std::uint64_t size, std::uint64_t capacity, std::uint64_t elemSize) noexcept;

} // namespace impl

// A growable one-dimensional array owned by one object. Plain = true is for
// plain data: elements are raw memory that is never constructed, initialised
// or destroyed, and owned buffers carry at least 32 bytes of slack after the
// last usable element so that vector loads past the end stay inside the
// allocation. Plain = false is for classes: every slot of an owned array,
// including one spare, is a constructed object.
//
// Fields are public: hot loops index data directly and nothing checks bounds.
// Borrowed storage belongs to the caller and is never released here.
template <class T, bool Plain>
class Vector {
public:
    static_assert(!Plain || std::is_trivially_copyable_v<T>,
                  "plain engine vectors move their elements as bytes");

    // Slack elements after the last usable one in an owned plain buffer.
    static constexpr std::size_t pad = (32 / sizeof(T)) > 0 ? 32 / sizeof(T) : 1;

    T* data = nullptr;
    std::uint64_t size = 0;
    std::uint64_t capacity = 0;
    bool borrowed = false;

    Vector() noexcept = default;
    ~Vector() { free(); }

    Vector(Vector const&) = delete;
    Vector& operator=(Vector const&) = delete;

    Vector(Vector&& other) noexcept { takeFields(other); }
    Vector& operator=(Vector&& other) noexcept
    {
        if (this != &other) {
            free();
            takeFields(other);
        }
        return *this;
    }

    // Holds n elements in owned storage. A plain vector that already owns
    // exactly n slots keeps its buffer and contents (per-frame buffers of a
    // fixed size are allocated once); otherwise the old contents are released.
    // False when the storage cannot be had; the vector is then empty.
    bool create(std::uint64_t n)
    {
        if constexpr (Plain) {
            if (!borrowed && capacity == n && (data != nullptr || n == 0)) {
                size = n;
                return true;
            }
            free();
            if (n > std::numeric_limits<std::size_t>::max() - pad)
                return false;
            T* fresh = impl::allocRaw<T>(static_cast<std::size_t>(n) + pad);
            if (fresh == nullptr)
                return false;
            data = fresh;
        } else {
            free();
            // Leaves room for the array allocation's own element count.
            if (n >= std::numeric_limits<std::size_t>::max() / sizeof(T) - 1)
                return false;
            T* fresh = new (std::nothrow) T[static_cast<std::size_t>(n) + 1];
            if (fresh == nullptr)
                return false;
            data = fresh;
        }
        size = capacity = n;
        borrowed = false;
        return true;
    }

    // Appends one element and returns its slot: unspecified content for plain
    // data, a constructed object otherwise. Null when growing fails; the
    // vector is then unchanged.
    T* add()
    {
        if (size < capacity)
            return data + size++;
        return grow();
    }

    // Releases owned storage (destroying the objects of the object form from
    // the last to the first) and leaves the vector empty.
    void free() noexcept
    {
        if (data != nullptr && !borrowed) {
            if constexpr (Plain)
                impl::freeRaw(data);
            else
                delete[] data;
        }
        data = nullptr;
        size = capacity = 0;
        borrowed = false;
    }

    // Describes n elements of the caller's memory, after releasing what was owned.
    void borrow(T* memory, std::uint64_t n) noexcept
    {
        free();
        data = memory;
        size = n;
        borrowed = true;
    }

    T& operator[](std::size_t i) noexcept { return data[i]; }
    T const& operator[](std::size_t i) const noexcept { return data[i]; }
    T* begin() noexcept { return data; }
    T* end() noexcept { return data + size; }
    T const* begin() const noexcept { return data; }
    T const* end() const noexcept { return data + size; }

private:
    void takeFields(Vector& other) noexcept
    {
        data = std::exchange(other.data, nullptr);
        size = std::exchange(other.size, 0);
        capacity = std::exchange(other.capacity, 0);
        borrowed = std::exchange(other.borrowed, false);
    }

    void swapFields(Vector& other) noexcept
    {
        std::swap(data, other.data);
        std::swap(size, other.size);
        std::swap(capacity, other.capacity);
        std::swap(borrowed, other.borrowed);
    }

    // Kept out of line so that add() stays a compare and an increment.
    [[gnu::noinline]] T* grow()
    {
        std::uint64_t const newCapacity = impl::grownCapacity(size, capacity, sizeof(T));
        if (newCapacity == 0)
            return nullptr;
        if constexpr (Plain) {
            if (newCapacity > std::numeric_limits<std::size_t>::max() - pad)
                return nullptr;
            T* fresh = impl::allocRaw<T>(static_cast<std::size_t>(newCapacity) + pad);
            if (fresh == nullptr)
                return nullptr;
            if (size != 0)
                std::memcpy(static_cast<void*>(fresh), static_cast<void const*>(data), size * sizeof(T));
            std::uint64_t const oldSize = size;
            free();
            data = fresh;
            size = oldSize + 1;
            capacity = newCapacity;
            return data + oldSize;
        } else {
            Vector fresh;
            if (!fresh.create(newCapacity))
                return nullptr;
            for (std::uint64_t i = 0; i < size; ++i)
                fresh.data[i] = std::move(data[i]);
            fresh.size = size + 1;
            // The old storage leaves with `fresh` and is released (when owned)
            // by its destructor.
            swapFields(fresh);
            return data + size - 1;
        }
    }
};

// A two-dimensional array of plain data, row after row: images and per-pixel
// buffers. Owned storage is exactly width x height elements with no slack.
//
// `borrowed` is kept explicitly rather than read from a zero count: an owned
// buffer with a zero width or height also has a zero count and must still be
// released.
template <class T, bool Plain = true>
class Vector2d {
public:
    static_assert(Plain, "two-dimensional engine arrays hold plain data only");
    static_assert(std::is_trivially_copyable_v<T>);

    T* data = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t count = 0; // width x height when owned, 0 when borrowed
    bool borrowed = false;

    Vector2d() noexcept = default;
    ~Vector2d() { free(); }

    Vector2d(Vector2d const&) = delete;
    Vector2d& operator=(Vector2d const&) = delete;

    Vector2d(Vector2d&& other) noexcept { takeFields(other); }
    Vector2d& operator=(Vector2d&& other) noexcept
    {
        if (this != &other) {
            free();
            takeFields(other);
        }
        return *this;
    }

    // Holds size.x x size.y uninitialised elements. Sizes of 2^32 elements or
    // more are refused before anything is allocated. False leaves it empty.
    bool create(uint2 dims)
    {
        free();
        std::uint64_t const n = std::uint64_t(dims.x) * dims.y;
        if (n > std::numeric_limits<std::uint32_t>::max())
            return false;
        T* fresh = impl::allocRaw<T>(static_cast<std::size_t>(n));
        if (fresh == nullptr)
            return false;
        data = fresh;
        width = dims.x;
        height = dims.y;
        count = static_cast<std::uint32_t>(n);
        return true;
    }

    // Describes the caller's memory, which is never released here.
    void borrow(T* memory, uint2 dims) noexcept
    {
        free();
        data = memory;
        width = dims.x;
        height = dims.y;
        borrowed = true;
    }

    void free() noexcept
    {
        if (data != nullptr && !borrowed)
            impl::freeRaw(data);
        data = nullptr;
        width = height = count = 0;
        borrowed = false;
    }

    T& operator()(std::uint32_t x, std::uint32_t y) noexcept { return data[std::size_t(y) * width + x]; }
    T const& operator()(std::uint32_t x, std::uint32_t y) const noexcept
    {
        return data[std::size_t(y) * width + x];
    }

private:
    void takeFields(Vector2d& other) noexcept
    {
        data = std::exchange(other.data, nullptr);
        width = std::exchange(other.width, 0);
        height = std::exchange(other.height, 0);
        count = std::exchange(other.count, 0);
        borrowed = std::exchange(other.borrowed, false);
    }
};

// N elements held in place; they are built with the array and destroyed with
// it, the last first.
template <class T, std::size_t N>
struct Array {
    T elems[N];

    static constexpr std::size_t size() noexcept { return N; }
    constexpr T& operator[](std::size_t i) noexcept { return elems[i]; }
    constexpr T const& operator[](std::size_t i) const noexcept { return elems[i]; }
    constexpr T* begin() noexcept { return elems; }
    constexpr T* end() noexcept { return elems + N; }
    constexpr T const* begin() const noexcept { return elems; }
    constexpr T const* end() const noexcept { return elems + N; }
};

} // namespace tq::quelt
