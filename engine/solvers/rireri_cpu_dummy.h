#pragma once

// The CPU path tracer run as a solver for one beauty pass. It never resumes
// from a render-state file and handles no parameter of its own: the base
// applies them all.

#include "engine/solvers/solver_old.h"

namespace tq::quelt::rireri::cpu {

class RireriCpuDummy : public SolverOld {
public:
    RireriCpuDummy(bool interactive, quelt_sdk::Node settings, quelt_sdk::Node pass);
    ~RireriCpuDummy() override;

    bool onSupportsResume() const override { return false; }
    void onUpdateDisplay(bool reportProgress, bool denoise) override;
    bool onWriteImage(quelt_sdk::Node pass, String path, unsigned long long bitDepth, String colorSpace,
                      Vector2d<float3, true> const* image) override;
    bool onParameter(SolverParameter const&) override { return false; }
    void onCreateThreads(unsigned int count) override;
    void onStart() override;
    void onStartThread(ThreadOld&) override {}

    quelt_sdk::Node settings;
};

} // namespace tq::quelt::rireri::cpu
