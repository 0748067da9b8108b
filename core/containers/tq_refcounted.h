#pragma once

#include "core/tq_export.h"

#include <atomic>
#include <cstdint>

namespace tq {

// Every shared object of the system counts the references to itself; code
// outside the implementation holds it only through a handle (RefersTo).
class TQ_API IRefCounted {
public:
    virtual void incRef() = 0;
    virtual void decRef() = 0;
    virtual ~IRefCounted() = default;
};

class TQ_API RefCounted : public IRefCounted {
public:
    RefCounted() = default;
    // A copy is a new object: it starts unowned whatever the source's count.
    RefCounted(RefCounted const&) : IRefCounted() {}
    RefCounted& operator=(RefCounted const&) { return *this; }

    void incRef() override { m_refCount.fetch_add(1, std::memory_order_seq_cst); }

    // The thread that takes the count from 1 to 0 is the only one that can see
    // that value, so exactly one thread destroys the object.
    void decRef() override
    {
        if (m_refCount.fetch_sub(1, std::memory_order_seq_cst) == 1)
            delete this;
    }

    uint32_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }

    ~RefCounted() override = default;

private:
    std::atomic<uint32_t> m_refCount{0};
};

// A handle: one counted reference to an implementation object, or nothing.
// Handle classes derive from one instantiation and add operations, never fields.
template <class T>
class RefersTo {
public:
    RefersTo() noexcept = default;

    explicit RefersTo(T* p) noexcept : m_ptr(p)
    {
        if (m_ptr)
            m_ptr->incRef();
    }

    RefersTo(RefersTo const& other) noexcept : m_ptr(other.m_ptr)
    {
        if (m_ptr)
            m_ptr->incRef();
    }

    RefersTo(RefersTo&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }

    // Take the new reference before dropping the old one, so self-assignment
    // never releases the object it keeps.
    RefersTo& operator=(RefersTo const& other) noexcept
    {
        reset(other.m_ptr);
        return *this;
    }

    RefersTo& operator=(RefersTo&& other) noexcept
    {
        if (this != &other) {
            T* old = m_ptr;
            m_ptr = other.m_ptr;
            other.m_ptr = nullptr;
            if (old)
                old->decRef();
        }
        return *this;
    }

    virtual ~RefersTo()
    {
        if (m_ptr)
            m_ptr->decRef();
    }

    // Points the handle at p (taking a reference) and releases what it held.
    void reset(T* p = nullptr) noexcept
    {
        if (p)
            p->incRef();
        T* old = m_ptr;
        m_ptr = p;
        if (old)
            old->decRef();
    }

    T* get() const noexcept { return m_ptr; }
    bool isNull() const noexcept { return m_ptr == nullptr; }
    explicit operator bool() const noexcept { return m_ptr != nullptr; }

    // Handles are equal when they refer to the same object (two empty handles
    // included). Classes with a value equality of their own (String) hide these.
    bool operator==(RefersTo const& other) const noexcept { return m_ptr == other.m_ptr; }
    bool operator!=(RefersTo const& other) const noexcept { return m_ptr != other.m_ptr; }

protected:
    // The handle never checks the type: a handle class knows its implementation.
    template <class Impl>
    Impl* impl() const noexcept
    {
        return static_cast<Impl*>(m_ptr);
    }

    T* m_ptr = nullptr;
};

} // namespace tq
