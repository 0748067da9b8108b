#pragma once

// The pacing of one render of the path tracer. A render is a sequence of
// iterations; between two of them the solver's loop thread tells this control
// that one ended, and the control's state decides what the next one does:
// progressive navigation fill, uniform start-up, uniform sampling until the
// image energy settles, then adaptive (or plain uniform) sampling.
//
// Only the loop thread changes it, and only while every path thread sleeps;
// the path threads read it while they work and see values that do not change
// during an iteration.

#include "core/containers/quelt_arrays.h"
#include "engine/util/timer.h"

#include <cstdint>

namespace tq::quelt {

// The link table of one navigation fill: `heads` head words (one per pixel)
// followed by the words of the links, handed out from `next` on.
class MultiListV {
public:
    using Node = std::uint64_t;

    Vector<Node, true> nodes;
    std::uint32_t heads = 0;
    std::uint32_t next = 0;
};

namespace rireri::cpu {

class IterationControl {
public:
    enum State : std::uint32_t {
        NAVIGATION = 0,
        PRODUCTION_STARTUP = 1,
        PRODUCTION_ENERGY_CONVERGING = 2,
        PRODUCTION_UNIFORM = 3,
        PRODUCTION_ADAPTATIVE = 4,
    };

    // Navigation iterations before production starts, and start-up
    // iterations before the energy is watched.
    static constexpr std::uint32_t kNavigationIterations = 5;
    static constexpr std::uint32_t kStartupIterations = 8;
    // Consecutive energy changes below kSmallChange per cent that end the
    // energy phase.
    static constexpr std::uint32_t kSmallChangesToConverge = 4;
    static constexpr float kSmallChange = 0.5f;

    // Begins a render in the navigation state; the energy fields and
    // `uniformSamples` are left as they are.
    void start(bool adaptive, unsigned int startIteration);
    void iterationEnded();
    // Whether the loop shows an image after this iteration: always, except in
    // the adaptive state, where at most about once a second of iteration time.
    bool requestToDisplay();
    // The mean energy of an image generated in the energy phase.
    void updateEnergy(float energy);

    std::uint32_t state = NAVIGATION;
    std::uint32_t iterations = 0;
    std::uint32_t startIteration = 0;
    std::uint32_t uniformSamples = 0;
    std::uint32_t productionIterations = 0;
    std::uint16_t adaptiveBase = 1;
    std::uint16_t adaptiveMultiplier = 1;
    float displayTime = 0.0f;
    Timer timer;
    bool adaptive = false;
    Array<MultiListV, 5u> navigationLists;
    float energy = 0.0f;
    float energyChange = 3.4028235e38f;
    std::uint32_t smallChanges = 0;
    // Whether `energy` came from an update since the last reset: a render
    // whose image stays black must still reach the adaptive state.
    bool energyReceived = false;
};

} // namespace rireri::cpu
} // namespace tq::quelt
