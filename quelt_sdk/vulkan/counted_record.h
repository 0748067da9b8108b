#pragma once

// The reference count of a device-information record: the record implements
// exactly one counted interface and deletes itself with its last handle.

#include <atomic>
#include <cstdint>

namespace tq::quelt_sdk::impl {

template <class Interface>
class CountedRecord : public Interface {
public:
    CountedRecord() = default;
    CountedRecord(CountedRecord const&) = delete;
    CountedRecord& operator=(CountedRecord const&) = delete;

    void incRef() override { m_refCount.fetch_add(1, std::memory_order_seq_cst); }
    // Only the thread that takes the count from 1 to 0 sees that value.
    void decRef() override
    {
        if (m_refCount.fetch_sub(1, std::memory_order_seq_cst) == 1)
            delete this;
    }
    std::uint32_t refCount() const noexcept { return m_refCount.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint32_t> m_refCount{0};
};

} // namespace tq::quelt_sdk::impl
