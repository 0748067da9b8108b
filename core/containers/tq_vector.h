#pragma once

#include "core/tq_export.h"
#include "core/containers/tq_refcounted.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>

namespace tq::ds {

// The plain growable array of the whole system: a value that owns one array of
// exactly `capacity` constructed slots. Elements are never constructed in place;
// adding, copying and shifting assign into existing slots, so T only needs to be
// default-constructible and copy-assignable.
//
// Every slot at or above size() holds a value-initialised T: new arrays are
// value-initialised and removals reset the slots they vacate. Plain-byte element
// types therefore never expose indeterminate bytes, not even through a resize
// without a fill value, whose new elements can end up in files via BufRef.
//
// Only allocation can fail (std::bad_alloc); every operation allocates before
// it changes a field, so a failed operation leaves the vector as it was.
// Indices are not checked except by erase_at().
//
// TQ_API: the instantiations the library compiles explicitly (the storage of
// the typed vectors) are what hosts call; other instantiations stay private
// to whoever uses them, as inline code is hidden.
template <class T>
class TQ_API Vector {
public:
    Vector() noexcept = default;

    Vector(std::initializer_list<T> values)
    {
        std::unique_ptr<T[]> fresh(allocate(values.size(), values.size()));
        copyRange(fresh.get(), values.begin(), values.size());
        install(fresh.release(), values.size(), values.size());
    }

    explicit Vector(uint64_t count, bool fill = false, T const& value = T())
    {
        std::unique_ptr<T[]> fresh(allocate(count, 0));
        if (fill)
            std::fill_n(fresh.get(), count, value);
        install(fresh.release(), count, count);
    }

    // A copy holds exactly the source's elements: its capacity is their number.
    Vector(Vector const& other)
    {
        if (other.m_size == 0)
            return;
        std::unique_ptr<T[]> fresh(allocate(other.m_size, other.m_size));
        copyRange(fresh.get(), other.m_data, other.m_size);
        install(fresh.release(), other.m_size, other.m_size);
    }

    Vector(Vector&& other) noexcept { swap(other); }

    Vector& operator=(Vector const& other)
    {
        if (this != &other) {
            Vector copy(other);
            swap(copy);
        }
        return *this;
    }

    Vector& operator=(Vector&& other) noexcept
    {
        if (this != &other) {
            Vector taken(std::move(other));
            swap(taken);
        }
        return *this;
    }

    ~Vector() { release(); }

    uint64_t size() const noexcept { return m_size; }
    uint64_t capacity() const noexcept { return m_capacity; }
    bool empty() const noexcept { return m_size == 0; }

    T& operator[](uint64_t index) noexcept { return m_data[index]; }
    T const& operator[](uint64_t index) const noexcept { return m_data[index]; }
    T& front() noexcept { return m_data[0]; }
    T const& front() const noexcept { return m_data[0]; }
    T& back() noexcept { return m_data[m_size - 1]; }
    T const& back() const noexcept { return m_data[m_size - 1]; }

    T* begin() noexcept { return m_data; }
    T const* begin() const noexcept { return m_data; }
    T* end() noexcept { return m_data + m_size; }
    T const* end() const noexcept { return m_data + m_size; }
    T* data() noexcept { return m_data; }
    T const* data() const noexcept { return m_data; }
    T const* cdata() const noexcept { return m_data; }

    // Index of the first element equal to value (the element type's own
    // equality, tolerant for the math types), all bits set when none is.
    uint64_t find(T const& value) const
    {
        for (uint64_t i = 0; i < m_size; ++i) {
            if (m_data[i] == value)
                return i;
        }
        return ~uint64_t(0);
    }

    bool contains(T const& value) const { return find(value) != ~uint64_t(0); }

    void clear() noexcept { release(); }

    void assign(uint64_t count, T const& value)
    {
        // value is read before the old array goes, so it may be one of ours.
        std::unique_ptr<T[]> fresh(allocate(count, count));
        std::fill_n(fresh.get(), count, value);
        T* old = m_data;
        m_data = fresh.release();
        m_size = m_capacity = count;
        delete[] old;
    }

    // Reallocates to exactly n slots: grows, shrinks, truncates, and with 0
    // releases the storage.
    void reserve(uint64_t n) { reallocate(n); }

    // With count equal to the size nothing happens, not even with fill set.
    // Any other count leaves capacity == size == count.
    void resize(uint64_t count, bool fill = false, T const& value = T())
    {
        if (count == m_size)
            return;
        if (count == 0) {
            release();
            return;
        }
        if (!fill) {
            reallocate(count);
            m_size = count;
            return;
        }
        T const fillValue(value); // the reallocation may drop what value refers to
        reallocate(count);
        std::fill(m_data + m_size, m_data + count, fillValue);
        m_size = count;
    }

    void push_back(T const& value)
    {
        if (m_size == m_capacity) {
            T copy(value); // value may live in the array about to be released
            grow();
            m_data[m_size] = std::move(copy);
        } else {
            m_data[m_size] = value;
        }
        ++m_size;
    }

    void pop_back()
    {
        if (m_size == 0)
            return;
        --m_size;
        m_data[m_size] = T();
    }

    // Inserts before index; index == size() appends. An index past the end is
    // a caller error and leaves the vector unchanged.
    void insert(uint64_t index, T const& value)
    {
        if (index > m_size)
            return;
        if (index == m_size) {
            push_back(value);
            return;
        }
        T copy(value); // the shift below may overwrite what value refers to
        if (m_size == m_capacity)
            grow();
        if constexpr (std::is_trivially_copyable_v<T>) {
            std::memmove(static_cast<void*>(m_data + index + 1), m_data + index,
                         (m_size - index) * sizeof(T));
        } else {
            for (uint64_t j = m_size; j > index; --j)
                m_data[j] = transfer(m_data[j - 1]);
        }
        m_data[index] = std::move(copy);
        ++m_size;
    }

    // Removes and returns the element at index. An index past the end is a
    // caller error: the vector stays as it is and a default value comes back.
    T extract(uint64_t index)
    {
        if (index >= m_size)
            return T();
        T result(std::move(m_data[index]));
        removeAt(index);
        return result;
    }

    bool erase_at(uint64_t index)
    {
        if (index >= m_size)
            return false;
        removeAt(index);
        return true;
    }

    // Removes every element equal to value, keeping the others in order, and
    // returns how many went. One compacting pass gives the same result as
    // removing the first match again and again, without the quadratic cost.
    uint64_t erase(T const& value)
    {
        T const probe(value); // value may be one of the elements that move
        uint64_t kept = 0;
        for (uint64_t i = 0; i < m_size; ++i) {
            if (m_data[i] == probe)
                continue;
            if (kept != i)
                m_data[kept] = transfer(m_data[i]);
            ++kept;
        }
        uint64_t const removed = m_size - kept;
        std::fill(m_data + kept, m_data + m_size, T());
        m_size = kept;
        return removed;
    }

    void swap(Vector& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

private:
    // An array of exactly n constructed slots. Class types are default-
    // constructed by new; for plain types the slots from `initFrom` on are
    // value-initialised here, the ones below it are about to be overwritten.
    static T* allocate(uint64_t n, uint64_t initFrom)
    {
        if constexpr (std::is_trivially_default_constructible_v<T>) {
            T* fresh = new T[n];
            if (initFrom < n)
                std::fill(fresh + initFrom, fresh + n, T());
            return fresh;
        } else {
            return new T[n];
        }
    }

    static void copyRange(T* to, T const* from, uint64_t n)
    {
        if (n == 0)
            return;
        if constexpr (std::is_trivially_copyable_v<T>) {
            std::memcpy(static_cast<void*>(to), from, n * sizeof(T));
        } else {
            for (uint64_t i = 0; i < n; ++i)
                to[i] = from[i];
        }
    }

    // Moving is only used where it cannot throw; the source slot is about to
    // be overwritten or destroyed anyway.
    static decltype(auto) transfer(T& from) noexcept(std::is_nothrow_move_assignable_v<T>)
    {
        if constexpr (std::is_nothrow_move_assignable_v<T>)
            return std::move(from);
        else
            return static_cast<T const&>(from);
    }

    void install(T* array, uint64_t size, uint64_t capacity) noexcept
    {
        m_data = array;
        m_size = size;
        m_capacity = capacity;
    }

    void release() noexcept
    {
        delete[] m_data; // destroys the slots from the last to the first
        m_data = nullptr;
        m_size = m_capacity = 0;
    }

    void reallocate(uint64_t n)
    {
        if (n == 0) {
            release();
            return;
        }
        if (n == m_capacity)
            return;
        uint64_t const keep = std::min(m_size, n);
        std::unique_ptr<T[]> fresh(allocate(n, keep));
        if constexpr (std::is_trivially_copyable_v<T>) {
            copyRange(fresh.get(), m_data, keep);
        } else {
            for (uint64_t i = 0; i < keep; ++i)
                fresh[i] = transfer(m_data[i]);
        }
        T* old = m_data;
        install(fresh.release(), keep, n);
        delete[] old;
    }

    // Doubling keeps appends amortised constant: 0, 2, 4, 8 ... or, after
    // reserve(3), 3, 6, 12 ...
    void grow() { reallocate(m_size == 0 ? 2 : 2 * m_size); }

    void removeAt(uint64_t index)
    {
        if constexpr (std::is_trivially_copyable_v<T>) {
            std::memmove(static_cast<void*>(m_data + index), m_data + index + 1,
                         (m_size - index - 1) * sizeof(T));
        } else {
            for (uint64_t j = index + 1; j < m_size; ++j)
                m_data[j - 1] = transfer(m_data[j]);
        }
        m_data[m_size - 1] = T();
        --m_size;
    }

    T* m_data = nullptr;
    uint64_t m_size = 0;
    uint64_t m_capacity = 0;
};

namespace impl {

// The counted storage behind the typed vector handles: any number of handles
// share one of these, and the last release destroys it with its array.
template <class T>
class TQ_API Vector final : public ::tq::ds::Vector<T>, public ::tq::RefCounted {
public:
    Vector() = default;
    Vector(std::initializer_list<T> values) : ::tq::ds::Vector<T>(values) {}
    Vector(uint64_t count, bool fill, T const& value) : ::tq::ds::Vector<T>(count, fill, value) {}

    // Shared, never copied: handle copies refer to the same object.
    Vector(Vector const&) = delete;
    Vector& operator=(Vector const&) = delete;

    ~Vector() override = default;
};

} // namespace impl

} // namespace tq::ds
