#pragma once

// The process-wide energy-compensation tables of the microfacet lobes.

namespace tq::quelt {

class BsdfData {
public:
    // Makes the tables ready once per process, under its own mutex; true when
    // they are ready, false when they cannot be prepared.
    static bool Prepare();

    // Makes every later Prepare() fail while set, so callers' failure paths
    // can be exercised. Only the stand-in tables honour it.
    static void setFailureForTesting(bool fail) noexcept;
};

} // namespace tq::quelt
