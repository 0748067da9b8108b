// Two bodies of one parallel loop, run by the thread checker's build only.
// "racy": both bodies write one plain integer with nothing ordering them; the
// checker must report it, or its suppressions hide the very class of race
// the hand-over records (engine/threads/checker_handover.h) leave visible.
// "ordered": the same loop with each body writing its own slot, read by the
// caller after the loop; the hand-over records must keep it quiet.
//
// The bodies meet at a rendezvous of relaxed atomics, which the checker does
// not count as ordering, so they are certainly on two threads at once and
// nothing but the hand-over records orders them with the caller.

#include "engine/threads/checker_handover.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kBodies = 2;

// Spins until every body has arrived; relaxed, so it orders nothing.
void meet(std::atomic<int>& arrived)
{
    arrived.fetch_add(1, std::memory_order_relaxed);
    while (arrived.load(std::memory_order_relaxed) < kBodies) {
    }
}

// The loop runs kBodies bodies of one index each, on at least kBodies threads.
template <class Body>
void runBodies(Body const& body)
{
    tbb::task_arena arena(kBodies);
    arena.execute([&] {
        tq::quelt::CheckerHandOver handOver;
        tbb::parallel_for(tbb::blocked_range<int>(0, kBodies, 1), handOver.body([&](auto const& range) {
            for (int i = range.begin(); i != range.end(); ++i)
                body(i);
        }), tbb::simple_partitioner());
        handOver.joined();
    });
}

int racy()
{
    std::atomic<int> arrived{0};
    std::atomic<bool> firstWrote{false};
    int shared = 0;
    // The writes come one after the other in time, still unordered for the
    // checker: two writes at the very same moment can each miss the other's
    // shadow record, and the probe must not depend on the timing.
    runBodies([&](int i) {
        meet(arrived);
        if (i == 0) {
            shared = 1;
            firstWrote.store(true, std::memory_order_relaxed);
        } else {
            while (!firstWrote.load(std::memory_order_relaxed)) {
            }
            shared = i + 1;
        }
    });
    std::printf("racy: last body wrote %d\n", shared);
    return 0;
}

int ordered()
{
    std::atomic<int> arrived{0};
    int slots[kBodies] = {};
    runBodies([&](int i) {
        meet(arrived);
        slots[i] = i + 1;
    });
    int sum = 0;
    for (int const value : slots)
        sum += value;
    std::printf("ordered: slots sum to %d\n", sum);
    return sum == 3 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "racy") == 0)
        return racy();
    if (argc == 2 && std::strcmp(argv[1], "ordered") == 0)
        return ordered();
    std::fprintf(stderr, "usage: %s racy|ordered\n", argv[0]);
    return 2;
}
