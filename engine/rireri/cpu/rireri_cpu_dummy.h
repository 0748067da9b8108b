#pragma once

// The CPU path tracer run as a solver for one beauty pass. The adapter owns
// one path tracer and answers the solver base's operations for it; it never
// resumes from a render-state file and handles no parameter of its own: the
// base applies them all.

#include "engine/rireri/cpu/rirericpu.h"
#include "engine/solvers/solver_old.h"

namespace tq::quelt::rireri::cpu {

class RireriCpuDummy : public SolverOld {
public:
    // `shared`: the path threads to borrow (see Solver), or null.
    RireriCpuDummy(bool interactive, quelt_sdk::Node settings, quelt_sdk::Node pass,
                   PathThreads* shared = nullptr);
    // Joins the solver thread, then deletes the path tracer.
    ~RireriCpuDummy() override;

    bool onSupportsResume() const override { return false; }
    void onUpdateDisplay(bool reportProgress, bool denoise) override;
    bool onWriteImage(quelt_sdk::Node pass, String path, unsigned long long bitDepth, String colorSpace,
                      Vector2d<float3, true> const* image) override;
    bool onParameter(SolverParameter const&) override { return false; }
    // The path tracer makes its own threads.
    void onCreateThreads(unsigned int) override {}
    // Notifies the start and starts the solver thread.
    void onStart() override;
    void onStartThread(ThreadOld&) override {}
    // Sends the film's current image to the observers under `passName`, or
    // under the render pass's name when it is empty.
    void notify(Qsi const& film, String passName);

    Solver* solver = nullptr; // owned
    quelt_sdk::Node settings;
};

} // namespace tq::quelt::rireri::cpu
