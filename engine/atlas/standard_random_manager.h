#pragma once

// The Atlas integrator's plain sample source: every value straight from a
// PCG32 generator, for work that wants no stratification (the caustic
// preparation). Every worker's source starts from the same state.

#include "engine/images/rng.h"
#include "engine/sampling/random_manager.h"

#include <cstdint>

namespace tq::quelt {

class StandardRandomManager final : public RandomManager {
public:
    static constexpr std::uint64_t kInitialState = 0x0094A4FA4E892363ull;
    static constexpr std::uint64_t kInitialIncrement = 0xE40738BBull;

    StandardRandomManager()
    {
        rng.state = kInitialState;
        rng.increment = kInitialIncrement;
    }

    std::uint32_t uniformUint() override;
    std::uint32_t uniformUint(unsigned int n) override;
    double uniformDouble() override;
    double2 uniformDouble2() override;
    float uniformFloat() override;
    float2 uniformFloat2() override;
    float uniformRandomFloat() override;
    float2 uniformRandomFloat2() override;
    double uniformRandomDouble() override;
    double2 uniformRandomDouble2() override;

    Rng rng;
};

// A 32-bit output as a value in [0, 1): exactly in double, rounded to
// nearest in single precision, where the factor keeps the top outputs
// below 1.
inline constexpr double kUnitDouble = 2.328306437080797e-10; // 2^-32
inline constexpr float kUnitFloat = 2.3283063e-10f;           // just below 2^-32

inline double toUnitDouble(std::uint32_t r) noexcept
{
    return double(r) * kUnitDouble;
}

inline float toUnitFloat(std::uint32_t r) noexcept
{
    return float(r) * kUnitFloat;
}

} // namespace tq::quelt
