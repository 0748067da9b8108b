#pragma once

// An optional value kept on the heap: either nothing or one value in an
// allocation of its own. Records that say "not known" apart from any value
// (the Vulkan device information's indices and flags) hold their fields in
// one; copies never share the allocation, so a copy outlives its source.

#include <utility>

namespace tq {

template <class T>
class Nullable {
public:
    Nullable() noexcept = default;
    Nullable(T const& value) : m_value(new T(value)) {}
    Nullable(Nullable const& other) : m_value(other.m_value ? new T(*other.m_value) : nullptr) {}
    Nullable(Nullable&& other) noexcept : m_value(std::exchange(other.m_value, nullptr)) {}
    ~Nullable() { delete m_value; }

    Nullable& operator=(Nullable const& other)
    {
        if (this != &other) {
            if (other.m_value)
                *this = *other.m_value;
            else
                reset();
        }
        return *this;
    }

    Nullable& operator=(Nullable&& other) noexcept
    {
        if (this != &other) {
            delete m_value;
            m_value = std::exchange(other.m_value, nullptr);
        }
        return *this;
    }

    // An empty one allocates; one that holds a value overwrites it in place.
    Nullable& operator=(T const& value)
    {
        if (m_value)
            *m_value = value;
        else
            m_value = new T(value);
        return *this;
    }

    void reset() noexcept
    {
        delete m_value;
        m_value = nullptr;
    }

    bool isNull() const noexcept { return m_value == nullptr; }
    bool hasValue() const noexcept { return m_value != nullptr; }

    // The value; only when hasValue().
    T const& value() const noexcept { return *m_value; }
    T valueOr(T const& fallback) const { return m_value ? *m_value : fallback; }

private:
    T* m_value = nullptr;
};

} // namespace tq
