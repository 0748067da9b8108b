#pragma once

// Arrays of USD values. Copies share one buffer; the first change through a
// copy that is not alone gives it a buffer of its own (copy on write), so
// handing arrays around costs a reference count. Reading never copies.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>

namespace tq::usd {

template <class T>
class VtArray {
public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = T const*;
    using size_type = std::size_t;

    VtArray() noexcept = default;
    explicit VtArray(std::size_t n) { resize(n); }
    VtArray(std::size_t n, T const& value) { assign(n, value); }
    VtArray(std::initializer_list<T> values) : VtArray(values.begin(), values.end()) {}
    template <class It>
    VtArray(It first, It last)
    {
        for (; first != last; ++first)
            push_back(*first);
    }

    std::size_t size() const noexcept { return rep_ ? rep_->size : 0; }
    bool empty() const noexcept { return size() == 0; }
    std::size_t capacity() const noexcept { return rep_ ? rep_->capacity : 0; }

    T const* cdata() const noexcept { return rep_ ? rep_->data.get() : nullptr; }
    T const* data() const noexcept { return cdata(); }
    T* data() { return own() ? rep_->data.get() : nullptr; }
    T const& operator[](std::size_t i) const noexcept { return rep_->data[i]; }
    T& operator[](std::size_t i)
    {
        own();
        return rep_->data[i];
    }
    T const& front() const noexcept { return (*this)[0]; }
    T const& back() const noexcept { return (*this)[size() - 1]; }
    T& front() { return (*this)[0]; }
    T& back() { return (*this)[size() - 1]; }

    const_iterator cbegin() const noexcept { return cdata(); }
    const_iterator cend() const noexcept { return cdata() + size(); }
    const_iterator begin() const noexcept { return cbegin(); }
    const_iterator end() const noexcept { return cend(); }
    iterator begin() { return data(); }
    iterator end() { return data() + size(); }

    void reserve(std::size_t n)
    {
        if (n > capacity() || (rep_ && rep_.use_count() > 1))
            reallocate(std::max(n, size()));
    }
    void resize(std::size_t n)
    {
        if (n == 0) {
            clear();
            return;
        }
        reserve(n);
        own();
        for (std::size_t i = rep_->size; i < n; ++i)
            rep_->data[i] = T();
        rep_->size = n;
    }
    // n default-initialised elements: plain numbers are left for the caller
    // to write before anything reads them (readers decoding straight into
    // the array), class types are constructed as usual.
    void resize_for_overwrite(std::size_t n)
    {
        clear();
        if (n == 0)
            return;
        rep_.reset();
        reallocate(n);
        rep_->size = n;
    }
    void assign(std::size_t n, T const& value)
    {
        clear();
        reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            push_back(value);
    }
    void clear()
    {
        if (rep_ && rep_.use_count() > 1)
            rep_.reset();
        else if (rep_)
            rep_->size = 0;
    }
    void push_back(T const& value)
    {
        if (size() == capacity() || (rep_ && rep_.use_count() > 1))
            reallocate(std::max(kFirstCapacity, capacity() * 2));
        rep_->data[rep_->size++] = value;
    }
    void push_back(T&& value)
    {
        if (size() == capacity() || (rep_ && rep_.use_count() > 1))
            reallocate(std::max(kFirstCapacity, capacity() * 2));
        rep_->data[rep_->size++] = std::move(value);
    }
    template <class... Args>
    void emplace_back(Args&&... args)
    {
        push_back(T(std::forward<Args>(args)...));
    }
    void pop_back()
    {
        own();
        --rep_->size;
    }

    // Do the two share one buffer?
    bool IsIdentical(VtArray const& other) const noexcept { return rep_ == other.rep_; }

    friend bool operator==(VtArray const& a, VtArray const& b)
    {
        return a.rep_ == b.rep_ || std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator!=(VtArray const& a, VtArray const& b) { return !(a == b); }

private:
    static constexpr std::size_t kFirstCapacity = 4;

    struct Rep {
        std::unique_ptr<T[]> data;
        std::size_t size = 0;
        std::size_t capacity = 0;
    };

    // Makes the buffer this array's alone; false when there is none.
    bool own()
    {
        if (rep_ && rep_.use_count() > 1)
            reallocate(rep_->size);
        return rep_ != nullptr;
    }
    void reallocate(std::size_t capacity)
    {
        auto next = std::make_shared<Rep>();
        // Slots past the copied ones are written before they are read.
        next->data = std::make_unique_for_overwrite<T[]>(capacity);
        std::size_t const n = std::min(size(), capacity);
        bool const alone = rep_ && rep_.use_count() == 1;
        for (std::size_t i = 0; i < n; ++i)
            next->data[i] = alone ? std::move(rep_->data[i]) : rep_->data[i];
        next->size = n;
        next->capacity = capacity;
        rep_ = std::move(next);
    }

    std::shared_ptr<Rep> rep_;
};

} // namespace tq::usd
