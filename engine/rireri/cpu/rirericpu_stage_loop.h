#pragma once

// The stage loop of one path thread, written once over a stage set so that
// its pacing can be checked without a scene. `Stages` provides:
//   bool abortPending()      the host aborted a render that is past its start
//   bool firstPhase()        the iteration control is in its first state
//   void resetSlots()        every slot's generator at its fixed seed, queues empty
//   void emptyFreeQueue()    free queue and fresh-slot counter back to 0
//   bool preparePrimaries()  true when the thread's share is used up
//   bool sleep()             reports the thread idle and waits; false: leave
//   bool trace(bool flush), miss, hit, bevel, hitMaterials, prepareDL,
//        traceDL, computeDL, sampleMaterial: true when they took slots.
// The calls are resolved at compile time: no virtual call in the loop.

namespace tq::quelt::rireri::cpu {

// One sweep over the stages until none takes a slot. A miss or a material
// sample frees or refills slots for tracing, so either starts the sweep over.
template <class Stages>
void RunStageSweep(Stages& s, bool flush)
{
    for (;;) {
        bool const traced = s.trace(flush);
        if (s.miss(flush))
            continue;
        bool busy = traced;
        busy |= s.hit(flush);
        busy |= s.bevel(flush);
        busy |= s.hitMaterials(flush);
        busy |= s.prepareDL(flush);
        busy |= s.traceDL(flush);
        busy |= s.computeDL(flush);
        if (s.sampleMaterial(flush) || busy)
            continue;
        return;
    }
}

// The path thread's whole life: false when its pool stops.
template <class Stages>
bool RunStageLoop(Stages& s)
{
    s.resetSlots();
    bool last = false;
    for (;;) {
        bool refill = false;
        if (s.abortPending()) {
            // Every path in flight is discarded; the thread waits for the
            // next iteration with fresh generators.
            if (!s.sleep())
                return false;
            s.resetSlots();
            refill = true;
        } else {
            RunStageSweep(s, last);
            if (!last) {
                last = s.preparePrimaries();
                continue;
            }
            // The share is used up and every stage is idle.
            if (!s.sleep())
                return false;
            // Each first-phase iteration restarts every generator from its
            // fixed seed, so the navigation images do not depend on timing.
            if (s.firstPhase())
                s.resetSlots();
            refill = true;
        }
        if (refill) {
            s.emptyFreeQueue();
            last = s.preparePrimaries();
        }
    }
}

} // namespace tq::quelt::rireri::cpu
