// The lock-free ring of deferred sample batches.

#include "engine/rireri/cpu/deferred_samples.h"

#include <cstring>
#include <thread>

namespace tq::quelt::rireri::cpu {

void DeferredSampleBatches::attach(float4* const* records, std::uint32_t* const* bins, std::uint32_t capacity) noexcept
{
    m_capacity = (records != nullptr && bins != nullptr) ? capacity : 0;
    for (unsigned k = 0; k < kBatches; ++k) {
        m_records[k] = m_capacity ? records[k] : nullptr;
        // The kernels read the slot's words as four bin bytes each, the
        // first sample's in the low byte: byte order on the little-endian
        // hosts this runs on.
        m_bins[k] = m_capacity ? reinterpret_cast<std::uint8_t*>(bins[k]) : nullptr;
        m_open[k].store(k, std::memory_order_relaxed);
        m_written[k].store(0, std::memory_order_relaxed);
    }
    m_next.store(0, std::memory_order_relaxed);
    m_nextBatch = 0;
}

void DeferredSampleBatches::push(float3 xyz, std::uint32_t coords, std::uint8_t bin) noexcept
{
    if (m_capacity == 0)
        return;
    std::uint64_t const index = m_next.fetch_add(1, std::memory_order_relaxed);
    std::uint64_t const batch = index / m_capacity;
    std::uint32_t const slot = std::uint32_t(batch % kBatches);
    std::uint32_t const at = std::uint32_t(index % m_capacity);
    // The ring is full: the solver thread frees the slot.
    while (m_open[slot].load(std::memory_order_acquire) != batch)
        std::this_thread::yield();
    float4 record{xyz.x, xyz.y, xyz.z, 0.0f};
    std::memcpy(&record.w, &coords, sizeof coords);
    m_records[slot][at] = record;
    m_bins[slot][at] = bin;
    m_written[slot].fetch_add(1, std::memory_order_release);
}

unsigned DeferredSampleBatches::pending() const noexcept
{
    unsigned n = 0;
    for (unsigned k = 0; k < kBatches; ++k)
        n += m_written[k].load(std::memory_order_acquire) == m_capacity && m_capacity != 0;
    return n;
}

void DeferredSampleBatches::release(std::uint64_t batch, bool partial) noexcept
{
    std::uint32_t const slot = std::uint32_t(batch % kBatches);
    m_written[slot].store(0, std::memory_order_relaxed);
    ++m_nextBatch;
    if (partial)
        m_next.store(m_nextBatch * m_capacity, std::memory_order_relaxed);
    m_open[slot].store(batch + kBatches, std::memory_order_release);
}

} // namespace tq::quelt::rireri::cpu
