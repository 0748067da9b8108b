#pragma once

// The ring of deferred sample batches between the path threads and the GPU
// film: eight batches of a fixed capacity, one per upload slot of the film.
//
// Path threads append records without locks: each takes the next index of
// one running count, which names its batch (index / capacity), its slot
// (batch mod 8) and its place in the slot. A slot accepts the records of
// one batch at a time; a writer whose batch's slot still holds an earlier
// batch that was not handed over yet waits for the solver thread to hand it
// over. The solver thread hands complete batches to the film in ring order
// and, once the writers are idle, the partly filled one too.
//
// Threads: push from any number of path threads; drain, attach and detach
// from the solver thread alone, drain(true) and attach/detach only while no
// path thread pushes.

#include "core/containers/quelt_small_types.h"

#include <atomic>
#include <cstdint>

namespace tq::quelt::rireri::cpu {

class DeferredSampleBatches {
public:
    static constexpr unsigned kBatches = 8;
    // A bin byte of this or more marks a record no luminance bin takes.
    static constexpr std::uint8_t kNoBin = 0xFF;

    // The host memory of the eight slots: records of four floats, bin bytes
    // packed four a word. Starts an empty ring.
    void attach(float4* const* records, std::uint32_t* const* bins, std::uint32_t capacity) noexcept;
    void detach() noexcept { attach(nullptr, nullptr, 0); }
    bool attached() const noexcept { return m_capacity != 0; }

    // Appends one record: XYZ, the packed coordinates word and the bin.
    void push(float3 xyz, std::uint32_t coords, std::uint8_t bin) noexcept;

    // Hands every complete batch, in ring order, to add(count, slot) and
    // frees its slot; with all (writers idle) also the batch being filled.
    // The number of batches handed over.
    template <class Add>
    unsigned drain(bool all, Add&& add)
    {
        unsigned handed = 0;
        for (unsigned n = 0; n < kBatches; ++n) {
            std::uint64_t const batch = m_nextBatch;
            std::uint32_t const slot = std::uint32_t(batch % kBatches);
            std::uint32_t const written = m_written[slot].load(std::memory_order_acquire);
            if (written < m_capacity && !(all && written != 0))
                break;
            add(written, slot);
            release(batch, all && written < m_capacity);
            ++handed;
            if (all && written < m_capacity)
                break;
        }
        return handed;
    }

    // Batches complete and not handed over yet.
    unsigned pending() const noexcept;

private:
    // Frees the slot of batch for the batch eight on; partial: the writers
    // are idle and the running count moves to the next batch's start.
    void release(std::uint64_t batch, bool partial) noexcept;

    float4* m_records[kBatches] = {};
    std::uint8_t* m_bins[kBatches] = {};
    std::uint32_t m_capacity = 0;
    std::atomic<std::uint64_t> m_next{0};
    // The batch each slot takes records of now.
    std::atomic<std::uint64_t> m_open[kBatches] = {};
    std::atomic<std::uint32_t> m_written[kBatches] = {};
    std::uint64_t m_nextBatch = 0;
};

} // namespace tq::quelt::rireri::cpu
