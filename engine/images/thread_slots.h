#pragma once

// The split of a call's work over short-lived plain threads, one per slot,
// all joined before returning. A thread that cannot be started has its slot
// run on the calling thread, so every share is still done exactly once and
// the result does not depend on how many threads started.

#include <memory>
#include <new>
#include <system_error>
#include <thread>

namespace tq::quelt::impl {

template <class Body>
void runSlots(unsigned threads, Body const& body)
{
    std::unique_ptr<std::thread[]> workers(new (std::nothrow) std::thread[threads]);
    if (workers == nullptr) {
        for (unsigned i = 0; i < threads; ++i)
            body(i);
        return;
    }
    for (unsigned i = 0; i < threads; ++i) {
        try {
            workers[i] = std::thread([&body, i] { body(i); });
        } catch (std::system_error const&) {
            body(i);
        }
    }
    for (unsigned i = 0; i < threads; ++i)
        if (workers[i].joinable())
            workers[i].join();
}

// Slot `slot` of `threads` over `count` lines: each of the first T - 1
// slots takes count / T lines, the last one the rest (all of them when
// there are more slots than lines). `last < first` for an empty share.
struct Band {
    unsigned first;
    unsigned last; // inclusive
};

inline Band bandOf(unsigned slot, unsigned threads, unsigned count)
{
    if (count == 0)
        return Band{1, 0};
    unsigned const share = count / threads;
    if (slot + 1 < threads)
        return share == 0 ? Band{1, 0} : Band{slot * share, slot * share + share - 1};
    return Band{slot * share, count - 1};
}

} // namespace tq::quelt::impl
