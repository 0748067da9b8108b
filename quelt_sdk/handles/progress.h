#pragma once

// The value that travels with every progress event of a render: the render
// core and the solvers build one, observers receive it with onProgress.
// Copies share one immutable record, made by the constructor.
//
// Three kinds: 0 a label and a fraction (the render core's tasks), 1 a
// progressive level with its timings (the older integrator), 2 elapsed time
// with a fraction, a benchmark and a noise target (the path tracer). Times
// are whole seconds; a remaining time of 4294967295 means "no estimate".
//
// The path tracer's reports also carry what its film holds (sampling()): the
// mean samples per pixel, the most a pixel may take, and, in the last
// report, why the render ended. Its fraction never goes backwards over a
// render.

#include "core/tq_export.h"
#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"

namespace tq::quelt_sdk {

class TQ_API Progress : public RefersTo<IRefCounted> {
public:
    // Seconds that stand for "no estimate".
    static constexpr unsigned long long kNoEstimate = 4294967295ull;

    enum Kind : unsigned int { kSimple = 0, kLevel = 1, kTimed = 2 };

    // Why a render ended; kRunning until its last report.
    enum Outcome : unsigned int {
        kRunning = 0,
        kSampleLimit = 1, // every pixel took the most samples it may
        kNoiseTarget = 2, // the other pixels stopped sooner, their noise below the target
        kTimeLimit = 3,
        kStopped = 4,     // stopped on request: the image holds what was rendered
        kAborted = 5,     // nothing is finished or written
    };

    // What the film holds when the report is made.
    struct Sampling {
        double samplesPerPixel = 0.0;        // mean over the pixels rendered
        unsigned long long samplesLimit = 0; // most samples one pixel may take; 0: none known
        double shareAtLimit = 0.0;           // of the pixels rendered, those that took the most
        unsigned int outcome = kRunning;
    };

    // Kind 0 with an empty label: prints as nothing.
    Progress();
    // Kind 0.
    Progress(String info, double progress);
    // Kind 2.
    Progress(String info, double progress, unsigned long long elapsed, unsigned long long benchmark,
             long long targetNoise);
    // Kind 2 with what the film holds.
    Progress(String info, double progress, unsigned long long elapsed, unsigned long long benchmark,
             long long targetNoise, Sampling sampling);
    // Kind 1.
    Progress(String info, double progress, unsigned long long level, unsigned long long elapsed,
             unsigned long long remainingLevel, unsigned long long remainingEnd, unsigned long long benchmark);
    Progress(Progress const&) noexcept = default;
    Progress& operator=(Progress const&) noexcept = default;
    ~Progress() override;

    unsigned int type() const;
    String info() const;
    double progress() const;
    unsigned long long level() const;
    unsigned long long elapsed() const;
    unsigned long long remainingLevel() const;
    unsigned long long remainingEnd() const;
    unsigned long long benchmark() const;
    long long targetNoise() const; // -1: none given
    // All zero (and kRunning) unless the report was made with them.
    Sampling sampling() const;

    String elapsedToString() const;
    String remainingToString() const;
    // "?" when there is no estimate.
    String remainingLevelToString() const;
    // The one-line status text; empty for an empty label.
    String toString() const;
};

} // namespace tq::quelt_sdk
