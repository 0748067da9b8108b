#pragma once

// A random source for the material benchmarks: a fixed golden-ratio walk
// over [0, 1), so drawing costs nothing measurable and runs repeat.

#include "engine/sampling/random_manager.h"

#include <cstdint>

namespace bench {

class Walk final : public tq::quelt::RandomManager {
public:
    std::uint32_t uniformUint() override { return 0; }
    std::uint32_t uniformUint(unsigned int) override { return 0; }
    double uniformDouble() override { return next(); }
    tq::quelt::double2 uniformDouble2() override { return {next(), next()}; }
    float uniformFloat() override { return float(next()); }
    tq::quelt::float2 uniformFloat2() override { return {float(next()), float(next())}; }
    float uniformRandomFloat() override { return uniformFloat(); }
    tq::quelt::float2 uniformRandomFloat2() override { return uniformFloat2(); }
    double uniformRandomDouble() override { return next(); }
    tq::quelt::double2 uniformRandomDouble2() override { return uniformDouble2(); }

private:
    double next()
    {
        m_value += 0.6180339887;
        if (m_value >= 1.0)
            m_value -= 1.0;
        return m_value;
    }
    double m_value = 0.1;
};

} // namespace bench
