#pragma once

// The Atlas integrator run as a solver for one beauty pass: it can resume
// from a render-state file, which it creates when it starts. Until it
// exists, its stand-in (tiki_interim.cpp) fails every render it is asked for.

#include "engine/solvers/solver_old.h"

namespace tq::quelt {

class Tiki : public SolverOld {
public:
    explicit Tiki(quelt_sdk::Node pass);
    ~Tiki() override;

    bool onSupportsResume() const override { return true; }
    bool onParameter(SolverParameter const&) override { return false; }
    void onCreate() override {}
    void onCreateThreads(unsigned int count) override;
    void onStart() override;
    void onStartThread(ThreadOld&) override {}
    String onComputeDevRenderInfoString(bool final) const override;
};

} // namespace tq::quelt
