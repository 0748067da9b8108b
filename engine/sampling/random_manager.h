#pragma once

// The source of a path's random numbers. Every sampling routine of the
// materials, emitters, cameras and solvers takes a RandomManager& and asks it
// for the next value; each solver brings its own implementation.
//
// Two families, all values uniform in [0, 1) except the integers:
// - the sequence family (uniformDouble*, uniformFloat*) consumes the next
//   dimension(s) of the path's sample sequence, so the order of the calls
//   along a path is part of the result;
// - the random family (uniformRandom*) gives independent pseudo-random values
//   and leaves the sequence alone.
//
// A source belongs to one worker and one path at a time; nothing here is
// safe to share between threads.

#include "core/containers/quelt_arrays.h"

#include <cstdint>

namespace tq::quelt {

class RandomManager {
public:
    virtual std::uint32_t uniformUint() = 0;
    // In [0, n), without bias.
    virtual std::uint32_t uniformUint(unsigned int n) = 0;
    virtual double uniformDouble() = 0;
    virtual double2 uniformDouble2() = 0;
    virtual float uniformFloat() = 0;
    virtual float2 uniformFloat2() = 0;
    virtual float uniformRandomFloat() = 0;
    virtual float2 uniformRandomFloat2() = 0;
    // The wider random draws default to single draws in x, y, z, w order, so
    // a source that only provides the single ones gets them for free.
    virtual float3 uniformRandomFloat3();
    virtual float4 uniformRandomFloat4();
    virtual double uniformRandomDouble() = 0;
    virtual double2 uniformRandomDouble2() = 0;
    virtual double3 uniformRandomDouble3();
    virtual double4 uniformRandomDouble4();
    // Passes over `count` 2D sequence draws whose values are not needed,
    // leaving the source where drawing them would have left it. The default
    // draws them; a source that can step past a draw does so.
    virtual void skipFloat2(unsigned count);
    // The same for `count` single sequence draws.
    virtual void skipFloat(unsigned count);

protected:
    // Sources live inside their solver's path records and are never deleted
    // through this interface.
    ~RandomManager() = default;
};

} // namespace tq::quelt
