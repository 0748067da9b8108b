/*
 * Draws of every type go through next(), so integer, float and double requests share one script
 * and one position in it; a two-component draw uses up two entries, x first.
 */
#pragma once

// A sample source that hands out the numbers a test scripted, in order, and
// counts what it was asked for; past the script it answers 0.5.

#include "engine/sampling/random_manager.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace atlas_test {

class ScriptedRandom : public tq::quelt::RandomManager {
public:
    ScriptedRandom() = default;
    explicit ScriptedRandom(std::vector<double> script) : values(std::move(script)) {}

    // Scripted numbers must lie in [0, 1): 0.5 gives 2147483648, but 1.0 would give 2^32, which
    // does not fit the result.
    std::uint32_t uniformUint() override { return static_cast<std::uint32_t>(next() * 4294967296.0); }
    // Truncation keeps the result below n: 0.5 with n = 3 gives 1.
    std::uint32_t uniformUint(unsigned int n) override { return static_cast<std::uint32_t>(next() * n); }
    double uniformDouble() override { return next(); }
    tq::quelt::double2 uniformDouble2() override
    {
        double const x = next();
        return {x, next()};
    }
    // Narrowing can round up to the excluded end: 0.99999999 becomes 1.0f.
    float uniformFloat() override { return static_cast<float>(next()); }
    tq::quelt::float2 uniformFloat2() override
    {
        float const x = uniformFloat();
        return {x, uniformFloat()};
    }
    float uniformRandomFloat() override { return uniformFloat(); }
    tq::quelt::float2 uniformRandomFloat2() override { return uniformFloat2(); }
    double uniformRandomDouble() override { return next(); }
    tq::quelt::double2 uniformRandomDouble2() override { return uniformDouble2(); }

    std::vector<double> values;
    // Goes on counting past the script, so a value above values.size() shows that the fallback was
    // used.
    std::size_t drawn = 0;

private:
    double next() { return drawn < values.size() ? values[drawn++] : (++drawn, 0.5); }
};

} // namespace atlas_test
