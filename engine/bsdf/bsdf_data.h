#pragma once

// The process-wide energy-compensation tables of the microfacet lobes.

#include <cstdint>

namespace tq::quelt {

class BsdfData {
public:
    // Decodes the embedded tables once per process, under its own mutex;
    // true when they are ready. A failed decode is logged, returns false
    // (then and at every later call) and leaves every table identity (1, 0).
    // A decode that prefetch() started is waited for.
    static bool Prepare();
    // Starts the decode on a thread of its own and returns at once, so that
    // the tables (a tenth of a second of inflating) are ready or nearly so
    // when the first render prepares its scene. Does nothing once a decode
    // has started or finished.
    static void prefetch();
    // Returns once no prefetched decode is running. Whoever starts a
    // prefetch calls it before the process may end, since the decode reads
    // resources the process takes down at its end.
    static void waitForPrefetch();

    // Makes every later Prepare() fail while set, so callers' failure paths
    // can be exercised.
    static void setFailureForTesting(bool fail) noexcept;

    // Fills the tables from the two resources' bytes (the unpacked forms of
    // dataConductors() and dataDielectrics()). Every header, size and value is
    // checked; on any fault the reason is logged, every table is identity and
    // the result is false. Prepare() uses it; tests feed it altered bytes.
    static bool decodeTables(unsigned char const* conductors, std::uint64_t conductorBytes,
                             unsigned char const* dielectrics, std::uint64_t dielectricBytes);
    // How many times decodeTables() has run in this process.
    static std::uint32_t decodeCount() noexcept;
};

} // namespace tq::quelt
